#!/bin/sh
# Requires that the reader DLL exports the five entries hosts resolve, by
# name at ordinals 26 to 30, and nothing else: hosts take the entries by
# number, so no further entry by name or by ordinal alone. It must also
# import from the system's own DLLs only: one of the MinGW runtime (libgcc,
# libstdc++, winpthread) would have to ship beside it.
#
#   check_dll_exports.sh LIBRARY.dll [OBJDUMP]   reads the tables with objdump -p
set -eu
lib="$1"
export LC_ALL=C
. "$(dirname "$0")/dll_imports.sh"

table=$("${2:-objdump}" -p "$lib")
# "Ordinal Base 26", then one "[index] name" line per name; an
# entry's ordinal is the base plus its index.
got=$(printf '%s\n' "$table" | awk '
  /^Ordinal Base/ { base = $3 }
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^\t\[/ { gsub(/[][]/, " "); print base + $1, $2; next }
  names { names = 0 }' | sort -k2)
want=$(printf '%s\n' "27 TQAllocateContext" "28 TQFillBuffer" "29 TQFreeContext" \
  "30 TQInitDoc" "26 tqGetReaderInterface")
addresses=$(printf '%s\n' "$table" | grep -c '+base\[' || true)
if [ "$got" != "$want" ] || [ "$addresses" != 5 ]; then
  echo "exports of $lib differ from the five entries at ordinals 26 to 30:" >&2
  printf '%s\n' "$got" >&2
  echo "($addresses entries in the export address table)" >&2
  exit 1
fi
check_system_imports "$lib" "$table"
echo "exports: the five entries at ordinals 26 to 30; imports:" $imports
