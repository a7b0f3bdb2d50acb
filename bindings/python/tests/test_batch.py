"""python3 -m tqtext.batch on a LocalCluster of two worker processes over a
generated tree: the manifest lists every file, failures included; every
output equals `tqdump --format text`; a rerun converts nothing; a changed
file is converted again."""
import json
import os
import random
import subprocess
import sys

from conftest import HERE, made_documents, sample_documents, tqdump

PACKAGE = os.path.dirname(HERE)


def batch(src, dst, *args):
    environment = dict(os.environ, PYTHONPATH=PACKAGE)
    result = subprocess.run([sys.executable, "-m", "tqtext.batch", str(src), str(dst),
                             "--workers", "2", "--no-progress", *args],
                            capture_output=True, timeout=300, env=environment)
    return result.returncode, result.stderr.decode()


def manifest(dst):
    with open(os.path.join(dst, "manifest.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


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


def test_batch(tmp_path):
    src, names = make_tree(tmp_path)
    dst = tmp_path / "dst"
    status, err = batch(src, dst)
    assert status == 1, err  # the two that cannot be converted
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
        assert entry["size"] == os.path.getsize(src / rel)
        assert entry["code"] and entry["step"], entry
    assert not [n for n in os.listdir(dst / "d1" / "e1") if n.endswith("partial")]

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
        environment = dict(os.environ, PYTHONPATH=PACKAGE)
        result = subprocess.run([sys.executable, "-m", "tqtext.batch", str(src),
                                 str(tmp_path / "dst"), "--scheduler", cluster.scheduler_address,
                                 "--no-progress"], capture_output=True, timeout=300,
                                env=environment)
    assert result.returncode == 0, result.stderr.decode()
    entries = manifest(tmp_path / "dst")
    assert [e["status"] for e in entries] == ["converted"] * len(samples)
    for entry in entries:
        expected, _, _ = tqdump("--format", "text", src / entry["path"])
        with open(tmp_path / "dst" / entry["path"], "rb") as f:
            assert f.read() == expected
