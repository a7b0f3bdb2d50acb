// charset_table.cpp - the CharsetCode numbering of the reference host.
#include "charset_table.h"

#include <cctype>

namespace tqhost {
namespace {

// Translates between charset codes and names by scanning one constant table from the top, so the
// first matching row wins and a name or code repeated further down would never be found.
// ParseCharset sends text made only of digits to the lookup by code and other text to the lookup
// by name, which tries a row's iconv name before its aliases. The rows have static storage, so the
// pointers handed out stay valid and callers must not free them.
constexpr CharsetEntry kCharsets[] = {
    {1, "CP932", "SHIFT_JIS SJIS SHIFT-JIS MS_KANJI WINDOWS-31J CP932"},
    {2, "CP936", "GBK CP936 WINDOWS-936 GB2312 EUC-CN"},
    {3, "CP950", "BIG5 BIG-5 CP950 BIG5-HKSCS"},
    {4, "CP949", "EUC-KR CP949 UHC KS_C_5601-1987"},
    {53, "UTF-8", "UTF8"},
    {54, "UTF-7", "UTF7"},
    {55, "ISO-2022-JP", "CSISO2022JP"},
    {57, "ISO-2022-KR", "CSISO2022KR"},
    {94, "GB18030", ""},
    {866, "IBM866", "CP866 866"},
    {874, "WINDOWS-874", "CP874 TIS-620"},
    {1250, "WINDOWS-1250", "CP1250"},
    {1251, "WINDOWS-1251", "CP1251"},
    {1252, "WINDOWS-1252", "CP1252"},
    {1253, "WINDOWS-1253", "CP1253"},
    {1254, "WINDOWS-1254", "CP1254"},
    {1255, "WINDOWS-1255", "CP1255"},
    {1256, "WINDOWS-1256", "CP1256"},
    {1257, "WINDOWS-1257", "CP1257"},
    {1258, "WINDOWS-1258", "CP1258"},
    {20127, "ASCII", "US-ASCII ANSI_X3.4-1968"},
    {20866, "KOI8-R", ""},
    {21866, "KOI8-U", ""},
    {28591, "ISO-8859-1", "LATIN1 ISO8859-1 L1"},
    {28592, "ISO-8859-2", "LATIN2 ISO8859-2 L2"},
    {28593, "ISO-8859-3", "LATIN3 ISO8859-3"},
    {28594, "ISO-8859-4", "LATIN4 ISO8859-4"},
    {28595, "ISO-8859-5", "CYRILLIC ISO8859-5"},
    {28596, "ISO-8859-6", "ARABIC ISO8859-6"},
    {28597, "ISO-8859-7", "GREEK ISO8859-7"},
    {28598, "ISO-8859-8", "HEBREW ISO8859-8"},
    {28599, "ISO-8859-9", "LATIN5 ISO8859-9"},
    {28600, "ISO-8859-10", "LATIN6 ISO8859-10"},
    {28601, "ISO-8859-11", "ISO8859-11"},
    {28603, "ISO-8859-13", "LATIN7 ISO8859-13"},
    {28604, "ISO-8859-14", "LATIN8 ISO8859-14"},
    {28605, "ISO-8859-15", "LATIN-9 LATIN9 ISO8859-15"},
    {28606, "ISO-8859-16", "LATIN10 ISO8859-16"},
    {51932, "EUC-JP", "EUCJP"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, which a plain char of 80 or above
    // can be, hence the casts.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool HasAlias(const char *aliases, std::string_view name) {
  std::string_view rest(aliases);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    // At the last word find gives npos and substr takes all that remains, so that word is compared
    // before the loop ends.
    if (SameIgnoringCase(rest.substr(0, space), name)) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

const CharsetEntry *CharsetTable(size_t *count) {
  *count = sizeof kCharsets / sizeof kCharsets[0];
  return kCharsets;
}

const CharsetEntry *FindCharsetByCode(int32_t code) {
  for (const auto &entry : kCharsets) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

const CharsetEntry *FindCharsetByName(std::string_view name) {
  for (const auto &entry : kCharsets) {
    if (SameIgnoringCase(entry.iconvName, name) || HasAlias(entry.aliases, name)) return &entry;
  }
  return nullptr;
}

int32_t ParseCharset(std::string_view text) {
  if (text.empty()) return -1;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  // The alias "866" is therefore not consulted here; that text succeeds through its code.
  if (digits) {
    // Nine digits reach at most 999999999, which fits int32_t; ten could overflow. Leading zeros
    // count too: "001252" gives 1252, "0000001252" gives -1.
    if (text.size() > 9) return -1;
    int32_t code = 0;
    for (char c : text) code = code * 10 + (c - '0');
    // "932" builds 9, 93, 932 and gives -1, as no row has that code, while "cp932" gives 1 by
    // name.
    return FindCharsetByCode(code) != nullptr ? code : -1;
  }
  const CharsetEntry *entry = FindCharsetByName(text);
  return entry != nullptr ? entry->code : -1;
}

}  // namespace tqhost
