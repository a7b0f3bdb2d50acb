"""Documents as UTF-8 text through the tqtext reader.

A thin layer over the C text API (``tq/tqtext_text.h``, ``libtqtext_text``)
through ctypes; see :mod:`tqtext._lib` for where the library is found
(``TQTEXT_LIBRARY`` first).

    tqtext.detect(source)      -> Detection(code, name, step, description, detected, content, iana)
    tqtext.read_text(source)   -> the whole text
    tqtext.open(source)        -> a read-only text stream (io.TextIOBase)

A source is a path (str or os.PathLike), bytes (the document itself), a
file descriptor (int), or a binary file object (``open(path, 'rb')``,
``io.BytesIO``, ``sys.stdin.buffer``, ...).

The text is what ``tqdump --format text`` writes: decoded text, tabs, LF line
ends, form feeds for page breaks. Options are keyword arguments:
``encoding`` (force a charset by any name Python's codecs or iconv know, or
a CharsetCode; detection is then not asked, and ``default_charset`` may not
be given beside it), ``errors`` ('replace', the
default: U+FFFD; 'strict': :class:`DecodeError`, a UnicodeDecodeError
naming the byte offset; 'ignore': dropped), and tqdump's options by their
names: ``default_charset`` (a code or a name), ``detect``, ``lang_detect``,
``filter_controls``, ``docinfo_flag``, ``option_flags``, ``buffer_size``,
``unknown_size``, ``short_reads``, ``library``, ``plugin_dir`` and
``trace`` (a callable given each trace line; what it raises is raised after
the C call that called it).

Failures raise :class:`Error` (a subclass per kind) with the C library's
message; :class:`OpenError` is also the OSError a Python caller expects
(``except FileNotFoundError`` catches a missing file).
"""
import codecs
import collections
import ctypes
import io
import operator
import os
import sys
import threading
from typing import IO, Any, BinaryIO, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _lib
from ._errors import (ArgumentError, CharsetError, CharsetNameError, DecodeError, Error,
                      FileNotFoundOpenError, IsADirectoryOpenError, LibraryError,
                      NotADirectoryOpenError, OpenError, PermissionOpenError, ReaderError,
                      UsageError)
from ._errors import error as _error
from ._version import __version__

__all__ = [
    "Detection", "Error", "ArgumentError", "OpenError", "LibraryError", "ReaderError",
    "CharsetError", "CharsetNameError", "DecodeError", "UsageError", "FileNotFoundOpenError",
    "PermissionOpenError", "IsADirectoryOpenError", "NotADirectoryOpenError", "TextStream",
    "convert", "detect", "open", "read_text", "charset_code", "charset_name", "iana_name",
    "library_path", "version", "__version__",
]

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, int,
               BinaryIO, IO[bytes]]


def library_path() -> str:
    """The text library in use, as it was loaded (a path or a file name)."""
    return _lib.load().path


def version() -> str:
    """The C library's version."""
    return _lib.load().version_text


def charset_code(name: Union[str, int]) -> int:
    """The CharsetCode for a charset name (the host table's, IANA's, WHATWG's,
    Python's codecs' or iconv's, any case) or a decimal code. Raises
    :class:`CharsetNameError` (a LookupError) for a name that is unknown or
    that the host cannot convert without losing characters."""
    return _lib.charset_code(_lib.load(), name)


def charset_name(code: int) -> Optional[str]:
    """The host table's (iconv) name of a CharsetCode, or None."""
    name = _lib.load().charset_name(operator.index(code))
    return name.decode() if name else None


def iana_name(code: int) -> Optional[str]:
    """The IANA preferred name of a CharsetCode ("UTF-8", "windows-1252",
    "Shift_JIS", ...), or None (also where the library predates the call)."""
    return _lib.iana_name(_lib.load(), operator.index(code))


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


class Detection(NamedTuple):
    """What detection decided: the CharsetCode the document is converted with,
    its iconv name ("" when the host's table has none), the step that decided
    ("plugin", "iso-2022-jp", "utf-8", "utf-7", "iso-2022-kr", "byte-order",
    "utf-16", "default"), the same for people, what DetectCharset itself
    returned (0: no answer, or not run), the kind of content seen ("text",
    "ascii", "empty", "binary") and the IANA preferred name of the
    document's encoding (UTF-16LE for a document read from UTF-16LE). The
    last two are None where the library predates them (or has no IANA
    name)."""

    code: int
    name: str
    step: str
    description: str
    detected: int
    content: Optional[str] = None
    iana: Optional[str] = None


def _detection(lib: _lib.Library, doc: Any, d: _lib.CDetection) -> Detection:
    content = None
    if lib.content is not None:
        raw = lib.content(doc)
        content = raw.decode() if raw else None
    if lib.iana_of is not None:
        raw = lib.iana_of(doc)
        iana = raw.decode() if raw else None
    else:
        iana = _lib.iana_name(lib, d.code)
    return Detection(d.code, _text(d.name), _text(d.step), _text(d.description), d.detected,
                     content, iana)


# --- sources ------------------------------------------------------------------


class _Source:
    """What a document was given as: for opening, and for messages."""

    __slots__ = ("kind", "value", "name")

    def __init__(self, kind: str, value: Any, name: Any) -> None:
        self.kind, self.value, self.name = kind, value, name


def _is_bytes(source: Any) -> bool:
    return isinstance(source, (bytes, bytearray, memoryview))


def _plain_file(f: Any) -> bool:
    """A file object whose descriptor holds exactly the bytes it reads."""
    if isinstance(f, io.FileIO):
        return True
    return isinstance(f, (io.BufferedReader, io.BufferedRandom)) and isinstance(
        getattr(f, "raw", None), io.FileIO)


def _source(source: Any) -> _Source:
    if isinstance(source, bool):
        raise TypeError("a document is a path, bytes, a descriptor or a binary file object, "
                        "not bool")
    if isinstance(source, int):
        if source < 0:
            raise ArgumentError(1, f"descriptor {source} is negative")
        return _Source("fd", source, source)
    if isinstance(source, str):
        return _Source("path", source, source)
    if _is_bytes(source):
        data = source if isinstance(source, bytes) else bytes(source)
        return _Source("memory", data, "<bytes>")
    if isinstance(source, os.PathLike):
        path = os.fspath(source)
        return _Source("path", path, path)
    if isinstance(source, io.TextIOBase):
        raise TypeError("a text stream is already decoded: give the binary file "
                        "(open(path, 'rb')) or its path")
    if callable(getattr(source, "read", None)):
        name = getattr(source, "name", "<file>")
        if _plain_file(source):
            if source.closed:
                raise ValueError("I/O operation on closed file.")
            # The descriptor, read where it lies (a pipe from where it is),
            # unless the object was read or moved into: then what follows.
            if not source.seekable() or source.tell() == 0:
                return _Source("fd", source.fileno(), name)
        data = source.read()
        if not _is_bytes(data):
            raise TypeError(f"a binary file object is needed; read() gave "
                            f"{type(data).__name__}")
        return _Source("memory", bytes(data), name)
    raise TypeError(f"a document is a path, bytes, a descriptor or a binary file object, not "
                    f"{type(source).__name__}")


def _bytes_at(src: _Source, offset: int, length: int) -> bytes:
    """The document's bytes at `offset`, where they can be read back."""
    try:
        if src.kind == "memory":
            return src.value[offset:offset + length]
        if src.kind == "path":
            with io.open(src.value, "rb") as f:
                f.seek(offset)
                return f.read(length)
        return os.pread(src.value, length, offset)
    except (OSError, ValueError):
        return b""


def _failure(lib: _lib.Library, doc: Any, src: _Source, status: Optional[int] = None) -> Error:
    """The exception for a document's failure."""
    if status is None:
        status = lib.status(doc)
    message = _text(lib.message(doc))
    if status == _lib.STATUS_DECODE and lib.decode_error is not None:
        offset, length = ctypes.c_int64(), ctypes.c_int32()
        if lib.decode_error(doc, ctypes.byref(offset), ctypes.byref(length)):
            d = _lib.CDetection()
            lib.detection_of(doc, ctypes.byref(d))
            n = max(1, length.value)
            data = (src.value if src.kind == "memory" else
                    _bytes_at(src, offset.value, n))
            return DecodeError(status, message, _text(d.name), data, offset.value, n)
        return DecodeError(status, message)
    return _error(status, message, src.name if src.kind != "memory" else None)


def _open(lib: _lib.Library, src: _Source, given: dict) -> Tuple[Any, List[Any]]:
    """A C document for a source; raises on failure."""
    _lib.clear_pending()
    o, keep = _lib.options(lib, given)
    doc = ctypes.c_void_p()
    if src.kind == "path":
        status = lib.open(ctypes.byref(doc), os.fsencode(src.value), o)
    elif src.kind == "memory":
        status = lib.open_memory(ctypes.byref(doc), src.value, len(src.value), o)
    else:
        status = lib.open_fd(ctypes.byref(doc), src.value, o)
    if status != 0:
        failure = _failure(lib, doc, src, status)
        lib.close(doc)
        _lib.raise_pending()
        raise failure
    try:
        _lib.raise_pending()
    except BaseException:
        lib.close(doc)
        raise
    return doc, keep


# --- the calls ----------------------------------------------------------------


def detect(source: Source, **options: Any) -> Detection:
    """What detection decides for a document: a :class:`Detection`."""
    lib = _lib.load()
    src = _source(source)
    doc, keep = _open(lib, src, options)
    try:
        d = _lib.CDetection()
        status = lib.detection_of(doc, ctypes.byref(d))
        if status != 0:
            raise _failure(lib, doc, src, status)
        detection = _detection(lib, doc, d)
        _lib.raise_pending()
    finally:
        status = lib.close(doc)
        del keep
    if status != 0:
        # A detection-only run that ended badly (a leak, a reader failure).
        raise _error(status, f"{src.name}: the reader failed after detection")
    _lib.raise_pending()
    return detection


_PIECE = 1 << 16
_local = threading.local()
# With the GIL, next() on a list iterator is one step no other thread can
# enter: each line cut goes to exactly one caller, and line reads take it
# without the stream's lock. Without the GIL they take the lock.
_ATOMIC_NEXT = getattr(sys, "_is_gil_enabled", lambda: True)()
_KEEP_BLOCK = 64 << 20


def _text_block(size: int) -> bytearray:
    """A block for a long document's text: this thread's, kept from one
    document to the next up to 64 MB (its memory is then already mapped),
    or a new one."""
    block = getattr(_local, "block", None)
    if block is None or len(block) < size:
        block = bytearray(size)
        if size <= _KEEP_BLOCK:
            _local.block = block
    return block


def _piece_buffer() -> Any:
    """A read buffer of this thread's, reused from document to document."""
    buffer = getattr(_local, "buffer", None)
    if buffer is None:
        buffer = _local.buffer = ctypes.create_string_buffer(_PIECE)
    return buffer


def _size_hint(src: _Source) -> int:
    """The document's size in bytes where it is cheap to know, else 0."""
    try:
        if src.kind == "memory":
            return len(src.value)
        return os.fstat(src.value).st_size if src.kind == "fd" else os.stat(src.value).st_size
    except (OSError, TypeError, ValueError):
        return 0


def _address(block: bytearray, offset: int) -> int:
    return ctypes.addressof(ctypes.c_char.from_buffer(block, offset))


def read_text(source: Source, **options: Any) -> str:
    """The whole text of a document."""
    lib = _lib.load()
    src = _source(source)
    doc, keep = _open(lib, src, options)
    read = lib.read
    try:
        # Most documents are small: their text fits the first read, into
        # this thread's buffer, and a short read is the sound end. Longer
        # text goes straight into one block as large as the document (text
        # seldom grows beyond it), grown when it does: no copy per piece,
        # and one decoding at the end.
        buffer = _piece_buffer()
        got = read(doc, buffer, _PIECE)
        _lib.raise_pending()
        if 0 <= got < _PIECE:
            return _decode(ctypes.string_at(buffer, got))
        used = 0
        if got == _PIECE:
            out = _text_block(max(_size_hint(src), got) + _PIECE)
            ctypes.memmove(_address(out, 0), buffer, got)
            used = got
            while True:
                if len(out) - used < _PIECE:
                    out.extend(bytes(len(out)))
                    if len(out) > _KEEP_BLOCK and getattr(_local, "block", None) is out:
                        _local.block = None
                got = read(doc, _address(out, used), len(out) - used)
                _lib.raise_pending()
                if got < 0:
                    break
                used += got
                if used < len(out):
                    break
        if got < 0:
            raise _failure(lib, doc, src)
        with memoryview(out) as view:
            return _decode(view[:used])
    finally:
        lib.close(doc)
        del keep


def _decode(data: Any) -> str:
    """The C library's UTF-8 as text; U+FFFD for what is not UTF-8."""
    try:
        return codecs.decode(data, "utf-8")
    except UnicodeDecodeError:
        return codecs.decode(data, "utf-8", "replace")


