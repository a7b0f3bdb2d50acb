#!/bin/sh
# Lists the dynamic symbols the reader library defines and requires exactly
# the five entries hosts resolve by name.
set -eu
lib="$1"
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sed 's/@.*//' | sort)
want=$(printf '%s\n' TQAllocateContext TQFillBuffer TQFreeContext TQInitDoc tqGetReaderInterface | sort)
if [ "$got" != "$want" ]; then
  echo "exports of $lib differ from the five entries:" >&2
  echo "$got" >&2
  exit 1
fi
echo "exports: the five entries"
