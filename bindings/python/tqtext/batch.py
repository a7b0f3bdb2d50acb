"""Batch conversion: every file under SRC to UTF-8 text under DST, with the
same relative names, on a Dask cluster (or a local process pool where Dask
is not installed).

    python3 -m tqtext.batch SRC DST [--scheduler ADDRESS] [--workers N]
                                    [--force] [--dry-run] [--skip-binary]
                                    [--include GLOB]... [--exclude GLOB]...

Without --scheduler a LocalCluster of N worker processes (default: the
number of CPUs) is started for the run; with it, the run uses the cluster
whose scheduler listens there (its workers need this package and the C
library installed). Where Dask cannot be imported the files are converted
on a local pool of N processes, which is said once on stderr.

SRC and DST are refused when they are the same folder or SRC lies inside
DST (after resolving symbolic links, and by identity, so another name of
the same folder is caught). DST may lie inside SRC: the walk never enters
DST, under any name.

Each output equals `tqdump --format text` of its source and is written
under a temporary name in its folder, then renamed. DST/manifest.jsonl
lists every file, one JSON object per line, in path order:

    {"path": "a/b.txt", "size": 1234, "mtime_ns": ..., "code": 53, "name": "UTF-8",
     "iana": "UTF-8", "step": "utf-8", "content": "text", "undecided": false,
     "bytes": 1200, "sha256": "...", "status": "converted", "error": null}

`status` is "converted", "skipped" (done by an earlier run: the source has
the size and time recorded and the output the size and SHA-256 recorded),
"binary" (--skip-binary: detection saw binary content; no output) or
"failed" (with `error`; a failed file leaves no output). `undecided` is true
for a text whose charset fell to the default (step "default", content
neither "ascii", "empty" nor "binary").

Exit status: 0 when no file failed, 1 when some did, 2 for a bad command
line (SRC or DST refused included), 3 when the run stopped on an
operational error (full disk, unreachable scheduler, failed cluster), 130
when interrupted. Each of these errors is one line on stderr.
"""
import argparse
import errno
import fnmatch
import hashlib
import json
import logging
import math
import os
import secrets
import signal
import stat
import sys
import time

PROG = "tqtext.batch"
MANIFEST = "manifest.jsonl"
JOURNAL = MANIFEST + ".partial"  # the entries of a run as it goes
DONE = ("converted", "skipped")
# Errors that would fail every file after this one: the run stops on them.
STOPPING = frozenset({errno.ENOSPC, errno.EDQUOT, errno.EROFS})
CONNECT_TIMEOUT = 10  # seconds to reach a --scheduler
STOPPED = "the run stopped (what was done is kept; a rerun goes on)"


class BatchError(Exception):
    """An error that ends the run: one line on stderr and `status`."""

    def __init__(self, message, status=3):
        super().__init__(message)
        self.status = status


def _one_line(error):
    text = getattr(error, "message", None) or str(error) or type(error).__name__
    return " ".join(text.split())


def _os_error(error):
    """`path: reason` of an OSError, as one line."""
    reason = error.strerror or _one_line(error)
    return f"{error.filename}: {reason}" if error.filename else reason


# --- on the workers ------------------------------------------------------------


def new_entry(rel, size, mtime_ns):
    return {"path": rel, "size": size, "mtime_ns": mtime_ns, "code": None, "name": None,
            "iana": None, "step": None, "content": None, "undecided": False, "bytes": 0,
            "sha256": None, "status": "failed", "error": None}


def _record_detection(entry, detection):
    import tqtext

    content = getattr(detection, "content", None)
    iana = getattr(detection, "iana", None)
    if iana is None and hasattr(tqtext, "iana_name"):
        iana = tqtext.iana_name(detection.code)
    entry.update(code=detection.code, name=detection.name, iana=iana, step=detection.step,
                 content=content,
                 undecided=detection.step == "default" and
                 content not in ("ascii", "empty", "binary"))


def _inside(path, root):
    """Whether `path`, its links resolved, is `root` (resolved) or lies in it."""
    real = os.path.realpath(path)
    return real == root or real.startswith(root.rstrip(os.sep) + os.sep)


