#!/bin/sh
# Lists the dynamic symbols a library defines and requires exactly the given
# names; without names, the five entries hosts resolve in the reader library.
set -eu
lib="$1"
shift
if [ $# -eq 0 ]; then
  set -- TQAllocateContext TQFillBuffer TQFreeContext TQInitDoc tqGetReaderInterface
fi
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sed 's/@.*//' | sort)
want=$(printf '%s\n' "$@" | sort)
if [ "$got" != "$want" ]; then
  echo "exports of $lib differ from: $*" >&2
  echo "$got" >&2
  exit 1
fi
echo "exports: $*"
