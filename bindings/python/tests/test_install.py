"""The package installed from the tree into a fresh virtual environment
(over the system's Python, its setuptools and wheel; no network, nothing
compiled) and imported from outside the tree, finding the C library of an
installation by the system's library search, then by TQTEXT_LIBRARY."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import HERE, SOURCE

BINARY = os.environ.get("TQ_BINARY_DIR", os.path.join(SOURCE, "build", "native"))
CMAKE = os.environ.get("TQ_CMAKE", "cmake")
PACKAGE = os.path.dirname(HERE)


def run(*command, **kwargs):
    result = subprocess.run([str(c) for c in command], capture_output=True, timeout=600, **kwargs)
    assert result.returncode == 0, (command, result.stdout.decode(), result.stderr.decode())
    return result.stdout.decode()


def test_install_into_a_fresh_venv(tmp_path):
    prefix = tmp_path / "prefix"
    run(CMAKE, "--install", BINARY, "--prefix", prefix)
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", venv)
    python = venv / "bin" / "python"
    # A copy of the package's tree, so that the build leaves nothing in the
    # source tree; the same files pip reads from bindings/python.
    tree = tmp_path / "tree"
    shutil.copytree(PACKAGE, tree, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info",
                                                                 "__pycache__"))
    run(python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--quiet", tree)
    probe = textwrap.dedent("""
        import sys, tqtext
        print(tqtext.__file__)
        print(tqtext.library_path())
        print(tqtext.read_text(sys.argv[1]), end="")
    """)
    sample = os.path.join(SOURCE, "examples", "windows-1252.txt")
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("TQTEXT_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    # Found the way the dynamic loader finds any installed library.
    libdir = str(prefix / "lib")
    out = run(python, "-c", probe, sample, cwd=tmp_path,
              env=dict(environment, LD_LIBRARY_PATH=libdir)).split("\n", 2)
    assert out[0].startswith(str(venv)), out[0]
    assert out[1] == "libtqtext_text.so.1"
    expected = subprocess.run([str(prefix / "bin" / "tqdump"), "--format", "text", sample],
                              capture_output=True, check=True).stdout.decode()
    assert out[2] == expected
    # Named by the environment.
    named = str(prefix / "lib" / "libtqtext_text.so.1")
    out = run(python, "-c", probe, sample, cwd=tmp_path,
              env=dict(environment, TQTEXT_LIBRARY=named)).split("\n", 2)
    assert out[1] == named
    # Without either, a clear error.
    result = subprocess.run([str(python), "-c", probe, sample], cwd=tmp_path, env=environment,
                            capture_output=True)
    if result.returncode != 0:
        assert b"cannot load the tqtext text library (set TQTEXT_LIBRARY)" in result.stderr
    # The batch module runs as a program from the installation.
    out = run(python, "-m", "tqtext.batch", "--help", cwd=tmp_path, env=environment)
    assert "SRC" in out and "--scheduler" in out
