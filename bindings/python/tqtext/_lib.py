"""The C text library through ctypes: finding and loading it, its calls'
signatures, the options record and charset names.

The library is the first of these that loads:

1. the file the environment variable ``TQTEXT_LIBRARY`` names (and only it,
   when it is set);
2. a library installed with the package (``tqtext/lib/``);
3. ``../lib*/libtqtext_text.so.1`` beside the ``tqdump`` found on PATH (an
   installation's or a build tree's ``bin``);
4. ``libtqtext_text.so.1`` by the system loader's search (LD_LIBRARY_PATH,
   the ldconfig cache).

Calls that later libraries added are optional: where the library lacks
them, what they give is None, and the options they back say so clearly.
"""
import codecs
import ctypes
import ctypes.util
import glob
import os
import re
import shutil
import threading
from typing import Any, Callable, Dict, List, Optional, Tuple

from ._errors import CharsetNameError, LibraryError

SONAME = "libtqtext_text.so.1"
PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

TRACE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)

ERRORS_REPLACE, ERRORS_STRICT, ERRORS_IGNORE = 0, 1, 2
ERRORS = {"replace": ERRORS_REPLACE, "strict": ERRORS_STRICT, "ignore": ERRORS_IGNORE}
STATUS_DECODE = 8


class Options(ctypes.Structure):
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
        ("trace", TRACE),
        ("trace_data", ctypes.c_void_p),
        ("errors", ctypes.c_int32),
    ]


class CDetection(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_int32),
        ("detected", ctypes.c_int32),
        ("name", ctypes.c_char * 32),
        ("step", ctypes.c_char * 32),
        ("description", ctypes.c_char * 256),
    ]


_doc = ctypes.c_void_p
_pp = ctypes.POINTER(ctypes.c_void_p)
_opts = ctypes.POINTER(Options)
_SIGNATURES = {
    "tqtext_version": (ctypes.c_char_p, []),
    "tqtext_options_init": (None, [ctypes.c_void_p]),
    "tqtext_charset_code": (ctypes.c_int32, [ctypes.c_char_p]),
    "tqtext_charset_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "tqtext_open": (ctypes.c_int, [_pp, ctypes.c_char_p, _opts]),
    "tqtext_open_fd": (ctypes.c_int, [_pp, ctypes.c_int, _opts]),
    "tqtext_open_memory": (ctypes.c_int, [_pp, ctypes.c_char_p, ctypes.c_size_t, _opts]),
    "tqtext_detection_of": (ctypes.c_int, [_doc, ctypes.POINTER(CDetection)]),
    "tqtext_read": (ctypes.c_int64, [_doc, ctypes.c_void_p, ctypes.c_size_t]),
    "tqtext_percent": (ctypes.c_int32, [_doc]),
    "tqtext_replaced": (ctypes.c_uint64, [_doc]),
    "tqtext_status": (ctypes.c_int, [_doc]),
    "tqtext_message": (ctypes.c_char_p, [_doc]),
    "tqtext_close": (ctypes.c_int, [_doc]),
}
# Added in 1.1.0; None where the library predates them.
_OPTIONAL = {
    "tqtext_charset_problem": (ctypes.c_char_p, [ctypes.c_char_p]),
    "tqtext_iana_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "tqtext_decode_error": (ctypes.c_int, [_doc, ctypes.POINTER(ctypes.c_int64),
                                           ctypes.POINTER(ctypes.c_int32)]),
    "tqtext_content": (ctypes.c_char_p, [_doc]),
    "tqtext_iana_of": (ctypes.c_char_p, [_doc]),
}


class Library:
    """The loaded C library: its calls as attributes, the optional ones
    None where missing."""

    def __init__(self, cdll: ctypes.CDLL, path: str) -> None:
        self.path = path
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(cdll, name)
            function.restype, function.argtypes = restype, argtypes
            setattr(self, name[len("tqtext_"):], function)
        for name, (restype, argtypes) in _OPTIONAL.items():
            function = getattr(cdll, name, None)
            if function is not None:
                function.restype, function.argtypes = restype, argtypes
            setattr(self, name[len("tqtext_"):], function)
        self.cdll = cdll
        self.version_text = self.version().decode()
        # The defaults, through a block larger than any options record, so
        # that a later library's larger record cannot overrun this one's.
        block = ctypes.create_string_buffer(1024)
        self.options_init(block)
        self.defaults = Options.from_buffer_copy(block.raw[:ctypes.sizeof(Options)])
        self.defaults.struct_size = ctypes.sizeof(Options)
        self.defaults.errors = ERRORS_REPLACE


def candidates() -> List[str]:
    """Where the library is looked for, in order."""
    named = os.environ.get("TQTEXT_LIBRARY")
    if named:
        return [named]
    found = sorted(glob.glob(os.path.join(PACKAGE_DIR, "lib", "libtqtext_text.so*")))
    tqdump = shutil.which("tqdump")
    if tqdump:
        prefix = os.path.dirname(os.path.dirname(os.path.realpath(tqdump)))
        found += sorted(glob.glob(os.path.join(prefix, "lib*", SONAME)))
    found.append(SONAME)
    system = ctypes.util.find_library("tqtext_text")
    if system and system != SONAME:
        found.append(system)
    return found


_lib: Optional[Library] = None
_lock = threading.Lock()


def load() -> Library:
    if _lib is not None:
        return _lib
    return _load_first()


def _load_first() -> Library:
    global _lib
    with _lock:
        if _lib is not None:
            return _lib
        tried = []
        for candidate in candidates():
            try:
                cdll = ctypes.CDLL(candidate)
            except OSError as failure:
                tried.append(str(failure))
                continue
            try:
                _lib = Library(cdll, candidate)
            except AttributeError as failure:
                tried.append(f"{candidate}: {failure}")
                continue
            return _lib
        named = os.environ.get("TQTEXT_LIBRARY")
        how = (f"TQTEXT_LIBRARY names {named}, which does not load; fix or unset it"
               if named else
               f"set TQTEXT_LIBRARY to the path of {SONAME} (in the lib directory of a "
               "tqtext installation or build tree), or put the bin directory with tqdump on "
               "PATH")
        raise LibraryError(3, f"cannot load the tqtext text library ({how}): " +
                           "; ".join(tried))


# --- trace callbacks ----------------------------------------------------------

_pending = threading.local()


def _trampoline(function: Callable[[str], Any]) -> Any:
    def call(_data: Any, line: bytes) -> None:
        if getattr(_pending, "error", None) is not None:
            return
        try:
            function(line.decode("utf-8", "replace"))
        except BaseException as failure:  # noqa: BLE001 (raised after the C call)
            _pending.error = failure
    return TRACE(call)


def clear_pending() -> None:
    """Drops what a callback raised during a call nobody waits on (a close
    on the way out of a failure)."""
    _pending.error = None


def raise_pending() -> None:
    """Raises what a trace callback raised during the last C call on this
    thread, once."""
    failure = getattr(_pending, "error", None)
    if failure is not None:
        _pending.error = None
        if isinstance(failure, (StopIteration, StopAsyncIteration)):
            # Out of __next__ it would end a loop over the lines quietly,
            # with text unread: raised as generators raise it.
            raise RuntimeError("trace callback raised " + type(failure).__name__) from failure
        raise failure


# --- charset names ------------------------------------------------------------


def _python_spellings(name: str) -> List[str]:
    """The names a charset Python's codecs know may have in an older host
    table: the codec's own name and its iconv spellings."""
    try:
        canonical = codecs.lookup(name).name
    except LookupError:
        return []
    out = [canonical, canonical.replace("_", "-")]
    match = re.fullmatch(r"iso8859-(\d+)", canonical)
    if match:
        out.append("ISO-8859-" + match.group(1))
    match = re.fullmatch(r"cp(\d+)", canonical)
    if match:
        out += ["CP" + match.group(1), "WINDOWS-" + match.group(1)]
    match = re.fullmatch(r"utf-(16|32)-(le|be)", canonical)
    if match:
        out.append(f"UTF-{match.group(1)}{match.group(2).upper()}")
    return out


