// byte_table.cpp - MakeByteTable: a single-byte charset's table, the one
// written from iconv into byte_tables.inc, else asked of the converter a
// byte at a time and checked against it pair by pair (ProbeByteTable).
#include "engine/decoding/byte_table.h"

#if defined(TQ_HAVE_ICONV)

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/decoding/iconv_decoder.h"
#include "toolkit/utf8.h"

namespace tqhost::decoding {
namespace {

// Decodes `count` bytes with a converter made for the purpose; false when
// a byte waits for another.
bool DecodeWhole(const char *iconvName, const uint8_t *bytes, size_t count, std::string *out) {
  const iconv_t converter = iconv_open("UTF-8", iconvName);
  if (converter == IconvFailed()) return false;
  char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
  size_t inLeft = count;
  bool whole = true;
  char block[4096];
  while (inLeft > 0) {
    char *to = block;
    size_t room = sizeof block;
    const size_t result = iconv(converter, &in, &inLeft, &to, &room);
    const int error = errno;
    out->append(block, static_cast<size_t>(to - block));
    if (result != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    if (error != EILSEQ) {
      whole = false;
      break;
    }
    out->append(kReplacementUtf8, 3);
    ++in;
    --inLeft;
  }
  iconv_close(converter);
  return whole;
}

struct WrittenTable {
  const char *iconvName;
  const char *high[128];  // the UTF-8 of bytes 80-FF; null for a refused byte
};

constexpr WrittenTable kWrittenTables[] = {
#include "engine/decoding/byte_tables.inc"
};

// The table of `written`, made when this file is compiled.
constexpr ByteTable Build(const WrittenTable &written) {
  ByteTable table{};
  for (int b = 0; b < 0x80; ++b) {
    table.utf8[b][0] = static_cast<char>(b);
    table.length[b] = 1;
    table.lengthDropping[b] = 1;
  }
  for (int b = 0x80; b < 256; ++b) {
    const char *utf8 = written.high[b - 0x80];
    table.invalid[b] = utf8 == nullptr;
    if (utf8 == nullptr) utf8 = "\xEF\xBF\xBD";  // U+FFFD
    uint8_t length = 0;
    while (length < 4 && utf8[length] != 0) {
      table.utf8[b][length] = utf8[length];
      ++length;
    }
    table.length[b] = length;
    table.lengthDropping[b] = table.invalid[b] ? 0 : length;
  }
  PackByteTable(&table);
  return table;
}

template <size_t... I>
constexpr std::array<ByteTable, sizeof...(I)> BuildAll(std::index_sequence<I...> /*indices*/) {
  return {Build(kWrittenTables[I])...};
}

// The charsets' names, in the tables' order: the written tables themselves
// are read only while compiling, so that no pointer of theirs needs a
// relocation when the program starts.
template <size_t... I>
constexpr std::array<const char *, sizeof...(I)> NamesOf(std::index_sequence<I...> /*indices*/) {
  return {kWrittenTables[I].iconvName...};
}
constexpr std::array<const char *, std::size(kWrittenTables)> kWrittenNames =
    NamesOf(std::make_index_sequence<std::size(kWrittenTables)>());

constexpr std::array<ByteTable, std::size(kWrittenTables)> kBuiltTables =
    BuildAll(std::make_index_sequence<std::size(kWrittenTables)>());

// The decoder's entries hold at most three bytes of UTF-8 a byte.
constexpr bool AllWithinThreeBytes() {
  for (const ByteTable &table : kBuiltTables) {
    for (const uint8_t length : table.length) {
      if (length > 3) return false;
    }
  }
  return true;
}
static_assert(AllWithinThreeBytes(), "a written byte table reads a byte as four bytes of UTF-8");

}  // namespace

std::unique_ptr<ByteTable> WrittenByteTable(const char *iconvName) {
  for (size_t i = 0; i < kWrittenNames.size(); ++i) {
    if (std::strcmp(kWrittenNames[i], iconvName) == 0) {
      return std::make_unique<ByteTable>(kBuiltTables[i]);
    }
  }
  return nullptr;
}

std::unique_ptr<ByteTable> MakeByteTable(const char *iconvName) {
  if (std::unique_ptr<ByteTable> table = WrittenByteTable(iconvName); table) return table;
  return ProbeByteTable(iconvName);
}

std::unique_ptr<ByteTable> ProbeByteTable(const char *iconvName) {
  auto table = std::make_unique<ByteTable>();
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::string one;
    if (!DecodeWhole(iconvName, &byte, 1, &one) || one.empty() || one.size() > 4) return nullptr;
    table->invalid[b] = one == kReplacementUtf8 && !IsStructureByte(byte);
    if (table->invalid[b]) one = kReplacementUtf8;
    if (IsStructureByte(byte)) one.assign(1, static_cast<char>(byte));
    table->length[b] = static_cast<uint8_t>(one.size());
    table->lengthDropping[b] = table->invalid[b] ? 0 : table->length[b];
    std::memcpy(table->utf8[b], one.data(), one.size());
  }
  // ASCII must stay itself (it is copied in runs).
  for (int b = 0; b < 0x80; ++b) {
    if (table->length[b] != 1 || table->utf8[b][0] != static_cast<char>(b)) return nullptr;
  }
  // Every pair of bytes must read as the two bytes alone do.
  std::vector<uint8_t> pairs;
  pairs.reserve(size_t{2} * 65536);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      if (IsStructureByte(static_cast<uint8_t>(a)) || IsStructureByte(static_cast<uint8_t>(b))) {
        continue;
      }
      pairs.push_back(static_cast<uint8_t>(a));
      pairs.push_back(static_cast<uint8_t>(b));
    }
  }
  std::string together;
  if (!DecodeWhole(iconvName, pairs.data(), pairs.size(), &together)) return nullptr;
  std::string apart;
  for (const uint8_t byte : pairs) apart.append(table->utf8[byte], table->length[byte]);
  if (together != apart || !PackByteTable(table.get())) return nullptr;
  return table;
}

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV
