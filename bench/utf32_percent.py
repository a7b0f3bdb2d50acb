#!/usr/bin/env python3
"""Checks the percent that the reader reports for four-byte Unicode
documents against the document bytes behind the text it has written, after
every fill call, on documents from 1 KB to 64 MB.

    bench/utf32_percent.py [--tqdump build/native/bin/tqdump]
                           [--sizes 1024,65536,...] [--buffer-sizes 256,4096,65536]

Each document is UTF-32 (both byte orders) with a leading mark, one more
U+FEFF in its text, letters of one to four UTF-8 bytes, tabs and LF line
ends; buffers below 4096 bytes are used on documents up to 1 MB. tqdump
--format raw --trace gives each call's bytes and percent; every
character, tab and line end written stands for four document bytes, and so
does the leading mark. A call fails the check when its percent is more than
2 points from those bytes against the document's size, or is 100 before the
last call. Exit status 0 when every call of every run passes.
"""
import argparse
import os
import subprocess
import sys
import tempfile

SIZES = [1024, 65536, 1 << 20, 16 << 20, 64 << 20]
CONTINUATION = bytes(range(0x80, 0xC0))


def document(size, big_endian):
    codec = "utf-32-be" if big_endian else "utf-32-le"
    line = "Grüße, €uro 😀 text\tand a tab, \ufeff a mark kept inside.\n"
    units = size // 4 - 1
    text = (line * (units // len(line) + 1))[:units]
    return ("\ufeff" + text).encode(codec)


def check(tqdump, path, size, buffer_size):
    """Returns the failures of one run (empty when it passes)."""
    with tempfile.TemporaryFile() as raw:
        result = subprocess.run([tqdump, "--format", "raw", "--trace", "--no-lang-detect",
                                 "--buffer-size", str(buffer_size), path],
                                stdout=raw, stderr=subprocess.PIPE, check=False)
        if result.returncode != 0:
            return ["tqdump failed: " + result.stderr.decode(errors="replace")[:200]]
        raw.seek(0)
        output = raw.read()
    calls = [tuple(int(w) for w in line.split()[1:4])
             for line in result.stderr.decode().splitlines() if line.startswith("fill ")]
    failures = []
    at = 0
    consumed = 4  # the leading mark
    for index, (written, percent, status) in enumerate(calls):
        if status != 0:
            failures.append("call %d: status %d" % (index, status))
            break
        end = at + written
        while at < end:
            kind = output[at]
            length = int.from_bytes(output[at + 1:at + 5], "little")
            if kind == 0:  # TextRecord: four bytes a character
                text = output[at + 9:at + length]
                consumed += 4 * len(text.translate(None, CONTINUATION))
            elif kind in (3, 14):  # a tab or a line end: one unit
                consumed += 4
            at += length
        exact = consumed * 100 / size
        last = index + 1 == len(calls)
        if abs(percent - exact) > 2 or (percent == 100) != last:
            failures.append("call %d of %d: %d%% for %.2f%%" % (index, len(calls), percent, exact))
    if consumed != size:
        failures.append("the records stand for %d bytes of %d" % (consumed, size))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tqdump", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "native", "bin", "tqdump"))
    parser.add_argument("--sizes", default=",".join(str(s) for s in SIZES))
    parser.add_argument("--buffer-sizes", default="256,4096,65536")
    args = parser.parse_args()
    status = 0
    with tempfile.TemporaryDirectory() as tmp:
        for size in (int(s) for s in args.sizes.split(",")):
            for big_endian in (False, True):
                path = os.path.join(tmp, "doc.utf32")
                with open(path, "wb") as f:
                    f.write(document(size, big_endian))
                for buffer_size in (int(b) for b in args.buffer_sizes.split(",")):
                    if buffer_size < 4096 and size > 1 << 20:
                        continue
                    failures = check(args.tqdump, path, size, buffer_size)
                    name = "%d bytes, UTF-32%s, buffer %d" % (size, "BE" if big_endian else "LE",
                                                              buffer_size)
                    print("%-40s %s" % (name, "ok" if not failures else "FAILED"))
                    for failure in failures[:5]:
                        print("    " + failure)
                    status = status or (1 if failures else 0)
    return status


if __name__ == "__main__":
    sys.exit(main())
