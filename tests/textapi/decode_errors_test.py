"""errors = strict in the text API against Python's own decoders: for each
document the C API fails with TQTEXT_ERROR_DECODE, and tqtext_decode_error
gives the offset that UnicodeDecodeError.start gives (and its end where
both say how long the fault is). Documents are long enough for detection
where detection is to find the charset, and faults lie at the start, after
line ends, across the reader's refills and at the document's end.

Usage: python3 decode_errors_test.py LIBTQTEXT_TEXT
"""
import ctypes
import sys
import unittest

LIBRARY = sys.argv.pop(1) if len(sys.argv) > 1 else None

STRICT, IGNORE = 1, 2
ERROR_DECODE = 8


class Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("default_charset", ctypes.c_int32),
                ("detect", ctypes.c_int32), ("lang_detect", ctypes.c_int32),
                ("filter_controls", ctypes.c_int32), ("docinfo_flag", ctypes.c_uint32),
                ("option_flags", ctypes.c_uint32), ("buffer_size", ctypes.c_uint32),
                ("unknown_size", ctypes.c_int32), ("short_reads", ctypes.c_int32),
                ("library", ctypes.c_char_p), ("plugin_dir", ctypes.c_char_p),
                ("trace", ctypes.c_void_p), ("trace_data", ctypes.c_void_p),
                ("errors", ctypes.c_int32)]


def load():
    lib = ctypes.CDLL(LIBRARY)
    lib.tqtext_options_init.argtypes = [ctypes.POINTER(Options)]
    lib.tqtext_open_memory.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p,
                                       ctypes.c_size_t, ctypes.POINTER(Options)]
    lib.tqtext_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.tqtext_read.restype = ctypes.c_int64
    lib.tqtext_decode_error.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int64),
                                        ctypes.POINTER(ctypes.c_int32)]
    lib.tqtext_status.argtypes = [ctypes.c_void_p]
    lib.tqtext_close.argtypes = [ctypes.c_void_p]
    lib.tqtext_message.argtypes = [ctypes.c_void_p]
    lib.tqtext_message.restype = ctypes.c_char_p
    return lib


LIB = load()


def strict_read(data, charset=0, errors=STRICT):
    """(status, offset, length, text) of the document read with `errors`."""
    options = Options()
    LIB.tqtext_options_init(ctypes.byref(options))
    options.lang_detect = 0
    options.errors = errors
    if charset:
        options.default_charset = charset
        options.detect = 0
    doc = ctypes.c_void_p()
    LIB.tqtext_open_memory(ctypes.byref(doc), data, len(data), ctypes.byref(options))
    piece = ctypes.create_string_buffer(5000)
    text = b""
    while (got := LIB.tqtext_read(doc, piece, 5000)) > 0:
        text += piece.raw[:got]
    offset, length = ctypes.c_int64(-2), ctypes.c_int32(-2)
    failed = LIB.tqtext_decode_error(doc, ctypes.byref(offset), ctypes.byref(length))
    status = LIB.tqtext_close(doc)
    return status, offset.value if failed else None, length.value if failed else None, text


def python_fault(data, codec):
    try:
        data.decode(codec)
    except UnicodeDecodeError as error:
        return error.start, error.end - error.start
    return None


LATIN = "Une ligne de texte en français, déjà lue.\r\n"
JAPANESE = "日本語のテキスト、これは試験です。\r\n"
UTF16_TEXT = "Plain Latin text in UTF-16, some lines of it.\r\n"


