"""python3 -m tqtext.batch: on a LocalCluster of two worker processes over a
generated tree (the manifest lists every file, failures included; every
output equals `tqdump --format text`; a rerun converts nothing; a changed
file is converted again), on an existing cluster, and, where the engine does
not matter, on the local process pool it falls back to without Dask (hidden
from the run by a `distributed` that cannot be imported): folders that would
have it write over its sources, reruns that check sources and outputs, a
full disk, interrupts and the other errors of a run, the choice of files."""
import hashlib
import json
import os
import random
import signal
import subprocess
import sys
import time

import pytest

from conftest import HERE, made_documents, sample_documents, tqdump

PACKAGE = os.path.dirname(HERE)


@pytest.fixture(scope="session")
def no_dask(tmp_path_factory):
    """A PYTHONPATH entry under which `import distributed` fails."""
    stub = tmp_path_factory.mktemp("no-dask")
    os.makedirs(stub / "distributed")
    with open(stub / "distributed" / "__init__.py", "w") as f:
        f.write("raise ImportError('No module named distributed (hidden by the test)')\n")
    return str(stub)


def environment(no_dask=None):
    path = [no_dask, PACKAGE] if no_dask else [PACKAGE]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(path))


def batch(src, dst, *args, no_dask=None, workers=True):
    """The exit status and stderr of a run (--workers 2 unless told not)."""
    extra = ["--workers", "2"] if workers else []
    result = subprocess.run([sys.executable, "-m", "tqtext.batch", str(src), str(dst),
                             *extra, "--no-progress", *map(str, args)],
                            capture_output=True, timeout=300, env=environment(no_dask))
    return result.returncode, result.stderr.decode()


