"""What a Python caller meets beyond the text itself: every kind of source,
the OSError subclasses, charset names and encoding=, errors=, the verdict
fields, exceptions from trace callbacks, the package's metadata and the
command line. Tests marked with `needs` depend on calls of the text
library 1.1.0 and are skipped only where the library lacks them."""
import errno
import glob
import io
import os
import pathlib
import pickle
import subprocess
import sys

import pytest

import tqtext
from conftest import SOURCE, lacks, needs, tqdump

UTF8 = os.path.join(SOURCE, "examples", "utf-8.txt")
LATIN = os.path.join(SOURCE, "examples", "windows-1252.txt")


def test_every_kind_of_source(tmp_path):
    expected = tqtext.read_text(UTF8)
    with open(UTF8, "rb") as f:
        data = f.read()
    detection = tqtext.detect(UTF8)
    fd = os.open(UTF8, os.O_RDONLY)
    try:
        sources = [pathlib.Path(UTF8), data, bytearray(data), memoryview(data), fd,
                   io.BytesIO(data)]
        for source in sources:
            assert tqtext.read_text(source) == expected, source
            if isinstance(source, io.BytesIO):
                source.seek(0)
            assert tqtext.detect(source) == detection, source
            if isinstance(source, io.BytesIO):
                source.seek(0)
            with tqtext.open(source) as stream:
                assert stream.read() == expected
    finally:
        os.close(fd)
    for buffering in (0, -1):
        with open(UTF8, "rb", buffering=buffering) as f:
            assert tqtext.read_text(f) == expected
            f.seek(0)
            assert tqtext.detect(f) == detection
    # A file object read from where it is: what follows its position.
    with open(UTF8, "rb") as f:
        f.read(3)
        assert tqtext.read_text(f) == tqtext.read_text(data[3:])
    # A pipe's file object, from where it is.
    reader, writer = os.pipe()
    os.write(writer, data)
    os.close(writer)
    with os.fdopen(reader, "rb") as f:
        assert tqtext.read_text(f) == expected
    # What is not a document.
    for wrong, kind in ((True, TypeError), (False, TypeError), (1.5, TypeError),
                        (open(UTF8, encoding="utf-8"), TypeError), (-1, ValueError)):
        with pytest.raises(kind):
            tqtext.read_text(wrong)
        with pytest.raises(kind):
            tqtext.detect(wrong)
        with pytest.raises(kind):
            tqtext.open(wrong)
    f = open(UTF8, "rb")
    f.close()
    with pytest.raises(ValueError, match="closed file"):
        tqtext.read_text(f)


def test_open_errors_are_the_builtin_oserrors(tmp_path):
    missing = str(tmp_path / "missing.txt")
    for call in (tqtext.read_text, tqtext.detect, tqtext.open):
        with pytest.raises(FileNotFoundError) as caught:
            call(missing)
        failure = caught.value
        assert isinstance(failure, tqtext.OpenError) and isinstance(failure, tqtext.Error)
        assert (failure.errno, failure.filename, failure.status) == (errno.ENOENT, missing, 2)
        assert str(failure) == f"{missing}: No such file or directory"
        with pytest.raises(IsADirectoryError) as caught:
            call(str(tmp_path))
        assert caught.value.errno == errno.EISDIR and caught.value.filename == str(tmp_path)
    with pytest.raises(NotADirectoryError):
        tqtext.read_text(os.path.join(UTF8, "x"))
    # Exceptions cross process boundaries whole (the batch's workers).
    for failure in (caught.value, tqtext.CharsetNameError(1, "unknown charset 'x'", "x"),
                    tqtext.ReaderError(4, "reader failed")):
        again = pickle.loads(pickle.dumps(failure))
        assert type(again) is type(failure) and str(again) == str(failure)
        assert getattr(again, "errno", None) == getattr(failure, "errno", None)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_permission_error(tmp_path):
    path = tmp_path / "secret.txt"
    path.write_bytes(b"x")
    path.chmod(0)
    with pytest.raises(PermissionError) as caught:
        tqtext.read_text(str(path))
    assert caught.value.errno == errno.EACCES


def test_errno_from_the_c_message():
    from tqtext._errors import open_error
    for message, kind, code in [("Permission denied", PermissionError, errno.EACCES),
                                ("is a directory", IsADirectoryError, errno.EISDIR),
                                ("No such file or directory", FileNotFoundError, errno.ENOENT),
                                ("read error: Input/output error", tqtext.OpenError, errno.EIO),
                                ("a file cut while read", tqtext.OpenError, None)]:
        failure = open_error(2, message, "f.txt")
        assert isinstance(failure, kind) and failure.errno == code, message