def _remove(path):
    if path:
        try:
            os.unlink(path)
        except OSError:
            pass


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class _Hashing:
    """A binary file object that hashes what it writes."""

    def __init__(self, raw):
        self.raw = raw
        self.digest = hashlib.sha256()

    def write(self, data):
        self.digest.update(data)
        return self.raw.write(data)


def _temporary(directory):
    """A new file in `directory` (never an existing name, never through a
    link): its path and an open binary file object."""
    while True:
        path = os.path.join(directory, f".tqtext-{secrets.token_hex(8)}.partial")
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except FileExistsError:
            continue
        return path, os.fdopen(fd, "wb")


def up_to_date(entry, dst_root, size, mtime_ns):
    """Whether an earlier run's entry still holds: the source has the size
    and time it had, the output the size and SHA-256 that were written."""
    if not entry or entry.get("status") not in DONE or not entry.get("sha256"):
        return False
    if entry.get("size") != size or entry.get("mtime_ns") != mtime_ns:
        return False
    output = os.path.join(dst_root, entry["path"])
    try:
        return (os.path.getsize(output) == entry.get("bytes")
                and file_sha256(output) == entry["sha256"])
    except OSError:
        return False


def _make_inside(dst_root, rel_directory):
    """Makes DST/rel_directory one folder at a time, each checked to lie
    inside DST before anything is made in it: a link in DST that leads out
    of it is an error, and nothing is made outside."""
    current = dst_root
    for part in rel_directory.split(os.sep) if rel_directory else ():
        current = os.path.join(current, part)
        try:
            os.mkdir(current)
        except FileExistsError:
            if not _inside(current, dst_root):
                raise OSError(errno.EXDEV, "its output folder leads outside DST (a link)",
                              current) from None


def convert_file(src_root, dst_root, rel, size, mtime_ns, options, made=None,
                 skip_binary=False):
    """Converts one file; returns its manifest entry. Never raises for the
    file's own failures: they are the entry's error. An error that would
    fail every later file too (a full disk) also sets the entry's `errno`."""
    import tqtext

    made = set() if made is None else made
    entry = new_entry(rel, size, mtime_ns)
    source = os.path.join(src_root, rel)
    target = os.path.join(dst_root, rel)
    directory = os.path.dirname(target)
    ours = False  # whether `target` is known to lie inside DST
    temporary = None
    try:
        if directory not in made:
            _make_inside(dst_root, os.path.dirname(rel))
            made.add(directory)
        ours = True
        if skip_binary:
            detection = tqtext.detect(source, **options)
            if getattr(detection, "content", None) == "binary":
                _record_detection(entry, detection)
                entry["status"] = "binary"
                _remove(target)  # the output of a run without --skip-binary
                return entry
        temporary, raw = _temporary(directory)
        with raw:
            out = _Hashing(raw)
            detection, written = tqtext.convert(source, out, **options)
        os.replace(temporary, target)
        temporary = None
        _record_detection(entry, detection)
        entry.update(bytes=written, sha256=out.digest.hexdigest(), status="converted")
    except (tqtext.Error, OSError) as error:
        if isinstance(error, OSError) and not isinstance(error, tqtext.Error):
            if temporary and error.filename in (None, temporary):
                error.filename = target
            entry["error"] = _os_error(error)
            if error.errno in STOPPING:
                entry["errno"] = error.errno
        else:
            entry["error"] = _one_line(error)
        _remove(temporary)
        if ours:
            _remove(target)
    return entry


def convert_batch(src_root, dst_root, files, options, skip_binary=False):
    """Converts a list of (rel, size, mtime_ns, earlier entry or None);
    returns their entries. A file whose earlier entry still holds is
    "skipped"."""
    made = set()  # directories known to exist inside DST
    entries = []
    for rel, size, mtime, earlier in files:
        if earlier is not None and up_to_date(earlier, dst_root, size, mtime) and not (
                skip_binary and earlier.get("content") == "binary"):
            entry = new_entry(rel, size, mtime)
            entry.update(earlier, status="skipped", error=None)
            entries.append(entry)
            continue
        entry = convert_file(src_root, dst_root, rel, size, mtime, options, made, skip_binary)
        entries.append(entry)
        if "errno" in entry:
            break  # the rest would fail the same way
    return entries


# --- on the client -------------------------------------------------------------


