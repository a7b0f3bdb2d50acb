"""detect, open and read_text on the sample and made documents: the text
equals `tqdump --format text`, by every way of reading it; failures are
exceptions with the C library's message."""
import os
import re

import pytest

import tqtext
from conftest import SOURCE, tqdump

# tqdump's options and the same as keyword arguments.
OPTION_SETS = [
    ([], {}),
    (["--no-lang-detect", "--buffer-size", "300"], {"lang_detect": False, "buffer_size": 300}),
    (["--no-detect", "--default-charset", "1"], {"detect": False, "default_charset": "shift_jis"}),
    (["--unknown-size", "--short-reads", "5", "--filter-controls"],
     {"unknown_size": True, "short_reads": 5, "filter_controls": True}),
]


def expected_text(path, args):
    out, err, status = tqdump("--format", "text", *args, path)
    return out, status


@pytest.mark.parametrize("args,options", OPTION_SETS, ids=lambda v: " ".join(v) or "defaults"
                         if isinstance(v, list) else None)
def test_text_equals_tqdump(documents, args, options):
    for path in documents:
        expected, status = expected_text(path, args)
        if status != 0:
            with pytest.raises(tqtext.Error):
                tqtext.read_text(path, **options)
            continue
        text = expected.decode("utf-8", "replace")
        assert tqtext.read_text(path, **options) == text, path
        with open(path, "rb") as f:
            assert tqtext.read_text(f.read(), **options) == text, path
        with tqtext.open(path, **options) as stream:
            pieces = []
            while True:
                piece = stream.read(7)
                if not piece:
                    break
                assert len(piece) <= 7
                pieces.append(piece)
        assert "".join(pieces) == text, path


@pytest.mark.parametrize("data,options,encoding", [
    ("Grüße\r\nline\ttab\rcr\fpage\x1aend".encode("utf-8"), {}, "utf-8"),
    ("Déjà vu – “quoted” 10 €\r\n\tx".encode("cp1252"), {"lang_detect": False}, "cp1252"),
    ("日本語のテキスト\r\n漢字".encode("cp932"), {"detect": False, "default_charset": 1},
     "cp932"),
    ("Грамматика\nтекст".encode("koi8-r"), {"detect": False, "default_charset": "koi8-r"},
     "koi8-r"),
])
def test_text_equals_python_codecs(data, options, encoding):
    # A judge of its own, not tqdump: Python's codecs, line ends made LF,
    # U+001A left out.
    expected = data.decode(encoding).replace("\r\n", "\n").replace("\r", "\n").replace(
        "\x1a", "")
    assert tqtext.read_text(data, **options) == expected


def test_lines(documents):
    for path in documents:
        expected, status = expected_text(path, [])
        # Lines end in LF only (str.splitlines would also cut at form feeds).
        lines = re.findall(r"[^\n]*\n|[^\n]+\Z", expected.decode("utf-8", "replace"))
        with tqtext.open(path) as stream:
            assert list(stream) == [line for line in lines], path
        with tqtext.open(path) as stream:
            read = []
            while True:
                line = stream.readline()
                if not line:
                    break
                read.append(line)
            assert read == lines, path
    # Bytes that do not decode are counted.
    with tqtext.open(b"caf\xc3\xa9 \xff\xfe broken") as stream:
        assert stream.read() == "café \ufffd\ufffd broken"
        assert stream.replaced == 2
    # Iteration and reads share one position.
    with tqtext.open(b"a1\nb22\nc333\nd") as stream:
        lines = iter(stream)
        assert next(lines) == "a1\n"
        assert stream.read(2) == "b2"
        assert next(lines) == "2\n"
        assert list(lines) == ["c333\n", "d"]
    # A size cuts a line; the rest follows.
    with tqtext.open(b"first line\nsecond\n") as stream:
        assert stream.readline(5) == "first"
        assert stream.readline() == " line\n"
        assert stream.read() == "second\n"
        assert stream.read() == ""


def test_descriptor():
    path = os.path.join(SOURCE, "examples", "utf-8.txt")
    fd = os.open(path, os.O_RDONLY)
    try:
        assert tqtext.read_text(fd) == tqtext.read_text(path)
    finally:
        os.close(fd)


