// charset_table.h - the reference host's CharsetCode numbering: the one
// table that tqdump, the host library and the language-detection plug-in
// share.
//
// Codes 1-4, 53, 54, 55, 57 and 94 have a fixed meaning to the reader. Every
// other code is the host's own; this host uses the Windows code-page number
// of the charset (1252 for windows-1252, 28592 for ISO-8859-2, ...), so the
// numbers mean something to integrators and never collide with the fixed
// ones.
#ifndef TQ_HOST_CHARSET_TABLE_H
#define TQ_HOST_CHARSET_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tqhost {

struct CharsetEntry {
  int32_t code;
  const char *iconvName;  // the name iconv_open takes
  const char *aliases;    // further names, space-separated, matched ignoring case
};

inline constexpr int32_t kDefaultCharset = 1252;  // windows-1252

// All entries, in code order.
const CharsetEntry *CharsetTable(size_t *count);

// Null when the code is not in the table.
const CharsetEntry *FindCharsetByCode(int32_t code);

// By iconv name or alias, ignoring case; null when unknown.
const CharsetEntry *FindCharsetByName(std::string_view name);

// A decimal CharsetCode that is in the table, or a name: the code, or -1.
int32_t ParseCharset(std::string_view text);

}  // namespace tqhost

#endif  // TQ_HOST_CHARSET_TABLE_H
