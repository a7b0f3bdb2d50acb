"""The package installed as the README says (a fresh virtual environment,
pip offline, no build isolation) with each Python at hand: the system's and
the python3 first on PATH, whichever setuptools and wheel they have or
lack. Imported from outside the tree, it finds the C library of an
installation in its order: TQTEXT_LIBRARY, a library bundled into the
package, ../lib* beside the tqdump on PATH, the system loader's path; and
the README's Python quick start runs as written."""
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import HERE, SOURCE

BINARY = os.environ.get("TQ_BINARY_DIR", os.path.join(SOURCE, "build", "native"))
CMAKE = os.environ.get("TQ_CMAKE", "cmake")
PACKAGE = os.path.dirname(HERE)
PROBE = textwrap.dedent("""
    import sys, tqtext
    print(tqtext.__file__)
    print(tqtext.library_path())
    print(tqtext.read_text(sys.argv[1]), end="")
""")


def run(*command, **kwargs):
    result = subprocess.run([str(c) for c in command], capture_output=True, timeout=600, **kwargs)
    assert result.returncode == 0, (command, result.stdout.decode(), result.stderr.decode())
    return result.stdout.decode()


def interpreters():
    found = [sys.executable]
    on_path = shutil.which("python3")
    if on_path:
        # pyenv's shims are scripts: ask the interpreter where it lives.
        real = subprocess.run([on_path, "-c", "import sys; print(sys.executable)"],
                              capture_output=True, text=True).stdout.strip()
        if real and os.path.realpath(real) != os.path.realpath(sys.executable):
            found.append(on_path)
    return found


def tree_listing():
    return sorted(os.path.relpath(os.path.join(d, f), PACKAGE)
                  for d, subdirs, files in os.walk(PACKAGE) for f in files
                  if "__pycache__" not in d)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    run(CMAKE, "--install", BINARY, "--prefix", prefix)
    return prefix


def clean_environment(**extra):
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("TQTEXT_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PATH"] = os.pathsep.join(
        p for p in environment.get("PATH", "").split(os.pathsep)
        if not os.path.exists(os.path.join(p, "tqdump")))
    environment.update(extra)
    return environment


@pytest.mark.parametrize("python", interpreters())
def test_install_into_a_fresh_venv(tmp_path, prefix, python):
    venv = tmp_path / "venv"
    run(python, "-m", "venv", "--system-site-packages", venv)
    before = tree_listing()
    run(venv / "bin" / "pip", "install", "--no-index", "--no-build-isolation", "--quiet", PACKAGE)
    assert tree_listing() == before, "the install wrote into the tree"
    python = venv / "bin" / "python"
    sample = os.path.join(SOURCE, "examples", "windows-1252.txt")
    expected = run(prefix / "bin" / "tqdump", "--format", "text", sample)
    libdir = prefix / "lib"
    named = str(libdir / "libtqtext_text.so.1")

    def probe(**extra):
        out = run(python, "-c", PROBE, sample, cwd=tmp_path, env=clean_environment(**extra))
        path, library, text = out.split("\n", 2)
        assert path.startswith(str(venv)) and text == expected, out
        return library
    # By the system loader's path; beside the tqdump on PATH; as named.
    assert probe(LD_LIBRARY_PATH=str(libdir)) == "libtqtext_text.so.1"
    on_path = os.pathsep.join([str(prefix / "bin"), clean_environment()["PATH"]])
    assert probe(PATH=on_path, LD_LIBRARY_PATH=str(libdir)) == named
    assert probe(PATH=on_path, TQTEXT_LIBRARY=named) == named
    # Without any, one clear line that says what to do.
    result = subprocess.run([python, "-m", "tqtext", "detect", sample], cwd=tmp_path,
                            env=clean_environment(), capture_output=True)
    if result.returncode != 0:
        message = result.stderr.decode()
        assert result.returncode == 1 and message.count("\n") == 1, message
        assert "set TQTEXT_LIBRARY to the path of libtqtext_text.so.1" in message
    # The command line, installed as a script and as a module; the typing marker.
    out = run(venv / "bin" / "tqtext", "detect", sample, env=clean_environment(PATH=on_path))
    assert out.startswith(sample + "\t")
    out = run(python, "-m", "tqtext.batch", "--help", cwd=tmp_path, env=clean_environment())
    assert "SRC" in out
    out = run(python, "-c", "import os, tqtext; print(os.path.exists(os.path.join("
              "os.path.dirname(tqtext.__file__), 'py.typed')), tqtext.__version__)",
              cwd=tmp_path, env=clean_environment())
    assert out.split() == ["True", "1.1.0"]


def test_bundled_library(tmp_path, prefix):
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", venv)
    run(venv / "bin" / "pip", "install", "--no-index", "--no-build-isolation", "--quiet",
        "--config-settings", f"bundle={prefix / 'lib'}", PACKAGE)
    sample = os.path.join(SOURCE, "tests", "data", "langdetect", "koi8u", "long.txt")
    code = ("import tqtext; print(tqtext.library_path()); "
            f"print(tqtext.detect({sample!r}).step)")
    on_path = os.pathsep.join([str(prefix / "bin"), clean_environment()["PATH"]])
    library, step = run(venv / "bin" / "python", "-c", code, cwd=tmp_path,
                        env=clean_environment(PATH=on_path)).split()
    # Before the tqdump on PATH; with the reader and the plug-in beside it.
    assert library.startswith(str(venv)) and library.endswith("tqtext/lib/libtqtext_text.so.1")
    assert step == "plugin" or not os.path.exists(prefix / "lib" / "plugins")
    named = str(prefix / "lib" / "libtqtext_text.so.1")
    library, _ = run(venv / "bin" / "python", "-c", code, cwd=tmp_path,
                     env=clean_environment(TQTEXT_LIBRARY=named)).split()
    assert library == named


def test_readme_python_quick_start(tmp_path, prefix):
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    block = re.search(r"```python\n(.*?)```", readme, re.S).group(1)
    assert len(block.strip().splitlines()) == 5, block
    shutil.copy(os.path.join(SOURCE, "examples", "utf-8.txt"), tmp_path / "notes.txt")
    on_path = os.pathsep.join([str(prefix / "bin"), clean_environment()["PATH"]])
    package = os.path.dirname(os.path.dirname(os.path.abspath(
        __import__("tqtext").__file__)))
    out = run(sys.executable, "-c", block, cwd=tmp_path,
              env=clean_environment(PATH=on_path, PYTHONPATH=package))
    assert out.startswith("Detection(code=53, name='UTF-8', step='utf-8'")
    with open(tmp_path / "notes.txt", "rb") as f:
        assert out.split("\n", 1)[1] == run(prefix / "bin" / "tqdump", "--format", "text",
                                            tmp_path / "notes.txt")
