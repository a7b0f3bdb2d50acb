// text_decoder.cpp - which decoder a charset gets (TextDecoder::Create and
// ForCharset), the records read as a stream, the structure characters,
// and FindUndecodable, the first byte a charset cannot decode. The
// decoders themselves are in files of their own beside this one
// (decoders.h), the document text in document_text.cpp and the check of
// UTF-16 and UTF-32 in unicode_check.cpp.
#include "engine/decoding/text_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(TQ_HAVE_ICONV)
#include <iconv.h>
#endif

#include "charsets/charset_table.h"
#include "engine/decoding/decoders.h"
#include "engine/decoding/iconv_decoder.h"
#include "engine/decoding/out_block.h"
#include "toolkit/wire.h"
#include "tq/tokens.h"

namespace tqhost {
namespace {

bool IsUtf8Name(const char *name) {
  return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "utf-8") == 0;
}

}  // namespace

#if defined(TQ_HAVE_ICONV)
using decoding::IconvFailed;
#endif

std::unique_ptr<TextDecoder> TextDecoder::Create(const char *iconvName, std::string *error) {
  if (IsUtf8Name(iconvName)) return decoding::MakeUtf8Decoder();
#if defined(TQ_HAVE_ICONV)
  // A byte table needs no converter of the document's own (it is made
  // once per process, and only for a charset that iconv knows).
  if (std::unique_ptr<TextDecoder> table = decoding::MakeTableDecoder(iconvName); table) {
    return table;
  }
  const iconv_t converter = decoding::TakeConverter(iconvName);
  if (converter != IconvFailed()) {
    if (std::unique_ptr<TextDecoder> pairs = decoding::MakePairDecoder(iconvName, converter);
        pairs) {
      return pairs;
    }
    return std::make_unique<decoding::IconvDecoder>(converter, iconvName);
  }
  *error = std::string("iconv cannot convert from ") + iconvName;
  return nullptr;
#else
  *error = std::string("this build has no iconv to convert from ") + iconvName;
  return nullptr;
#endif
}

void TextDecoder::DecodeRecords(CheckedStream records, std::string *out) {
  decoding::ForEachPiece(
      records, [&](const uint8_t *bytes, size_t count) { Decode(bytes, count, out); },
      [&](char c) {
        const auto byte = static_cast<uint8_t>(c);
        Decode(&byte, 1, out);
      });
}

std::unique_ptr<TextDecoder> TextDecoder::CreateConverterOnly(const char *iconvName,
                                                              std::string *error) {
#if defined(TQ_HAVE_ICONV)
  const iconv_t converter = decoding::TakeConverter(iconvName);
  if (converter != IconvFailed()) {
    return std::make_unique<decoding::IconvDecoder>(converter, iconvName);
  }
  *error = std::string("iconv cannot convert from ") + iconvName;
#else
  *error = std::string("this build has no iconv to convert from ") + iconvName;
#endif
  return nullptr;
}

std::unique_ptr<TextDecoder> TextDecoder::ForCharset(int32_t code, std::string *error) {
  const CharsetEntry *entry = FindCharsetByCode(code);
  if (entry == nullptr) {
    *error = "CharsetCode " + std::to_string(code) + " is not in the host's table";
    return nullptr;
  }
  return Create(entry->iconvName, error);
}

int32_t TextCharset(CheckedStream records, int32_t code) {
  // The header comes first; a call is walked whole once per document.
  int32_t named = 0;
  bool found = false;
  ForEachCheckedRecord(records, [&](uint8_t type, const uint8_t *payload, size_t /*length*/) {
    if (type == TQ_RECORD_CHARSET && !found) {
      found = true;
      named = static_cast<int32_t>(Le32(payload));
    }
  });
  return found ? named : code;
}

bool FindUndecodable(TextDecoder *decoder, TextDecoder *again,
                     const std::function<int64_t(int64_t, uint8_t *, size_t)> &read,
                     int64_t *offset, int32_t *length) {
  constexpr size_t kChunk = size_t{64} * 1024;
  constexpr uint64_t kLongest = 8;
  std::vector<uint8_t> piece(kChunk);
  std::vector<uint8_t> before(kChunk);
  std::string sink;
  const auto found = [&](int64_t at, uint64_t count) {
    *offset = at;
    *length = static_cast<int32_t>(std::clamp<uint64_t>(count, 1, kLongest));
    return true;
  };
  int64_t at = 0;
  for (;;) {
    const int64_t got = read(at, piece.data(), piece.size());
    if (got < 0) return false;
    if (got == 0) break;
    const uint64_t was = decoder->replaced();
    decoder->Decode(piece.data(), static_cast<size_t>(got), &sink);
    sink.clear();
    if (decoder->replaced() > was) {
      // The fault is in this piece (or begins in the bytes held before
      // it): the second decoder takes the bytes before it whole, then the
      // piece a byte at a time. What it holds when a byte shows the fault
      // is where the fault begins.
      for (int64_t done = 0; done < at;) {
        const int64_t n =
            read(done, before.data(), static_cast<size_t>(std::min<int64_t>(at - done, kChunk)));
        if (n <= 0) return false;
        again->Decode(before.data(), static_cast<size_t>(n), &sink);
        sink.clear();
        done += n;
      }
      for (int64_t i = 0; i < got; ++i) {
        const size_t held = again->held();
        const uint64_t replacedBefore = again->replaced();
        again->Decode(piece.data() + i, 1, &sink);
        sink.clear();
        // The fault is the bytes held (a sequence that the byte cut
        // short), or this byte alone.
        if (again->replaced() > replacedBefore) {
          return found(at + i - static_cast<int64_t>(held), held > 0 ? held : 1);
        }
      }
      return found(at, 1);  // decoded a byte at a time it passed: the piece's start
    }
    at += got;
  }
  const size_t held = decoder->held();
  const uint64_t was = decoder->replaced();
  decoder->Finish(&sink);
  if (decoder->replaced() > was) return found(at - static_cast<int64_t>(held), held);
  return false;
}

}  // namespace tqhost