def around(prefix, fault, suffix, unit=1):
    """Documents with `fault` placed early, after line ends, across the
    reader's refills (4 KB reads, 64 KB pieces) and at the end; the cuts
    fall on multiples of `unit` bytes."""
    for at in [40, len(prefix) // 3, 4095, 4097, 65535, 65537, 200001]:
        at -= at % unit
        if at < len(prefix):
            yield prefix[:at] + fault + suffix
    yield prefix + fault


class TestStrictOffsets(unittest.TestCase):

    def check(self, documents, codec, charset, compare_length=True):
        for data in documents:
            expected = python_fault(data, codec)
            self.assertIsNotNone(expected, (codec, data[-20:]))
            status, offset, length, text = strict_read(data, charset)
            with self.subTest(codec=codec, at=expected[0]):
                self.assertEqual(status, ERROR_DECODE)
                self.assertEqual(offset, expected[0])
                if compare_length:
                    self.assertEqual(length, expected[1])
                self.assertNotIn("\ufffd".encode(), text)
                self.assertLessEqual(len(text), len(data[:offset].decode(codec).encode()))

    def test_utf8(self):
        body = (LATIN * 6000).encode()
        for fault in [b"\xff", b"\x80", b"\xe3\x81A", b"\xc3(", b"\xc0\xaf", b"\xed\xa0\x80",
                      b"\xf4\x90\x80\x80", b"\xe2\x82"]:
            self.check(around(body, fault, b"more text\r\n"), "utf-8", 53)
        # Detected as UTF-8 (the fault lies past the detection sample).
        self.check([body + b"\xe9t\xe9\r\n"], "utf-8", 0)

    def test_shift_jis(self):
        body = (JAPANESE * 3000).encode("shift_jis")
        for fault in [b"\x81 ", b"\x85\x40", b"\xef\x40"]:
            # Cut at the characters of a line: 34 bytes, then CR LF.
            documents = [d for d in around(body, fault, "終わり\r\n".encode("shift_jis"), 36)]
            self.check(documents, "shift_jis", 1)
        self.check([body + b"\x81"], "shift_jis", 1)  # a lead byte cut by the end

    def test_windows_1252_undefined_bytes(self):
        body = (LATIN * 6000).encode("cp1252")
        for byte in [0x81, 0x8D, 0x8F, 0x90, 0x9D]:
            self.check(around(body, bytes([byte]), b"fin\r\n"), "cp1252", 1252)
            self.check(around(body, bytes([byte]), b"fin\r\n"), "cp1252", 0)  # detected

    def test_utf16_lone_surrogates(self):
        for codec, mark in [("utf-16-le", b""), ("utf-16-be", b""), ("utf-16", b"\xff\xfe"),
                            ("utf-16", b"\xfe\xff")]:
            order = "utf-16-be" if mark == b"\xfe\xff" or codec == "utf-16-be" else "utf-16-le"
            body = mark + (UTF16_TEXT * 4000).encode(order)
            for fault in ["\ud800", "\udc00", "\udbff\ud800"]:
                unit = fault.encode(order, "surrogatepass")
                tail = "x".encode(order)
                documents = list(around(body, unit, tail, 2))
                self.check(documents, codec, 0)
            self.check([body + b"x"], codec, 0)  # an odd byte at the end

    def test_sound_documents_read_whole(self):
        for data, charset in [((LATIN * 6000).encode(), 53), ((JAPANESE * 100).encode("cp932"), 1),
                              ((UTF16_TEXT * 100).encode("utf-16"), 0)]:
            status, offset, _length, _text = strict_read(data, charset)
            self.assertEqual((status, offset), (0, None))

    def test_ignore_drops_what_python_drops(self):
        for data, codec, charset in [
                ((LATIN * 200).encode() + b"\xff\xe3\x81A\xc0" + (LATIN * 200).encode(), "utf-8", 53),
                ((LATIN * 200).encode("cp1252") + b"\x81\x8d\x8f\x90\x9d!", "cp1252", 1252)]:
            status, _offset, _length, text = strict_read(data, charset, IGNORE)
            self.assertEqual(status, 0)
            expected = data.decode(codec, "ignore").replace("\r\n", "\n")
            self.assertEqual(text.decode(), expected)


if __name__ == "__main__":
    unittest.main(verbosity=1)