def _matches(rel, name, patterns):
    """A pattern matches the relative path (with "/"), or, when it has no
    "/", the name; `*` also matches "/"."""
    return any(fnmatch.fnmatchcase(rel, p) or ("/" not in p and fnmatch.fnmatchcase(name, p))
               for p in patterns)


def list_files(src_root, exclude=None, include_globs=(), exclude_globs=()):
    """(relative path, size, mtime_ns) of every regular file under src_root,
    in path order, following links, never entering the directory `exclude`
    (the outputs, when they are inside the sources; compared by identity)
    nor a directory it is already inside (a link loop). Files and folders
    matching `exclude_globs`, and files matching none of `include_globs`
    (when given) are left out. What cannot be listed comes back as errors of
    their own."""
    found, problems = [], []
    try:
        st = os.stat(exclude) if exclude else None
        skip = (st.st_dev, st.st_ino) if st else None
    except OSError:
        skip = None

    def walk(directory, prefix, ancestors):
        try:
            with os.scandir(directory) as it:
                entries = sorted(it, key=lambda e: e.name)
        except OSError as error:
            problems.append(error)
            return
        for entry in entries:
            rel = prefix + entry.name
            posix = rel.replace(os.sep, "/")
            try:
                st = entry.stat(follow_symlinks=True)
            except OSError as error:
                if not _matches(posix, entry.name, exclude_globs):
                    error.filename = entry.path
                    problems.append(error)
                continue
            if _matches(posix, entry.name, exclude_globs):
                continue
            if stat.S_ISDIR(st.st_mode):
                identity = (st.st_dev, st.st_ino)
                if identity == skip:
                    continue
                if identity in ancestors:
                    problems.append(OSError(errno.ELOOP, "a link back to a folder above it",
                                            entry.path))
                    continue
                walk(entry.path, rel + os.sep, ancestors | {identity})
                continue
            if include_globs and not _matches(posix, entry.name, include_globs):
                continue
            if stat.S_ISREG(st.st_mode):
                found.append((rel, st.st_size, st.st_mtime_ns))
            else:
                problems.append(OSError(0, "not a regular file", entry.path))

    root = os.stat(src_root)
    walk(src_root, "", {(root.st_dev, root.st_ino)})
    found.sort()
    return found, problems


def _whole_lines(data):
    """The part of `data` up to its last newline: a last line without one
    was cut short (a crash, a full disk) and does not count."""
    return data[:data.rfind(b"\n") + 1]


def read_manifest(path):
    """The entries of earlier runs by path: the manifest, then the journal of
    a run that did not finish (later lines win); {} when none."""
    entries = {}
    for candidate in (path, path + ".partial"):
        try:
            with open(candidate, "rb") as f:
                data = _whole_lines(f.read())
        except OSError:
            continue
        for line in data.splitlines():
            try:
                entry = json.loads(line)
                entries[entry["path"]] = entry
            except (ValueError, KeyError, TypeError):
                continue
    return entries


class Journal:
    """DST/manifest.jsonl.partial: the entries of a run as they come, each
    appended with one write of a whole line. A write that fails (a full
    disk) is cut back to the last whole line, so that the file stays
    readable; a last line cut short by an earlier crash is dropped on open.
    The open journal is locked: two runs on one DST are refused."""

    def __init__(self, path):
        import fcntl

        self.path = path
        self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_APPEND | os.O_NOFOLLOW
                          | os.O_CLOEXEC, 0o666)
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(self.fd)
            raise BatchError(f"{os.path.dirname(path)}: another run is writing there",
                             2) from None
        with open(path, "rb") as f:
            self.end = len(_whole_lines(f.read()))
        os.ftruncate(self.fd, self.end)

    def add(self, entry):
        data = (json.dumps(entry) + "\n").encode("utf-8")
        try:
            written = os.write(self.fd, data)
            if written != len(data):
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), self.path)
        except OSError as error:
            try:
                os.ftruncate(self.fd, self.end)
            except OSError:
                pass
            error.filename = error.filename or self.path
            raise
        self.end += written

    def close(self, remove=False):
        if self.fd is not None:
            if remove:
                _remove(self.path)
            os.close(self.fd)
            self.fd = None


