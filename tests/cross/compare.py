#!/usr/bin/env python3
"""The Windows DLL against the native Linux library, byte for byte.

Converts the project's documents with the native tqdump and with tqdump.exe
under wine, on every conversion path of the reader and at several buffer
sizes, and requires that both give the same raw output, the same --trace
lines on stderr and the same exit status.

The paths are chosen by options rather than by documents, so that every
document goes through each of them: detection (which finds the UTF-8,
UTF-16, UTF-32, UTF-7 and ISO-2022 documents), byte text in the lead-byte
charsets 1, 2 and 94 and in windows-1252 with and without the control
filter, and the UTF-8 and UTF-7 paths forced on every document, whatever
it holds. Besides the committed documents, the samples of each encoding
are also converted in a long form (repeated past the detection sample and
the largest buffer), and a generated document of mixed bytes goes through
all the paths, and so do documents whose line ends meet the byte-text,
UTF-7 and Unicode chunk boundaries, one that ends right after a CR, UTF-7
with implicitly closed shift sequences, and two generated UTF-16 documents
(one in each byte order) with surrogate pairs, lone surrogates and line-end
pairs on every side of the reader's refills.

Starting a wine process takes a second or two, so each run converts every
document at once (tqdump takes several files) and runs go in parallel.

    compare.py --native build/native/bin/tqdump --windows .../tqdump.exe \\
               --emulator scripts/wine-run --source . --work DIR

Exit status 77 (which ctest reports as skipped) when the native build is
missing: the README's test command builds it first.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

BUFFER_SIZES = [120, 1000, 4096, 65536]

# The plug-in directory is always an empty one: the Windows build has no
# plug-in, so the native one must not find its own. Short reads are long
# enough to keep small buffers affordable: the byte-text path reads a
# whole chunk for every call and gives back what did not fit.
OPTION_SETS = [
    [],
    ["--no-lang-detect", "--filter-controls", "--docinfo-flag", "1"],
    ["--no-detect", "--default-charset", "1"],
    ["--no-detect", "--default-charset", "2", "--filter-controls"],
    ["--no-detect", "--default-charset", "94"],
    ["--no-detect", "--default-charset", "53"],
    ["--no-detect", "--default-charset", "54", "--filter-controls"],
    ["--no-detect", "--default-charset", "1250", "--filter-controls"],
    ["--unknown-size", "--short-reads", "1000", "--option-flags", "1", "--jobs", "2"],
]

DOCUMENT_DIRS = ["examples", os.path.join("tests", "data"), os.path.join("tests", "e2e", "data")]
# The long forms are made of the samples kept one or two per encoding; the
# larger labelled sets beside them add many more documents in the same
# encodings, which are converted as they are.
LONG_FROM = ["examples", os.path.join("tests", "data", "detect"),
             os.path.join("tests", "e2e", "data")]
LONG_SIZE = 80 * 1024  # past the 65536-byte sample and the largest buffer


def committed_documents(source):
    found = []
    for top in DOCUMENT_DIRS:
        for root, dirs, files in os.walk(os.path.join(source, top)):
            dirs.sort()
            found += [os.path.join(root, name) for name in sorted(files)]
    return found


def mixed_bytes(size):
    """Text-like bytes with everything the paths treat specially: line ends,
    tabs, page breaks, 1A, controls, lead and trail bytes, ISO-2022
    escapes, UTF-7 shifts and broken UTF-8 sequences."""
    pieces = [b"plain words ", b"\r\n", b"\n", b"\r", b"\t", b"\x0c", b"\x1a", b"\x00",
              b"\x07\x1b", b"\x1b$B", b"\x1b(B", b"+AGkA6Q-", b"+ZeVnLA", b"\xc3\xa9",
              b"\xe6\x97\xa5", b"\xf0\x9f\x98\x80", b"\xc3", b"\xed\xa0\x80", b"\x81\x40",
              b"\x82\xa0", b"\xfe\xfe", b"\x81\x30\x81\x30", b"\xff\xfe", b"\xa4\xa2"]
    generator = random.Random(20240601)
    out = bytearray()
    while len(out) < size:
        if generator.random() < 0.3:
            out.append(generator.randrange(256))
        else:
            out += generator.choice(pieces)
    return bytes(out[:size])


def mixed_utf16(size, big_endian):
    """UTF-16 with a byte-order mark: text, tabs and line ends, characters
    of every UTF-8 length, surrogate pairs, lone surrogates, U+FEFF inside
    the text, and an odd byte at the end."""
    pieces = ["words ", "\r\n", "\n\r", "\r", "\n", "\t", "\u00e9", "\u20ac", "\u65e5",
              "\U0001F600", "\ufeff", "\x00", "\x0c"]
    lone = [b"\xd8\x3d", b"\xdc\x00"]  # big-endian units, swapped for LE
    generator = random.Random(20261224 + big_endian)
    encoding = "utf-16-be" if big_endian else "utf-16-le"
    out = bytearray("\ufeffwords ".encode(encoding))
    while len(out) < size:
        if generator.random() < 0.02:
            unit = generator.choice(lone)
            out += unit if big_endian else unit[::-1]
        else:
            out += generator.choice(pieces).encode(encoding)
    return bytes(out) + b"A"


def rule_documents():
    """Documents where chunk and refill boundaries meet line ends, and UTF-7
    as encoders that close shift sequences implicitly write it."""
    lines = b""
    for length in [4096, 4097, 4098, 2050, 2051, 4095, 4094]:
        for end in [b"\r\n", b"\n\r", b"\r\r"]:
            lines += b"a" * length + end
    ends_after_cr = b"a" * 4097 + b"\r"
    text = ("Grüße, café – 日本語 and 😀.\r\n\tTabbed\tline +1 a-b\n\x0cPage\r"
            * 300)
    utf7 = text.encode("utf-7")
    return [("crlf-at-chunk-ends.txt", lines), ("ends-after-cr.txt", ends_after_cr),
            ("utf7-implicit.txt", utf7)]


def prepare_documents(source, work):
    """The documents, as paths relative to `source` (where tqdump runs, so
    that both builds print the same names)."""
    os.makedirs(work, exist_ok=True)
    documents = committed_documents(source)
    long_from = tuple(os.path.join(source, top) + os.sep for top in LONG_FROM)
    for path in list(documents):
        if not path.startswith(long_from):
            continue
        with open(path, "rb") as f:
            content = f.read()
        if not content:
            continue
        relative = os.path.relpath(path, source).replace(os.sep, "-")
        long_path = os.path.join(work, "long-" + relative)
        with open(long_path, "wb") as f:
            f.write(content * (LONG_SIZE // len(content) + 1))
        documents.append(long_path)
    for name, content in rule_documents():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(content)
        documents.append(path)
    mixed = os.path.join(work, "mixed.bin")
    with open(mixed, "wb") as f:
        f.write(mixed_bytes(3 * LONG_SIZE))
    documents.append(mixed)
    for big_endian in (False, True):
        path = os.path.join(work, "mixed-utf16%s.txt" % ("be" if big_endian else "le"))
        with open(path, "wb") as f:
            f.write(mixed_utf16(LONG_SIZE, big_endian))
        documents.append(path)
    return [os.path.relpath(p, source) for p in documents]


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, timeout=600)
    return result.returncode, result.stdout, result.stderr


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def describe(name, native, windows, pieces):
    """What differs between two outputs, and in which document's part of
    them (`pieces`: the native output of each document alone)."""
    if native == windows:
        return None
    at = first_difference(native, windows)
    end = 0
    where = "after the last document"
    for document, piece in pieces:
        end += len(piece)
        if at < end:
            where = "in " + document
            break
    return (f"{name}: {len(native)} bytes native, {len(windows)} under wine, first difference "
            f"at byte {at} ({where}): {native[at:at + 40]!r} against {windows[at:at + 40]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    if not os.access(args.native, os.X_OK):
        print(f"no native tqdump at {args.native}: build the native preset first")
        return 77
    source = os.path.abspath(args.source)
    work = os.path.abspath(args.work)
    documents = prepare_documents(source, work)
    plugins = os.path.join(work, "no-plugins")
    os.makedirs(plugins, exist_ok=True)
    plugins = os.path.relpath(plugins, source)

    native = [os.path.abspath(args.native)]
    windows = [os.path.abspath(args.emulator), os.path.abspath(args.windows)]

    common = ["--format", "raw", "--trace", "--plugin-dir", plugins]

    def compare(options, size):
        arguments = common + ["--buffer-size", str(size)] + options
        a = run(native + arguments + documents, source)
        b = run(windows + arguments + documents, source)
        problems = []
        if a[0] != b[0]:
            problems.append(f"exit status {a[0]} native, {b[0]} under wine")
        if a[1:] != b[1:]:
            # The native build is quick: its output for each document alone
            # tells which document the first difference belongs to.
            alone = [(d, run(native + arguments + [d], source)) for d in documents]
            for index, name in ((1, "raw output"), (2, "stderr")):
                pieces = [(d, result[index]) for d, result in alone]
                problem = describe(name, a[index], b[index], pieces)
                if problem:
                    problems.append(problem)
        fills = a[2].count(b"\nfill ") + a[2].startswith(b"fill ")
        if fills == 0 or not a[1]:
            # Both builds failing alike would also be "the same".
            problems.append("the native build converted nothing")
        label = " ".join(["--buffer-size", str(size)] + options)
        return label, a[0], fills, len(a[1]), problems

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    jobs = max(2, cores or 2)
    failed = False
    print(f"tqdump {' '.join(common)} on {len(documents)} documents, natively and under wine:")
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(compare, options, size)
                   for options in OPTION_SETS for size in BUFFER_SIZES]
        for future in futures:
            label, status, fills, raw, problems = future.result()
            verdict = "same" if not problems else "DIFFERENT"
            print(f"{verdict}: {label} (exit {status}, {fills} fill calls, {raw} bytes)")
            for problem in problems:
                print("    " + problem)
            failed = failed or bool(problems)
    print("the builds differ" if failed else "both builds give the same output")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
