#!/usr/bin/python3
"""bench/apps.py - the text API, the Python package and the Dask batch,
each measured side by side with what it is held to, in one run:

  1. the C API's text against `tqdump --format text` on large documents
     (both as processes writing the text to /dev/null);
  2. the Python package (tqtext.read_text) against the C API, documents a
     second on one core, on large and on 1 KB documents, the plug-in on and
     off (the C side loops in its own process and reports its time);
  3. a TextStream read by read(), by readline() and by iteration against
     tqtext.read_text of the same 100 MB document (English prose in CR LF
     lines, and one line of 100 MB), each as a fraction of read_text's
     speed (at least 1/1.5);
  4. tqtext.batch on a LocalCluster, files a second with 1, 2, ... up to
     min(cores, 4) workers on a tree of 20,000 small files, as a fraction
     of linear scaling from one worker.

Every comparison runs as interleaved repetitions (A, B, A, B, ...) and its
verdict is the median of the per-pair ratios, so that two runs agree.

    bench/apps.py [--build DIR] [--quick] [--json] [--repeat N]

--build is a native build tree with tqdump, libtqtext_text and tq_text_cat
(default build/native). It reports targets and never fails on them.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_large(directory, size):
    """Large documents as users have them: English prose in CR LF lines with
    tabbed paragraphs (ASCII, answered by the UTF-8 test), windows-1252
    prose with accented words (no test answers it: the host's default), and
    UTF-8 Chinese."""
    rng = random.Random(18)
    english = ["the", "reader", "turns", "text", "into", "records", "of", "a", "stream",
               "and", "each", "buffer", "ends", "with", "progress", "document", "host"]
    accented = english + ["café", "naïve", "Grüße", "façade", "déjà", "smørrebrød"]
    chinese = ["文本", "读取", "记录", "缓冲区", "进度", "文档", "主机", "编码", "，", "。"]

    def prose(words, joiner, line_words):
        lines, total, n = [], 0, 0
        while total < size:
            line = joiner.join(rng.choice(words) for _ in range(line_words)) + "\r\n"
            if n % 8 == 0:
                line = "\t" + line
            lines.append(line)
            total += len(line.encode("utf-8"))
            n += 1
        return "".join(lines)

    paths = {}
    for name, text, encoding in (("English prose", prose(english, " ", 12), "ascii"),
                                 ("windows-1252 prose", prose(accented, " ", 12), "cp1252"),
                                 ("UTF-8 Chinese", prose(chinese, "", 30), "utf-8")):
        path = os.path.join(directory, name.replace(" ", "-") + ".txt")
        with open(path, "wb") as f:
            f.write(text.encode(encoding)[:size])
        paths[name] = path
    return paths


def make_small(directory, count, size=1024, nested=False):
    """`count` documents of about `size` bytes in a mix of encodings."""
    rng = random.Random(19)
    texts = [("UTF-8", "Grüße aus Köln, café und naïve Fassaden.\n"),
             ("cp1252", "Déjà vu: naïve façade, smørrebrød – “quoted”.\r\n"),
             ("shift_jis", "日本語のテキストです。ひらがな、カタカナ。\r\n"),
             ("ascii", "Plain ASCII text, nothing more to it.\n")]
    paths = []
    for i in range(count):
        encoding, line = texts[i % len(texts)]
        data = (line * (size // len(line) + 1)).encode(encoding)[:size]
        sub = os.path.join(directory, f"d{i % 20:02d}", f"e{i % 7}") if nested else directory
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, f"doc{i:05d}.txt")
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    rng.shuffle(paths)
    return paths


def timed(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, check=True, **kwargs)
    return time.perf_counter() - start


def internal_time(command):
    """The seconds tq_text_cat reports for its own conversions."""
    result = subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    return float(result.stderr.decode().strip().splitlines()[-1])


def median_ratio(pairs):
    """Median of a/b over the pairs (a, b): the speed of b's side relative to a's
    when both are times."""
    return statistics.median(a / b for a, b in pairs)


def pin(cpu):
    try:
        os.sched_setaffinity(0, {cpu})
    except (AttributeError, OSError):
        pass


def bench_c_api_vs_tqdump(build, large, repeat):
    rows = []
    tqdump = os.path.join(build, "bin", "tqdump")
    cat = os.path.join(build, "bin", "tq_text_cat")
    for name, path in large.items():
        pairs = []
        with open(os.devnull, "wb") as null:
            for _ in range(repeat):
                api = timed([cat, "--write", path], stdout=null, stderr=subprocess.DEVNULL)
                dump = timed([tqdump, "--format", "text", path], stdout=null)
                pairs.append((dump, api))
        size = os.path.getsize(path)
        rows.append({"row": f"C API text / tqdump --format text, {name}",
                     "figure": median_ratio(pairs), "target": 0.9,
                     "detail": f"{size / 1e6 / statistics.median(p[1] for p in pairs):.0f} MB/s "
                               f"C API, {size / 1e6 / statistics.median(p[0] for p in pairs):.0f}"
                               f" MB/s tqdump"})
    return rows


def bench_python_vs_c(build, large, small, repeat):
    sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))
    os.environ.setdefault("TQTEXT_LIBRARY", os.path.join(build, "lib", "libtqtext_text.so.1"))
    import tqtext

    cat = os.path.join(build, "bin", "tq_text_cat")
    cpu = sorted(os.sched_getaffinity(0))[0] if hasattr(os, "sched_getaffinity") else 0
    pin(cpu)
    def whole(path, plugin):
        tqtext.read_text(path, lang_detect=plugin)

    def streamed(path, plugin):
        with tqtext.open(path, lang_detect=plugin) as stream:
            while stream.read(1 << 16):
                pass

    rows = []
    # Large documents both as one str (read_text, which must build a str as
    # large as the document) and streamed in pieces, as the C side reads
    # them; small ones as read_text, the natural call.
    cases = [(f"{name}, {how}", [path], 3, call) for name, path in large.items()
             for how, call in (("read_text", whole), ("streamed", streamed))]
    cases.append((f"{len(small)} documents of 1 KB, read_text", small, 1, whole))
    for label, files, rounds, call in cases:
        for plugin in (True, False):
            flag = [] if plugin else ["--no-lang-detect"]
            pairs = []
            for _ in range(repeat):
                c = internal_time(["taskset", "-c", str(cpu), cat, "--repeat", str(rounds),
                                   *flag, *files])
                start = time.perf_counter()
                for _ in range(rounds):
                    for path in files:
                        call(path, plugin)
                python = time.perf_counter() - start
                pairs.append((c, python))
            docs = len(files) * rounds
            rows.append({
                "row": f"Python / C API, {label}, plug-in {'on' if plugin else 'off'}",
                "figure": median_ratio(pairs), "target": 0.8,
                "detail": f"{docs / statistics.median(p[1] for p in pairs):.1f} docs/s Python, "
                          f"{docs / statistics.median(p[0] for p in pairs):.1f} docs/s C"})
    try:
        os.sched_setaffinity(0, set(range(os.cpu_count())))
    except (AttributeError, OSError):
        pass
    return rows


def bench_python_reads(build, work, size, repeat):
    sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))
    os.environ.setdefault("TQTEXT_LIBRARY", os.path.join(build, "lib", "libtqtext_text.so.1"))
    import tqtext

    os.makedirs(work, exist_ok=True)
    prose = make_large(work, size)["English prose"]
    one_line = os.path.join(work, "one-line.txt")
    with open(one_line, "wb") as f:
        f.write(b"y" * (size - 1) + b"\n")

    def whole(path):
        tqtext.read_text(path)

    def read(path):
        with tqtext.open(path) as stream:
            stream.read()

    def readline(path):
        with tqtext.open(path) as stream:
            while stream.readline():
                pass

    def iterate(path):
        with tqtext.open(path) as stream:
            for _ in stream:
                pass

    def seconds(call, path):
        start = time.perf_counter()
        call(path)
        return time.perf_counter() - start

    rows = []
    for label, path, calls in (("English prose", prose, (read, readline, iterate)),
                               ("one line", one_line, (read, readline))):
        for call in calls:
            pairs = [(seconds(whole, path), seconds(call, path)) for _ in range(repeat)]
            rows.append({
                "row": f"Python {call.__name__}() / read_text, {size >> 20} MB {label}",
                "figure": median_ratio(pairs), "target": round(1 / 1.5, 2),
                "detail": f"{statistics.median(p[1] for p in pairs):.2f} s "
                          f"{call.__name__}(), {statistics.median(p[0] for p in pairs):.2f} s "
                          "read_text"})
    return rows


def bench_dask(build, tree, repeat):
    sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))
    os.environ.setdefault("TQTEXT_LIBRARY", os.path.join(build, "lib", "libtqtext_text.so.1"))
    import logging

    from distributed import Client, LocalCluster

    from tqtext import batch

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    counts = sorted({1, *[n for n in (2, 4) if n <= min(cores, 4)], min(cores, 4)})
    clusters = {}
    try:
        for n in counts:
            cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                   dashboard_address=":0", silence_logs=logging.ERROR)
            clusters[n] = (cluster, Client(cluster))
        files = sum(len(f) for _, _, f in os.walk(tree))
        times = {n: [] for n in counts}
        out_root = tempfile.mkdtemp(prefix="tqtext-batch-bench-")
        for rep in range(repeat + 1):  # the first round warms the workers up
            for n in counts:
                dst = os.path.join(out_root, f"{n}-{rep}")
                start = time.perf_counter()
                entries = batch.run(clusters[n][1], tree, dst, progress=False)
                elapsed = time.perf_counter() - start
                assert all(e["status"] == "converted" for e in entries)
                shutil.rmtree(dst)
                if rep > 0:
                    times[n].append(elapsed)
        shutil.rmtree(out_root)
    finally:
        for cluster, client in clusters.values():
            client.close()
            cluster.close()
    rows = []
    for n in counts[1:]:
        # Per repetition: the one-worker time over n times the n-worker time.
        figure = statistics.median(one / (n * many) for one, many in zip(times[1], times[n]))
        rows.append({"row": f"Dask batch, {n} workers / linear from 1, {files} files",
                     "figure": figure, "target": 0.7,
                     "detail": f"{files / statistics.median(times[n]):.0f} files/s with {n}, "
                               f"{files / statistics.median(times[1]):.0f} with 1"})
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--quick", action="store_true", help="smaller documents and trees")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--repeat", type=int, default=0, help="pairs per comparison")
    parser.add_argument("--only", choices=["c", "python", "reads", "dask"],
                        help="one comparison only")
    args = parser.parse_args()
    repeat = args.repeat or (3 if args.quick else 7)
    work = tempfile.mkdtemp(prefix="tqtext-apps-bench-")
    try:
        large = make_large(work, (8 if args.quick else 64) << 20)
        small = make_small(os.path.join(work, "small"), 300 if args.quick else 2000)
        tree = os.path.join(work, "tree")
        if args.only in (None, "dask"):
            make_small(tree, 2000 if args.quick else 20000, size=400, nested=True)
        rows = []
        if args.only in (None, "c"):
            print("apps bench: C API against tqdump", file=sys.stderr)
            rows += bench_c_api_vs_tqdump(args.build, large, repeat)
        if args.only in (None, "python"):
            print("apps bench: Python against the C API", file=sys.stderr)
            rows += bench_python_vs_c(args.build, large, small, repeat)
        if args.only in (None, "reads"):
            print("apps bench: TextStream reads against read_text", file=sys.stderr)
            rows += bench_python_reads(args.build, os.path.join(work, "reads"),
                                       (16 if args.quick else 100) << 20, repeat)
        if args.only in (None, "dask"):
            print("apps bench: Dask batch scaling", file=sys.stderr)
            rows += bench_dask(args.build, tree, max(2, repeat // 2))
    finally:
        shutil.rmtree(work)
    for row in rows:
        row["met"] = row["figure"] >= row["target"]
    if args.json:
        json.dump(rows, sys.stdout, indent=1)
        print()
        return
    print(f"| {'measurement':<62} | figure | target | met | detail |")
    print(f"|{'-' * 64}|--------|--------|-----|--------|")
    for row in rows:
        print(f"| {row['row']:<62} | {row['figure']:6.2f} | {row['target']:6.2f} | "
              f"{'yes' if row['met'] else 'no':3} | {row['detail']} |")


if __name__ == "__main__":
    main()