def write_manifest(path, entries):
    """Writes the whole manifest under a temporary name and renames it: a
    failure leaves the earlier manifest as it was."""
    temporary = path + ".tmp"
    data = "".join(json.dumps(e) + "\n" for e in entries).encode("utf-8")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC,
                 0o666)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    except OSError as error:
        os.close(fd)
        _remove(temporary)
        error.filename = error.filename or temporary
        raise
    os.close(fd)
    os.replace(temporary, path)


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
            self.stream.write(f"{PROG}: {self.done}/{self.total} files, "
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


def _quiet_worker():
    # The client answers Ctrl-C for the run; the pool's processes finish
    # the task they hold and are shut down.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


class PoolEngine:
    """Tasks on a local pool of processes (concurrent.futures)."""

    def __init__(self, workers):
        from concurrent.futures import ProcessPoolExecutor

        self.workers = workers
        self.pool = ProcessPoolExecutor(max_workers=workers, initializer=_quiet_worker)

    def map(self, function, *arguments):
        return [self.pool.submit(function, *args) for args in zip(*arguments)]

    def as_completed(self, futures):
        from concurrent.futures import as_completed

        return as_completed(futures)

    def cancel(self, futures):
        for future in futures:
            future.cancel()

    def close(self):
        self.pool.shutdown(wait=True, cancel_futures=True)


def _quiet_dask():
    """A run that stops says so in one line, not with the cluster's
    complaints about the tasks cancelled with it."""
    names = [n for n in logging.root.manager.loggerDict if n.split(".")[0] == "distributed"]
    for name in names + ["distributed"]:
        logging.getLogger(name).setLevel(logging.CRITICAL + 1)


class DaskEngine:
    """Tasks on a Dask cluster, through its client."""

    def __init__(self, client):
        self.client = client
        self.workers = max(1, len(client.scheduler_info().get("workers", {})))

    def map(self, function, *arguments):
        return self.client.map(function, *arguments, pure=False)

    def as_completed(self, futures):
        from distributed import as_completed

        return as_completed(futures)

    def cancel(self, futures):
        _quiet_dask()
        self.client.cancel(futures)

    def close(self):
        pass  # the client and its cluster belong to the caller


def plan(src_root, dst_root, force=False, include_globs=(), exclude_globs=()):
    """The listing of a run: the files, what cannot be listed, and the
    earlier run's entries."""
    files, problems = list_files(src_root, dst_root, include_globs, exclude_globs)
    earlier = {} if force else read_manifest(os.path.join(dst_root, MANIFEST))
    return files, problems, earlier


def run(client, src_root, dst_root, options=None, progress=True, force=False,
        skip_binary=False, include_globs=(), exclude_globs=()):
    """Converts the tree with `client` (a Dask client or an engine) and
    writes the manifest. Returns the entries, in path order. Raises
    BatchError when SRC and DST are refused (status 2) or the run stops (a
    full disk, a task that failed)."""
    check_folders(src_root, dst_root)
    engine = client if hasattr(client, "as_completed") else DaskEngine(client)
    options = dict(options or {})
    src_root = os.path.realpath(src_root)
    dst_root = os.path.realpath(dst_root)
    manifest = os.path.join(dst_root, MANIFEST)
    os.makedirs(dst_root, exist_ok=True)
    journal = Journal(os.path.join(dst_root, JOURNAL))
    finished = False
    try:
        files, problems, earlier = plan(src_root, dst_root, force, include_globs,
                                        exclude_globs)
        entries = {}
        todo = []
        own = {MANIFEST, JOURNAL, MANIFEST + ".tmp"}
        for rel, size, mtime in files:
            if rel in own:
                entries[rel] = dict(new_entry(rel, size, mtime),
                                    error="its output would overwrite the manifest")
            else:
                todo.append((rel, size, mtime, earlier.get(rel)))
        for problem in problems:
            rel = os.path.relpath(getattr(problem, "filename", None) or src_root, src_root)
            entries[rel] = dict(new_entry(rel, None, None),
                                error=problem.strerror or _one_line(problem))

        bar = Progress(len(todo)) if progress else None
        batches = chunks(todo, engine.workers)
        count = len(batches)
        futures = engine.map(convert_batch, [src_root] * count, [dst_root] * count, batches,
                             [options] * count, [skip_binary] * count)
        try:
            for future in engine.as_completed(futures):
                try:
                    batch = future.result()
                except Exception as error:  # the cluster's, not a file's
                    raise BatchError(f"a task failed: {type(error).__name__}: "
                                     f"{_one_line(error)}") from None
                for entry in batch:
                    if "errno" in entry:
                        raise BatchError(f"{entry['error']}; {STOPPED}")
                    entries[entry["path"]] = entry
                    journal.add(entry)
                if bar:
                    bar.update(len(batch), sum(1 for e in batch if e["status"] == "failed"))
                if hasattr(future, "release"):
                    future.release()
        except BaseException:
            engine.cancel(futures)
            raise
        if bar:
            bar.finish()
        ordered = [entries[rel] for rel in sorted(entries)]
        write_manifest(manifest, ordered)
        finished = True
    except OSError as error:
        raise BatchError(f"{_os_error(error)}; {STOPPED}") from None
    finally:
        journal.close(remove=finished)
    return ordered


def _refuse(message):
    raise BatchError(message, 2)


def check_folders(src, dst):
    """Refuses SRC and DST that would have the batch write over its sources."""
    if not os.path.exists(src):
        _refuse(f"{src}: no such directory")
    if not os.path.isdir(src):
        _refuse(f"{src}: not a directory")
    if os.path.lexists(dst) and not os.path.isdir(dst):
        _refuse(f"{dst}: not a directory")
    src_real, dst_real = os.path.realpath(src), os.path.realpath(dst)
    same = src_real == dst_real
    inside = _inside(src_real, dst_real)
    if os.path.isdir(dst) and not inside:
        # Another name of the same folder (a bind mount): by identity.
        target = os.stat(dst)
        path = src_real
        while True:
            st = os.stat(path)
            if (st.st_dev, st.st_ino) == (target.st_dev, target.st_ino):
                same, inside = path == src_real, True
                break
            parent = os.path.dirname(path)
            if parent == path:
                break
            path = parent
    if same:
        _refuse(f"{src} and {dst} are the same folder: give a DST outside SRC")
    if inside:
        _refuse(f"{src} lies inside {dst}: give a DST outside SRC")


def _engine_for(args):
    """The engine of the run and what to close after it."""
    if args.scheduler:
        try:
            from distributed import Client
        except Exception as error:
            _refuse(f"--scheduler needs Dask's distributed package ({_one_line(error)})")
        try:
            client = Client(args.scheduler, timeout=args.connect_timeout)
        except Exception as error:
            raise BatchError(f"cannot reach the scheduler at {args.scheduler}: "
                             f"{_one_line(error)}") from None
        return DaskEngine(client), [client]
    workers = args.workers or os.cpu_count() or 1
    try:
        from distributed import Client, LocalCluster
    except Exception as error:
        print(f"{PROG}: Dask is not available ({_one_line(error)}); converting on a local "
              f"pool of {workers} processes", file=sys.stderr)
        engine = PoolEngine(workers)
        return engine, [engine]
    # The worker processes start with SIGINT ignored (they keep that through
    # exec): Ctrl-C reaches every process of the run, and this one answers it.
    previous = _set_sigint(signal.SIG_IGN)
    try:
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0", silence_logs=logging.ERROR)
    finally:
        _set_sigint(previous)
    client = Client(cluster)
    return DaskEngine(client), [client, cluster]


def _version():
    import tqtext

    version = getattr(tqtext, "__version__", None)
    if version is None:
        try:
            version = tqtext.version()
        except tqtext.Error:
            version = "unknown"
    return f"{PROG} {version}"


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m tqtext.batch",
        description="Converts every file under SRC to UTF-8 text under DST, on a Dask cluster "
                    "or, without Dask, a local process pool.")
    parser.add_argument("--version", action="store_true", help="print the version and exit")
    parser.add_argument("src", nargs="?", metavar="SRC")
    parser.add_argument("dst", nargs="?", metavar="DST")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="an existing cluster's scheduler (default: a LocalCluster)")
    parser.add_argument("--connect-timeout", type=float, default=CONNECT_TIMEOUT,
                        metavar="SECONDS",
                        help=f"how long to try to reach --scheduler (default {CONNECT_TIMEOUT})")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the LocalCluster or pool (default: the CPUs)")
    parser.add_argument("--force", action="store_true",
                        help="convert every file, also those an earlier run did")
    parser.add_argument("--dry-run", action="store_true",
                        help="list on stdout the files that would be converted; write nothing")
    parser.add_argument("--include", action="append", default=[], metavar="GLOB",
                        help="convert only files matching GLOB (repeatable)")
    parser.add_argument("--exclude", action="append", default=[], metavar="GLOB",
                        help="leave out files and folders matching GLOB (repeatable)")
    parser.add_argument("--skip-binary", action="store_true",
                        help='do not convert files whose content is "binary"')
    parser.add_argument("--default-charset", metavar="N|NAME")
    parser.add_argument("--no-detect", action="store_true")
    parser.add_argument("--no-lang-detect", action="store_true")
    parser.add_argument("--filter-controls", action="store_true")
    parser.add_argument("--no-progress", action="store_true")
    args = parser.parse_args(argv)
    if args.version:
        return args
    if args.src is None or args.dst is None:
        parser.error("SRC and DST are required")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers: expected 1 or more")
    if args.scheduler and args.workers:
        parser.error("--workers applies only without --scheduler")
    if args.connect_timeout <= 0:
        parser.error("--connect-timeout: expected more than 0")
    return args


