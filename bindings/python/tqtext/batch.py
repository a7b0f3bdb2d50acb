"""Batch conversion on a Dask cluster: every file under SRC to UTF-8 text
under DST, with the same relative names.

    python3 -m tqtext.batch SRC DST [--scheduler ADDRESS] [--workers N]

Without --scheduler a LocalCluster of N worker processes (default: the
number of CPUs) is started for the run; with it, the run uses the cluster
whose scheduler listens there (its workers need this package and the C
library installed).

Each output equals `tqdump --format text` of its source. DST/manifest.jsonl
lists every file, one JSON object per line, in path order:

    {"path": "a/b.txt", "size": 1234, "mtime_ns": ..., "code": 53, "name": "UTF-8",
     "step": "utf-8", "bytes": 1200, "status": "converted", "error": null}

`status` is "converted", "skipped" (done by an earlier run: the manifest
said so, the source has the same size and time and the output is there
with its bytes) or "failed" (with `error`, the C library's message; a
failed file leaves no output). A rerun converts only what is not done. The
exit status is 0 when no file failed, 1 otherwise, 2 for a bad command line.
"""
import argparse
import json
import logging
import math
import os
import stat
import sys
import time

MANIFEST = "manifest.jsonl"
DONE = ("converted", "skipped")


# --- on the workers ------------------------------------------------------------


def convert_file(src_root, dst_root, rel, size, mtime_ns, options, made=None):
    """Converts one file; returns its manifest entry. Never raises for the
    file's own failures: they are the entry's error."""
    import tqtext

    made = set() if made is None else made
    entry = {"path": rel, "size": size, "mtime_ns": mtime_ns, "code": None, "name": None,
             "step": None, "bytes": 0, "status": "failed", "error": None}
    target = os.path.join(dst_root, rel)
    partial = target + ".tqtext-partial"
    try:
        directory = os.path.dirname(target)
        if directory not in made:
            os.makedirs(directory, exist_ok=True)
            made.add(directory)
        with open(partial, "wb") as out:
            detection, written = tqtext.convert(os.path.join(src_root, rel), out, **options)
        os.replace(partial, target)
        entry.update(code=detection.code, name=detection.name, step=detection.step,
                     bytes=written, status="converted")
    except (tqtext.Error, OSError) as error:
        entry["error"] = getattr(error, "message", None) or str(error)
        for leftover in (partial, target):
            try:
                os.unlink(leftover)
            except OSError:
                pass
    return entry


def convert_batch(src_root, dst_root, files, options):
    """Converts a list of (rel, size, mtime_ns); returns their entries."""
    made = set()  # directories known to exist
    return [convert_file(src_root, dst_root, rel, size, mtime, options, made)
            for rel, size, mtime in files]


# --- on the client -------------------------------------------------------------


def list_files(src_root, exclude=None):
    """(relative path, size, mtime_ns) of every regular file under src_root,
    in path order, leaving out the directory `exclude` (the outputs, when
    they are inside the sources); what cannot be listed comes back as
    errors of their own."""
    found, problems = [], []

    def walk(directory, prefix):
        try:
            with os.scandir(directory) as it:
                entries = sorted(it, key=lambda e: e.name)
        except OSError as error:
            problems.append(error)
            return
        for entry in entries:
            rel = prefix + entry.name
            try:
                if entry.is_dir(follow_symlinks=True):
                    if entry.path != exclude:
                        walk(entry.path, rel + os.sep)
                    continue
                st = entry.stat(follow_symlinks=True)
            except OSError as error:
                error.filename = entry.path
                problems.append(error)
                continue
            if stat.S_ISREG(st.st_mode):
                found.append((rel, st.st_size, st.st_mtime_ns))
            else:
                problems.append(OSError(0, "not a regular file", entry.path))

    walk(src_root, "")
    found.sort()
    return found, problems


def read_manifest(path):
    """The entries of an earlier run by path (later lines win); {} when none."""
    entries = {}
    for candidate in (path, path + ".partial"):
        try:
            with open(candidate, encoding="utf-8") as f:
                for line in f:
                    try:
                        entry = json.loads(line)
                        entries[entry["path"]] = entry
                    except (ValueError, KeyError, TypeError):
                        continue
        except OSError:
            continue
    return entries


def already_done(entry, dst_root, size, mtime_ns):
    if entry is None or entry.get("status") not in DONE:
        return False
    if entry.get("size") != size or entry.get("mtime_ns") != mtime_ns:
        return False
    try:
        return os.path.getsize(os.path.join(dst_root, entry["path"])) == entry.get("bytes")
    except OSError:
        return False


class Progress:
    """A bar on stderr when it is a terminal; a line per tenth otherwise."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.done, self.failed = total, 0, 0
        self.stream = stream
        self.tty = stream.isatty()
        self.started = time.monotonic()
        self.shown_tenth = -1

    def update(self, done, failed):
        self.done += done
        self.failed += failed
        fraction = self.done / self.total if self.total else 1.0
        if self.tty:
            width = 30
            filled = int(fraction * width)
            rate = self.done / max(time.monotonic() - self.started, 1e-9)
            self.stream.write(f"\r[{'#' * filled}{' ' * (width - filled)}] {self.done}/"
                              f"{self.total} files, {self.failed} failed, {rate:.0f}/s ")
            self.stream.flush()
        elif int(fraction * 10) != self.shown_tenth:
            self.shown_tenth = int(fraction * 10)
            self.stream.write(f"tqtext.batch: {self.done}/{self.total} files, "
                              f"{self.failed} failed\n")
            self.stream.flush()

    def finish(self):
        if self.tty:
            self.stream.write("\n")
            self.stream.flush()


def chunks(items, workers):
    """Tasks of many small files each: a few per worker and round, so that
    the scheduler's cost per task stays small beside the conversions."""
    if not items:
        return []
    size = max(1, min(256, math.ceil(len(items) / (max(workers, 1) * 16))))
    return [items[i:i + size] for i in range(0, len(items), size)]


