#!/bin/sh
# Checks the direction of the reader's includes: entries -> paths -> core.
#   src/core/      includes only core/ and the ABI headers (tq/)
#   src/bytetext/, src/utf7/, src/unicode/, src/detect/
#                  include their own folder, core/ and tq/, never another path
#   src/entry/     may include any folder of the reader
# Nothing in src/ includes the host toolkit or a test header.
set -eu
src="${1:-$(dirname "$0")/../src}"
status=0
for file in $(find "$src" -name '*.h' -o -name '*.cpp' | sort); do
  folder=$(basename "$(dirname "$file")")
  case "$folder" in
    core) allowed="core tq" ;;
    bytetext | utf7 | unicode | detect) allowed="$folder core tq" ;;
    entry) allowed="entry core bytetext utf7 unicode detect tq" ;;
    *) allowed="tq" ;;
  esac
  # Every quoted include names a folder: "folder/file.h".
  for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
    top=${target%%/*}
    [ "$top" = "$target" ] && top=""
    ok=no
    for a in $allowed; do
      [ "$top" = "$a" ] && ok=yes
    done
    if [ "$ok" = no ]; then
      echo "$file: includes \"$target\"; src/$folder/ may include only: $allowed" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "layers: entry -> bytetext, utf7, unicode, detect -> core"
exit "$status"
