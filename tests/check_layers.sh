#!/bin/sh
# Checks the direction of the reader's includes: entries -> paths -> core.
#   src/core/      includes only core/ and the ABI headers (tq/)
#   src/bytetext/, src/utf7/, src/unicode/
#                  include their own folder, core/ and tq/, never another path
#   src/detect/    the same, and the rules shared with the host (rules/)
#   src/entry/     may include any folder of the reader
# Nothing in src/ includes the host toolkit or a test header. The host
# (host/, given as the second argument) includes its own headers by bare
# name, the ABI headers and the shared rules, and no folder of the reader;
# the shared rules (shared/rules/) include nothing but the standard library.
set -eu
here=$(dirname "$0")
src="${1:-$here/../src}"
host="${2:-$here/../host}"
shared="${3:-$here/../shared}"
status=0

# check FILE ALLOWED LABEL: every quoted include of FILE names a folder in
# ALLOWED ("" stands for a bare file name).
check() {
  for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"); do
    top=${target%%/*}
    [ "$top" = "$target" ] && top=""
    ok=no
    for a in $2; do
      [ "$top" = "$a" ] && ok=yes
      [ "$a" = '""' ] && [ -z "$top" ] && ok=yes
    done
    if [ "$ok" = no ]; then
      echo "$1: includes \"$target\"; $3 may include only: $2" >&2
      status=1
    fi
  done
}

for file in $(find "$src" -name '*.h' -o -name '*.cpp' | sort); do
  folder=$(basename "$(dirname "$file")")
  case "$folder" in
    core) allowed="core tq" ;;
    bytetext | utf7 | unicode) allowed="$folder core tq" ;;
    detect) allowed="detect core rules tq" ;;
    entry) allowed="entry core bytetext utf7 unicode detect tq" ;;
    *) allowed="tq" ;;
  esac
  check "$file" "$allowed" "src/$folder/"
done
if [ -d "$host" ]; then
  for file in $(find "$host" -name '*.h' -o -name '*.cpp' | sort); do
    check "$file" 'toolkit reference engine tqdump textapi charsets rules tq' "host/"
  done
fi
if [ -d "$shared" ]; then
  for file in $(find "$shared" -name '*.h' -o -name '*.cpp' | sort); do
    check "$file" "charsets" "shared/"
  done
fi
[ "$status" -eq 0 ] && echo "layers: entry -> bytetext, utf7, unicode, detect -> core; detect and host -> rules"
exit "$status"