# Names Python's codecs and iconv use, and the CharsetCode each must give.
NAMES = [("latin-1", 28591), ("latin_1", 28591), ("ISO_8859-1", 28591), ("iso8859_2", 28592),
         ("euc_jp", 51932), ("koi8_r", 20866), ("KOI8-R", 20866), ("cp1252", 1252),
         ("Windows-1252", 1252), ("shift_jis", 1), ("utf8", 53), ("UTF-8", 53), ("1250", 1250)]
# Names only the library's one name table knows.
TABLE_NAMES = [("cp437", 437), ("utf-16le", 1200), ("utf_16_be", 1201), ("UTF-32LE", 12000),
               ("utf-32-be", 12001), ("csISOLatin1", 28591), ("unicode-1-1-utf-8", 53)]


@pytest.mark.parametrize("name,code", NAMES)
def test_charset_names(name, code):
    assert tqtext.charset_code(name) == code
    assert tqtext.read_text(b"x", encoding=name) == "x"


@needs("tqtext_iana_name")
@pytest.mark.parametrize("name,code", TABLE_NAMES)
def test_charset_names_of_the_table(name, code):
    assert tqtext.charset_code(name) == code


@needs("tqtext_iana_name")
def test_iana_names_and_lossy_names():
    assert [tqtext.iana_name(c) for c in (53, 1252, 1, 28592, 20866, 1200)] == [
        "UTF-8", "windows-1252", "Shift_JIS", "ISO-8859-2", "KOI8-R", "UTF-16LE"]
    assert tqtext.detect(UTF8).iana == "UTF-8"
    with pytest.raises(LookupError, match="(?i)big5-hkscs.*lose characters"):
        tqtext.charset_code("big5-hkscs")
    with pytest.raises(tqtext.CharsetNameError, match="lose characters"):
        tqtext.read_text(b"x", encoding="big5-hkscs")


def test_unknown_charset_names():
    for name in ("no-such-charset", "mac-roman-x", ""):
        with pytest.raises(LookupError, match="unknown charset"):
            tqtext.charset_code(name)
        with pytest.raises(tqtext.CharsetNameError) as caught:
            tqtext.read_text(b"x", encoding=name)
        assert isinstance(caught.value, ValueError) and caught.value.name == name
    with pytest.raises(TypeError):
        tqtext.read_text(b"x", encoding=True)
    # Codes that the C options' int32_t cannot hold are refused, not wrapped
    # (2**32 + 1252 would be read as windows-1252, 2**40 as code 0).
    for code in (-1, 2**31, 2**32 + 1252, 2**40):
        with pytest.raises(tqtext.CharsetNameError, match="unknown charset"):
            tqtext.charset_code(code)
        with pytest.raises(tqtext.CharsetNameError, match="unknown charset"):
            tqtext.read_text(b"x", default_charset=code)
    assert tqtext.charset_code(2**31 - 1) == 2**31 - 1


def test_encoding_and_default_charset_contradict():
    # encoding= forces the charset that default_charset= also sets: whichever
    # came last would win, so the pair is refused in either order.
    for given in ({"encoding": "latin-1", "default_charset": "utf-8"},
                  {"default_charset": "utf-8", "encoding": "latin-1"}):
        with pytest.raises(tqtext.ArgumentError, match="contradicts"):
            tqtext.read_text(b"caf\xe9", **given)
    assert tqtext.read_text(b"caf\xe9", encoding="latin-1") == "caf\u00e9"


@pytest.mark.parametrize("encoding,text", [
    ("koi8_r", "Грамматика и текст\n"), ("latin-1", "Déjà vu ¤\n"), ("iso8859_7", "Ελληνικά\n"),
    ("euc_jp", "日本語のテキスト\n"), ("cp1251", "Привет, мир\n")])
def test_encoding_forces_the_charset(encoding, text):
    data = text.encode(encoding)
    assert tqtext.read_text(data, encoding=encoding) == text
    detection = tqtext.detect(data, encoding=encoding)
    assert detection.code == tqtext.charset_code(encoding) and detection.step == "default"
    with tqtext.open(data, encoding=encoding) as stream:
        assert list(stream) == [text]


@needs("tqtext_iana_name")
@pytest.mark.parametrize("encoding", ["utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be"])
def test_encoding_forces_utf16_and_utf32(encoding):
    text = "Grüße, 日本語 😀\r\nline two\n"
    assert tqtext.read_text(text.encode(encoding), encoding=encoding) == text.replace("\r\n",
                                                                                      "\n")


@needs("tqtext_decode_error")
def test_errors():
    data = b"caf\xc3\xa9 ok\n" * 3000 + b"bad \xff here\nrest\n"
    offset = data.index(b"\xff")
    assert tqtext.read_text(data, encoding="utf-8").count("\ufffd") == 1
    assert tqtext.read_text(data, encoding="utf-8", errors="ignore").endswith("bad  here\nrest\n")
    with pytest.raises(UnicodeDecodeError) as caught:
        tqtext.read_text(data, encoding="utf-8", errors="strict")
    failure = caught.value
    assert isinstance(failure, tqtext.DecodeError) and isinstance(failure, tqtext.Error)
    assert (failure.start, failure.end, failure.offset) == (offset, offset + 1, offset)
    assert failure.object[failure.start:failure.end] == b"\xff"
    assert str(offset) in str(failure)
    # From a file the offset is the file's, and a stream keeps what came before.
    with tqtext.open(io.BytesIO(data), encoding="utf-8", errors="strict") as stream:
        assert stream.errors == "strict"
        lines = []
        with pytest.raises(UnicodeDecodeError) as caught:
            for line in stream:
                lines.append(line)
        assert caught.value.start == offset
        # Nothing past the byte (what came before may be read or not).
        assert set(lines) <= {"café ok\n"}
    with tqtext.open(io.BytesIO(data), encoding="utf-8", errors="strict") as stream:
        lines = []
        with pytest.raises(UnicodeDecodeError) as caught:
            while True:
                lines.append(stream.readline())
        assert caught.value.start == offset
        assert set(lines) <= {"café ok\n"}
    assert tqtext.read_text(b"clean\n", errors="strict") == "clean\n"


@lacks("tqtext_decode_error")
def test_errors_without_the_library_call():
    assert tqtext.read_text(b"bad \xff byte\n", encoding="utf-8") == "bad \ufffd byte\n"
    for errors in ("strict", "ignore"):
        with pytest.raises(NotImplementedError, match="1.1.0 or later"):
            tqtext.read_text(b"x", errors=errors)


@needs("tqtext_content")
@pytest.mark.parametrize("data,content", [
    (b"", "empty"), (b"plain ASCII\n", "ascii"), ("Grüße\n".encode(), "text"),
    (bytes(range(256)) * 40, "binary"), (b"\0" * 100, "binary")])
def test_detection_content(data, content):
    assert tqtext.detect(data).content == content
    with tqtext.open(data) as stream:
        assert stream.detection.content == content


@lacks("tqtext_content")
def test_detection_without_content():
    detection = tqtext.detect(UTF8)
    assert detection.content is None and detection.iana is None
    code, name, step, description, detected, content, iana = detection
    assert (code, step) == (53, "utf-8")


def test_trace_exceptions_are_raised_after_the_call():
    class Stop(Exception):
        pass

    def stop_at_fill(line):
        if line.startswith("fill"):
            raise Stop(line)
    long_text = b"line of text\n" * 20000
    with pytest.raises(Stop, match="fill"):
        tqtext.read_text(long_text, trace=stop_at_fill)
    with pytest.raises(Stop):
        tqtext.convert(long_text, io.BytesIO(), trace=stop_at_fill)
    with pytest.raises(Stop, match="detect"):
        tqtext.detect(b"x", trace=lambda line: (_ for _ in ()).throw(Stop(line)))
    # A stream raises it from the read whose C call met it, and keeps the
    # text that call gave: nothing is lost.
    calls = []

    def every_third(line):
        calls.append(line)
        if len(calls) % 3 == 0:
            raise Stop(line)
    with tqtext.open(long_text, trace=every_third, buffer_size=1000) as stream:
        pieces, raised = [], 0
        while True:
            try:
                piece = stream.read(5000)
            except Stop:
                raised += 1
                continue
            if not piece:
                break
            pieces.append(piece)
    assert raised >= 3 and "".join(pieces) == long_text.decode()
    # Line reads too, a StopIteration from the callback included, which
    # comes as a RuntimeError: out of __next__ it would end a loop quietly.
    def stop_iteration_at_fill(line):
        if line.startswith("fill"):
            raise StopIteration

    with tqtext.open(long_text, trace=stop_iteration_at_fill, buffer_size=1000) as stream:
        with pytest.raises(RuntimeError, match="StopIteration"):
            for _line in stream:
                pass
    for failure in (Stop, StopIteration):
        calls.clear()

        def every_third_line(line, failure=failure):
            calls.append(line)
            if len(calls) % 3 == 0:
                raise failure(line)
        with tqtext.open(long_text, trace=every_third_line, buffer_size=1000) as stream:
            pieces, raised = [], 0
            while True:
                try:
                    piece = stream.readline()
                except (Stop, RuntimeError):
                    raised += 1
                    continue
                if not piece:
                    break
                pieces.append(piece)
        assert raised >= 3 and "".join(pieces) == long_text.decode(), failure
    # A stream closed from its own trace callback: the call ends, then closed.
    holder = {}
    stream = tqtext.open(long_text, trace=lambda line: line.startswith("fill") and
                         holder["stream"].close())
    holder["stream"] = stream
    stream.read(10)
    assert stream.closed
    with pytest.raises(ValueError):
        stream.read()


