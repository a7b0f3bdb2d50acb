// record_pictures.h - records as the tests look at them: decoded from an
// output by the host toolkit's walker, written as hex, and drawn as compact
// pictures (T"ab" TAB LINE) that make expectations readable.
#ifndef TQ_TESTS_SUPPORT_RECORD_PICTURES_H
#define TQ_TESTS_SUPPORT_RECORD_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tqtest {

#if defined(__clang__)
#define TQ_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define TQ_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#endif
// printf into a string (of at most 255 bytes).
std::string Format(const char *format, ...) TQ_PRINTF_FORMAT(1, 2);

// A decoded record, for assertions.
struct Record {
  uint8_t type;
  std::vector<uint8_t> payload;  // TextRecord: the text bytes only
};

// Walks `bytes` by the length fields. Returns false (with a reason) when a
// record is of an unknown type, has the wrong length for its type, or runs
// past the end.
bool WalkRecords(const std::vector<uint8_t> &bytes, std::vector<Record> *records,
                 std::string *error);

// "61 62 0d" -> bytes; whitespace between pairs is optional.
std::vector<uint8_t> Hex(const std::string &text);
std::string ToHex(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> Bytes(const std::string &text);

// A compact picture of records for readable expectations: T"ab" TAB PARA
// LINE PAGE, and the header records as DOC STOPS SETUP (byte text) or DOC
// CHARSET SETUP (Unicode).
std::string Describe(const std::vector<Record> &records);

// One TextRecord holding `text`, as Describe shows it.
std::string DescribeText(const std::string &text);

}  // namespace tqtest

#endif  // TQ_TESTS_SUPPORT_RECORD_PICTURES_H
