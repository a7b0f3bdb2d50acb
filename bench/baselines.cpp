// baselines.cpp - what the reader's paths are measured against, in the same
// binary and run: the copy limit (memcpy), the loop a hand-written reader
// would be, glibc iconv doing the comparable conversions, and the host's own
// character operations that the Unicode path must call.
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench.h"
#include "lean_host.h"

namespace tqbench {
namespace {

// The copy limit. "memcpy" copies the document once into a second buffer
// of its size, so that both its reads and its writes go to memory, as the
// reader's reads of the document and the host's keeping of the output do.
// "memcpy_64k_buffer" copies it buffer by buffer into one 64 KB buffer that
// stays in cache: the bound of a reader whose output is never stored.
Work Memcpy(size_t size, size_t piece) {
  const std::vector<uint8_t> &doc = Document(Kind::kAscii, size);
  const size_t step = piece < doc.size() ? piece : doc.size();
  auto out = std::make_shared<std::vector<uint8_t>>(step);
  Work work;
  work.bytes = doc.size();
  work.run = [&doc, step, out] {
    benchmark::DoNotOptimize(out->data());
    for (size_t at = 0; at < doc.size(); at += step) {
      const size_t n = doc.size() - at < step ? doc.size() - at : step;
      std::memcpy(out->data() + (step == doc.size() ? at : 0), doc.data() + at, n);
      benchmark::ClobberMemory();
    }
  };
  return work;
}

// A hand-written reader: one byte at a time, a run of text bytes behind a
// 9-byte header, a 5-byte record for each CR, LF, TAB and FF, and the
// buffer handed over (here: started again) when it is nearly full.
size_t PlainSplit(const uint8_t *text, size_t size, uint8_t *out, size_t room) {
  size_t w = 0;
  size_t runHeader = 0;
  bool inRun = false;
  auto closeRun = [&] {
    if (!inRun) return;
    const auto length = static_cast<uint32_t>(w - runHeader);
    out[runHeader] = 0;
    std::memcpy(out + runHeader + 1, &length, 4);
    const uint32_t count = length - 9;
    std::memcpy(out + runHeader + 5, &count, 4);
    inRun = false;
  };
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = text[i];
    if (c == '\r' || c == '\n' || c == '\t' || c == '\f') {
      closeRun();
      out[w] = c == '\t' ? 3 : (c == '\f' ? 12 : 13);
      const uint32_t length = 5;
      std::memcpy(out + w + 1, &length, 4);
      w += 5;
    } else {
      if (!inRun) {
        runHeader = w;
        w += 9;
        inRun = true;
      }
      out[w++] = c;
    }
    if (w + 16 > room) {
      closeRun();
      benchmark::DoNotOptimize(out[0]);
      w = 0;
    }
  }
  closeRun();
  return w;
}

Work PlainSplitter(size_t size) {
  const std::vector<uint8_t> &doc = Document(Kind::kAscii, size);
  auto out = std::make_shared<std::vector<uint8_t>>(kDefaultBuffer);
  Work work;
  work.bytes = doc.size();
  work.run = [&doc, out] {
    benchmark::DoNotOptimize(PlainSplit(doc.data(), doc.size(), out->data(), out->size()));
  };
  return work;
}

struct IconvCase {
  const char *name;
  Kind kind;
  const char *from;
};

// glibc converts UTF-8 to UTF-8 through its internal UCS-4 form: it decodes
// every character, rejects ill-formed input, and encodes it again. That is
// more work than validation alone, but it is the validation iconv offers.
constexpr IconvCase kIconvCases[] = {
    {"iconv_utf8_validate", Kind::kUtf8Latin, "UTF-8"},
    {"iconv_utf8_validate_cjk", Kind::kUtf8Cjk, "UTF-8"},
    {"iconv_utf32le_to_utf8", Kind::kUtf32Le, "UTF-32LE"},
    {"iconv_utf32be_to_utf8", Kind::kUtf32Be, "UTF-32BE"},
    {"iconv_utf16le_to_utf8", Kind::kUtf16Le, "UTF-16LE"},
    {"iconv_utf16be_to_utf8", Kind::kUtf16Be, "UTF-16BE"},
};

// The whole text through the converter into one output buffer that is
// handed over whenever it fills; false on ill-formed input.
bool ConvertAll(iconv_t cd, const uint8_t *text, size_t size, std::vector<uint8_t> &out) {
  char *in = const_cast<char *>(reinterpret_cast<const char *>(text));
  size_t inLeft = size;
  bool ok = true;
  while (ok && inLeft > 0) {
    char *o = reinterpret_cast<char *>(out.data());
    size_t outLeft = out.size();
    ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) || errno == E2BIG;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return ok;
}

Work Iconv(const IconvCase &c, size_t size) {
  Work work;
  iconv_t cd = iconv_open("UTF-8", c.from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    work.error = "iconv_open failed";
    return work;
  }
  // The converter lives as long as the last copy of the work.
  auto converter = std::shared_ptr<void>(cd, [](void *d) { iconv_close(static_cast<iconv_t>(d)); });
  auto out = std::make_shared<std::vector<uint8_t>>(kDefaultBuffer);
  static constexpr uint8_t kIllFormed[] = {'a', 'b', 0xC3, 0x28, 'c', 'd'};
  const std::vector<uint8_t> &doc = Document(c.kind, size);
  if (std::strcmp(c.from, "UTF-8") == 0 && ConvertAll(cd, kIllFormed, sizeof kIllFormed, *out)) {
    work.error = "iconv accepted ill-formed UTF-8: it does not validate";
  } else if (!ConvertAll(cd, doc.data(), doc.size(), *out)) {
    work.error = "iconv rejected the document";
  } else {
    work.bytes = doc.size();
    work.run = [converter, &doc, out] {
      benchmark::DoNotOptimize(
          ConvertAll(static_cast<iconv_t>(converter.get()), doc.data(), doc.size(), *out));
    };
  }
  return work;
}

// The host's share of the Unicode path, without the reader: the CharLength
// call that the splitter must make for every character, chained as the
// splitter chains it, and ConvertUnicode on the refill's 2048-byte pieces.
// No reader can run those documents faster than these rows; for four-byte
// Unicode the floor is both, one after the other, as the path does them.
// UTF-16 the reader converts itself, so its floor is the CharLength chain
// alone over the UTF-8 the document converts to (by iconv, before timing),
// counted in the document's bytes.
enum class HostWork { kCharLength, kConvertUnicode, kConvertThenCharLength, kConvertedCharLength };

struct HostCase {
  const char *name;
  Kind kind;
  HostWork work;
};

constexpr HostCase kHostCases[] = {
    {"host_charlength_utf8_latin", Kind::kUtf8Latin, HostWork::kCharLength},
    {"host_charlength_utf8_cjk", Kind::kUtf8Cjk, HostWork::kCharLength},
    {"host_convert_utf32le", Kind::kUtf32Le, HostWork::kConvertUnicode},
    {"host_floor_utf32le", Kind::kUtf32Le, HostWork::kConvertThenCharLength},
    {"host_floor_utf32be", Kind::kUtf32Be, HostWork::kConvertThenCharLength},
    {"host_floor_utf16le", Kind::kUtf16Le, HostWork::kConvertedCharLength},
    {"host_floor_utf16be", Kind::kUtf16Be, HostWork::kConvertedCharLength},
};

constexpr uint32_t kRawPiece = 2048;

const uint8_t *CharLengthChain(HostServices *host, const uint8_t *p, const uint8_t *end) {
  while (p < end) {
    const int32_t length = host->CharLength(host, p, TQ_CHARSET_UTF8);
    p += length > 0 ? length : 1;
  }
  return p;
}

struct HostFloorState {
  LeanHost lean{HostOptions{}};
  std::vector<uint8_t> out = std::vector<uint8_t>(2 * kRawPiece);
  std::vector<uint8_t> converted;  // kConvertedCharLength: the document as UTF-8
};

Work HostFloor(const HostCase &c, size_t size) {
  const std::vector<uint8_t> &doc = Document(c.kind, size);
  auto state = std::make_shared<HostFloorState>();
  state->lean.services()->swapBytes = c.kind == Kind::kUtf32Be ? 1 : 0;
  Work work;
  if (c.work == HostWork::kConvertedCharLength) {
    iconv_t cd = iconv_open("UTF-8", c.kind == Kind::kUtf16Be ? "UTF-16BE" : "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      work.error = "iconv_open failed";
      return work;
    }
    // Every unit gives at most three bytes.
    state->converted.resize(doc.size() / 2 * 3);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(doc.data()));
    size_t inLeft = doc.size();
    char *out = reinterpret_cast<char *>(state->converted.data());
    size_t outLeft = state->converted.size();
    const bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) {
      work.error = "iconv rejected the document";
      return work;
    }
    state->converted.resize(state->converted.size() - outLeft);
  }
  work.bytes = doc.size();
  work.run = [&doc, state, c] {
    HostServices *host = state->lean.services();
    const uint8_t *p = doc.data();
    const uint8_t *const end = p + doc.size();
    if (c.work == HostWork::kCharLength) {
      benchmark::DoNotOptimize(CharLengthChain(host, p, end));
      return;
    }
    if (c.work == HostWork::kConvertedCharLength) {
      const std::vector<uint8_t> &text = state->converted;
      benchmark::DoNotOptimize(CharLengthChain(host, text.data(), text.data() + text.size()));
      return;
    }
    for (; p < end; p += kRawPiece) {
      const auto n = static_cast<uint32_t>(end - p < kRawPiece ? end - p : kRawPiece);
      ConvertSpan source{const_cast<uint8_t *>(p), n};
      ConvertSpan destination{state->out.data(), static_cast<uint32_t>(state->out.size())};
      host->ConvertUnicode(host, 100, &source, &destination, '?');
      if (c.work == HostWork::kConvertThenCharLength) {
        benchmark::DoNotOptimize(
            CharLengthChain(host, state->out.data(), state->out.data() + destination.length));
      }
      benchmark::DoNotOptimize(destination.length);
    }
  };
  return work;
}

}  // namespace

void AddBaselineRows(const Config &config) {
  const size_t size = config.documentSize;
  AddRow("memcpy", [size] { return Memcpy(size, size); });
  AddRow("memcpy_64k_buffer", [size] { return Memcpy(size, kDefaultBuffer); });
  AddRow("plain_splitter", [size] { return PlainSplitter(size); });
  for (const IconvCase &c : kIconvCases) {
    AddRow(c.name, [&c, size] { return Iconv(c, size); });
  }
  for (const HostCase &c : kHostCases) {
    AddRow(c.name, [&c, size] { return HostFloor(c, size); });
  }
}

}  // namespace tqbench
