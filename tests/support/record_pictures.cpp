// record_pictures.cpp - decoding, hex and pictures of records.
#include "record_pictures.h"

#include <cstdarg>
#include <cstdio>

#include "toolkit/token_stream.h"
#include "tq/tokens.h"

namespace tqtest {

// Turns record streams and bytes into values and short strings that tests can compare and print.
// WalkRecords splits a stream into Record copies, Describe draws them on one line, and Hex and
// ToHex convert between bytes and hex text. Format serves the others for small pieces: it cuts its
// result at 255 characters, so longer strings are built up by appending.
std::string Format(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

bool WalkRecords(const std::vector<uint8_t> &bytes, std::vector<Record> *records,
                 std::string *error) {
  tqhost::WalkFault fault;
  const bool whole = tqhost::VisitTokenStream(
      bytes.data(), bytes.size(),
      [records](const tqhost::TokenRecord &r) {
        // The payload is copied, so a Record outlives bytes. With null records the stream is only
        // checked; otherwise records are appended to what is there.
        if (records != nullptr)
          records->push_back(Record{r.type, {r.payload, r.payload + r.payloadLength}});
      },
      &fault);
  // error is written only on a fault and must not be null then.
  if (!whole) *error = tqhost::DescribeWalkFault(fault);
  return whole;
}

std::vector<uint8_t> Hex(const std::string &text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    // Skipped characters do not reset a waiting digit: "4 1" gives 0x41, while a last digit
    // without a partner is dropped.
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t> &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // No space before the first byte: 0F A0 becomes "0f a0", which Hex reads back.
    out += Format(i == 0 ? "%02x" : " %02x", bytes[i]);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

std::string Describe(const std::vector<Record> &records) {
  std::string out;
  for (const auto &r : records) {
    if (!out.empty()) out += ' ';
    switch (r.type) {
      case TQ_RECORD_TEXT: {
        out += "T\"";
        for (uint8_t b : r.payload) {
          // Quote and backslash also go out as hex, 0x22 as \x22, so a bare quote can only end the
          // text.
          if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            out += static_cast<char>(b);
          else
            out += Format("\\x%02x", b);
        }
        out += '"';
        break;
      }
      case TQ_RECORD_TAB:
        out += "TAB";
        break;
      case TQ_RECORD_PAGE_BREAK:
        out += "PAGE";
        break;
      case TQ_RECORD_PARAGRAPH_END:
        out += "PARA";
        break;
      case TQ_RECORD_LINE_END:
        out += "LINE";
        break;
      case TQ_RECORD_DOCUMENT_START:
        out += "DOC";
        break;
      case TQ_RECORD_TAB_STOPS:
        out += "STOPS";
        break;
      case TQ_RECORD_PAGE_SETUP:
        out += "SETUP";
        break;
      case TQ_RECORD_CHARSET:
        out += "CHARSET";
        break;
      default:
        // Shows the number of an unknown type, such as ?99.
        out += Format("?%u", r.type);
        break;
    }
  }
  return out;
}

std::string DescribeText(const std::string &text) {
  return Describe({Record{TQ_RECORD_TEXT, Bytes(text)}});
}

}  // namespace tqtest