def convert(source: Source, destination: BinaryIO, **options: Any) -> Tuple[Detection, int]:
    """Writes the text of a document, as UTF-8 bytes exactly as the C library
    gives them, to `destination` (a binary file object). Returns
    (Detection, bytes written)."""
    lib = _lib.load()
    src = _source(source)
    doc, keep = _open(lib, src, options)
    buffer = _piece_buffer()
    written = 0
    failure: Optional[Error] = None
    try:
        d = _lib.CDetection()
        status = lib.detection_of(doc, ctypes.byref(d))
        detection = _detection(lib, doc, d) if status == 0 else None
        _lib.raise_pending()
        while status == 0:
            got = lib.read(doc, buffer, _PIECE)
            if got > 0:
                destination.write(ctypes.string_at(buffer, got))
                written += got
            _lib.raise_pending()
            if got < _PIECE:
                status = lib.status(doc) if got < 0 else 0
                break
        if status != 0:
            failure = _failure(lib, doc, src, status)
    finally:
        closed = lib.close(doc)
        del keep
    _lib.raise_pending()
    if failure is not None:
        raise failure
    if closed != 0:
        raise _error(closed, f"{src.name}: the reader failed at the end of the document")
    assert detection is not None
    return detection, written


class TextStream(io.TextIOBase):
    """A document's text as a read-only text stream: ``read``, ``readline``,
    ``readlines``, iteration by lines, a context manager. ``detection`` says
    what was detected. Lines end in LF.

    One stream may be shared between threads: its calls take turns (each
    line whole), and a ``close`` from another thread makes a read under way
    raise ValueError at its next step, as io's streams do."""

    def __init__(self, source: Source, **options: Any) -> None:
        super().__init__()
        self._doc: Any = None
        self._closing = False
        self._lock = threading.Lock()
        self._owner: Optional[int] = None
        # Lines cut from _text ahead of the line reads, handed out by a list
        # iterator (at C speed, each line to one caller); they end at
        # _text[_batch_end], and _pos is behind them until _settle.
        self._batch: Any = None
        self._take: Any = None  # its __next__, where line reads may skip the lock
        self._batch_end = 0
        self._run = 0  # batches cut one after the other: each may be larger
        self._lib = _lib.load()
        self._src = _source(source)
        self._errors = options.get("errors") or "replace"
        self._doc, self._keep = _open(self._lib, self._src, options)
        self._pending = b""  # the start of a UTF-8 character a piece ended in
        self._buffer = ctypes.create_string_buffer(_PIECE)
        self._text = ""  # the piece being read, returned up to _pos
        self._pos = 0
        self._end = False

    @property
    def encoding(self) -> str:
        return "utf-8"

    @property
    def errors(self) -> str:
        return self._errors

    @property
    def newlines(self) -> str:
        return "\n"

    @property
    def name(self) -> Any:
        return self._src.name

    @property
    def closed(self) -> bool:
        return self._closing

    def readable(self) -> bool:
        return True

    # One call at a time: each takes the lock; a close seen inside raises.

    def _enter(self) -> None:
        me = threading.get_ident()
        if self._owner == me:
            raise RuntimeError("a TextStream was read from inside one of its own calls "
                               "(a trace callback)")
        self._lock.acquire()
        if self._closing:
            self._lock.release()
            raise ValueError("I/O operation on closed file.")
        self._owner = me
        _lib.clear_pending()

    def _leave(self) -> None:
        self._owner = None
        if self._closing:
            self._free()  # closed from within the call (its trace callback)
        self._lock.release()

    def _check(self) -> None:
        if self._closing:
            raise ValueError("I/O operation on closed file.")

    @property
    def detection(self) -> Detection:
        """What detection decided (it may convert the document's start)."""
        self._enter()
        try:
            d = _lib.CDetection()
            status = self._lib.detection_of(self._doc, ctypes.byref(d))
            if status != 0:
                raise _failure(self._lib, self._doc, self._src, status)
            detection = _detection(self._lib, self._doc, d)
        finally:
            self._leave()
        _lib.raise_pending()
        return detection

    @property
    def replaced(self) -> int:
        """Bytes of the document that could not be decoded and became U+FFFD."""
        self._enter()
        try:
            return self._lib.replaced(self._doc)
        finally:
            self._leave()

    @property
    def percent(self) -> int:
        """The reader's progress through the document, 0 to 100."""
        self._enter()
        try:
            return self._lib.percent(self._doc)
        finally:
            self._leave()

    def _fill(self) -> bool:
        """Reads and decodes the next piece into _text (whose unread rest
        the caller has taken); False at the end of the text."""
        if self._end:
            return False
        self._check()
        got = self._lib.read(self._doc, self._buffer, _PIECE)
        if got < 0:
            _lib.raise_pending()
            raise _failure(self._lib, self._doc, self._src)
        if got < _PIECE:  # a short read is the end of the text
            self._end = True
            self._text = self._decode(ctypes.string_at(self._buffer, got), True)
        else:
            self._text = self._decode(ctypes.string_at(self._buffer, got), False)
        self._pos = 0
        _lib.raise_pending()
        return bool(self._text) or not self._end

    def _decode(self, data: Any, final: bool) -> str:
        """The text of the C library's next bytes; U+FFFD for what is not
        UTF-8 (the library gives UTF-8: none)."""
        if self._pending:
            data = self._pending + bytes(data)
        text, used = codecs.utf_8_decode(data, "replace", final)
        self._pending = bytes(data[used:]) if used < len(data) else b""
        return text

    def _keep_unread(self, parts: List[str]) -> None:
        """After a failure: what a call had taken goes back, unread."""
        self._text = "".join(parts) + self._text[self._pos:]
        self._pos = 0

    def read(self, size: Optional[int] = -1) -> str:
        size = -1 if size is None else operator.index(size)
        self._enter()
        try:
            self._settle()
            if size < 0:
                return self._read_all()
            text, pos = self._text, self._pos
            if len(text) - pos >= size:
                self._pos = pos + size
                return text[pos:pos + size]
            parts = [text[pos:]]
            have = len(text) - pos
            self._text, self._pos = "", 0
            try:
                while have < size and self._fill():
                    take = min(size - have, len(self._text))
                    parts.append(self._text[:take])
                    self._pos = take
                    have += take
            except BaseException:
                self._keep_unread(parts)
                raise
            return "".join(parts)
        finally:
            self._leave()

    def _read_all(self) -> str:
        # The rest straight into one block as large as the document (text
        # seldom grows beyond it), grown when it does, up to 16 MB per C
        # call (a close waits for one), decoded once.
        head = self._text[self._pos:]
        self._text, self._pos = "", 0
        if self._end:
            return head
        out = bytearray(max(_size_hint(self._src), 1 << 20) + _PIECE)
        used = 0
        step = 16 << 20
        try:
            while True:
                self._check()
                if len(out) - used < _PIECE:
                    out.extend(bytes(len(out)))
                room = min(len(out) - used, step)
                got = self._lib.read(self._doc, _address(out, used), room)
                if got < 0:
                    _lib.raise_pending()
                    raise _failure(self._lib, self._doc, self._src)
                used += got
                if got < room:
                    break
                _lib.raise_pending()
        except BaseException:
            with memoryview(out) as view:
                self._text = head + self._decode(view[:used], False)
            raise
        self._end = True
        with memoryview(out) as view:
            text = self._decode(view[:used], True)
        _lib.raise_pending()
        return head + text if head else text

    def readline(self, size: Optional[int] = -1) -> str:  # type: ignore[override]
        take = self._take
        if take is not None and (size == -1 or size is None):
            # A line cut already: taken without the lock (see _ATOMIC_NEXT).
            try:
                return take()
            except StopIteration:
                pass
        size = -1 if size is None else operator.index(size)
        self._enter()
        try:
            if size < 0:
                return self._line()
            self._settle()
            return self._readline(size)
        finally:
            self._leave()

    def _settle(self) -> None:
        """Gives back the lines cut but not handed out: _pos is again where
        the unread text begins."""
        batch = self._batch
        if batch is not None:
            self._batch = self._take = None
            rest = list(batch)
            self._pos = self._batch_end - sum(map(len, rest))
            if rest:
                self._run = 0

    def _cut(self) -> Any:
        """Cuts the next lines of the piece into a new batch; None at the end
        of the text or where no line ends in the piece's rest."""
        self._settle()
        while self._pos >= len(self._text):
            self._text, self._pos = "", 0
            if not self._fill():
                return None
        text, pos = self._text, self._pos
        budget = 128 << self._run
        self._run = min(self._run + 1, 12)
        end = text.rfind("\n", pos, pos + budget)
        if end < 0:
            end = text.find("\n", pos + budget)
            if end < 0:
                return None
        chunk = text[pos:end + 1]
        lines = chunk.splitlines(True)
        if len(lines) != chunk.count("\n"):
            # str.splitlines also cuts at FF, VT, 1C-1E, 85, 2028, 2029.
            lines = [line + "\n" for line in chunk[:-1].split("\n")]
        self._batch_end = end + 1
        self._batch = iter(lines)
        if _ATOMIC_NEXT:
            self._take = self._batch.__next__
        return self._batch

    def _line(self) -> str:
        """The next line, "" at the end (under the lock)."""
        batch = self._batch
        line = next(batch, None) if batch is not None else None
        if line is None:
            batch = self._cut()
            line = next(batch) if batch is not None else self._readline(-1)
        return line

    def _readline(self, size: int) -> str:
        self._settle()
        text, pos = self._text, self._pos
        end = text.find("\n", pos)
        if end >= 0 and (size < 0 or end < pos + size):
            self._pos = end + 1
            return text[pos:end + 1]
        if size == 0:
            return ""
        parts: List[str] = []
        have = 0
        try:
            while True:
                text, pos = self._text, self._pos
                limit = len(text) if size < 0 else min(len(text), pos + size - have)
                end = text.find("\n", pos, limit)
                if end >= 0 or limit < len(text) or (size >= 0 and have + limit - pos >= size):
                    stop = end + 1 if end >= 0 else limit
                    parts.append(text[pos:stop])
                    self._pos = stop
                    break
                parts.append(text[pos:])
                have += len(text) - pos
                self._text, self._pos = "", 0
                if not self._fill():
                    break
        except BaseException:
            self._keep_unread(parts)
            raise
        return "".join(parts)

    def readlines(self, hint: Optional[int] = -1) -> List[str]:  # type: ignore[override]
        hint = -1 if hint is None else operator.index(hint)
        if hint > 0:
            lines, total = [], 0
            while total < hint:
                line = self.readline()
                if not line:
                    break
                lines.append(line)
                total += len(line)
            return lines
        pieces = self.read().split("\n")
        last = pieces.pop()
        lines = [piece + "\n" for piece in pieces]
        if last:
            lines.append(last)
        return lines

    def __iter__(self) -> Iterator[str]:
        self._check()
        return self._lines()

    def _lines(self) -> Iterator[str]:
        # Whole batches of lines at a time, handed out from the shared list
        # iterator: other calls in between take what is left of it.
        while True:
            self._enter()
            try:
                batch = self._batch
                if batch is None or operator.length_hint(batch) == 0:
                    batch = self._cut()
                    line = "" if batch is not None else self._readline(-1)
            finally:
                self._leave()
            if batch is not None:
                yield from batch
            elif line:
                yield line
            else:
                return

    def __next__(self) -> str:
        take = self._take
        if take is not None:
            try:
                return take()
            except StopIteration:
                pass
        self._enter()
        try:
            line = self._line()
        finally:
            self._leave()
        if not line:
            raise StopIteration
        return line

    def _free(self) -> None:
        doc, self._doc = self._doc, None
        if doc is not None:
            # A failure is raised by the read that meets it; closing a
            # stream that was not read to its end raises nothing.
            self._lib.close(doc)
            self._keep = None
            self._text, self._pos = "", 0

    def close(self) -> None:
        if self._closing:
            return
        self._closing = True
        self._take = None
        batch = self._batch
        if batch is not None:
            collections.deque(batch, maxlen=0)  # line reads under way stop at once
        if self._owner == threading.get_ident():
            return  # inside one of this stream's calls: it frees on its way out
        # Waits for a call under way on another thread, which sees the
        # close at its next step.
        with self._lock:
            self._free()
        _lib.raise_pending()

    def __del__(self) -> None:
        try:
            self.close()
        except BaseException:  # noqa: BLE001 (never from a finaliser)
            pass


def open(source: Source, *, encoding: Optional[Union[str, int]] = None,  # noqa: A001
         errors: str = "replace", **options: Any) -> TextStream:
    """A :class:`TextStream` over a document (as gzip.open, the module's own open)."""
    if encoding is not None:
        options["encoding"] = encoding
    if errors != "replace":
        options["errors"] = errors
    return TextStream(source, **options)