def charset_code(lib: Library, value: Any) -> int:
    """The CharsetCode for a code or a name; CharsetNameError for a name
    that is unknown or that the host cannot convert without loss."""
    if isinstance(value, bool) or not isinstance(value, (int, str)):
        raise TypeError(f"a charset is a CharsetCode (int) or a name (str), not "
                        f"{type(value).__name__}")
    if isinstance(value, int):
        # The C options hold an int32_t: a larger code would wrap to another.
        if not 0 <= value <= 0x7FFFFFFF:
            raise CharsetNameError(1, f"unknown charset '{value}'", value)
        return value
    code = lib.charset_code(value.encode("utf-8", "replace"))
    if code == -1:
        for spelling in _python_spellings(value):
            code = lib.charset_code(spelling.encode())
            if code != -1:
                break
    if code == -2 or code < -1:
        problem = lib.charset_problem(value.encode()) if lib.charset_problem else None
        raise CharsetNameError(1, problem.decode("utf-8", "replace") if problem else
                               f"{value}: the host cannot convert this charset without "
                               "losing characters", value)
    if code < 0:
        raise CharsetNameError(1, f"unknown charset '{value}'", value)
    return code


def iana_name(lib: Library, code: int) -> Optional[str]:
    if lib.iana_name is None:
        return None
    name = lib.iana_name(code)
    return name.decode() if name else None


# --- options ------------------------------------------------------------------

OPTION_NAMES = ("encoding", "errors", "default_charset", "detect", "lang_detect",
                "filter_controls", "docinfo_flag", "option_flags", "buffer_size", "unknown_size",
                "short_reads", "library", "plugin_dir", "trace")

Made = Tuple[Options, List[Any]]
_cache: Dict[Any, Made] = {}


def options(lib: Library, given: Dict[str, Any]) -> Made:
    """The C options for keyword arguments, and what must stay alive with
    them; made once for each set of arguments (the C calls copy them)."""
    key: Any = None
    try:
        key = tuple(given.items())  # by the order given: one entry per spelling
        return _cache[key]
    except (KeyError, TypeError):
        pass
    made = _make(lib, given)
    if key is not None and len(_cache) < 256 and "trace" not in given:
        try:
            _cache[key] = made
        except TypeError:
            pass
    return made


def _make(lib: Library, given: Dict[str, Any]) -> Made:
    unknown = set(given) - set(OPTION_NAMES)
    if unknown:
        raise TypeError("unknown option(s): " + ", ".join(sorted(unknown)))
    o = Options.from_buffer_copy(lib.defaults)
    keep: List[Any] = []
    from ._errors import ArgumentError
    for name, value in given.items():
        if value is None:
            continue
        if name == "encoding":
            # Forcing a charset: detection is not asked.
            o.default_charset = charset_code(lib, value)
            o.detect = 0
        elif name == "default_charset":
            o.default_charset = charset_code(lib, value)
        elif name == "errors":
            if value not in ERRORS:
                raise ArgumentError(1, f"errors={value!r}: 'strict', 'replace' or 'ignore'")
            if ERRORS[value] != ERRORS_REPLACE and lib.decode_error is None:
                raise NotImplementedError(
                    f"errors={value!r} needs the text library 1.1.0 or later; {lib.path} is "
                    f"{lib.version_text}")
            o.errors = ERRORS[value]
        elif name in ("library", "plugin_dir"):
            encoded = os.fsencode(value)
            keep.append(encoded)
            setattr(o, name, encoded)
        elif name == "trace":
            if not callable(value):
                raise TypeError("trace is a callable, given each trace line")
            callback = _trampoline(value)
            keep.append(callback)
            o.trace = callback
        elif name in ("detect", "lang_detect", "filter_controls", "unknown_size"):
            setattr(o, name, 1 if value else 0)
        else:
            if isinstance(value, bool) or not isinstance(value, int):
                raise TypeError(f"{name} is an int, not {type(value).__name__}")
            if not 0 <= value <= 0xFFFFFFFF or (name == "short_reads" and value > 0x7FFFFFFF):
                raise ArgumentError(1, f"{name} {value} is out of range")
            setattr(o, name, value)
    if "encoding" in given and given["encoding"] is not None and given.get("detect"):
        raise ArgumentError(1, "encoding= forces the charset; detect=True contradicts it")
    if given.get("encoding") is not None and given.get("default_charset") is not None:
        raise ArgumentError(1, "encoding= forces the charset; default_charset= contradicts it")
    return o, keep