def test_decode_error_names_the_offset():
    failure = tqtext.DecodeError(8, "x.txt: cannot decode", "UTF-8", b"\xff", 1234, 1)
    assert str(failure) == "x.txt: cannot decode (byte offset 1234 of the document)"
    assert (failure.start, failure.end, failure.encoding) == (1234, 1235, "UTF-8")
    again = pickle.loads(pickle.dumps(failure))
    assert str(again) == str(failure) and again.offset == 1234


def test_package_metadata():
    assert tqtext.__version__ == "1.1.0"
    assert os.path.exists(os.path.join(os.path.dirname(tqtext.__file__), "py.typed"))
    if tqtext.version() != "1.0.0":
        assert tqtext.version() == tqtext.__version__


# The package the tests import, also for the command line's process.
PACKAGE_PATH = dict(os.environ,
                    PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(tqtext.__file__))))


def cli(*args, stdin=None):
    result = subprocess.run([sys.executable, "-m", "tqtext", *map(str, args)], input=stdin,
                            capture_output=True, timeout=120, env=PACKAGE_PATH)
    return result.stdout, result.stderr.decode(), result.returncode


def test_command_line(tmp_path):
    missing = tmp_path / "missing.txt"
    out, err, status = cli("detect", UTF8, missing, LATIN)
    lines = out.decode().splitlines()
    assert status == 1 and len(lines) == 2
    fields = lines[0].split("\t")
    detection = tqtext.detect(UTF8)
    assert fields == [UTF8, "53", "UTF-8", "utf-8", detection.content or "-",
                      detection.iana or "-"]
    assert err == f"tqtext: {missing}: No such file or directory\n"
    out, err, status = cli("detect", "--json", "-", stdin=b"caf\xc3\xa9")
    assert status == 0 and b'"decidedBy":"utf-8"' in out
    # The same lines as tqdump's, where the library gives every column.
    if detection.content is not None:
        examples = sorted(glob.glob(os.path.join(SOURCE, "examples", "*")))
        for form in ([], ["--json"]):
            out, _, status = cli("detect", *form, *examples)
            expected, _, _ = tqdump("--detect", *(["--format", "json"] if form else []),
                                    *examples)
            assert (out, status) == (expected, 0), form
    out, err, status = cli("convert", LATIN, "-", stdin=b"x\r\ny")
    assert status == 0 and out.decode() == tqtext.read_text(LATIN) + "x\ny"
    out, err, status = cli("convert", "--encoding", "koi8_r", "-", stdin="Текст".encode("koi8_r"))
    assert (out.decode(), status) == ("Текст", 0)
    for args, message in ((["convert", "--encoding", "nope", UTF8], "unknown charset 'nope'"),
                          (["frobnicate", UTF8], "invalid choice"), (["detect"], "FILE"),
                          (["convert", "--encoding", "latin-1", "--default-charset", "utf-8",
                            UTF8], "contradicts"),
                          (["detect", "--default-charset", str(2**32 + 1252), UTF8],
                           "unknown charset")):
        out, err, status = cli(*args)
        assert status == 2 and message in err and "Traceback" not in err, args
    out, err, status = cli("-V")
    assert (out.decode(), status) == (f"tqtext {tqtext.__version__}\n", 0)
    # A library that does not load: one line.
    environment = dict(PACKAGE_PATH, TQTEXT_LIBRARY="/nonexistent/libtqtext_text.so.1")
    result = subprocess.run([sys.executable, "-m", "tqtext", "detect", UTF8], env=environment,
                            capture_output=True, timeout=60)
    assert result.returncode == 1 and result.stderr.decode().count("\n") == 1
    assert b"TQTEXT_LIBRARY" in result.stderr