@pytest.mark.parametrize("name,options,code,iconv,step", [
    ("utf-8.txt", {}, 53, "UTF-8", "utf-8"),
    ("utf-32le-bom.txt", {}, 53, "UTF-8", "byte-order"),
    ("iso-2022-jp.txt", {}, 55, "ISO-2022-JP", "iso-2022-jp"),
    ("utf-7.txt", {}, 54, "UTF-7", "utf-7"),
    ("windows-1252.txt", {"lang_detect": False}, 1252, "WINDOWS-1252", "default"),
    ("windows-1252.txt", {"detect": False, "default_charset": 28592}, 28592, "ISO-8859-2",
     "default"),
])
def test_detect(name, options, code, iconv, step):
    path = os.path.join(SOURCE, "examples", name)
    detection = tqtext.detect(path, **options)
    assert (detection.code, detection.name, detection.step) == (code, iconv, step)
    with open(path, "rb") as f:
        assert tqtext.detect(f.read(), **options) == detection
    with tqtext.open(path, **options) as stream:
        assert stream.detection == detection
        assert stream.read() == tqtext.read_text(path, **options)
        assert stream.percent == 100


def test_detect_agrees_with_tqdump(documents):
    import json
    for path in documents:
        out, _, status = tqdump("--format", "json", path)
        if status != 0:
            continue
        charset = json.loads(out)["charset"]
        detection = tqtext.detect(path)
        assert (detection.code, detection.step, detection.description) == (
            charset["code"], charset["decidedBy"], charset["description"]), path


def test_trace_equals_tqdump():
    path = os.path.join(SOURCE, "examples", "utf-7.txt")
    _, err, _ = tqdump("--format", "text", "--trace", "--buffer-size", "1000", path)
    lines = []
    tqtext.read_text(path, trace=lines.append, buffer_size=1000)
    assert lines == err.splitlines()


def test_failures(tmp_path):
    with pytest.raises(tqtext.OpenError, match="No such file or directory") as caught:
        tqtext.read_text(str(tmp_path / "missing.txt"))
    assert isinstance(caught.value, OSError) and caught.value.status == 2
    with pytest.raises(tqtext.ArgumentError, match="errors='surrogateescape'"):
        tqtext.read_text(b"x", errors="surrogateescape")
    with pytest.raises(tqtext.OpenError, match="is a directory"):
        tqtext.open(str(tmp_path))
    with pytest.raises(tqtext.OpenError, match="No such file"):
        tqtext.detect(str(tmp_path / "missing.txt"))
    with pytest.raises(tqtext.LibraryError, match="cannot load the reader library /nonexistent"):
        tqtext.read_text(b"x", library="/nonexistent/libtqtext.so")
    with pytest.raises(tqtext.CharsetError,
                       match="cannot rebuild the text: CharsetCode 31999 is not in the host's"):
        tqtext.read_text(b"text", detect=False, default_charset=31999)
    assert tqtext.read_text(b"", detect=False, default_charset=31999) == ""
    with pytest.raises(tqtext.ArgumentError, match="buffer_size 0"):
        tqtext.read_text(b"x", buffer_size=0)
    with pytest.raises(tqtext.ArgumentError, match="unknown charset"):
        tqtext.read_text(b"x", default_charset="no-such-charset")
    with pytest.raises(TypeError, match="unknown option"):
        tqtext.read_text(b"x", colour=True)
    # 110 bytes cannot hold the TextRecord of a UTF-7 shift sequence of the
    # example and the reserve: the reader's status is the error.
    with pytest.raises(tqtext.ReaderError, match=r"output buffer of 110 bytes is too small"):
        with tqtext.open(os.path.join(SOURCE, "examples", "utf-7.txt"), buffer_size=110,
                         lang_detect=False) as stream:
            stream.read()
    stream = tqtext.open(b"abc")
    stream.close()
    with pytest.raises(ValueError):
        stream.read()
    assert not stream.readable() or stream.closed


def test_mixed_reads_share_one_position():
    # Every kind of read in a random order over a long document with form
    # feeds and long lines: together they give the text exactly, and each
    # line read ends where a line ends.
    import random
    rng = random.Random(7)
    pieces = ["short\n", "x" * 70000 + "\n", "page\fbreak\n", "\u2028sep\x1c\n", "\n", "tail"]
    text = "".join(rng.choice(pieces[:-1]) for _ in range(1000)) + pieces[-1]
    for seed in range(3):
        rng = random.Random(seed)
        with tqtext.open(text.encode("utf-8"), encoding="utf-8") as stream:
            lines = iter(stream)
            got, whole_lines = [], []
            while True:
                how = rng.randrange(5)
                if how == 0:
                    piece = next(lines, "")
                elif how == 1:
                    piece = stream.readline()
                elif how == 2:
                    piece = next(stream, "")
                elif how == 3:
                    piece = stream.read(rng.choice([1, 10, 5000, 100000]))
                else:
                    piece = stream.readline(rng.choice([0, 3, 80000]))
                if not piece and how != 4:
                    break
                got.append(piece)
                if how < 3:
                    whole_lines.append(len(got) - 1)
            assert stream.read() == ""
        same = "".join(got) == text  # (no diff of 5 MB strings)
        assert same, seed
        assert all(got[i].endswith("\n") for i in whole_lines if i != len(got) - 1)
