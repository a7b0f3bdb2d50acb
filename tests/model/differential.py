#!/usr/bin/env python3
"""Runs the real reader (through tqdump --format raw --trace) and the
reference model of its records on the same documents and host settings,
and compares DetectCharset's answer and every fill call's bytes, percent
and status.

    differential.py --tqdump build/native/bin/tqdump [--seed N] [--count N]
                    [--corpus DIR ...] [--jobs N] [--keep DIR]

Exit status 0 when every run agrees, 1 otherwise (the first differences
are described on stderr; --keep writes each failing document and its
command line to DIR).
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import documents  # noqa: E402
import reader_model  # noqa: E402
from reader_model import Settings  # noqa: E402


def tqdump_args(settings):
    args = ["--format", "raw", "--trace", "--no-lang-detect",
            "--buffer-size", str(settings.buffer_size),
            "--default-charset", str(settings.default_charset)]
    if not settings.detect:
        args.append("--no-detect")
    if settings.filter_controls:
        args.append("--filter-controls")
    if settings.doc_info_flag:
        args += ["--docinfo-flag", str(settings.doc_info_flag)]
    if settings.option_flags:
        args += ["--option-flags", str(settings.option_flags)]
    if settings.unknown_size:
        args.append("--unknown-size")
    if settings.short_reads:
        args += ["--short-reads", str(settings.short_reads)]
    return args


def needs_driver(settings):
    return (settings.size_field is not None or settings.info160 or settings.retry or
            settings.buffer_sizes is not None or settings.default_charset in (0, 50))


def driver_args(settings):
    args = ["--default", str(settings.default_charset),
            "--info", "%d,%d,%d" % (settings.doc_info_flag, settings.info160,
                                    1 if settings.filter_controls else 0),
            "--sizes", ",".join(str(n) for n in (settings.buffer_sizes or
                                                  [settings.buffer_size]))]
    if not settings.detect:
        args.append("--no-detect")
    if settings.option_flags:
        args += ["--option-flags", str(settings.option_flags)]
    if settings.size_field is not None:
        args += ["--size", str(settings.size_field)]
    elif settings.unknown_size:
        args += ["--size", "0"]
    if settings.short_reads:
        args += ["--short-reads", str(settings.short_reads)]
    if settings.retry:
        args.append("--retry")
    args += ["--max-calls", str(min(settings.max_calls, 100000))]
    return args


def command(tools, settings, path):
    tqdump, driver = tools
    if needs_driver(settings):
        return [driver] + driver_args(settings) + [path]
    return [tqdump] + tqdump_args(settings) + [path]


def run_reader(tools, path, settings):
    proc = subprocess.run(command(tools, settings, path),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    detected = None
    failures = []
    calls = []
    raw = proc.stdout
    offset = 0
    for line in proc.stderr.decode("utf-8", "replace").splitlines():
        words = line.split()
        if line.startswith("failure:"):
            failures.append(line)
        elif len(words) == 2 and words[0] == "detect":
            detected = int(words[1])
        elif len(words) == 4 and words[0] == "fill":
            written, percent, status = int(words[1]), int(words[2]), int(words[3])
            calls.append(reader_model.Call(raw[offset:offset + max(written, 0)],
                                           percent, status))
            offset += max(written, 0)
    if offset != len(raw):
        calls.append(reader_model.Call(raw[offset:], -1, -1))
    return detected, calls, failures


def describe_records(data, around):
    """The records of one call's output near byte `around`."""
    lines = []
    at = 0
    while at + 5 <= len(data):
        kind = data[at]
        length = int.from_bytes(data[at + 1:at + 5], "little")
        if length < 5:
            break
        if at + length >= around - 40 and at <= around + 40:
            body = data[at + 9:at + length] if kind == 0 else b""
            lines.append("    @%d type %d len %d %r" % (at, kind, length, bytes(body[:48])))
        at += length
    return "\n".join(lines)


