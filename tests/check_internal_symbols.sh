#!/bin/sh
# Lists the global functions and data that the reader's static library
# defines: apart from the five exports and the slot-9 entry DetectCharset,
# which outside callers link by name, every one must belong to namespace tq.
# Weak definitions are left out: they are the compiler's copies of inline and
# template code (the standard library's, a Debug build's type records) and of
# its own helpers, not names the reader declares.
set -eu
archive="$1"
nm="${2:-nm}"
strays=$("$nm" -g --defined-only "$archive" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u |
  grep -v -e '^_ZN2tq' -e '^_ZNK2tq' -e '^_ZZN2tq' -e '^__x86\.get_pc_thunk\.' \
    -e '^DetectCharset$' -e '^TQAllocateContext$' -e '^TQFillBuffer$' -e '^TQFreeContext$' \
    -e '^TQInitDoc$' -e '^tqGetReaderInterface$' || true)
if [ -n "$strays" ]; then
  echo "global symbols outside namespace tq in $archive:" >&2
  echo "$strays" >&2
  exit 1
fi
echo "internal symbols: all in namespace tq"
