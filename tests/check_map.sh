#!/bin/sh
# Checks the map of CONTRIBUTING.md (the table under "Where things go")
# against the folders of the tree, as they are when the test runs.
#   - every folder down to the second level (src/core, tests/unit, ...) is
#     named in the table's last column, or lies above a folder named there;
#   - every folder the table names (a `name/` in backquotes) exists.
# Left out of the listing: hidden folders (.git, .ci), the build trees
# (build/, and any top-level folder holding a CMakeCache.txt), what the
# fuzz runs leave (fuzz/artifacts/) and what Python leaves behind
# (__pycache__, *.egg-info). Folders below the second
# level (tests/data/<charset>, fuzz/corpus/<target>) are data or parts of a
# folder the table already names.
set -eu
root="${1:-$(dirname "$0")/..}"
map="$root/CONTRIBUTING.md"
status=0

if [ ! -f "$map" ]; then
  echo "contributing_map: $map not found" >&2
  exit 1
fi

named=$(awk '/^## Where things go/ { on = 1; next } /^## / { on = 0 } on && /^\|/' "$map" |
  awk -F'|' 'NF > 2 { print $(NF - 1) }' |
  grep -o '`[^`]*/`' | tr -d '`' | sed 's:/*$::' | sort -u)
if [ -z "$named" ]; then
  echo "contributing_map: no folders in the table under \"## Where things go\" of $map" >&2
  exit 1
fi

real=$(cd "$root" && find . -mindepth 1 -maxdepth 2 -type d \
  \( -name '.*' -o -name __pycache__ -o -name '*.egg-info' -o -path ./build -o -path ./fuzz/artifacts \) -prune -o \
  -type d -print | sed 's:^\./::' | sort)

for folder in $real; do
  top=${folder%%/*}
  [ -f "$root/$top/CMakeCache.txt" ] && continue
  covered=no
  for name in $named; do
    case "$name" in
      "$folder" | "$folder"/*) covered=yes ;;
    esac
  done
  if [ "$covered" = no ]; then
    echo "$folder/: a folder of the tree that the map in CONTRIBUTING.md does not name" >&2
    status=1
  fi
done

for name in $named; do
  if [ ! -d "$root/$name" ]; then
    echo "$name/: named in the map of CONTRIBUTING.md, but no such folder" >&2
    status=1
  fi
done

[ "$status" -eq 0 ] && echo "contributing_map: $(echo "$named" | wc -l) folders named, every folder to depth 2 mapped"
exit "$status"
