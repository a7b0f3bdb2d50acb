"""What the tests of the tqtext package share: the build's tqdump as the
judge, the sample documents, and documents made on the fly.

Paths come from the environment (ctest sets them): TQDUMP, TQTEXT_LIBRARY
(the build's libtqtext_text), TQ_SOURCE_DIR, and for the installation test
TQ_BINARY_DIR and TQ_CMAKE. With TQ_PYTHON_INSTALLED=1 (as ctest runs
them) the tests import the package installed in the running interpreter's
environment, and refuse the tree's.
"""
import os
import random
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("TQ_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
TQDUMP = os.environ.get("TQDUMP", os.path.join(SOURCE, "build", "native", "bin", "tqdump"))
os.environ.setdefault("TQTEXT_LIBRARY",
                      os.path.join(SOURCE, "build", "native", "lib", "libtqtext_text.so.1"))
INSTALLED = os.environ.get("TQ_PYTHON_INSTALLED") == "1"
PACKAGE_TREE = os.path.dirname(HERE)
if not INSTALLED:
    sys.path.insert(0, PACKAGE_TREE)  # the package from the tree
else:
    sys.path[:] = [p for p in sys.path
                   if os.path.abspath(p or os.curdir) not in (PACKAGE_TREE, HERE)]


def needs(call):
    """Skips a test where the text library predates `call` (a test of what
    the library gives through it)."""
    import tqtext._lib
    missing = getattr(tqtext._lib.load(), call[len("tqtext_"):]) is None
    return pytest.mark.skipif(missing, reason=f"the text library lacks {call}")


def lacks(call):
    """The opposite: a test of how the package copes without `call`."""
    import tqtext._lib
    present = getattr(tqtext._lib.load(), call[len("tqtext_"):]) is not None
    return pytest.mark.skipif(present, reason=f"the text library has {call}")


def tqdump(*args):
    """tqdump's stdout, stderr and exit status."""
    # Not the sanitizer runtime preloaded into this interpreter (python_asan):
    # the sanitizer build's tqdump has its own.
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    result = subprocess.run([TQDUMP, *map(str, args)], capture_output=True, timeout=120,
                            env=environment)
    return result.stdout, result.stderr.decode(), result.returncode


def sample_documents():
    found = []
    for directory in (os.path.join(SOURCE, "examples"),
                      os.path.join(SOURCE, "tests", "e2e", "data")):
        for name in sorted(os.listdir(directory)):
            found.append(os.path.join(directory, name))
    return found


def made_documents(directory):
    """Longer documents: many fill calls, every kind of line end, bytes
    that do not decode."""
    rng = random.Random(19)
    pieces = ["Grüße ", "日本語\r\n", "\tcafé", "\f", "x\ry", "\u20ac\n", "😀"]
    text = "".join(rng.choice(pieces) for _ in range(20000))
    documents = {
        "long-utf8.txt": text.encode("utf-8") + b"\xc3 broken \xff\xfe",
        "long-latin.txt": text.encode("cp1252", "replace"),
        "long-utf32be.txt": text.encode("utf-32-be"),
        "long-sjis.txt": "".join(rng.choice(["日本語の", "テキスト、", "漢字\r\n"])
                                 for _ in range(5000)).encode("shift_jis"),
        "noise.bin": bytes(rng.randrange(256) for _ in range(30000)),
        "one-kb.txt": (text[:600]).encode("utf-8")[:1024],
    }
    os.makedirs(directory, exist_ok=True)
    paths = []
    for name, data in documents.items():
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def pytest_sessionstart(session):
    if INSTALLED:
        import tqtext
        assert not os.path.abspath(tqtext.__file__).startswith(PACKAGE_TREE + os.sep), (
            "TQ_PYTHON_INSTALLED=1, yet tqtext comes from the tree: " + tqtext.__file__)


@pytest.fixture(scope="session")
def documents(tmp_path_factory):
    return sample_documents() + made_documents(str(tmp_path_factory.mktemp("documents")))