def compare(model_result, reader_result):
    """None when they agree, else a description of the first difference."""
    m_detect, m_calls = model_result.detected, model_result.calls
    r_detect, r_calls, r_failures = reader_result
    if r_failures:
        return "the run loop's checks: " + "; ".join(r_failures[:3])
    if m_detect != r_detect:
        return "DetectCharset: model %s, reader %s" % (m_detect, r_detect)
    for i in range(max(len(m_calls), len(r_calls))):
        if i >= len(m_calls) or i >= len(r_calls):
            return "call %d: model made %d calls, reader %d" % (i, len(m_calls), len(r_calls))
        m, r = m_calls[i], r_calls[i]
        if (m.output, m.percent, m.status) == (r.output, r.percent, r.status):
            continue
        text = ["call %d: model %d bytes %d%% status %d, reader %d bytes %d%% status %d"
                % (i, len(m.output), m.percent, m.status, len(r.output), r.percent, r.status)]
        if m.output != r.output:
            first = next((k for k in range(min(len(m.output), len(r.output)))
                          if m.output[k] != r.output[k]), min(len(m.output), len(r.output)))
            text.append("  first differing byte %d" % first)
            text.append("  model:\n" + describe_records(m.output, first))
            text.append("  reader:\n" + describe_records(r.output, first))
        return "\n".join(text)
    return None


def check(tools, name, doc, settings, keep):
    with tempfile.NamedTemporaryFile(prefix="tq_model_", suffix=".txt", delete=False) as f:
        f.write(doc)
        path = f.name
    try:
        reader = run_reader(tools, path, settings)
        model = reader_model.run(doc, settings)
        problem = compare(model, reader)
        if problem and keep:
            os.makedirs(keep, exist_ok=True)
            base = os.path.join(keep, name.replace("/", "_"))
            with open(base + ".txt", "wb") as out:
                out.write(doc)
            with open(base + ".cmd", "w") as out:
                out.write(" ".join(command(tools, settings, base + ".txt")) + "\n")
        return name, settings, problem
    finally:
        os.unlink(path)


def reader_has_utf16(tqdump):
    with tempfile.NamedTemporaryFile(prefix="tq_model_", suffix=".txt", delete=False) as f:
        f.write("\ufeffhi".encode("utf-16-le"))
        path = f.name
    try:
        detected, _, _ = run_reader((tqdump, None), path, Settings())
        return detected == 53
    finally:
        os.unlink(path)


def corpus_files(dirs):
    for top in dirs:
        for root, _, files in os.walk(top):
            for f in sorted(files):
                yield os.path.join(root, f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tqdump", required=True)
    parser.add_argument("--driver", help="tq_model_driver, for settings tqdump cannot express")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--corpus", nargs="*", default=[])
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep")
    parser.add_argument("--utf16", choices=("auto", "on", "off"), default="auto",
                        help="model and test the UTF-16 modes (auto: when the reader "
                             "takes a marked UTF-16 document for 53)")
    parser.add_argument("--max-report", type=int, default=10)
    parser.add_argument("--coverage", action="store_true",
                        help="print how often each rule of the model fired")
    args = parser.parse_args()

    reader_model.UTF16_MODES = (args.utf16 == "on" or
                                args.utf16 == "auto" and reader_has_utf16(args.tqdump))
    rng = random.Random(args.seed)
    cases = []
    for path in corpus_files(args.corpus):
        with open(path, "rb") as f:
            doc = f.read()
        for settings in documents.corpus_settings(rng):
            cases.append((path, doc, settings))
    for i in range(args.count):
        name, doc, settings = documents.random_case(rng, args.driver is not None)
        cases.append(("random-%d-%s" % (i, name), doc, settings))

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        tools = (args.tqdump, args.driver)
        futures = [pool.submit(check, tools, name, doc, s, args.keep)
                   for name, doc, s in cases]
        for future in futures:
            name, settings, problem = future.result()
            if problem:
                failures += 1
                if failures <= args.max_report:
                    print("DIFFERENCE %s (%d bytes)\n  %s\n%s" % (
                        name, len([c for c in cases if c[0] == name][0][1]),
                        " ".join(command(tools, settings, "DOC")), problem), file=sys.stderr)
    if args.coverage:
        for rule, count in sorted(reader_model.HITS.items()):
            print("%8d  %s" % (count, rule))
    print("%d cases, %d differences (seed %d%s)" % (
        len(cases), failures, args.seed, ", UTF-16 modes" if reader_model.UTF16_MODES else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