def manifest(dst):
    with open(os.path.join(dst, "manifest.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def statuses(dst):
    return {e["path"]: e["status"] for e in manifest(dst)}


def assert_one_line(err):
    lines = err.splitlines()
    assert len(lines) == 1 and lines[0].startswith("tqtext.batch: "), err
    assert "Traceback" not in err


def assert_same_as_tqdump(src, dst, rels):
    for rel in rels:
        expected, _, code = tqdump("--format", "text", os.path.join(src, rel))
        assert code == 0, rel
        with open(os.path.join(dst, rel), "rb") as f:
            assert f.read() == expected, rel


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_tree(root):
    rng = random.Random(7)
    originals = sample_documents() + made_documents(str(root / "made"))
    src = root / "src"
    names = []
    for i in range(120):
        original = originals[i % len(originals)]
        rel = os.path.join(f"d{i % 5}", f"e{i % 3}", f"{i:03d}-{os.path.basename(original)}")
        os.makedirs(src / os.path.dirname(rel), exist_ok=True)
        with open(original, "rb") as f:
            data = f.read()
        # Some files cut short, so that the tree holds odd ends too.
        if i % 4 == 3:
            data = data[:rng.randrange(len(data) + 1)]
        with open(src / rel, "wb") as f:
            f.write(data)
        names.append(rel)
    # Two that cannot be converted: a dangling link and a named pipe.
    os.symlink("/nonexistent/target", src / "dangling.txt")
    os.mkfifo(src / "d0" / "fifo")
    return src, sorted(names)


def small_tree(root, count=6):
    """A few small documents in two folders; their relative paths."""
    samples = sample_documents()
    rels = []
    for i in range(count):
        rel = os.path.join("sub" if i % 2 else "", f"{i}-{os.path.basename(samples[i])}")
        os.makedirs(os.path.dirname(root / rel) or root, exist_ok=True)
        with open(samples[i], "rb") as f, open(root / rel, "wb") as out:
            out.write(f.read())
        rels.append(rel)
    return sorted(rels)


def test_batch(tmp_path):
    src, names = make_tree(tmp_path)
    dst = tmp_path / "dst"
    status, err = batch(src, dst)
    assert status == 1, err  # the two that cannot be converted
    assert "local pool" not in err  # Dask is the engine where it is there
    entries = manifest(dst)
    by_path = {e["path"]: e for e in entries}
    assert sorted(by_path) == sorted(names + ["dangling.txt", os.path.join("d0", "fifo")])
    assert [e["path"] for e in entries] == sorted(by_path)
    for name in ("dangling.txt", os.path.join("d0", "fifo")):
        assert by_path[name]["status"] == "failed" and by_path[name]["error"], by_path[name]
        assert f"tqtext.batch: {name}: " in err
        assert not os.path.exists(dst / name)
    for rel in names:
        entry = by_path[rel]
        expected, _, code = tqdump("--format", "text", src / rel)
        if code != 0:
            assert entry["status"] == "failed" and entry["error"], entry
            continue
        assert entry["status"] == "converted", entry
        with open(dst / rel, "rb") as f:
            assert f.read() == expected, rel
        assert entry["bytes"] == len(expected)
        assert entry["sha256"] == hashlib.sha256(expected).hexdigest()
        assert entry["size"] == os.path.getsize(src / rel)
        assert entry["code"] and entry["step"], entry
        assert entry["undecided"] == (entry["step"] == "default" and
                                      entry["content"] not in ("ascii", "empty", "binary"))
        for field in ("iana", "content"):
            assert field in entry
    assert not [n for _, _, files in os.walk(dst) for n in files if n.endswith("partial")]

    # A rerun converts nothing and says so.
    status, err = batch(src, dst)
    assert status == 1
    rerun = {e["path"]: e for e in manifest(dst)}
    assert sorted(rerun) == sorted(by_path)
    assert {e["status"] for p, e in rerun.items() if by_path[p]["status"] == "converted"} == \
        {"skipped"}
    assert "0 converted" in err

    # A changed source, a lost output and a file that failed before are
    # converted again; the rest not.
    with open(src / names[0], "ab") as f:
        f.write(b"more text\n")
    os.unlink(dst / names[1])
    os.unlink(src / "dangling.txt")
    os.symlink(src / names[2], src / "dangling.txt")
    status, err = batch(src, dst)
    again = {e["path"]: e["status"] for e in manifest(dst)}
    assert again[names[0]] == again[names[1]] == again["dangling.txt"] == "converted"
    assert "3 converted" in err, err
    expected, _, _ = tqdump("--format", "text", src / names[0])
    with open(dst / names[0], "rb") as f:
        assert f.read() == expected


def test_batch_on_an_existing_cluster(tmp_path):
    """--scheduler: the run goes to a cluster that is already there (here
    one worker thread in this process, which imports the package from the
    tree)."""
    import logging

    from distributed import LocalCluster

    src = tmp_path / "src"
    os.makedirs(src / "sub")
    samples = sample_documents()[:6]
    for path in samples:
        with open(path, "rb") as f, open(src / "sub" / os.path.basename(path), "wb") as out:
            out.write(f.read())
    with LocalCluster(n_workers=1, processes=False, protocol="tcp", dashboard_address=":0",
                      silence_logs=logging.ERROR) as cluster:
        result = subprocess.run([sys.executable, "-m", "tqtext.batch", str(src),
                                 str(tmp_path / "dst"), "--scheduler", cluster.scheduler_address,
                                 "--no-progress"], capture_output=True, timeout=300,
                                env=environment())
    assert result.returncode == 0, result.stderr.decode()
    entries = manifest(tmp_path / "dst")
    assert [e["status"] for e in entries] == ["converted"] * len(samples)
    assert_same_as_tqdump(src, tmp_path / "dst", [e["path"] for e in entries])


def test_folders_that_would_be_written_over_are_refused(tmp_path, no_dask):
    src = tmp_path / "src"
    rels = small_tree(src)
    before = {rel: sha256(src / rel) for rel in rels}
    os.symlink(src, tmp_path / "alias")
    cases = [
        (src, src),                          # the same folder
        (src, tmp_path / "alias"),           # the same folder by another name
        (src, tmp_path / "alias" / "."),
        (src / "sub", src),                  # SRC inside DST
        (tmp_path / "alias" / "sub", src),
    ]
    for source, destination in cases:
        status, err = batch(source, destination, no_dask=no_dask)
        assert status == 2, (source, destination, err)
        assert_one_line(err)
        assert {rel: sha256(src / rel) for rel in rels} == before
        assert not os.path.exists(src / "manifest.jsonl")

    # DST inside SRC is taken: the walk never enters it, also not through a
    # link in SRC that leads to it.
    dst = src / "out"
    os.symlink(dst, src / "to-out", target_is_directory=True)
    for _ in range(2):
        status, err = batch(src, dst, no_dask=no_dask)
        assert status == 0, err
        assert sorted(statuses(dst)) == rels
    assert_same_as_tqdump(src, dst, rels)


def test_operational_errors_are_one_line(tmp_path, no_dask):
    src = tmp_path / "src"
    small_tree(src, 2)
    (tmp_path / "file").write_bytes(b"a file\n")
    cases = [
        ((tmp_path / "missing", tmp_path / "dst"), 2),
        ((tmp_path / "file", tmp_path / "dst"), 2),
        ((src, tmp_path / "file"), 2),                        # DST that is a file
        ((src, tmp_path / "file" / "below"), 2),
        ((src, tmp_path / "dst", "--scheduler", "tcp://127.0.0.1:1",
          "--connect-timeout", "0.5"), 3),                    # nobody there
    ]
    for args, expected in cases:
        status, err = batch(*args, workers=False)
        assert status == expected, (args, err)
        assert_one_line(err)
    status, err = batch(src, tmp_path / "dst", "--scheduler", "tcp://127.0.0.1:1",
                        workers=False, no_dask=no_dask)
    assert status == 2 and "needs Dask" in err, err  # no engine but Dask's for a scheduler
    assert_one_line(err)
    assert not os.path.exists(tmp_path / "dst")

    # Another run that is writing to the same DST.
    import fcntl

    os.makedirs(tmp_path / "busy")
    with open(tmp_path / "busy" / "manifest.jsonl.partial", "wb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        status, err = batch(src, tmp_path / "busy", no_dask=no_dask)
    assert status == 2, err
    assert err.splitlines()[-1].endswith("another run is writing there") and \
        "Traceback" not in err, err


@pytest.mark.parametrize("engine", ["dask", "pool"])
def test_an_interrupted_run_goes_on_in_the_rerun(tmp_path, no_dask, engine):
    src = tmp_path / "src"
    for i in range(3000):
        folder = src / f"d{i % 10}"
        os.makedirs(folder, exist_ok=True)
        (folder / f"{i}.txt").write_bytes(f"line {i}: caf\xe9 na\xefve\n".encode("latin-1"))
    dst = tmp_path / "dst"
    hidden = no_dask if engine == "pool" else None
    run = subprocess.Popen([sys.executable, "-m", "tqtext.batch", str(src), str(dst),
                            "--workers", "2", "--no-progress"], stderr=subprocess.PIPE,
                           env=environment(hidden), start_new_session=True)
    deadline = time.monotonic() + 120
    journal = dst / "manifest.jsonl.partial"
    while time.monotonic() < deadline:  # until the workers are at it
        if os.path.exists(journal) and os.path.getsize(journal):
            break
        time.sleep(0.002)
    os.killpg(run.pid, signal.SIGINT)  # as Ctrl-C does: to every process of the run
    _, err = run.communicate(timeout=120)
    err = err.decode()
    assert run.returncode == 130, err
    assert err.splitlines()[-1].startswith("tqtext.batch: interrupted"), err
    assert "Traceback" not in err and len(err.splitlines()) <= 2, err

    status, err = batch(src, dst, no_dask=no_dask)
    assert status == 0, err
    entries = statuses(dst)
    assert len(entries) == 3000 and set(entries.values()) <= {"converted", "skipped"}
    assert_same_as_tqdump(src, dst, sorted(entries)[::500])
    assert not [n for _, _, files in os.walk(dst) for n in files if n.endswith("partial")]


def test_a_rerun_checks_the_source_and_the_output(tmp_path, no_dask):
    src, dst = tmp_path / "src", tmp_path / "dst"
    rels = small_tree(src)
    status, err = batch(src, dst, no_dask=no_dask)
    assert status == 0, err
    assert err.count("local pool") == 1, err  # said once

    edited, corrupted, lost, kept = rels[:4]
    # The source edited to the same size, with a new time.
    data = bytearray((src / edited).read_bytes())
    data[0:1] = b"#" if data[0:1] != b"#" else b"!"
    info = os.stat(src / edited)
    (src / edited).write_bytes(bytes(data))
    os.utime(src / edited, ns=(info.st_atime_ns, info.st_mtime_ns + 5_000_000_000))
    # The output corrupted to the same size.
    out = bytearray((dst / corrupted).read_bytes())
    out[-1] ^= 0x20
    (dst / corrupted).write_bytes(bytes(out))
    os.unlink(dst / lost)
    status, err = batch(src, dst, no_dask=no_dask)
    assert status == 0, err
    after = statuses(dst)
    assert [after[rel] for rel in (edited, corrupted, lost, kept)] == \
        ["converted", "converted", "converted", "skipped"], after
    assert_same_as_tqdump(src, dst, rels)

    status, err = batch(src, dst, "--force", no_dask=no_dask)
    assert status == 0, err
    assert set(statuses(dst).values()) == {"converted"}


@pytest.mark.parametrize("failing", ["output", "manifest.jsonl.partial", "manifest.jsonl.tmp"])
def test_a_full_disk_leaves_a_readable_manifest(tmp_path, no_dask, failing):
    """Writes fail as on a full disk, the last one cut in the middle: of the
    outputs (on the pool's worker), of the journal or of the manifest, in a
    run of the pool engine."""
    src, dst = tmp_path / "src", tmp_path / "dst"
    rels = small_tree(src, 8)
    if failing.endswith(".tmp"):
        # A whole earlier run, then every source touched, so that the run
        # converts all again and fails writing the new manifest.
        assert batch(src, dst, no_dask=no_dask)[0] == 0
        for rel in rels:
            os.utime(src / rel, ns=(0, os.stat(src / rel).st_mtime_ns + 1_000_000_000))
    earlier = (dst / "manifest.jsonl").read_bytes() if failing.endswith(".tmp") else None
    whole = {"output": 3, "manifest.jsonl.partial": 3, "manifest.jsonl.tmp": 0}[failing]
    script = f"""
import errno, multiprocessing, os, sys
import tqtext.batch
count = 0

def full(write, data):
    global count
    count += 1
    if count <= {whole}:
        return write(data)
    if count == {whole} + 1:
        written = write(bytes(data)[:len(data) // 2])
        if {failing!r} != "output":
            return written  # os.write: a short count, then ENOSPC
    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

if {failing!r} == "output":  # one write per small output
    real = tqtext.batch._Hashing.write
    tqtext.batch._Hashing.write = lambda self, data: full(lambda d: real(self, d), data)
    multiprocessing.set_start_method("fork", force=True)  # the workers take the fake
else:
    real_write = os.write

    def write(fd, data):
        try:
            name = os.readlink(f"/proc/self/fd/{{fd}}")
        except OSError:
            name = ""
        if not name.endswith({failing!r}):
            return real_write(fd, data)
        return full(lambda d: real_write(fd, d), data)

    os.write = write
sys.exit(tqtext.batch.main({[str(src), str(dst), "--workers", "1", "--no-progress"]!r}))
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=300,
                            env=environment(no_dask))
    err = result.stderr.decode()
    assert result.returncode == 3, err
    assert err.splitlines()[-1].startswith("tqtext.batch: "), err
    assert "No space left on device" in err and "Traceback" not in err, err
    journal = (dst / "manifest.jsonl.partial").read_bytes()
    assert journal == b"" or journal.endswith(b"\n")
    done = len(rels) if failing.endswith(".tmp") else 3
    assert len([json.loads(line) for line in journal.splitlines()]) == done
    if earlier is not None:
        assert (dst / "manifest.jsonl").read_bytes() == earlier
        assert not os.path.exists(dst / failing)
    assert not [n for _, _, files in os.walk(dst) for n in files if n.endswith(".partial")
                and n != "manifest.jsonl.partial"]

    # A crash in another run left half a line; the rerun completes.
    with open(dst / "manifest.jsonl.partial", "ab") as f:
        f.write(b'{"path": "' + rels[-1].encode() + b'", "size": 1')
    status, err = batch(src, dst, no_dask=no_dask)
    assert status == 0, err
    after = statuses(dst)
    assert sorted(after) == rels
    assert list(after.values()).count("skipped") == done
    assert set(after.values()) <= {"converted", "skipped"}
    assert not os.path.exists(dst / "manifest.jsonl.partial")
    assert_same_as_tqdump(src, dst, rels)


def test_choosing_files(tmp_path, no_dask):
    src, dst = tmp_path / "src", tmp_path / "dst"
    for rel in ("a.txt", "b.log", "sub/c.txt", "sub/deep/d.txt", ".git/x.txt", ".git/y.log"):
        os.makedirs(os.path.dirname(src / rel), exist_ok=True)
        (src / rel).write_bytes(f"{rel}\n".encode())
    cases = [
        ((), ["a.txt", "b.log", "sub/c.txt", "sub/deep/d.txt", ".git/x.txt", ".git/y.log"]),
        (("--include", "*.txt"), ["a.txt", "sub/c.txt", "sub/deep/d.txt", ".git/x.txt"]),
        (("--include", "*.txt", "--exclude", ".git"), ["a.txt", "sub/c.txt", "sub/deep/d.txt"]),
        (("--exclude", "sub/*", "--exclude", "*.log"), ["a.txt", ".git/x.txt"]),
        (("--include", "sub/*.txt"), ["sub/c.txt", "sub/deep/d.txt"]),
        (("--include", "*.log", "--include", "d.txt"), ["b.log", "sub/deep/d.txt", ".git/y.log"]),
    ]
    for args, expected in cases:
        result = subprocess.run([sys.executable, "-m", "tqtext.batch", str(src), str(dst),
                                 "--dry-run", *args], capture_output=True, timeout=60,
                                env=environment(no_dask))
        assert result.returncode == 0, result.stderr.decode()
        listed = result.stdout.decode().splitlines()
        assert listed == sorted(os.path.join(*p.split("/")) for p in expected), args
        assert not os.path.exists(dst)  # a dry run writes nothing

    status, err = batch(src, dst, "--exclude", ".git", no_dask=no_dask)
    assert status == 0, err
    assert sorted(statuses(dst)) == ["a.txt", "b.log", os.path.join("sub", "c.txt"),
                                     os.path.join("sub", "deep", "d.txt")]
    (src / "a.txt").write_bytes(b"changed\n")
    before = (dst / "manifest.jsonl").read_bytes()
    result = subprocess.run([sys.executable, "-m", "tqtext.batch", str(src), str(dst),
                             "--dry-run", "--exclude", ".git"], capture_output=True, timeout=60,
                            env=environment(no_dask))
    assert result.stdout.decode().splitlines() == ["a.txt"]
    assert (dst / "manifest.jsonl").read_bytes() == before

    result = subprocess.run([sys.executable, "-m", "tqtext.batch", "--version"],
                            capture_output=True, timeout=60, env=environment(no_dask))
    assert result.returncode == 0
    assert result.stdout.decode().startswith("tqtext.batch "), result.stdout


def test_binary_and_undecided_files(tmp_path, no_dask):
    import tqtext

    src, dst = tmp_path / "src", tmp_path / "dst"
    os.makedirs(src)
    rng = random.Random(3)
    (src / "noise.bin").write_bytes(bytes(rng.randrange(256) for _ in range(4000)))
    # Seven-bit text longer than detection looks (its sample and 1 MB past
    # it): it falls to the default.
    (src / "long-ascii.txt").write_bytes(b"plain words on a line\n" * 60000)
    (src / "latin.txt").write_bytes("caf\xe9 na\xefve, d\xe9j\xe0 vu\n".encode("latin-1"))
    status, err = batch(src, dst, "--skip-binary", no_dask=no_dask)
    assert status == 0, err
    entries = {e["path"]: e for e in manifest(dst)}
    assert entries["long-ascii.txt"]["undecided"] is True
    assert entries["latin.txt"]["undecided"] is False
    assert entries["latin.txt"]["status"] == entries["long-ascii.txt"]["status"] == "converted"
    if getattr(tqtext.detect(b"x"), "content", None) is None:
        pytest.skip("this tqtext reports no content")
    assert entries["noise.bin"]["status"] == "binary"
    assert entries["noise.bin"]["content"] == "binary"
    assert not os.path.exists(dst / "noise.bin")
    assert ", 1 binary; 1 undecided" in err, err


def test_outputs_stay_inside_dst(tmp_path, no_dask):
    src, dst, outside = tmp_path / "src", tmp_path / "dst", tmp_path / "outside"
    rels = small_tree(src)
    os.makedirs(src / "sub" / "deeper")
    (src / "sub" / "deeper" / "f.txt").write_bytes(b"text\n")
    rels.append(os.path.join("sub", "deeper", "f.txt"))
    os.makedirs(dst)
    os.makedirs(outside)
    os.symlink(outside, dst / "sub")  # a link in DST that leads out of it
    os.symlink(src, src / "sub" / "loop")  # a link in SRC back to a folder above it
    status, err = batch(src, dst, no_dask=no_dask)
    assert status == 1, err
    assert os.listdir(outside) == []
    entries = {e["path"]: e for e in manifest(dst)}
    for rel in rels:
        if rel.startswith("sub"):
            assert entries[rel]["status"] == "failed" and "outside" in entries[rel]["error"]
        else:
            assert entries[rel]["status"] == "converted"
    assert entries[os.path.join("sub", "loop")]["status"] == "failed"


def test_the_journal_drops_a_line_cut_short(tmp_path):
    """A journal whose last line a crash cut short takes whole lines after
    it, and what it holds reads back."""
    sys.path.insert(0, PACKAGE)
    from tqtext import batch as module

    path = tmp_path / "manifest.jsonl.partial"
    path.write_bytes(b'{"path": "a", "status": "converted"}\n{"path": "b", "sta')
    journal = module.Journal(str(path))
    journal.add({"path": "c", "status": "converted"})
    journal.close()
    assert sorted(module.read_manifest(str(tmp_path / "manifest.jsonl"))) == ["a", "c"]
