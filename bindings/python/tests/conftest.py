"""What the tests of the tqtext package share: the build's tqdump as the
judge, the sample documents, and documents made on the fly.

Paths come from the environment (ctest sets them): TQDUMP, TQTEXT_LIBRARY
(the build's libtqtext_text), TQ_SOURCE_DIR, and for the installation test
TQ_BINARY_DIR and TQ_CMAKE.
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
# The package from the tree, unless an installed one is being tested.
sys.path.insert(0, os.path.dirname(HERE))


def tqdump(*args):
    """tqdump's stdout, stderr and exit status."""
    result = subprocess.run([TQDUMP, *map(str, args)], capture_output=True, timeout=120)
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


@pytest.fixture(scope="session")
def documents(tmp_path_factory):
    return sample_documents() + made_documents(str(tmp_path_factory.mktemp("documents")))
