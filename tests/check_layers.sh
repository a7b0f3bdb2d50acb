#!/bin/sh
# The house check: every include runs down the layers, never up or across.
#
# The reader (src/): entries -> paths -> core.
#   src/core/      includes only core/ and the ABI headers (tq/)
#   every other folder is a path (bytetext/, utf7/, unicode/, detect/):
#                  it includes its own folder, core/ and tq/, never another
#                  path; detect/ and unicode/ also the rules shared with the
#                  host (rules/)
#   src/entry/     may include any folder of the reader
# Nothing in src/ includes the host or a test header.
#
# What is shared (shared/, through its own include directory): each folder
# (rules/, charsets/) includes only itself and the standard library.
#
# The host (host/), lowest layer first, each including only those below it,
# the ABI headers (tq/) and shared/ (rules/, charsets/), and no folder of the
# reader; every include names its folder:
#   host/toolkit/          speaks to the reader
#   host/reference/        the reference host: the host record, documents,
#                          the system, the reader library
#   host/engine/decoding/  the text decoders
#   host/engine/           drives, checks and decides (and decodes)
#   host/tqdump/, host/textapi/
#                          the two products: each includes the engine and
#                          below, never the other
# Files at host/'s root may include the layers, not the products. No product
# file is over 600 lines, and at most six source files sit at host/'s root.
#
# The plug-ins (plugins/) include their own headers by bare name, the ABI
# headers and shared/, nothing of the host; a plug-in's own build links no
# host library.
#
# The Python package (bindings/python/tqtext/) loads the text API library
# and nothing else: the only library it names is tqtext_text, every tqtext_
# entry it names is declared in tq/tqtext_text.h, and it names no entry of
# the reader library and nothing of the host's.
#
#   check_layers.sh [SRC [HOST [SHARED [PLUGINS [BINDINGS [INCLUDE]]]]]]
set -eu
here=$(dirname "$0")
src="${1:-$here/../src}"
host="${2:-$here/../host}"
shared="${3:-$here/../shared}"
plugins="${4:-$here/../plugins}"
bindings="${5:-$here/../bindings}"
include="${6:-$here/../include}"
status=0

fail() {
  echo "$1" >&2
  status=1
}

# check FILE ALLOWED LABEL: every quoted include of FILE lies in a folder of
# ALLOWED ("" stands for a bare file name).
check() {
  for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"); do
    dir=${target%/*}
    if [ "$dir" = "$target" ]; then dir=""; fi
    ok=no
    for a in $2; do
      [ "$dir" = "$a" ] && ok=yes
      [ "$a" = '""' ] && [ -z "$dir" ] && ok=yes
    done
    if [ "$ok" = no ]; then fail "$1: includes \"$target\"; $3 may include only: $2"; fi
  done
}

# The reader's paths are its folders other than entry/ and core/: the tree
# is their one list (src/CMakeLists.txt compiles every folder too).
paths=$(find "$src" -mindepth 1 -maxdepth 1 -type d ! -name entry ! -name core -exec basename {} \; |
  sort | tr '\n' ' ')
for file in $(find "$src" -name '*.h' -o -name '*.cpp' | sort); do
  folder=$(basename "$(dirname "$file")")
  case "$folder" in
    core) allowed="core tq" ;;
    entry) allowed="entry core $paths tq" ;;
    detect) allowed="detect core rules tq" ;;
    unicode) allowed="unicode core rules tq" ;;
    *)
      if [ "$(dirname "$file")" = "$src/$folder" ]; then
        allowed="$folder core tq"
      else
        allowed="tq"
      fi
      ;;
  esac
  check "$file" "$allowed" "src/$folder/"
done

if [ -d "$shared" ]; then
  for file in $(find "$shared" -name '*.h' -o -name '*.cpp' -o -name '*.inc' | sort); do
    folder=${file#"$shared"/}
    folder=${folder%/*}
    check "$file" "$folder" "shared/$folder/"
  done
fi

below_engine="reference toolkit charsets rules tq"
if [ -d "$host" ]; then
  root_sources=0
  for file in $(find "$host" -name '*.h' -o -name '*.cpp' -o -name '*.inc' | sort); do
    name=${file#"$host"/}
    folder=${name%/*}
    if [ "$folder" = "$name" ]; then folder=""; fi
    case "$folder" in
      toolkit) allowed="toolkit charsets rules tq" ;;
      reference) allowed="reference toolkit charsets rules tq" ;;
      engine/decoding) allowed="engine/decoding $below_engine" ;;
      engine) allowed="engine engine/decoding $below_engine" ;;
      tqdump | textapi) allowed="$folder engine engine/decoding $below_engine" ;;
      "")
        allowed="engine engine/decoding $below_engine"
        root_sources=$((root_sources + 1))
        ;;
      *)
        fail "$file: host/$folder/ is no layer of the host (see tests/check_layers.sh)"
        continue
        ;;
    esac
    check "$file" "$allowed" "host/${folder:-}${folder:+/}"
    case "$folder" in
      tqdump | textapi)
        lines=$(wc -l <"$file")
        if [ "$lines" -gt 600 ]; then fail "$file: $lines lines; a product file holds at most 600"; fi
        ;;
    esac
  done
  [ "$root_sources" -le 6 ] ||
    fail "host/: $root_sources source files at its root; at most six, the rest in a layer's folder"
fi

if [ -d "$plugins" ]; then
  for file in $(find "$plugins" -name '*.h' -o -name '*.cpp' -o -name '*.c' | sort); do
    check "$file" '"" tq rules charsets' "plugins/"
  done
  for file in $(find "$plugins" -name CMakeLists.txt -not -path '*/tests/*' | sort); do
    if grep -n 'tqhost\|PROJECT_SOURCE_DIR}/host' "$file" >&2; then
      fail "$file: a plug-in builds on nothing of the host's (tq/ and shared/ only)"
    fi
  done
fi

package="$bindings/python/tqtext"
if [ -d "$package" ]; then
  entries=$(sed -n 's/^TQTEXT_API .*TQ_CALL \(tqtext_[a-z_0-9]*\)(.*/\1/p' "$include/tq/tqtext_text.h")
  for file in $(find "$package" -name '*.py' | sort); do
    for library in $(grep -oE 'lib[A-Za-z_0-9]+\.so|[A-Za-z_0-9]+\.dll|find_library\("[^"]*"\)' "$file" |
      sed 's/^lib//; s/\.so$//; s/\.dll$//; s/^find_library("//; s/")$//' | sort -u); do
      [ "$library" = tqtext_text ] ||
        fail "$file: names the library \"$library\"; the package loads only tqtext_text"
    done
    for entry in $(grep -oE '\btqtext_[a-z_0-9]+' "$file" | sort -u); do
      [ "$entry" = tqtext_text ] && continue
      echo "$entries" | grep -qx "$entry" ||
        fail "$file: names \"$entry\", which tq/tqtext_text.h does not declare"
    done
    if grep -nE '\b(TQAllocateContext|TQInitDoc|TQFillBuffer|TQFreeContext|tqGetReaderInterface)\b|tqhost|host/' "$file" >&2; then
      fail "$file: names the reader's entries or the host's internals; the package uses the text API alone"
    fi
  done
fi

[ "$status" -eq 0 ] &&
  echo "layers: src entry -> paths -> core; host toolkit -> reference -> engine -> tqdump, textapi; plugins and bindings on the public headers"
exit "$status"