def _options(args):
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
    return options


def dry_run(args):
    src, dst = os.path.realpath(args.src), os.path.realpath(args.dst)
    files, problems, earlier = plan(src, dst, args.force, args.include, args.exclude)
    todo = [rel for rel, size, mtime in files
            if not up_to_date(earlier.get(rel), dst, size, mtime)]
    out = sys.stdout.buffer if hasattr(sys.stdout, "buffer") else None
    for rel in todo:  # as the file system names them, whatever the locale
        if out is None:
            print(rel)
        else:
            out.write(os.fsencode(rel) + b"\n")
    if out is not None:
        out.flush()
    for problem in problems:
        print(f"{PROG}: {_os_error(problem)}", file=sys.stderr)
    print(f"{PROG}: dry run: {len(todo)} of {len(files)} files would be converted, "
          f"{len(problems)} cannot be listed; nothing written", file=sys.stderr)
    return 0


def _convert(args):
    import tqtext

    if args.version:
        print(_version())
        return 0
    check_folders(args.src, args.dst)
    if args.dry_run:
        return dry_run(args)
    options = _options(args)
    try:  # options and the library checked here, not once per file on the workers
        tqtext.read_text(b"", **options)
    except tqtext.Error as error:
        _refuse(_one_line(error))
    engine, owned = _engine_for(args)
    try:
        try:
            os.makedirs(args.dst, exist_ok=True)
        except OSError as error:
            _refuse(f"cannot make DST: {_os_error(error)}")
        entries = run(engine, args.src, args.dst, options, progress=not args.no_progress,
                      force=args.force, skip_binary=args.skip_binary,
                      include_globs=args.include, exclude_globs=args.exclude)
    finally:
        previous = _set_sigint(signal.SIG_IGN)  # a second Ctrl-C waits for the close
        if sys.exc_info()[0] is not None:
            _quiet_dask()
        try:
            for thing in owned:
                thing.close()
        finally:
            _set_sigint(previous)
    counts = {status: sum(1 for e in entries if e["status"] == status)
              for status in ("converted", "skipped", "failed", "binary")}
    undecided = sum(1 for e in entries if e.get("undecided"))
    print(f"{PROG}: {len(entries)} files: {counts['converted']} converted, "
          f"{counts['skipped']} skipped, {counts['failed']} failed, {counts['binary']} binary; "
          f"{undecided} undecided (fell to the default charset); manifest "
          f"{os.path.join(os.path.realpath(args.dst), MANIFEST)}", file=sys.stderr)
    for entry in entries:
        if entry["status"] == "failed":
            print(f"{PROG}: {entry['path']}: {entry['error']}", file=sys.stderr)
    return 1 if counts["failed"] else 0


def _set_sigint(handler):
    """Sets SIGINT's handler where this thread may; returns the one before."""
    if handler is None:
        return None
    try:
        return signal.signal(signal.SIGINT, handler)
    except ValueError:  # not the main thread
        return None


def main(argv=None):
    try:
        args = parse(argv)
        return _convert(args)
    except BatchError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return error.status
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted (what was done is kept; a rerun goes on)",
              file=sys.stderr)
        return 130
    except OSError as error:
        print(f"{PROG}: {_os_error(error)}", file=sys.stderr)
        return 3


if __name__ == "__main__":
    sys.exit(main())
