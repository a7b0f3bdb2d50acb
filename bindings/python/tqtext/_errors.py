"""The package's exceptions: one class per status of the C library, each
also the builtin exception a Python caller would catch for it."""
import errno as _errno
import os
from typing import Any, Dict, Optional, Tuple, Type

__all__ = ["Error", "ArgumentError", "OpenError", "LibraryError", "ReaderError", "CharsetError",
           "CharsetNameError", "DecodeError", "UsageError"]


class Error(Exception):
    """A failure of the text API: ``status`` is its code, ``message`` its text."""

    status: int
    message: str

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:
        # Crosses process boundaries (the batch's workers) whole.
        return (type(self), (self.status, self.message))


class ArgumentError(Error, ValueError):
    """A bad argument or option value."""


class CharsetNameError(ArgumentError, LookupError):
    """A charset name that is unknown, or known but not convertible without
    losing characters; ``name`` is the name given."""

    def __init__(self, status: int, message: str, name: str = "") -> None:
        super().__init__(status, message)
        self.name = name

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.status, self.message, self.name))


class OpenError(Error, OSError):
    """The document could not be opened or read. Also an :class:`OSError`
    with ``errno`` and ``filename`` where they are known; a missing file,
    a permission refused and a directory are raised as the subclasses that
    are also FileNotFoundError, PermissionError and IsADirectoryError."""

    def __init__(self, status: int, message: str, errno: Optional[int] = None,
                 filename: Any = None) -> None:
        if errno is not None:
            OSError.__init__(self, errno, message, filename)
        else:
            OSError.__init__(self, message)
            if filename is not None:
                self.filename = filename
        self.status = status
        self.message = message

    def __str__(self) -> str:
        if self.filename is not None and not isinstance(self.filename, int):
            return f"{os.fsdecode(self.filename)}: {self.message}"
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.status, self.message, self.errno, self.filename))


class FileNotFoundOpenError(OpenError, FileNotFoundError):
    """The document does not exist."""


class PermissionOpenError(OpenError, PermissionError):
    """The document may not be read."""


class IsADirectoryOpenError(OpenError, IsADirectoryError):
    """The path names a directory."""


class NotADirectoryOpenError(OpenError, NotADirectoryError):
    """A part of the path is not a directory."""


_OPEN_ERRORS: Dict[int, Type[OpenError]] = {
    _errno.ENOENT: FileNotFoundOpenError,
    _errno.EACCES: PermissionOpenError,
    _errno.EPERM: PermissionOpenError,
    _errno.EISDIR: IsADirectoryOpenError,
    _errno.ENOTDIR: NotADirectoryOpenError,
}

# strerror's texts, longest first, to find the errno in a C message.
_STRERRORS = sorted(((os.strerror(code), code) for code in _errno.errorcode),
                    key=lambda pair: -len(pair[0]))


def errno_of(message: str) -> Optional[int]:
    """The errno a C library message tells of, or None."""
    if message.endswith("is a directory"):
        return _errno.EISDIR
    for text, code in _STRERRORS:
        if text and text in message:
            return code
    return None


def open_error(status: int, message: str, filename: Any = None) -> OpenError:
    code = errno_of(message)
    return _OPEN_ERRORS.get(code, OpenError)(status, message, code, filename)


class LibraryError(Error):
    """The reader library could not be loaded, or lacks an entry."""


class ReaderError(Error):
    """The reader failed or misbehaved."""


class CharsetError(Error):
    """The text cannot be rebuilt: iconv cannot convert the document's charset."""


class UsageError(Error):
    """Text and tokens read from one document."""


class DecodeError(Error, UnicodeDecodeError):
    """With ``errors='strict'``, bytes the document's charset cannot decode.

    ``start`` and ``end`` are byte offsets in the document (``offset`` and
    ``offset + length``); ``encoding`` is the charset's name; ``object``
    holds the document's bytes when they were given in memory, else the
    undecodable bytes themselves where they could be read back (else b"")."""

    offset: int
    length: int

    def __init__(self, status: int, message: str, encoding: str = "", data: bytes = b"",
                 offset: int = 0, length: int = 1) -> None:
        UnicodeDecodeError.__init__(self, encoding, data, offset, offset + length,
                                    "cannot be decoded")
        self.status = status
        self.message = message
        self.offset = offset
        self.length = length

    def __str__(self) -> str:
        if str(self.offset) in self.message:
            return self.message
        where = f"byte offset {self.offset} of the document"
        return f"{self.message} ({where})" if self.message else f"undecodable bytes at {where}"

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.status, self.message, self.encoding, self.object, self.offset,
                             self.length))


class _OutOfMemory(Error, MemoryError):
    pass


_ERRORS: Dict[int, Type[Error]] = {1: ArgumentError, 2: OpenError, 3: LibraryError,
                                   4: ReaderError, 5: CharsetError, 6: _OutOfMemory,
                                   7: UsageError}


def error(status: int, message: str, filename: Any = None) -> Error:
    """The exception for a C status and message."""
    if status == 2:
        return open_error(status, message, filename)
    return _ERRORS.get(status, Error)(status, message)


for _class in (Error, ArgumentError, CharsetNameError, OpenError, FileNotFoundOpenError,
               PermissionOpenError, IsADirectoryOpenError, NotADirectoryOpenError, LibraryError,
               ReaderError, CharsetError, UsageError, DecodeError, _OutOfMemory):
    _class.__module__ = "tqtext"
