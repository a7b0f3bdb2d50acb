"""Documents as UTF-8 text through the tqtext reader.

A thin layer over the C text API (``tq/tqtext_text.h``, ``libtqtext_text``)
through ctypes. The library is the one named by the environment variable
``TQTEXT_LIBRARY``, or else the one the system's library search finds.

    tqtext.detect(path_or_bytes)      -> Detection(code, name, step, description, detected)
    tqtext.read_text(path_or_bytes)   -> the whole text
    tqtext.open(path_or_fd)           -> a read-only text stream (io.TextIOBase)

The text is what ``tqdump --format text`` writes: decoded text, tabs, LF line
ends, form feeds for page breaks. Options are keyword arguments named after
tqdump's options: ``default_charset`` (a code or a name), ``detect``,
``lang_detect``, ``filter_controls``, ``docinfo_flag``, ``option_flags``,
``buffer_size``, ``unknown_size``, ``short_reads``, ``library``,
``plugin_dir`` and ``trace`` (a callable given each trace line).

Failures raise :class:`Error` (a subclass per kind) with the C library's
message.
"""
import codecs
import ctypes
import ctypes.util
import io
import os
import threading
from collections import namedtuple

__all__ = [
    "Detection", "Error", "ArgumentError", "OpenError", "LibraryError", "ReaderError",
    "CharsetError", "UsageError", "TextStream", "convert", "detect", "open", "read_text",
    "library_path", "version",
]

# --- errors -------------------------------------------------------------------


class Error(Exception):
    """A failure of the text API: ``status`` is its code, ``message`` its text."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class ArgumentError(Error, ValueError):
    """A bad argument or option value."""


class OpenError(Error, OSError):
    """The document could not be opened or read."""


class LibraryError(Error):
    """The reader library could not be loaded, or lacks an entry."""


class ReaderError(Error):
    """The reader failed or misbehaved."""


class CharsetError(Error):
    """The text cannot be rebuilt: iconv cannot convert the document's charset."""


class UsageError(Error):
    """Text and tokens read from one document."""


class _OutOfMemory(Error, MemoryError):
    pass


_ERRORS = {1: ArgumentError, 2: OpenError, 3: LibraryError, 4: ReaderError, 5: CharsetError,
           6: _OutOfMemory, 7: UsageError}


def _raise(status, message):
    raise _ERRORS.get(status, Error)(status, message)


# --- the C library ------------------------------------------------------------

_TRACE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


class _Options(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("default_charset", ctypes.c_int32),
        ("detect", ctypes.c_int32),
        ("lang_detect", ctypes.c_int32),
        ("filter_controls", ctypes.c_int32),
        ("docinfo_flag", ctypes.c_uint32),
        ("option_flags", ctypes.c_uint32),
        ("buffer_size", ctypes.c_uint32),
        ("unknown_size", ctypes.c_int32),
        ("short_reads", ctypes.c_int32),
        ("library", ctypes.c_char_p),
        ("plugin_dir", ctypes.c_char_p),
        ("trace", _TRACE),
        ("trace_data", ctypes.c_void_p),
    ]


class _Detection(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_int32),
        ("detected", ctypes.c_int32),
        ("name", ctypes.c_char * 32),
        ("step", ctypes.c_char * 32),
        ("description", ctypes.c_char * 256),
    ]


_lib = None
_lib_path = None
_lib_lock = threading.Lock()


def _candidates():
    named = os.environ.get("TQTEXT_LIBRARY")
    if named:
        return [named]
    found = ctypes.util.find_library("tqtext_text")
    return ["libtqtext_text.so.1"] + ([found] if found else [])


def _load():
    if _lib is not None:
        return _lib
    return _load_first()


def _load_first():
    global _lib, _lib_path
    with _lib_lock:
        if _lib is not None:
            return _lib
        errors = []
        for candidate in _candidates():
            try:
                lib = ctypes.CDLL(candidate)
                break
            except OSError as error:
                errors.append(str(error))
        else:
            raise LibraryError(3, "cannot load the tqtext text library (set TQTEXT_LIBRARY): " +
                               "; ".join(errors))
        doc_p = ctypes.c_void_p
        pp = ctypes.POINTER(ctypes.c_void_p)
        signatures = {
            "tqtext_version": (ctypes.c_char_p, []),
            "tqtext_options_init": (None, [ctypes.POINTER(_Options)]),
            "tqtext_charset_code": (ctypes.c_int32, [ctypes.c_char_p]),
            "tqtext_charset_name": (ctypes.c_char_p, [ctypes.c_int32]),
            "tqtext_open": (ctypes.c_int, [pp, ctypes.c_char_p, ctypes.POINTER(_Options)]),
            "tqtext_open_fd": (ctypes.c_int, [pp, ctypes.c_int, ctypes.POINTER(_Options)]),
            "tqtext_open_memory": (ctypes.c_int, [pp, ctypes.c_char_p, ctypes.c_size_t,
                                                  ctypes.POINTER(_Options)]),
            "tqtext_detection_of": (ctypes.c_int, [doc_p, ctypes.POINTER(_Detection)]),
            "tqtext_detect": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_Options),
                                             ctypes.POINTER(_Detection), ctypes.c_char_p,
                                             ctypes.c_size_t]),
            "tqtext_detect_memory": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                                    ctypes.POINTER(_Options),
                                                    ctypes.POINTER(_Detection), ctypes.c_char_p,
                                                    ctypes.c_size_t]),
            "tqtext_read": (ctypes.c_int64, [doc_p, ctypes.c_void_p, ctypes.c_size_t]),
            "tqtext_percent": (ctypes.c_int32, [doc_p]),
            "tqtext_replaced": (ctypes.c_uint64, [doc_p]),
            "tqtext_status": (ctypes.c_int, [doc_p]),
            "tqtext_message": (ctypes.c_char_p, [doc_p]),
            "tqtext_close": (ctypes.c_int, [doc_p]),
        }
        for name, (restype, argtypes) in signatures.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _lib = lib
        _lib_path = candidate
        return lib


def library_path():
    """The text library in use, as it was loaded (a path or a file name)."""
    _load()
    return _lib_path


def version():
    """The C library's version."""
    return _load().tqtext_version().decode()


def _text(raw):
    return raw.decode("utf-8", "replace") if raw else ""


_OPTION_NAMES = ("default_charset", "detect", "lang_detect", "filter_controls", "docinfo_flag",
                 "option_flags", "buffer_size", "unknown_size", "short_reads", "library",
                 "plugin_dir", "trace")


def _fs(path):
    return os.fsencode(path)


_options_cache = {}


def _options(lib, options):
    """The C options for keyword arguments, and what must stay alive with
    them; made once for each set of arguments (the C calls copy them)."""
    try:
        key = tuple(options.items())  # by the order given: one entry per spelling
        return _options_cache[key]
    except (KeyError, TypeError):
        pass
    made = _make_options(lib, options)
    if len(_options_cache) < 256:
        try:
            _options_cache[key] = made
        except TypeError:
            pass
    return made


def _make_options(lib, options):
    unknown = set(options) - set(_OPTION_NAMES)
    if unknown:
        raise TypeError("unknown option(s): " + ", ".join(sorted(unknown)))
    o = _Options()
    lib.tqtext_options_init(ctypes.byref(o))
    keep = []
    for name, value in options.items():
        if value is None:
            continue
        if name == "default_charset":
            if isinstance(value, str):
                code = lib.tqtext_charset_code(value.encode())
                if code < 0:
                    raise ArgumentError(1, f"unknown charset '{value}'")
                value = code
            o.default_charset = int(value)
        elif name in ("library", "plugin_dir"):
            encoded = _fs(value)
            keep.append(encoded)
            setattr(o, name, encoded)
        elif name == "trace":
            callback = _TRACE(lambda _data, line, fn=value: fn(line.decode("utf-8", "replace")))
            keep.append(callback)
            o.trace = callback
        elif name in ("detect", "lang_detect", "filter_controls", "unknown_size"):
            setattr(o, name, 1 if value else 0)
        else:
            if not 0 <= int(value) <= 0xFFFFFFFF:
                raise ArgumentError(1, f"{name} {value} is out of range")
            setattr(o, name, int(value))
    return o, keep


Detection = namedtuple("Detection", "code name step description detected")
Detection.__doc__ = """What detection decided: the CharsetCode the document is converted with,
its iconv name ("" when the host's table has none), the step that decided ("plugin",
"iso-2022-jp", "utf-8", "utf-7", "iso-2022-kr", "byte-order", "utf-16", "default"), the same
for people, and what DetectCharset itself returned (0: no answer, or not run)."""


def _detection(d):
    return Detection(d.code, _text(d.name), _text(d.step), _text(d.description), d.detected)


def _is_bytes(source):
    return isinstance(source, (bytes, bytearray, memoryview))


def _open(lib, source, options):
    """A C document for a path, a descriptor or bytes; raises on failure."""
    o, keep = _options(lib, options)
    doc = ctypes.c_void_p()
    if isinstance(source, str):
        status = lib.tqtext_open(ctypes.byref(doc), os.fsencode(source), o)
    elif _is_bytes(source):
        data = bytes(source)
        status = lib.tqtext_open_memory(ctypes.byref(doc), data, len(data), o)
    elif isinstance(source, int):
        status = lib.tqtext_open_fd(ctypes.byref(doc), source, o)
    else:
        status = lib.tqtext_open(ctypes.byref(doc), _fs(source), o)
    if status != 0:
        message = _text(lib.tqtext_message(doc))
        lib.tqtext_close(doc)
        _raise(status, message)
    return doc, keep


# --- the calls ----------------------------------------------------------------


def detect(source, **options):
    """What detection decides for a file (a path) or bytes: a :class:`Detection`."""
    lib = _load()
    o, keep = _options(lib, options)
    d = _Detection()
    message = ctypes.create_string_buffer(512)
    if _is_bytes(source):
        data = bytes(source)
        status = lib.tqtext_detect_memory(data, len(data), ctypes.byref(o), ctypes.byref(d),
                                          message, len(message))
    else:
        status = lib.tqtext_detect(_fs(source), ctypes.byref(o), ctypes.byref(d), message,
                                   len(message))
    del keep
    if status != 0:
        _raise(status, _text(message.value))
    return _detection(d)


_PIECE = 1 << 16
_local = threading.local()


_KEEP_BLOCK = 64 << 20


def _text_block(size):
    """A block for a long document's text: this thread's, kept from one
    document to the next up to 64 MB (its memory is then already mapped),
    or a new one."""
    block = getattr(_local, "block", None)
    if block is None or len(block) < size:
        block = bytearray(size)
        if size <= _KEEP_BLOCK:
            _local.block = block
    return block


def _piece_buffer():
    """A read buffer of this thread's, reused from document to document."""
    buffer = getattr(_local, "buffer", None)
    if buffer is None:
        buffer = _local.buffer = ctypes.create_string_buffer(_PIECE)
    return buffer


def _size_hint(source):
    """The document's size in bytes where it is cheap to know, else 0."""
    try:
        if _is_bytes(source):
            return len(source)
        return os.fstat(source).st_size if isinstance(source, int) else os.stat(source).st_size
    except (OSError, TypeError, ValueError):
        return 0


def read_text(source, **options):
    """The whole text of a file (a path or a descriptor) or of bytes."""
    lib = _load()
    doc, keep = _open(lib, source, options)
    read = lib.tqtext_read
    try:
        # Most documents are small: their text fits the first read, into
        # this thread's buffer, and a short read is the sound end. Longer
        # text goes straight into one block as large as the document (text
        # seldom grows beyond it), grown when it does: no copy per piece,
        # and one decoding at the end.
        buffer = _piece_buffer()
        got = read(doc, buffer, _PIECE)
        if 0 <= got < _PIECE:
            return _decode(ctypes.string_at(buffer, got))
        used = 0
        if got == _PIECE:
            out = _text_block(max(_size_hint(source), got) + _PIECE)
            ctypes.memmove(ctypes.addressof(ctypes.c_char.from_buffer(out)), buffer, got)
            used = got
            while True:
                if len(out) - used < _PIECE:
                    out.extend(bytes(len(out)))
                    if len(out) > _KEEP_BLOCK and getattr(_local, "block", None) is out:
                        _local.block = None
                got = read(doc, ctypes.addressof(ctypes.c_char.from_buffer(out, used)),
                           len(out) - used)
                if got < 0:
                    break
                used += got
                if used < len(out):
                    break
        if got < 0:
            _raise(lib.tqtext_status(doc), _text(lib.tqtext_message(doc)))
        with memoryview(out) as view:
            return _decode(view[:used])
    finally:
        lib.tqtext_close(doc)
        del keep


def _decode(data):
    """The C library's UTF-8 as text; U+FFFD for what is not UTF-8."""
    try:
        return codecs.decode(data, "utf-8")
    except UnicodeDecodeError:
        return codecs.decode(data, "utf-8", "replace")


def convert(source, destination, **options):
    """Writes the text of a file (a path or a descriptor) or of bytes, as
    UTF-8 bytes exactly as the C library gives them, to `destination` (a
    binary file object). Returns (Detection, bytes written)."""
    lib = _load()
    doc, keep = _open(lib, source, options)
    buffer = _piece_buffer()
    written = 0
    try:
        d = _Detection()
        status = lib.tqtext_detection_of(doc, ctypes.byref(d))
        while status == 0:
            got = lib.tqtext_read(doc, buffer, _PIECE)
            if got <= 0:
                status = lib.tqtext_status(doc)
                break
            destination.write(ctypes.string_at(buffer, got))
            written += got
        message = _text(lib.tqtext_message(doc))
    finally:
        closed = lib.tqtext_close(doc)
    del keep
    if status == 0:
        status = closed
    if status != 0:
        _raise(status, message)
    return _detection(d), written


class TextStream(io.TextIOBase):
    """A document's text as a read-only text stream: ``read``, ``readline``,
    iteration by lines, a context manager. ``detection`` says what was
    detected. Lines end in LF."""

    def __init__(self, source, **options):
        super().__init__()
        self._lib = _load()
        self._doc, self._keep = _open(self._lib, source, options)
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._buffer = ctypes.create_string_buffer(_PIECE)
        self._text = ""  # decoded; returned up to _pos
        self._pos = 0
        self._end = False
        self._name = source if not _is_bytes(source) else "<bytes>"

    @property
    def encoding(self):
        return "utf-8"

    @property
    def errors(self):
        return "replace"

    @property
    def newlines(self):
        return "\n"

    @property
    def name(self):
        return self._name

    def readable(self):
        return True

    @property
    def detection(self):
        """What detection decided (it may convert the document's start)."""
        self._check_open()
        d = _Detection()
        status = self._lib.tqtext_detection_of(self._doc, ctypes.byref(d))
        if status != 0:
            _raise(status, _text(self._lib.tqtext_message(self._doc)))
        return _detection(d)

    @property
    def replaced(self):
        """Bytes of the document that could not be decoded and became U+FFFD."""
        self._check_open()
        return self._lib.tqtext_replaced(self._doc)

    @property
    def percent(self):
        """The reader's progress through the document, 0 to 100."""
        self._check_open()
        return self._lib.tqtext_percent(self._doc)

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    def _fill(self):
        """Decodes the next piece after what is unread; False at the end of
        the text. The text already returned is dropped here, once a piece."""
        if self._end:
            return False
        got = self._lib.tqtext_read(self._doc, self._buffer, _PIECE)
        if got < 0:
            _raise(self._lib.tqtext_status(self._doc), _text(self._lib.tqtext_message(self._doc)))
        if got == 0:
            self._end = True
            decoded = self._decoder.decode(b"", final=True)
        else:
            decoded = self._decoder.decode(ctypes.string_at(self._buffer, got))
        self._text = self._text[self._pos:] + decoded
        self._pos = 0
        return got > 0

    def _take(self, end):
        """The unread text up to index `end` of the buffer."""
        text = self._text[self._pos:end]
        self._pos = end
        return text

    def read(self, size=-1):
        self._check_open()
        if size is None or size < 0:
            while self._fill():
                pass
            return self._take(len(self._text))
        while len(self._text) - self._pos < size and self._fill():
            pass
        return self._take(min(len(self._text), self._pos + size))

    def readline(self, size=-1):
        self._check_open()
        if size is None:
            size = -1
        searched = self._pos  # where the search for LF goes on
        while True:
            end = self._text.find("\n", searched)
            if end >= 0:
                end += 1
                break
            if 0 <= size <= len(self._text) - self._pos:
                end = len(self._text)
                break
            searched = len(self._text) - self._pos  # the unread text moves to 0 in _fill
            if not self._fill():
                end = len(self._text)
                break
        if 0 <= size < end - self._pos:
            end = self._pos + size
        return self._take(end)

    def __iter__(self):
        self._check_open()
        return self._lines()

    def _lines(self):
        # Lines cut from each piece at once by str.split, handed out one by
        # one; reads in between are noticed and the rest cut again.
        while True:
            start = self._pos
            cut = self._text.rfind("\n", start)
            if cut < 0:
                if not self._fill():
                    if self._pos < len(self._text):
                        yield self._take(len(self._text))
                    return
                continue
            for line in self._text[start:cut].split("\n"):
                if self._pos != start or self.closed:
                    break
                start += len(line) + 1
                self._pos = start
                yield line + "\n"

    def __next__(self):
        line = self.readline()
        if not line:
            raise StopIteration
        return line

    def close(self):
        if not self.closed:
            doc, self._doc = self._doc, None
            # A failure is raised by the read that meets it; closing a
            # stream that was not read to its end raises nothing.
            self._lib.tqtext_close(doc)
            self._keep = None
            super().close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # noqa: BLE001 (never from a finaliser)
            pass


def open(source, **options):  # noqa: A001 (the module's own open, as gzip.open)
    """A :class:`TextStream` over a file (a path or a descriptor) or bytes."""
    return TextStream(source, **options)
