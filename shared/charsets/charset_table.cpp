// charset_table.cpp - the CharsetCode numbering of the reference host.
#include "charsets/charset_table.h"

#include <algorithm>

namespace tqhost {
namespace {

// Maps between numeric charset codes and charset names, with one static table as the source of
// every row handed out. Name lookups fold the spelling first, then binary-search a generated name
// list that yields a code, and that code is looked up in the table by a linear scan. A second
// generated list holds names that are refused, each with a reason. Text input takes either path,
// digits as a code and anything else as a name. In a row, aliases are separated by single spaces
// and must be "" when there are none, since they are read as a string view; only the last field
// may be null.
constexpr CharsetEntry kCharsets[] = {
    {1, "CP932", "SHIFT_JIS SJIS SHIFT-JIS MS_KANJI WINDOWS-31J CP932", "Shift_JIS"},
    {2, "CP936", "GBK CP936 WINDOWS-936 GB2312 EUC-CN", "GBK"},
    {3, "CP950", "BIG5 BIG-5 CP950", "Big5"},
    {4, "CP949", "EUC-KR CP949 UHC KS_C_5601-1987", "EUC-KR"},
    {53, "UTF-8", "UTF8 UTF-8-SIG", "UTF-8"},
    {54, "UTF-7", "UTF7", "UTF-7"},
    {55, "ISO-2022-JP", "CSISO2022JP", "ISO-2022-JP"},
    {57, "ISO-2022-KR", "CSISO2022KR", "ISO-2022-KR"},
    {94, "GB18030", "", "GB18030"},
    {437, "IBM437", "CP437", "IBM437"},
    {737, "CP737", "", nullptr},
    {775, "IBM775", "CP775", "IBM775"},
    {850, "IBM850", "CP850", "IBM850"},
    {857, "IBM857", "CP857", "IBM857"},
    {858, "IBM858", "CP858 IBM00858", "IBM00858"},
    {860, "IBM860", "CP860", "IBM860"},
    {861, "IBM861", "CP861", "IBM861"},
    {863, "IBM863", "CP863", "IBM863"},
    {864, "IBM864", "CP864", "IBM864"},
    {865, "IBM865", "CP865", "IBM865"},
    {866, "IBM866", "CP866 866", "IBM866"},
    {869, "IBM869", "CP869", "IBM869"},
    {874, "WINDOWS-874", "CP874 TIS-620", "windows-874"},
    {1200, "UTF-16LE", "", "UTF-16LE"},
    {1201, "UTF-16BE", "", "UTF-16BE"},
    {1250, "WINDOWS-1250", "CP1250", "windows-1250"},
    {1251, "WINDOWS-1251", "CP1251", "windows-1251"},
    {1252, "WINDOWS-1252", "CP1252", "windows-1252"},
    {1253, "WINDOWS-1253", "CP1253", "windows-1253"},
    {1254, "WINDOWS-1254", "CP1254", "windows-1254"},
    {1255, "WINDOWS-1255", "CP1255", "windows-1255"},
    {1256, "WINDOWS-1256", "CP1256", "windows-1256"},
    {1257, "WINDOWS-1257", "CP1257", "windows-1257"},
    {1258, "WINDOWS-1258", "CP1258", "windows-1258"},
    {12000, "UTF-32LE", "", "UTF-32LE"},
    {12001, "UTF-32BE", "", "UTF-32BE"},
    {20127, "ASCII", "US-ASCII ANSI_X3.4-1968", "US-ASCII"},
    {20866, "KOI8-R", "", "KOI8-R"},
    {21866, "KOI8-U", "", "KOI8-U"},
    {28591, "ISO-8859-1", "LATIN1 ISO8859-1 L1", "ISO-8859-1"},
    {28592, "ISO-8859-2", "LATIN2 ISO8859-2 L2", "ISO-8859-2"},
    {28593, "ISO-8859-3", "LATIN3 ISO8859-3", "ISO-8859-3"},
    {28594, "ISO-8859-4", "LATIN4 ISO8859-4", "ISO-8859-4"},
    {28595, "ISO-8859-5", "CYRILLIC ISO8859-5", "ISO-8859-5"},
    {28596, "ISO-8859-6", "ARABIC ISO8859-6", "ISO-8859-6"},
    {28597, "ISO-8859-7", "GREEK ISO8859-7", "ISO-8859-7"},
    {28598, "ISO-8859-8", "HEBREW ISO8859-8", "ISO-8859-8"},
    {28599, "ISO-8859-9", "LATIN5 ISO8859-9", "ISO-8859-9"},
    {28600, "ISO-8859-10", "LATIN6 ISO8859-10", "ISO-8859-10"},
    {28601, "ISO-8859-11", "ISO8859-11", nullptr},
    {28603, "ISO-8859-13", "LATIN7 ISO8859-13", "ISO-8859-13"},
    {28604, "ISO-8859-14", "LATIN8 ISO8859-14", "ISO-8859-14"},
    {28605, "ISO-8859-15", "LATIN-9 LATIN9 ISO8859-15", "ISO-8859-15"},
    {28606, "ISO-8859-16", "LATIN10 ISO8859-16", "ISO-8859-16"},
    {51932, "EUC-JP", "EUCJP", "EUC-JP"},
};

struct NameCode {
  const char *name;
  int32_t code;
};

struct RefusedName {
  const char *name;
  int32_t refusal;  // index into kRefusals
};

#include "charsets/charset_names.inc"

// The entry of a sorted generated table whose name is `key`, or null.
template <typename Entry, size_t N>
const Entry *FindName(const Entry (&table)[N], std::string_view key) {
  const Entry *const end = table + N;
  // The comparison is by plain byte order, so the table has to be sorted that way, and its names
  // must already be in the folded form that NormaliseCharsetName gives, or the search misses them.
  const Entry *found = std::lower_bound(
      table, end, key,
      [](const Entry &entry, std::string_view k) { return std::string_view(entry.name) < k; });
  // lower_bound gives the first name not less than the key, which may be a different name or the
  // end of the table, so the end is ruled out before the name is read.
  return found != end && std::string_view(found->name) == key ? found : nullptr;
}

}  // namespace

// `count` must not be null. The rows are static, so the caller may keep the pointer and must not
// free it.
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

// Folds ASCII capitals only, without the locale, and leaves other bytes as they are: "ISO_8859-1"
// and "iso 8859.1" both become "iso88591".
std::string NormaliseCharsetName(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ' || c == '.') continue;
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

const CharsetEntry *FindCharsetByName(std::string_view name) {
  // The temporary key lives until the end of this statement, which is enough because the result
  // points into the static table and not into the key.
  const NameCode *found = FindName(kCharsetNames, NormaliseCharsetName(name));
  return found != nullptr ? FindCharsetByCode(found->code) : nullptr;
}

// Compares with the spellings in the table itself, ignoring ASCII case but not punctuation: "utf8"
// finds the UTF-8 row through its alias, while "UTF_8" finds nothing here. The first matching row
// wins.
const CharsetEntry *FindCharsetByTableName(std::string_view name) {
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  for (const auto &entry : kCharsets) {
    if (same(entry.iconvName, name)) return &entry;
    std::string_view rest(entry.aliases);
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      // For the last alias `space` is npos, and substr then takes all that is left.
      if (same(rest.substr(0, space), name)) return &entry;
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  return nullptr;
}

const char *CharsetProblem(std::string_view name) {
  const RefusedName *found = FindName(kRefusedNames, NormaliseCharsetName(name));
  return found != nullptr ? kRefusals[found->refusal] : nullptr;
}

// Text made of digits alone is settled as a code and never tried as a name, so "932" is unknown
// although CP932 has a row, under code 1.
int32_t ParseCharset(std::string_view text) {
  if (text.empty()) return kUnknownCharset;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    // Nine digits reach at most 999999999, which fits int32_t, so the sum below cannot overflow.
    // Leading zeros count towards the nine.
    if (text.size() > 9) return kUnknownCharset;
    int32_t code = 0;
    for (char c : text) code = code * 10 + (c - '0');
    return FindCharsetByCode(code) != nullptr ? code : kUnknownCharset;
  }
  if (const CharsetEntry *entry = FindCharsetByName(text); entry != nullptr) return entry->code;
  // Refusals are consulted only after the name lookup fails, so a name present in both lists
  // resolves to its code.
  return CharsetProblem(text) != nullptr ? kRefusedCharset : kUnknownCharset;
}

// Null has two meanings here: the code has no row, or its row carries no IANA name, as with 737
// and 28601.
const char *IanaCharsetName(int32_t code) {
  const CharsetEntry *entry = FindCharsetByCode(code);
  return entry != nullptr ? entry->ianaName : nullptr;
}

}  // namespace tqhost
