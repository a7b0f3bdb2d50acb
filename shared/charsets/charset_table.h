// charset_table.h - the reference host's CharsetCode numbering: the one
// table that tqdump, the host library and the language-detection plug-in
// share.
//
// Codes 1-4, 53, 54, 55, 57 and 94 have a fixed meaning to the reader. Every
// other code is the host's own; this host uses the Windows code-page number
// of the charset (1252 for windows-1252, 28592 for ISO-8859-2, ...), so the
// numbers mean something to integrators and never collide with the fixed
// ones.
#ifndef TQ_SHARED_CHARSETS_CHARSET_TABLE_H
#define TQ_SHARED_CHARSETS_CHARSET_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tqhost {

struct CharsetEntry {
  int32_t code;
  const char *iconvName;  // the name iconv_open takes
  const char *aliases;    // further names of the host's own, space-separated
  const char *ianaName;   // IANA's preferred name; null when IANA has none
};

inline constexpr int32_t kDefaultCharset = 1252;  // windows-1252

// All entries, in code order.
const CharsetEntry *CharsetTable(size_t *count);

// Null when the code is not in the table.
const CharsetEntry *FindCharsetByCode(int32_t code);

// Charset names are matched as NormaliseCharsetName leaves them: lower
// case, without '-', '_', ' ' or '.'. Beside the table's own names the host
// takes Python's codec names, iconv's, IANA's and WHATWG's
// (charset_names.inc, written by scripts/gen-charset-names).
std::string NormaliseCharsetName(std::string_view name);

// By any name the host takes; null when unknown or refused.
const CharsetEntry *FindCharsetByName(std::string_view name);

// By the table's own names alone (iconvName and aliases), case aside: the
// names that a detector's answer is matched against.
const CharsetEntry *FindCharsetByTableName(std::string_view name);

// A name the host knows but refuses (reading the document by it would lose
// characters, or it names no byte order): the one-line reason, starting
// with the charset's name; null for every other name.
const char *CharsetProblem(std::string_view name);

inline constexpr int32_t kUnknownCharset = -1;
inline constexpr int32_t kRefusedCharset = -2;

// A decimal CharsetCode that is in the table, or a name: the code;
// kUnknownCharset, or kRefusedCharset for a name that CharsetProblem
// explains. Digits are always a code.
int32_t ParseCharset(std::string_view text);

// IANA's preferred name of a code of the table; null when there is none.
const char *IanaCharsetName(int32_t code);

}  // namespace tqhost

#endif  // TQ_SHARED_CHARSETS_CHARSET_TABLE_H