def run(client, src_root, dst_root, options=None, progress=True, manifest=None):
    """Converts the tree on `client`'s cluster and writes the manifest.
    Returns the entries, in path order."""
    from distributed import as_completed

    options = dict(options or {})
    src_root = os.path.abspath(src_root)
    dst_root = os.path.abspath(dst_root)
    manifest = manifest or os.path.join(dst_root, MANIFEST)
    os.makedirs(dst_root, exist_ok=True)
    earlier = read_manifest(manifest)
    files, problems = list_files(src_root, exclude=dst_root)

    entries = {}
    todo = []
    manifest_rel = os.path.relpath(manifest, dst_root)
    for rel, size, mtime in files:
        previous = earlier.get(rel)
        if rel == manifest_rel:
            entries[rel] = {"path": rel, "size": size, "mtime_ns": mtime, "code": None,
                            "name": None, "step": None, "bytes": 0, "status": "failed",
                            "error": "its output would overwrite the manifest"}
        elif already_done(previous, dst_root, size, mtime):
            entries[rel] = dict(previous, status="skipped", error=None)
        else:
            todo.append((rel, size, mtime))
    for problem in problems:
        rel = os.path.relpath(getattr(problem, "filename", None) or src_root, src_root)
        entries[rel] = {"path": rel, "size": None, "mtime_ns": None, "code": None,
                        "name": None, "step": None, "bytes": 0, "status": "failed",
                        "error": problem.strerror or str(problem)}

    workers = max(1, len(client.scheduler_info().get("workers", {})))
    bar = Progress(len(todo)) if progress else None
    partial = manifest + ".partial"
    written = {}  # the manifest lines of the entries this run converted
    with open(partial, "w", encoding="utf-8") as log:
        batches = chunks(todo, workers)
        count = len(batches)
        futures = client.map(convert_batch, [src_root] * count, [dst_root] * count, batches,
                             [options] * count, pure=False)
        for future in as_completed(futures):
            batch = future.result()
            lines = []
            for entry in batch:
                line = json.dumps(entry) + "\n"
                entries[entry["path"]] = entry
                written[entry["path"]] = line
                lines.append(line)
            log.write("".join(lines))
            log.flush()
            if bar:
                bar.update(len(batch), sum(1 for e in batch if e["status"] == "failed"))
            future.release()
    if bar:
        bar.finish()

    ordered = [entries[rel] for rel in sorted(entries)]
    temporary = manifest + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write("".join(written.get(e["path"]) or json.dumps(e) + "\n" for e in ordered))
    os.replace(temporary, manifest)
    os.unlink(partial)
    return ordered


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tqtext.batch",
        description="Converts every file under SRC to UTF-8 text under DST on a Dask cluster.")
    parser.add_argument("src")
    parser.add_argument("dst")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="an existing cluster's scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the LocalCluster (default: the CPUs)")
    parser.add_argument("--default-charset", metavar="N|NAME")
    parser.add_argument("--no-detect", action="store_true")
    parser.add_argument("--no-lang-detect", action="store_true")
    parser.add_argument("--filter-controls", action="store_true")
    parser.add_argument("--no-progress", action="store_true")
    args = parser.parse_args(argv)
    if not os.path.isdir(args.src):
        parser.error(f"{args.src}: not a directory")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers: expected 1 or more")
    if args.scheduler and args.workers:
        parser.error("--workers applies only without --scheduler")

    options = {}
    if args.default_charset is not None:
        value = args.default_charset
        options["default_charset"] = int(value) if value.isdigit() else value
    if args.no_detect:
        options["detect"] = False
    if args.no_lang_detect:
        options["lang_detect"] = False
    if args.filter_controls:
        options["filter_controls"] = True

    import tqtext

    try:  # options and the library checked here, not once per file on the workers
        tqtext.read_text(b"", **options)
    except tqtext.Error as error:
        print(f"tqtext.batch: {error}", file=sys.stderr)
        return 2
    from distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers or os.cpu_count() or 1,
                               threads_per_worker=1, processes=True, dashboard_address=":0",
                               silence_logs=logging.ERROR)
        client = Client(cluster)
    try:
        entries = run(client, args.src, args.dst, options, progress=not args.no_progress)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    counts = {status: sum(1 for e in entries if e["status"] == status)
              for status in ("converted", "skipped", "failed")}
    print(f"tqtext.batch: {len(entries)} files: {counts['converted']} converted, "
          f"{counts['skipped']} skipped, {counts['failed']} failed; manifest "
          f"{os.path.join(os.path.abspath(args.dst), MANIFEST)}", file=sys.stderr)
    for entry in entries:
        if entry["status"] == "failed":
            print(f"tqtext.batch: {entry['path']}: {entry['error']}", file=sys.stderr)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
