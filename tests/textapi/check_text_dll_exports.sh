#!/bin/sh
# Requires that the text API's DLL exports by name exactly the tqtext_*
# entries its header declares, and nothing else, and that it imports from
# the system's own DLLs only (the reader DLL's two, and SHELL32 for the
# host's command-line helper).
#
#   check_text_dll_exports.sh tqtext_text.dll tq/tqtext_text.h [OBJDUMP]
set -eu
lib="$1"
header="$2"
export LC_ALL=C
. "$(dirname "$0")/../dll_imports.sh"

table=$("${3:-objdump}" -p "$lib")
got=$(printf '%s\n' "$table" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
  names && /^\t\[/ { print $NF; next }
  names { names = 0 }' | sort)
want=$(sed -n 's/^TQTEXT_API .*TQ_CALL \(tqtext_[a-z_0-9]*\)(.*/\1/p' "$header" | sort)
addresses=$(printf '%s\n' "$table" | grep -c '+base\[' || true)
count=$(printf '%s\n' "$want" | grep -c . || true)
if [ -z "$want" ] || [ "$got" != "$want" ] || [ "$addresses" != "$count" ]; then
  echo "exports of $lib differ from the $count entries of $header:" >&2
  printf '%s\n' "$got" >&2
  echo "($addresses entries in the export address table)" >&2
  exit 1
fi
check_system_imports "$lib" "$table" shell32
echo "exports: the $count tqtext_* entries of the header; imports:" $imports
