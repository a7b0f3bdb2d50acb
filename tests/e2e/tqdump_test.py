#!/usr/bin/env python3
"""End-to-end tests of tqdump: the real command, the real reader library,
documents in files.

ctest runs one test class per entry and passes the build's paths in the
environment: TQDUMP, TQ_LIBRARY, TQ_TEST_PLUGINS (a plug-in directory with
the marker-driven test plug-in), TQ_FAKE_READER and TQ_FAKE_READER_NO_FILL
(stand-in readers that misbehave), TQ_PLUGIN_BUILT (1 when the build has the
language-detection plug-in), TQ_SOURCE_DIR.

iconv is the independent judge of the text format: tqdump --format text of
a document must equal iconv's conversion of the whole file to UTF-8, with
line ends normalised (CR LF and lone CR to LF, 1A removed).

Every test runs in every build that runs the suite: a reader that lost a
path fails here, it is never skipped.
"""
import contextlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_data as samples  # noqa: E402  (the texts of the sample documents)

TQDUMP = os.environ.get("TQDUMP", "tqdump")
LIBRARY = os.environ.get("TQ_LIBRARY", "")
TEST_PLUGINS = os.environ.get("TQ_TEST_PLUGINS", "")
TEST_PLUGINS_NO_ENTRY = os.environ.get("TQ_TEST_PLUGINS_NO_ENTRY", "")
FAKE_READER = os.environ.get("TQ_FAKE_READER", "")
# A file whose size says more than it holds (Linux's /sys gives 4096 for
# every attribute).
SHORT_SYSTEM_FILE = "/sys/devices/system/cpu/online"
FAKE_READER_NO_FILL = os.environ.get("TQ_FAKE_READER_NO_FILL", "")
PLUGIN_BUILT = os.environ.get("TQ_PLUGIN_BUILT", "1") == "1"
SOURCE = os.environ.get("TQ_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
EXAMPLES = os.path.join(SOURCE, "examples")
DATA = os.path.join(SOURCE, "tests", "e2e", "data")

BYTE_TEXT_HEADER = bytes.fromhex(
    "0f0d00000000000000000000000236000000090000000080040000000009000000800d000000"
    "00120000008016000000001b000000801f000000002400000000280000102600000002010000"
    "000200000000000000000000000000000000000000ffffffffffffffff")
UNICODE_HEADER = bytes.fromhex(
    "0f0d000000000000000c0000001b0900000035000000102600000002d02f0000e03d0000a005"
    "0000a0050000a0050000a0050000ffffffffffffffff")


TQ_BYTE_TEXT_HEADER_SIZE = len(BYTE_TEXT_HEADER)


def example(name):
    return os.path.join(EXAMPLES, name)


def data(name):
    return os.path.join(DATA, name)


def tqdump(*args, stdin=None, env=None, cwd=None, library=True, prefix=()):
    """Runs tqdump (behind the `prefix` command, if any); the build's reader
    unless the arguments name another."""
    command = [*prefix, TQDUMP]
    if library and LIBRARY and not any(str(a).startswith("--library") for a in args):
        command += ["--library", LIBRARY]
    command += [str(a) for a in args]
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run(command, input=stdin, capture_output=True, env=full_env, cwd=cwd,
                          timeout=120)


def iconv(path, encoding):
    result = subprocess.run(["iconv", "-f", encoding, "-t", "UTF-8", path], capture_output=True,
                            check=True)
    return result.stdout


def iconv_text(text, encoding):
    """`text` encoded by iconv (which decomposes what the charset lacks)."""
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", encoding], input=text.encode(),
                          capture_output=True, check=True).stdout


def normalise(text):
    return text.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\x1a", b"")


def walk(raw):
    """The records of a TokenStream as (type, payload) pairs."""
    records = []
    at = 0
    while at < len(raw):
        length = int.from_bytes(raw[at + 1:at + 5], "little")
        if length < 5 or at + length > len(raw):
            raise AssertionError(f"record at {at} has length {length}")
        records.append((raw[at], raw[at + 5:at + length]))
        at += length
    return records


@contextlib.contextmanager
def document_file(content, name="document.txt"):
    """A temporary file holding `content`; yields its path."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(content)
        yield path


def charset_names():
    """The rows of tests/data/charset-names.tsv: (family, name, expected)."""
    with open(os.path.join(SOURCE, "tests", "data", "charset-names.tsv"),
              encoding="utf-8") as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f
                if line.strip() and not line.startswith("#")]


def json_documents(result):
    return [json.loads(line) for line in result.stdout.decode().splitlines() if line]


# The text judge: every document, the options that make the reader take it
# in its CharsetCode, iconv's name for its encoding, the code, and the step
# that decides it.
NO_PLUGIN = ["--no-lang-detect"]
DOCUMENTS = [
    (example("utf-8.txt"), NO_PLUGIN, "UTF-8", 53, "utf-8"),
    (example("windows-1252.txt"), NO_PLUGIN, "WINDOWS-1252", 1252, "default"),
    (example("shift_jis.txt"), NO_PLUGIN + ["--default-charset", "SHIFT_JIS"], "CP932", 1,
     "default"),
    (example("utf-32le-bom.txt"), NO_PLUGIN, "UTF-32", 53, "byte-order"),
    (example("iso-2022-jp.txt"), NO_PLUGIN, "ISO-2022-JP", 55, "iso-2022-jp"),
    (example("utf-7.txt"), NO_PLUGIN, "UTF-7", 54, "utf-7"),
    (data("gbk.txt"), NO_PLUGIN + ["--default-charset", "GBK"], "CP936", 2, "default"),
    (data("big5.txt"), NO_PLUGIN + ["--default-charset", "big5"], "CP950", 3, "default"),
    (data("uhc.txt"), NO_PLUGIN + ["--default-charset", "4"], "CP949", 4, "default"),
    (data("iso-2022-kr.txt"), NO_PLUGIN, "ISO-2022-KR", 57, "iso-2022-kr"),
    (data("gb18030.txt"), NO_PLUGIN + ["--default-charset", "94"], "GB18030", 94,
     "default"),
    (data("utf-32be-bom.txt"), NO_PLUGIN, "UTF-32", 53, "byte-order"),
    (data("koi8-r-marked.txt"), ["--plugin-dir", TEST_PLUGINS], "KOI8-R", 20866, "plugin"),
    (example("utf-16le-bom.txt"), NO_PLUGIN, "UTF-16", 53, "utf-16"),
    (data("utf-16be-bom.txt"), NO_PLUGIN, "UTF-16", 53, "utf-16"),
    (data("utf-16le.txt"), NO_PLUGIN, "UTF-16LE", 53, "utf-16"),
    (data("utf-16be.txt"), NO_PLUGIN, "UTF-16BE", 53, "utf-16"),
]


class TestCharsets(unittest.TestCase):
    """A document in each fixed CharsetCode, judged by iconv."""

    def test_text_equals_iconv_for_every_encoding(self):
        for path, options, encoding, code, step in DOCUMENTS:
            with self.subTest(document=os.path.basename(path)):
                result = tqdump("--format", "text", *options, path)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stdout.decode(), normalise(iconv(path, encoding)).decode())

    def test_records_name_the_code_and_the_deciding_step(self):
        for path, options, encoding, code, step in DOCUMENTS:
            with self.subTest(document=os.path.basename(path)):
                [document] = json_documents(tqdump("--format", "json", *options, path))
                self.assertEqual(document["charset"]["code"], code)
                self.assertEqual(document["charset"]["decidedBy"], step)
                records = tqdump(*options, path).stdout.decode()
                self.assertIn(f"\ncharset: {code} ", records)

    def test_a_late_first_8_bit_byte_names_the_step_that_decides(self):
        # 7-bit for longer than the 64 KB sample; the plug-in passes on it.
        prose = b"Plain prose, seven bits wide, line after line.\n" * 1700
        with document_file(prose + "Привет, мир. Καλημέρα.\n".encode()) as path:
            for options in (NO_PLUGIN, ["--plugin-dir", TEST_PLUGINS], ["--unknown-size"]):
                with self.subTest(options=options):
                    [document] = json_documents(tqdump("--format", "json", *options, path))
                    self.assertEqual(document["charset"]["code"], 53)
                    self.assertEqual(document["charset"]["decidedBy"], "utf-8")
                    text = tqdump("--format", "text", *options, path).stdout.decode()
                    self.assertEqual(text, normalise(iconv(path, "UTF-8")).decode())
        with document_file(prose + b"TQ-PLUGIN:1252; caf\xe9\n") as path:
            [document] = json_documents(
                tqdump("--format", "json", "--plugin-dir", TEST_PLUGINS, path))
            self.assertEqual(document["charset"]["decidedBy"], "plugin")
            self.assertEqual(document["charset"]["code"], 1252)
        # Streamed, its size unknown: the sample alone decides.
        result = tqdump("--format", "json", *NO_PLUGIN, "-",
                        stdin=prose * 14 + "é\n".encode())
        [document] = json_documents(result)
        self.assertEqual(document["charset"]["decidedBy"], "default")

    def test_byte_order_test_tells_the_byte_order(self):
        little = tqdump("--no-lang-detect", example("utf-32le-bom.txt")).stdout.decode()
        big = tqdump("--no-lang-detect", data("utf-32be-bom.txt")).stdout.decode()
        self.assertIn("decided by the byte-order test (UTF-32LE)", little)
        self.assertIn("decided by the byte-order test (UTF-32BE)", big)

    def test_utf16_test_tells_the_byte_order(self):
        for name, order in [(example("utf-16le-bom.txt"), "LE"), (data("utf-16be-bom.txt"), "BE"),
                            (data("utf-16le.txt"), "LE"), (data("utf-16be.txt"), "BE")]:
            records = tqdump("--no-lang-detect", name).stdout.decode()
            self.assertIn(f"decided by the UTF-16 test (UTF-16{order})", records)

    def test_list_charsets_is_the_table_and_iconv_knows_every_name(self):
        result = tqdump("--list-charsets", library=False)
        self.assertEqual(result.returncode, 0)
        table = {}
        for line in result.stdout.decode().splitlines():
            code, name = line.split("\t")
            table[int(code)] = name
        fixed = {1: "CP932", 2: "CP936", 3: "CP950", 4: "CP949", 53: "UTF-8", 54: "UTF-7",
                 55: "ISO-2022-JP", 57: "ISO-2022-KR", 94: "GB18030"}
        for code, name in fixed.items():
            self.assertEqual(table.get(code), name)
        names = set(table.values())
        wanted = ["ASCII", "KOI8-R", "KOI8-U", "IBM866", "EUC-JP"]
        wanted += [f"WINDOWS-{n}" for n in range(1250, 1259)]
        wanted += [f"ISO-8859-{n}" for n in range(1, 17) if n != 12]
        for name in wanted:
            self.assertIn(name, names)
        self.assertEqual(table[1252], "WINDOWS-1252")
        for name in names:
            check = subprocess.run(["iconv", "-f", name, "-t", "UTF-8"], input=b"",
                                   capture_output=True)
            self.assertEqual(check.returncode, 0, f"iconv does not know {name}")

    def test_default_charset_by_alias_and_number(self):
        base = tqdump("--format", "json", "--no-lang-detect", "--default-charset", "1",
                      example("shift_jis.txt"))
        for alias in ["SHIFT_JIS", "sjis", "CP932", "shift-jis"]:
            other = tqdump("--format", "json", "--no-lang-detect", "--default-charset", alias,
                           example("shift_jis.txt"))
            self.assertEqual(other.stdout, base.stdout, alias)


    def test_charset_names_of_every_family(self):
        # The shared table of names (tests/data/charset-names.tsv), as
        # --default-charset takes them: the code, or exit 2 with a message
        # that says the name is unknown, or why it is refused.
        path = example("utf-8.txt")
        for family, name, want in charset_names():
            with self.subTest(family=family, name=name):
                result = tqdump("--detect", "--no-detect", "--format", "json",
                                "--default-charset", name, path)
                message = result.stderr.decode()
                if want == "unknown":
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(f"unknown charset '{name}'", message)
                elif want == "refused":
                    self.assertEqual(result.returncode, 2)
                    self.assertRegex(message, r"^tqdump: --default-charset '.*': \S+: "
                                     r".*(would lose characters|names no byte order)")
                    self.assertEqual(message.count("\n"), 1, message)
                else:
                    self.assertEqual(result.returncode, 0, message)
                    [document] = json_documents(result)
                    self.assertEqual(document["charset"]["code"], int(want))

    def test_output_carries_the_iana_name(self):
        for option, iana in [("latin_1", "ISO-8859-1"), ("cp1252", "windows-1252"),
                             ("sjis", "Shift_JIS"), ("utf-16le", "UTF-16LE"), ("ascii", "US-ASCII")]:
            with self.subTest(name=option):
                result = tqdump("--format", "json", "--no-detect", "--default-charset", option,
                                example("utf-8.txt"))
                [document] = json_documents(result)
                self.assertEqual(document["charset"]["iana"], iana)
                line = tqdump("--detect", "--no-detect", "--default-charset", option,
                              example("utf-8.txt")).stdout.decode()
                self.assertEqual(line.rstrip("\n").split("\t")[-1], iana)
        # CP737 has no IANA name.
        line = tqdump("--detect", "--no-detect", "--default-charset", "cp737",
                      example("utf-8.txt")).stdout.decode()
        self.assertEqual(line.rstrip("\n").split("\t")[-1], "-")


class TestFormats(unittest.TestCase):

    def test_records_format(self):
        path = example("windows-1252.txt")
        result = tqdump("--no-lang-detect", path)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], f"file: {path}")
        self.assertEqual(lines[1], f"size: {os.path.getsize(path)} bytes")
        self.assertEqual(lines[2], "detect: 0")
        self.assertEqual(lines[3], "charset: 1252 WINDOWS-1252, decided by the host's default "
                                   "(no test answered)")
        self.assertRegex(lines[4], r"^call 1: \d+ bytes, 100%, status 0$")
        self.assertEqual(lines[5], "  DocumentStart 0 0")
        self.assertEqual(lines[6], "  TabStops 9 1152 2304 3456 4608 5760 6912 8064 9216 10240")
        self.assertEqual(lines[7], "  PageSetup 2 1 2 0 0 0 0 -1 -1")
        self.assertEqual(lines[8], '  Text 45 "Gr\\xFC\\xDFe aus K\\xF6ln \\x96 \\x93quoted\\x94 '
                                   'text, 10 \\x80 and 5 \\xA3." = "Grüße aus Köln – “quoted” '
                                   'text, 10 € and 5 £."')
        self.assertEqual(lines[9], "  ParagraphEnd")
        self.assertIn("  Tab", lines)
        self.assertIn("  PageBreak", lines)
        self.assertRegex(lines[-1], r"^end: 1 call, \d+ records, \d+ bytes$")
        self.assertRegex(result.stdout.decode(),
                         r"\npool: \d+ blocks of \d+ bytes allocated, at most \d+ blocks of \d+ "
                         r"bytes at once, all freed\n")

    def test_records_format_unicode_header(self):
        lines = tqdump("--no-lang-detect", example("utf-8.txt")).stdout.decode().splitlines()
        self.assertEqual(lines[3], "charset: 53 UTF-8, decided by the UTF-8 test")
        self.assertEqual(lines[5:8], ["  DocumentStart 0 12", "  Charset 53",
                                      "  PageSetup 2 12240 15840 1440 1440 1440 1440 -1 -1"])
        self.assertIn('  Text 44 "Plain text in UTF-8: Gr\\xC3\\xBC\\xC3\\x9Fe, caf\\xC3\\xA9, '
                      'na\\xC3\\xAFve." = "Plain text in UTF-8: Grüße, café, naïve."', lines)
        self.assertIn("  LineEnd", lines)

    def test_raw_is_the_concatenated_output_of_every_call(self):
        path = example("windows-1252.txt")
        result = tqdump("--format", "raw", "--trace", "--buffer-size", "200", "--no-lang-detect",
                        path)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        raw = result.stdout
        self.assertTrue(raw.startswith(BYTE_TEXT_HEADER))
        fills = [int(line.split()[1]) for line in result.stderr.decode().splitlines()
                 if line.startswith("fill ")]
        self.assertGreater(len(fills), 1)
        self.assertEqual(sum(fills), len(raw))
        text = b"".join(payload[4:] for kind, payload in walk(raw) if kind == 0)
        self.assertEqual(text, open(path, "rb").read().translate(None, b"\r\n\t\f"))

    def test_json_agrees_with_raw_and_text(self):
        path = example("windows-1252.txt")
        [document] = json_documents(tqdump("--format", "json", "--no-lang-detect", path))
        raw = tqdump("--format", "raw", "--no-lang-detect", path).stdout
        text = tqdump("--format", "text", "--no-lang-detect", path).stdout.decode()
        self.assertEqual(document["file"], path)
        self.assertEqual(document["size"], os.path.getsize(path))
        self.assertEqual(document["detect"], 0)
        self.assertEqual(document["charset"]["code"], 1252)
        self.assertEqual(document["charset"]["name"], "WINDOWS-1252")
        self.assertEqual(document["errors"], [])
        self.assertEqual(document["pool"]["leakedBlocks"], 0)
        self.assertEqual(sum(c["bytesWritten"] for c in document["calls"]), len(raw))
        self.assertEqual(document["calls"][-1]["percentDone"], 100)
        records = [r for c in document["calls"] for r in c["records"]]
        self.assertEqual([r["type"] for r in records], [kind for kind, _ in walk(raw)])
        marks = {3: "\t", 13: "\n", 14: "\n", 12: "\f"}
        rebuilt = "".join(r.get("text", "") + marks.get(r["type"], "") for r in records)
        self.assertEqual(rebuilt, text)
        self.assertEqual(records[1]["stops"][8], {"kind": 0, "position": 10240})
        self.assertEqual(records[2]["values"], [2, 1, 2, 0, 0, 0, 0, -1, -1])

    def test_json_lines_one_object_per_file(self):
        result = tqdump("--format", "json", example("utf-8.txt"), data("empty.txt"))
        documents = json_documents(result)
        self.assertEqual([d["file"] for d in documents], [example("utf-8.txt"), data("empty.txt")])

    def test_text_rebuilds_tabs_line_ends_and_page_breaks(self):
        with document_file(b"a\tb\r\nc\rd\ne\x0cf\x1ag\r\n\r\n") as path:
            result = tqdump("--format", "text", "--no-lang-detect", path)
            self.assertEqual(result.stdout, b"a\tb\nc\nd\ne\x0cfg\n\n")


    def test_json_is_valid_utf8_whatever_the_name_and_text(self):
        with tempfile.TemporaryDirectory() as tmp:
            name = os.path.join(tmp.encode(), b"sur\xed\xa0\x80.txt")
            with open(name, "wb") as f:
                f.write(b"caf\xc3\xa9 \xed\xa0\x80 ok\n")
            result = tqdump("--format", "json", "--no-lang-detect", os.fsdecode(name))
            line = result.stdout.decode("utf-8")  # strict: fails on any ill-formed byte
            [document] = [json.loads(line)]
            self.assertEqual(bytes.fromhex(document["fileBytes"]), name)
            self.assertEqual(document["file"], os.fsdecode(name).encode(
                "utf-8", "surrogateescape").decode("utf-8", "replace"))
            texts = [r.get("text", "") for c in document["calls"] for r in c["records"]]
            self.assertIn("caf\u00e9 \ufffd\ufffd\ufffd ok", texts)
        [plain] = json_documents(tqdump("--format", "json", example("utf-8.txt")))
        self.assertNotIn("fileBytes", plain)

    def test_text_is_well_formed_and_says_what_was_replaced(self):
        # Ill-formed UTF-8 that the UTF-8 test lets pass: beyond U+10FFFF,
        # a surrogate; a sequence cut by the end, one U+FFFD as Python's
        # codec gives it.
        with document_file(b"a\xc3\xa9 \xf5\x80\x80\x80 \xed\xa0\x80\nend \xe2\x82") as path:
            result = tqdump("--format", "text", "--no-lang-detect", path)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(result.stdout.decode("utf-8"),
                             "a\u00e9 " + "\ufffd" * 4 + " " + "\ufffd" * 3 + "\nend \ufffd")
            self.assertEqual(result.stderr.decode(), f"tqdump: {path}: 9 bytes could not be "
                                                     "decoded and were written as U+FFFD\n")
        clean = tqdump("--format", "text", example("utf-8.txt"))
        self.assertEqual(clean.stderr, b"")

    def test_held_back_letters_stay_before_their_line_end(self):
        # windows-1255 and windows-1258 converters hold a letter back until
        # they know no combining mark follows; the line end must not
        # overtake it.
        hebrew = "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd \u05e2\u05d5\u05b9\u05dc\u05b8\u05dd\n" \
                 "\u05e9\u05dc\u05d5\u05dd\n\u05d0\u05d1\u05d2\tx\n"
        vietnamese = iconv_text("Ti\u1ebfng Vi\u1ec7t c\u00f3 d\u1ea5u\nNg\u01b0\u1eddi Vi\u1ec7t\n"
                                "xin ch\u00e0o\tb\u1ea1n\n", "CP1258")
        for content, code, encoding in [(hebrew.encode("cp1255"), "1255", "CP1255"),
                                        (vietnamese, "1258", "CP1258")]:
            with self.subTest(encoding=encoding), document_file(content) as path:
                expected = normalise(iconv(path, encoding))
                for size in ["65536", "200"]:
                    text = tqdump("--format", "text", "--no-lang-detect", "--default-charset", code,
                                  "--buffer-size", size, path)
                    self.assertEqual(text.stdout, expected)
                # Each TextRecord shows its letters whole.
                [document] = json_documents(tqdump("--format", "json", "--no-lang-detect",
                                                   "--default-charset", code, path))
                records = [r for c in document["calls"] for r in c["records"]]
                lines = [r["text"] for r in records if r["type"] == 0]
                self.assertEqual(lines, [line for line in re.split(r"[\n\t]", expected.decode())
                                         if line])

    def test_file_names_are_escaped(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "a\nb\tc\x01.txt")
            with open(path, "wb") as f:
                f.write(b"x\n")
            shown = "'" + tmp + "/a'$'\\n''b'$'\\t''c'$'\\001''.txt'"
            records = tqdump("--no-lang-detect", path).stdout.decode().splitlines()
            self.assertEqual(records[0], "file: " + shown)
            os.remove(path)
            missing = tqdump(path)
            self.assertEqual(missing.stderr.decode(),
                             f"tqdump: {shown}: No such file or directory\n")


class TestOptions(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        line = "Ligne numéro {0:05d}\tcolonne\r\n"
        cls.latin = cls.write("long-latin.txt",
                              "".join(line.format(i) for i in range(3000)).encode("cp1252"))
        cls.utf8 = cls.write("long-utf8.txt", "".join(
            "Zeile {0} – Grüße 日本\tx\n".format(i) for i in range(3000)).encode())
        # Long documents, so that chunk and buffer boundaries fall inside
        # characters and escape sequences: the file, iconv's name for its
        # encoding, the options.
        cls.long = [
            (cls.latin, "WINDOWS-1252", []),
            (cls.utf8, "UTF-8", []),
            (cls.write("long-jp.txt", (samples.JAPANESE * 400).encode("iso2022_jp")),
             "ISO-2022-JP", []),
            (cls.write("long-sjis.txt", samples.crlf(samples.JAPANESE * 400).encode("cp932")),
             "CP932", ["--default-charset", "1"]),
            (cls.write("long-gb18030.txt", ((samples.CHINESE + "Straße, ß, µ\n") * 300).encode(
                "gb18030")), "GB18030", ["--default-charset", "94"]),
            (cls.write("long-eucjp.txt", (samples.JAPANESE * 400).encode("euc_jp")), "EUC-JP",
             ["--default-charset", "EUC-JP"]),
            (cls.write("long-kr.txt", (samples.KOREAN * 300).encode("iso2022_kr")),
             "ISO-2022-KR", []),
            (cls.write("long-utf7.txt", samples.utf7(samples.UTF7_TEXT * 200)), "UTF-7", []),
            (cls.write("long-utf16le.txt", "\ufeff".encode("utf-16-le") +
                       samples.crlf(samples.UTF16 * 300).encode("utf-16-le")), "UTF-16", []),
            (cls.write("long-utf16be.txt", (samples.UTF16_LATIN * 300).encode("utf-16-be")),
             "UTF-16BE", []),
            (cls.write("long-utf32.txt", "\ufeff".encode("utf-32-le") +
                       (samples.UTF32 * 200).encode("utf-32-le")), "UTF-32", []),
        ]

    @classmethod
    def write(cls, name, content):
        path = os.path.join(cls.tmp, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def records_lines(self, *args):
        result = tqdump(*args)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode().splitlines()

    def test_text_equals_iconv_at_every_buffer_size(self):
        for path, encoding, options in self.long:
            expected = normalise(iconv(path, encoding))
            for size in [200, 1000, 4096, 100000]:
                with self.subTest(document=os.path.basename(path), size=size):
                    result = tqdump("--format", "text", "--no-lang-detect", "--buffer-size",
                                    size, *options, path)
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    self.assertEqual(result.stdout, expected)

    def test_a_buffer_too_small_says_what_size_serves(self):
        # The size that serves: the byte-text header, a Unicode run at the
        # 90 % budget, a UTF-7 sequence of a whole chunk before the reserve.
        serves = {"windows-1252.txt": "105", "utf-8.txt": "140", "utf-7.txt": "2161"}
        for name, served_size in serves.items():
            path = example(name)
            for size in ["1", "50"]:
                with self.subTest(document=os.path.basename(path), size=size):
                    result = tqdump("--no-lang-detect", "--buffer-size", size, path)
                    self.assertEqual(result.returncode, 1)
                    match = re.search(r": the output buffer of (\d+) bytes is too small for the "
                                      r"reader's next record \(TQFillBuffer status 7\); (\d+) "
                                      r"bytes or more serve this document\n$",
                                      result.stderr.decode())
                    self.assertIsNotNone(match, result.stderr.decode())
                    self.assertEqual(match.group(1), size)
                    self.assertEqual(match.group(2), served_size)
                    served = tqdump("--no-lang-detect", "--buffer-size", match.group(2), path)
                    self.assertEqual(served.returncode, 0, served.stderr.decode())

    def test_any_default_charset_code_goes_to_the_reader(self):
        with document_file(b"\x01abc \xe9\n") as path:
            # 50: the first byte's hint; the text is byte text like any other.
            hint = tqdump("--format", "json", "--no-detect", "--default-charset", "50", path)
            self.assertEqual(hint.returncode, 0, hint.stderr.decode())
            [document] = json_documents(hint)
            self.assertEqual(document["charset"]["code"], 50)
            # A code outside the table: records show the bytes undecoded, the
            # text format says it cannot decode them.
            records = tqdump("--no-detect", "--default-charset", "12345", path)
            self.assertEqual(records.returncode, 0, records.stderr.decode())
            self.assertIn("charset: 12345 (not in the host's table)", records.stdout.decode())
            self.assertIn('  Text 6 "\\x01abc \\xE9"\n', records.stdout.decode())
            text = tqdump("--format", "text", "--no-detect", "--default-charset", "12345", path)
            self.assertEqual(text.returncode, 1)
            self.assertIn("CharsetCode 12345 is not in the host's table", text.stderr.decode())

    def test_short_reads_and_unknown_size_change_nothing(self):
        for path in [self.latin, example("utf-7.txt"), example("utf-32le-bom.txt"),
                     example("utf-16le-bom.txt")]:
            expected = tqdump("--format", "raw", "--no-lang-detect", path).stdout
            for options in [["--short-reads", "1"], ["--short-reads", "7"], ["--unknown-size"],
                            ["--unknown-size", "--short-reads", "3"]]:
                with self.subTest(path=os.path.basename(path), options=options):
                    result = tqdump("--format", "raw", "--no-lang-detect", *options, path)
                    self.assertEqual(result.stdout, expected)

    def test_no_detect_skips_detect_charset(self):
        result = tqdump("--no-detect", "--trace", example("utf-8.txt"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertNotIn("detect", result.stderr.decode())
        lines = result.stdout.decode().splitlines()
        self.assertNotIn("detect: ", "\n".join(lines))
        self.assertIn("charset: 1252 WINDOWS-1252, decided by the host's default (detection not "
                      "run)", lines)

    def test_plugin_decides_from_the_plugin_dir(self):
        path = data("koi8-r-marked.txt")
        [document] = json_documents(tqdump("--format", "json", "--plugin-dir", TEST_PLUGINS, path))
        self.assertEqual(document["charset"]["decidedBy"], "plugin")
        self.assertEqual(document["plugin"], {"result": 1, "code": 20866})
        [module] = document["modules"]
        self.assertEqual(module["name"], "zplangdetect.dll")
        self.assertEqual(module["path"], os.path.join(os.path.abspath(TEST_PLUGINS),
                                                      "libzplangdetect.so"))
        self.assertTrue(module["loaded"])
        records = tqdump("--plugin-dir", TEST_PLUGINS, path).stdout.decode()
        self.assertIn("decided by the plug-in\n", records)
        self.assertIn("plug-in call: result 1, code 20866\n", records)

    def test_plugin_that_declines_leaves_the_host_default(self):
        with document_file(b"TQ-PLUGIN:decline;\n\xe9t\xe9\n") as path:
            [document] = json_documents(tqdump("--format", "json", "--plugin-dir", TEST_PLUGINS,
                                               path))
            self.assertEqual(document["charset"]["decidedBy"], "default")
            self.assertEqual(document["charset"]["code"], 1252)
            self.assertIn("the plug-in decided without a code", document["charset"]["description"])
            self.assertEqual(document["plugin"], {"result": 1, "code": 0})

    def test_no_lang_detect_never_loads_the_plugin(self):
        [document] = json_documents(tqdump("--format", "json", "--no-lang-detect", "--plugin-dir",
                                           TEST_PLUGINS, data("koi8-r-marked.txt")))
        self.assertEqual(document["modules"], [])
        self.assertIsNone(document["plugin"])
        self.assertEqual(document["charset"]["decidedBy"], "default")

    def test_plugin_is_never_taken_from_the_working_or_document_directory(self):
        plugin = os.path.join(TEST_PLUGINS, "libzplangdetect.so")
        with tempfile.TemporaryDirectory() as tmp:
            empty = os.path.join(tmp, "plugins")
            os.mkdir(empty)
            for name in ["libzplangdetect.so", "zplangdetect.dll", "zplangdetect.so"]:
                shutil.copy(plugin, os.path.join(tmp, name))
            document_path = os.path.join(tmp, "marked.txt")
            shutil.copy(data("koi8-r-marked.txt"), document_path)
            result = tqdump("--format", "json", "--plugin-dir", empty, document_path, cwd=tmp,
                            env={"LD_LIBRARY_PATH": tmp})
            [document] = json_documents(result)
            [module] = document["modules"]
            self.assertFalse(module["loaded"])
            self.assertEqual(module["path"], os.path.join(empty, "libzplangdetect.so"))
            self.assertEqual(module["error"], "not found")
            self.assertEqual(document["charset"]["decidedBy"], "default")

    def test_default_plugin_dir_is_beside_the_library(self):
        if not PLUGIN_BUILT:
            self.skipTest("this build has no language-detection plug-in (TQ_BUILD_PLUGIN off)")
        plugin = os.path.join(os.path.dirname(LIBRARY), "plugins", "libzplangdetect.so")
        [document] = json_documents(tqdump("--format", "json", example("windows-1252.txt")))
        [module] = document["modules"]
        self.assertEqual(os.path.realpath(module["path"]), os.path.realpath(plugin))
        self.assertTrue(module["loaded"], module["error"])

    def test_plugin_dir_must_be_a_directory(self):
        result = tqdump("--plugin-dir", example("utf-8.txt"), example("utf-8.txt"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("not a directory", result.stderr.decode())

    def test_docinfo_flag_and_option_flags(self):
        path = example("windows-1252.txt")
        self.assertIn("  PageSetup 2 2 1 0 0 0 0 -1 -1",
                      self.records_lines("--no-lang-detect", "--docinfo-flag", "1", path))
        # Option bit 1: no DocumentInfo is asked for, so the flag has no effect.
        self.assertIn("  PageSetup 2 1 2 0 0 0 0 -1 -1",
                      self.records_lines("--no-lang-detect", "--docinfo-flag", "1",
                                         "--option-flags", "1", path))

    def test_filter_controls(self):
        document = b"a\x01b\x7fc\x81d\x80e\x8ff\n"
        with document_file(document) as path:
            filtered = tqdump("--format", "text", "--no-lang-detect", "--filter-controls", path)
            self.assertEqual(filtered.stdout.decode(), "abcd\u20acef\n")
            plain = tqdump("--format", "raw", "--no-lang-detect", path).stdout
            self.assertIn(document[:-1], plain)
            # Option bit 1: no DocumentInfo, so the filter stays off.
            vetoed = tqdump("--format", "raw", "--no-lang-detect", "--filter-controls",
                            "--option-flags", "0x1", path).stdout
            self.assertEqual(vetoed, plain)

    def test_trace_lines(self):
        result = tqdump("--trace", "--format", "raw", "--buffer-size", "300", self.latin)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        lines = result.stderr.decode().splitlines()
        self.assertRegex(lines[0], r"^detect -?\d+$")
        for line in lines[1:]:
            self.assertRegex(line, r"^fill -?\d+ -?\d+ -?\d+$")
        self.assertEqual(lines[-1].split()[2], "100")
        self.assertEqual(sum(int(line.split()[1]) for line in lines[1:]), len(result.stdout))

    def test_jobs_keep_file_order(self):
        files = [self.latin, example("utf-8.txt"), os.path.join(self.tmp, "missing.txt"),
                 example("iso-2022-jp.txt"), data("empty.txt"), self.utf8, example("utf-7.txt"),
                 data("koi8-r-marked.txt"), self.tmp]
        for fmt in ["records", "json", "raw"]:
            with self.subTest(format=fmt):
                # Without the plug-in: which document of a worker loads it
                # first depends on how the files are shared out.
                serial = tqdump("--format", fmt, "--trace", "--no-lang-detect", *files)
                parallel = tqdump("--format", fmt, "--trace", "--no-lang-detect", "--jobs", "4",
                                  *files)
                self.assertEqual(parallel.returncode, 1)
                self.assertEqual(serial.returncode, 1)
                self.assertEqual(parallel.stdout, serial.stdout)
                self.assertEqual(parallel.stderr, serial.stderr)

    def test_jobs_in_batches_keep_file_order(self):
        # Enough files that each worker takes several at a time; failures
        # (a missing file, a folder) among them, on both streams.
        files = [self.latin, example("utf-8.txt"), os.path.join(self.tmp, "missing.txt"),
                 example("iso-2022-jp.txt"), data("empty.txt"), example("utf-7.txt"),
                 data("koi8-r-marked.txt"), self.tmp, example("shift_jis.txt")] * 15
        serial = tqdump("--format", "text", "--no-lang-detect", *files)
        self.assertEqual(serial.returncode, 1)
        for jobs in ["2", "3", "8"]:
            with self.subTest(jobs=jobs):
                parallel = tqdump("--format", "text", "--no-lang-detect", "--jobs", jobs, *files)
                self.assertEqual(parallel.returncode, 1)
                self.assertEqual(parallel.stdout, serial.stdout)
                self.assertEqual(parallel.stderr, serial.stderr)

    def test_jobs_output_is_the_same_as_one_job(self):
        # With the plug-in: each document finds it for itself, whichever
        # worker converts it and whatever that worker converted before.
        files = [data("koi8-r-marked.txt"), example("windows-1252.txt"), self.latin,
                 example("utf-8.txt"), data("koi8-r-marked.txt"), example("shift_jis.txt"),
                 data("koi8-r-marked.txt"), self.utf8] * 2
        for fmt in ["records", "json"]:
            serial = tqdump("--format", fmt, "--plugin-dir", TEST_PLUGINS, *files)
            self.assertEqual(serial.returncode, 0, serial.stderr.decode())
            if fmt == "json":
                for document in json_documents(serial):
                    if document["file"] == data("koi8-r-marked.txt"):
                        self.assertEqual(document["charset"]["decidedBy"], "plugin")
                        self.assertTrue(document["modules"][0]["loaded"])
            for jobs in ["2", "8"]:
                with self.subTest(format=fmt, jobs=jobs):
                    parallel = tqdump("--format", fmt, "--plugin-dir", TEST_PLUGINS, "--jobs", jobs,
                                      *files)
                    self.assertEqual(parallel.stdout, serial.stdout)

    def test_jobs_hold_long_output_of_later_files_in_order(self):
        # Output beyond what is held in memory goes through a temporary file.
        files = [self.utf8, self.latin, self.utf8, example("utf-8.txt")]
        serial = tqdump("--trace", "--buffer-size", "1000", *files)
        self.assertGreater(len(serial.stdout), 1 << 20)
        parallel = tqdump("--trace", "--buffer-size", "1000", "--jobs", "4", *files)
        self.assertEqual(parallel.returncode, 0, parallel.stderr.decode())
        self.assertEqual(parallel.stdout, serial.stdout)
        self.assertEqual(parallel.stderr, serial.stderr)

    @unittest.skipUnless(os.path.isdir("/proc/self/fd"), "needs /proc")
    def test_jobs_hold_output_in_tmpdir(self):
        # Standard input comes first and stays open, so the file behind it is
        # converted ahead of its turn and its output held; the temporary file
        # that holds it lies in TMPDIR, or in /tmp when TMPDIR is unset.
        serial = tqdump("--buffer-size", "1000", "-", self.utf8, stdin=b"abc\n")
        self.assertGreater(len(serial.stdout), 256 * 1024)  # more than is held in memory
        with tempfile.TemporaryDirectory() as tmpdir:
            for where in [tmpdir, None]:
                with self.subTest(TMPDIR=where):
                    env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
                    if where is not None:
                        env["TMPDIR"] = where
                    process = subprocess.Popen(
                        [TQDUMP, "--library", LIBRARY, "--buffer-size", "1000", "--jobs", "2",
                         "-", self.utf8], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, env=env)
                    held_in = None
                    deadline = time.monotonic() + 60
                    while held_in is None and time.monotonic() < deadline:
                        for fd in os.listdir(f"/proc/{process.pid}/fd"):
                            try:
                                target = os.readlink(f"/proc/{process.pid}/fd/{fd}")
                            except OSError:
                                continue
                            if os.path.basename(target).startswith("tqdump-"):
                                held_in = os.path.dirname(target)
                        time.sleep(0.01)
                    out, err = process.communicate(b"abc\n", timeout=120)
                    self.assertEqual(process.returncode, 0, err.decode())
                    self.assertEqual(out, serial.stdout)
                    self.assertEqual(held_in, os.path.realpath(where or "/tmp"))
                    if where is not None:
                        self.assertEqual(os.listdir(where), [])

    def test_standard_input_only_once(self):
        result = tqdump("--jobs", "2", "-", "-", stdin=b"abc\n")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(),
                         "tqdump: standard input ('-') can be given only once\n")

    def test_piped_input_is_sized_when_short_and_streamed_when_long(self):
        short = open(self.latin, "rb").read()
        [piped] = json_documents(tqdump("--format", "json", "-", stdin=short))
        [filed] = json_documents(tqdump("--format", "json", self.latin))
        self.assertEqual(piped["size"], len(short))
        self.assertEqual(piped["calls"], filed["calls"])
        # Beyond the first MB: size 0, percent 0 until the end, and the same
        # records as from the file.
        long = short * (2 * 1024 * 1024 // len(short) + 1)
        with document_file(long) as path:
            from_file = tqdump("--format", "raw", path).stdout
            result = tqdump("--format", "json", "-", stdin=long)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            [document] = json_documents(result)
            self.assertEqual(document["size"], 0)
            percents = [c["percentDone"] for c in document["calls"]]
            self.assertEqual(set(percents[:-1]), {0})
            self.assertEqual(percents[-1], 100)
            raw = tqdump("--format", "raw", "-", stdin=long)
            self.assertEqual(raw.stdout, from_file)

    def test_short_version_and_help(self):
        self.assertEqual(tqdump("-V").stdout, tqdump("--version").stdout)
        self.assertEqual(tqdump("-h").stdout, tqdump("--help").stdout)
        self.assertEqual(tqdump("-V").returncode, 0)

    def test_version_says_what_it_found(self):
        lines = tqdump("--version", "--library", "/nonexistent/libtqtext.so", "--plugin-dir",
                       "/nonexistent/plugins", library=False).stdout.decode().splitlines()
        self.assertEqual(lines[1], "reader library: /nonexistent/libtqtext.so (not found)")
        self.assertEqual(lines[2], "plug-in directory: /nonexistent/plugins (not found)")

    def test_plugin_without_its_entry_is_not_called_loaded(self):
        path = data("koi8-r-marked.txt")
        [document] = json_documents(tqdump("--format", "json", "--plugin-dir",
                                           TEST_PLUGINS_NO_ENTRY, path))
        [module] = document["modules"]
        self.assertTrue(module["loaded"])
        self.assertEqual(module["error"], "it has no export ZPLangDetectFunc")
        records = tqdump("--plugin-dir", TEST_PLUGINS_NO_ENTRY, path).stdout.decode()
        self.assertRegex(records, r"\nplug-in: zplangdetect\.dll -> .+: loaded, but it has no "
                                  r"export ZPLangDetectFunc\n")

    def test_library_option_and_the_default_beside_tqdump(self):
        explicit = tqdump("--library", LIBRARY, example("utf-8.txt"))
        default = tqdump(example("utf-8.txt"), library=False)
        self.assertEqual(explicit.returncode, 0, explicit.stderr.decode())
        self.assertEqual(default.stdout, explicit.stdout)
        version = tqdump("--version", library=False).stdout.decode().splitlines()
        self.assertRegex(version[0], r"^tqdump \d+\.\d+\.\d+$")
        self.assertEqual(os.path.realpath(version[1].split(": ", 1)[1]), os.path.realpath(LIBRARY))
        plugins = os.path.join(os.path.dirname(version[1].split(": ", 1)[1]), "plugins")
        self.assertEqual(version[2], "plug-in directory: " + plugins +
                         ("" if os.path.isdir(plugins) else " (not found)"))

    def test_standard_input(self):
        path = example("utf-8.txt")
        with open(path, "rb") as f:
            piped = tqdump("--format", "json", "-", stdin=f.read())
        [from_stdin] = json_documents(piped)
        [from_file] = json_documents(tqdump("--format", "json", path))
        self.assertEqual(from_stdin["file"], "-")
        from_stdin["file"] = from_file["file"]
        self.assertEqual(from_stdin, from_file)

    def test_help_documents_every_option(self):
        result = tqdump("--help", library=False)
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        for option in ["--format", "records", "raw", "text", "json", "--buffer-size",
                       "--default-charset", "--no-detect", "--no-lang-detect", "--docinfo-flag",
                       "--filter-controls", "--option-flags", "--unknown-size", "--short-reads",
                       "--library", "--plugin-dir", "--trace", "--jobs", "--list-charsets",
                       "--help", "--version", "--strict", "--errors"]:
            self.assertIn(option, text)


class TestDetect(unittest.TestCase):
    """tqdump --detect: detection only, one line or JSON object per file."""

    def test_formats_without_a_detection_form_are_refused(self):
        path = example("utf-8.txt")
        for fmt in ["text", "raw"]:
            with self.subTest(format=fmt):
                result = tqdump("--detect", "--format", fmt, path)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertRegex(result.stderr.decode(),
                                 r"^tqdump: --detect writes no .+: use --format records \(the "
                                 r"default, one line per file\) or json\n$")
        for fmt in ["records", "json"]:
            with self.subTest(format=fmt):
                self.assertEqual(tqdump("--detect", "--format", fmt, path).returncode, 0)

    def test_each_step_is_named_in_one_word(self):
        for path, options, _encoding, code, step in DOCUMENTS:
            with self.subTest(document=os.path.basename(path)):
                result = tqdump("--detect", *options, path)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                [line] = result.stdout.decode().splitlines()
                name, got_code, charset, got_step, content, iana = line.split("\t")
                self.assertEqual((name, int(got_code), got_step), (path, code, step))
                self.assertEqual(content, "text")
                self.assertNotEqual(charset, "")
                self.assertNotEqual(iana, "")

    def test_json_has_file_detect_and_charset(self):
        path = example("utf-32le-bom.txt")
        result = tqdump("--detect", "--format", "json", "--no-lang-detect", path)
        [document] = json_documents(result)
        self.assertEqual(document, {"file": path, "detect": 53, "charset": {
            "code": 53, "name": "UTF-8", "iana": "UTF-32LE", "decidedBy": "byte-order"},
            "content": "text"})

    def test_no_conversion_beyond_one_refill(self):
        # A UTF-8 file: detection, then the one refill that tells the UTF-8
        # test from the byte-order test; a byte-text file: detection alone.
        with document_file(("caf\u00e9 " * 40000).encode()) as path:
            result = tqdump("--detect", "--trace", "--no-lang-detect", path)
            self.assertEqual(result.stdout.decode(), f"{path}\t53\tUTF-8\tutf-8\ttext\tUTF-8\n")
            self.assertEqual(result.stderr.decode(), "detect 53\n")

    def test_utf16_is_the_readers_also_with_the_plugin(self):
        # The plug-in leaves UTF-16 samples to the reader's test, and the
        # first bytes tell the host so without a refill.
        # IANA's name is the document's encoding's, not that of the UTF-8
        # the reader makes of it.
        for path, iana in [(example("utf-16le-bom.txt"), "UTF-16LE"),
                           (data("utf-16be-bom.txt"), "UTF-16BE"), (data("utf-16le.txt"), "UTF-16LE"),
                           (data("utf-16be.txt"), "UTF-16BE")]:
            with self.subTest(document=os.path.basename(path)):
                result = tqdump("--detect", "--trace", path)
                self.assertEqual(result.stdout.decode(), f"{path}\t53\tUTF-8\tutf-16\ttext\t{iana}\n")
                self.assertEqual(result.stderr.decode(), "detect 53\n")
                text = tqdump("--format", "text", path)
                self.assertEqual(text.stdout, tqdump("--format", "text", "--no-lang-detect",
                                                     path).stdout)

    def test_plugin_is_reported_as_the_plugin(self):
        for name, code in [("UTF-8", 53), ("UTF-7", 54), ("ISO-2022-KR", 57), ("KOI8-R", 20866)]:
            with self.subTest(name=name), document_file(
                    f"TQ-PLUGIN:{name};\n".encode() + b"\xe9t\xe9 \xff\n") as path:
                result = tqdump("--detect", "--plugin-dir", TEST_PLUGINS, path)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                # IANA's name of each of these is the host's.
                self.assertEqual(result.stdout.decode().split("\t")[1:],
                                 [str(code), mock_name(code), "plugin", "text", mock_name(code) + "\n"])

    def test_jobs_keep_file_order_and_exit_status(self):
        paths = [p for p, *_ in DOCUMENTS]
        one = tqdump("--detect", "--no-lang-detect", *paths)
        many = tqdump("--detect", "--no-lang-detect", "--jobs", "4", *paths)
        self.assertEqual(one.returncode, 0)
        self.assertEqual(many.stdout, one.stdout)
        self.assertEqual(len(one.stdout.decode().splitlines()), len(paths))
        missing = tqdump("--detect", "--jobs", "2", paths[0], "/no/such/file", paths[1])
        self.assertEqual(missing.returncode, 1)
        self.assertEqual(len(missing.stdout.decode().splitlines()), 2)
        self.assertIn("/no/such/file", missing.stderr.decode())

    def test_strict_fails_undecided_and_binary_files_but_writes_their_lines(self):
        with document_file(b"plain seven-bit text\n") as ascii_path, \
                document_file(b"\x7fELF\x02\x01\x01" + bytes(200)) as binary:
            utf8 = example("utf-8.txt")
            for paths, status in [([utf8], 0), ([ascii_path], 1), ([binary], 1),
                                  ([utf8, binary], 1)]:
                with self.subTest(paths=paths):
                    result = tqdump("--detect", "--strict", "--no-lang-detect", *paths)
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(len(result.stdout.decode().splitlines()), len(paths))
            lines = tqdump("--detect", "--no-lang-detect", ascii_path, binary).stdout.decode()
            self.assertEqual([line.split("\t")[3:5] for line in lines.splitlines()],
                             [["default", "ascii"], ["default", "binary"]])
        self.assertEqual(tqdump("--strict", example("utf-8.txt")).returncode, 2)

    def test_text_errors_strict_and_ignore(self):
        with document_file(b"caf\xe9\r\nab\x81cd\r\n") as path:
            strict = tqdump("--format", "text", "--errors", "strict", "--no-lang-detect", path)
            self.assertEqual(strict.returncode, 1)
            self.assertIn("byte 81 at offset 8 does not decode", strict.stderr.decode())
            self.assertNotIn("\ufffd".encode(), strict.stdout)
            ignore = tqdump("--format", "text", "--errors", "ignore", "--no-lang-detect", path)
            self.assertEqual((ignore.returncode, ignore.stdout), (0, "café\nabcd\n".encode()))
            self.assertIn("1 byte could not be decoded and was left out", ignore.stderr.decode())
            self.assertEqual(tqdump("--errors", "strict", path).returncode, 2)

    def test_every_file_gets_one_line_or_object_and_names_are_quoted(self):
        path = example("utf-8.txt")
        result = tqdump("--detect", "--format", "json", "--no-lang-detect", "/no/such/file", path)
        self.assertEqual(result.returncode, 1)
        missing, found = json_documents(result)
        self.assertEqual(missing["file"], "/no/such/file")
        self.assertIn("No such file", missing["error"])
        self.assertEqual(found["charset"]["decidedBy"], "utf-8")
        with document_file("caf\u00e9\n".encode(), name="a\tb\nc.txt") as odd:
            line = tqdump("--detect", "--no-lang-detect", odd).stdout.decode()
            self.assertEqual(line.count("\n"), 1)
            self.assertEqual(line.split("\t")[1:], ["53", "UTF-8", "utf-8", "text", "UTF-8\n"])
            self.assertTrue(line.startswith("'"), line)


def mock_name(code):
    return {53: "UTF-8", 54: "UTF-7", 57: "ISO-2022-KR", 20866: "KOI8-R"}[code]


class TestFidelity(unittest.TestCase):
    """The text comes back as iconv reads the file, whatever the buffer size:
    CR LF documents on every path (CRs placed on the byte-text, UTF-7 and
    Unicode chunk boundaries), filtered multi-byte text, and UTF-7 as iconv
    writes it (shift sequences closed implicitly)."""

    SIZES = [150, 300, 1000, 2300, 4096, 5000, 65536]

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        # Lines whose CR falls on byte 4097 or 4098 of a byte-text chunk,
        # 2051 or 2052 of a UTF-7 chunk and 4096 of a Unicode refill, then
        # prose in the document's own script.
        cls.long_lines = "".join("a" * n + "\n" for n in [4096, 4095, 4094, 2050, 2049, 4096])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def write(self, name, content):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def assert_text(self, path, encoding, options, sizes):
        expected = normalise(iconv(path, encoding))
        for size in sizes:
            with self.subTest(document=os.path.basename(path), size=size):
                result = tqdump("--format", "text", "--no-lang-detect", "--buffer-size", size,
                                *options, path)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stdout, expected)

    def test_crlf_documents_of_every_path(self):
        prose = {"WINDOWS-1252": samples.LATIN, "CP932": samples.JAPANESE,
                 "GB18030": samples.CHINESE, "UTF-8": samples.MIXED, "UTF-32LE": samples.UTF32,
                 "UTF-32BE": samples.UTF32, "ISO-2022-JP": samples.JAPANESE}
        forced = {"WINDOWS-1252": [], "CP932": ["--default-charset", "1"],
                  "GB18030": ["--default-charset", "94"], "UTF-8": [], "UTF-32LE": [],
                  "UTF-32BE": [], "ISO-2022-JP": []}
        for encoding, text in prose.items():
            document = samples.crlf(self.long_lines + text * 150)
            codec = {"CP932": "cp932", "ISO-2022-JP": "iso2022_jp"}.get(encoding, encoding)
            content = document.encode(codec)
            if encoding.startswith("UTF-32"):
                content = "\ufeff".encode(codec) + content
            path = self.write("crlf-" + encoding + ".txt", content)
            self.assert_text(path, encoding.replace("LE", "").replace("BE", "")
                             if encoding.startswith("UTF-32") else encoding,
                             forced[encoding], self.SIZES)

    def test_forced_utf16_and_utf32_in_each_order(self):
        # Named as the default with detection off, each form is read on the
        # Unicode path in its order, with or without a byte-order mark (the
        # mark skipped), at every buffer size and with short reads; CR LF on
        # the refill boundaries, characters beyond the BMP.
        document = samples.crlf(self.long_lines + (samples.UTF32 + samples.MIXED) * 120)
        expected = normalise(document.encode())
        forms = [("UTF-16LE", "utf_16_le"), ("UTF-16BE", "UTF-16BE"), ("UTF-32LE", "utf-32le"),
                 ("UTF-32BE", "12001")]
        for encoding, name in forms:
            for mark in [False, True]:
                content = (("\ufeff" if mark else "") + document).encode(encoding)
                path = self.write(f"forced-{encoding}-{mark}.txt", content)
                for size, reads in [(s, None) for s in self.SIZES] + [(300, 1), (1000, 7),
                                                                      (65536, 4099)]:
                    options = ["--no-detect", "--default-charset", name, "--buffer-size", size]
                    if reads:
                        options += ["--short-reads", reads]
                    with self.subTest(encoding=encoding, mark=mark, size=size, reads=reads):
                        result = tqdump("--format", "text", *options, path)
                        self.assertEqual(result.returncode, 0, result.stderr.decode())
                        self.assertEqual(result.stdout, expected)

    def test_forced_unicode_default_and_detection(self):
        # The default applies where detection decides nothing (four
        # characters of CJK UTF-16 are too few units for the UTF-16 test);
        # where a test decides, its answer wins over the default, as for any
        # default.
        cjk = samples.JAPANESE.replace(" ", "")[:4]
        path = self.write("cjk-utf16le.txt", cjk.encode("utf-16-le"))
        undecided = tqdump("--format", "json", "--no-lang-detect", "--default-charset",
                           "UTF-16LE", path)
        [document] = json_documents(undecided)
        self.assertEqual(document["charset"]["decidedBy"], "default")
        self.assertEqual((document["charset"]["code"], document["charset"]["iana"]),
                         (1200, "UTF-16LE"))
        text = tqdump("--format", "text", "--no-lang-detect", "--default-charset", "UTF-16LE",
                      path)
        self.assertEqual(text.stdout, normalise(cjk.encode()))
        utf8 = self.write("plain-utf8.txt", samples.MIXED.encode())
        decided = tqdump("--format", "text", "--no-lang-detect", "--default-charset", "UTF-16BE",
                         utf8)
        self.assertEqual(decided.stdout, samples.MIXED.encode())

    def test_utf7_as_iconv_writes_it(self):
        # Every buffer size that holds the longest shift sequence serves,
        # however long the plain lines are: a plain run is cut where it has
        # to be, a sequence never.
        prose = samples.crlf((samples.UTF7_TEXT + samples.MIXED) * 60)
        paragraph = ("An ASCII paragraph of plain words, one line. " * 112)[:5000]
        for name, text in [("prose", prose),
                           ("long-lines", samples.crlf(self.long_lines) + prose),
                           ("paragraph", samples.crlf(paragraph + "\n") + prose)]:
            converted = subprocess.run(["iconv", "-f", "UTF-8", "-t", "UTF-7"],
                                       input=text.encode(), capture_output=True,
                                       check=True).stdout
            path = self.write(name + ".utf7", converted)
            longest = max(len(m) for m in re.findall(rb"\+[A-Za-z0-9+/]*-?", converted))
            smallest = TQ_BYTE_TEXT_HEADER_SIZE + 9 + longest + 100
            self.assertLess(smallest, 1000)
            sizes = list(range(smallest, smallest + 400, 37)) + [1000, 2300, 4096, 65536]
            self.assert_text(path, "UTF-7", ["--no-detect", "--default-charset", "54"], sizes)
            # Line ends are structure records, never text inside a shift.
            raw = tqdump("--format", "raw", "--no-detect", "--default-charset", "54",
                         path).stdout
            records = walk(raw)
            texts = [p[4:] for kind, p in records if kind == 0]
            self.assertFalse([t for t in texts if b"\r" in t or b"\n" in t])
            self.assertEqual(sum(1 for kind, _ in records if kind == 13), text.count("\r\n"))

    def test_marks_and_1a_in_utf7_as_python_decodes_them(self):
        # U+FEFF inside the text is a character wherever a split, a refill
        # or a read begins; only a leading one is a byte-order mark. A 1A
        # that ends a UTF-7 shift sequence goes, and the letters after it
        # stay letters. Python's codecs judge (utf-7 with U+001A removed).
        utf7 = ["--no-detect", "--default-charset", "54"]
        documents = [
            ("mark-utf-8", b"x" * 50 + b"\xef\xbb\xbf" + b"y" * 50, "utf-8", []),
            ("marks-utf-8", b"\xef\xbb\xbf" + b"a" * 4093 + b"\xef\xbb\xbf" + b"b" * 50,
             "utf-8-sig", []),
            ("mark-utf-16le", ("\ufeff" + "a" * 1023 + "\ufeff" + "b" * 50).encode("utf-16-le"),
             "utf-16", []),
            ("mark-utf-16be", ("\ufeff" + "a" * 1023 + "\ufeff" + "b" * 50).encode("utf-16-be"),
             "utf-16", []),
            ("mark-utf-32le", ("\ufeff" + "a" * 511 + "\ufeff" + "b" * 50).encode("utf-32-le"),
             "utf-32", []),
            ("mark-utf-32be", ("\ufeff" + "a" * 511 + "\ufeff" + "b" * 50).encode("utf-32-be"),
             "utf-32", []),
            ("1a-letter.utf7", b"abc+AOkA6Q\x1ade", "utf-7", utf7),
            ("1a-dash.utf7", b"abc+AOkA6Q\x1a-de", "utf-7", utf7),
            ("1a-plus.utf7", b"abc+AOkA6Q\x1a+AOk-", "utf-7", utf7),
            ("1a-space.utf7", b"abc+AOkA6Q\x1a de", "utf-7", utf7),
            ("1a-two.utf7", b"abc+AOkA6Q\x1a\x1ade", "utf-7", utf7),
            ("1a-end.utf7", b"abc+AOkA6Q\x1a", "utf-7", utf7),
            ("1a-chunk.utf7", b"a" * 2046 + b" +AOk\x1ade", "utf-7", utf7),
        ]
        for name, content, codec, options in documents:
            path = self.write(name, content)
            expected = normalise(content.decode(codec).replace("\x1a", "").encode())
            sizes = [250, 300, 1000, 4096, 65536]
            if not options:
                sizes += [90, 122, 123, 124]
            for size in sizes:
                for short in [[], ["--short-reads", "3"]]:
                    with self.subTest(document=name, size=size, short=short):
                        result = tqdump("--format", "text", "--no-lang-detect", "--buffer-size",
                                        size, *short, *options, path)
                        self.assertEqual(result.returncode, 0, result.stderr.decode())
                        self.assertEqual(result.stdout, expected)

    def test_filtered_text_keeps_every_character(self):
        # Control characters between the characters go; the characters stay.
        cases = [("CP932", "cp932", samples.JAPANESE, ["--default-charset", "1"]),
                 ("GB18030", "gb18030", samples.CHINESE + "Straße µ\n", ["--default-charset", "94"]),
                 ("ISO-2022-JP", "iso2022_jp", samples.JAPANESE, [])]
        for encoding, codec, text, options in cases:
            clean = (text + "。、「」ー・\n") * 40
            noisy = "".join(c + ("\x01" if i % 7 == 0 else "") + ("\x7f" if i % 11 == 0 else "")
                            for i, c in enumerate(clean))
            expected = normalise(iconv(self.write("clean-" + codec, clean.encode(codec)), encoding))
            noisy_path = self.write("noisy-" + codec, noisy.encode(codec))
            for size in [200, 1000, 65536]:
                with self.subTest(encoding=encoding, size=size):
                    result = tqdump("--format", "text", "--no-lang-detect", "--filter-controls",
                                    "--buffer-size", size, *options, noisy_path)
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    self.assertEqual(result.stdout, expected)


class TestErrors(unittest.TestCase):
    """Clear one-line messages and a nonzero exit status."""

    def assertError(self, result, pattern, status=1):
        self.assertEqual(result.returncode, status, result.stderr.decode())
        message = result.stderr.decode()
        self.assertRegex(message, r"^tqdump: " + pattern)
        self.assertEqual(message.count("\n"), 1, message)

    def test_missing_file(self):
        self.assertError(tqdump("/nonexistent/file.txt"),
                         r"/nonexistent/file\.txt: No such file or directory\n$")

    def test_directory(self):
        self.assertError(tqdump(EXAMPLES), re.escape(EXAMPLES) + r": is a directory\n$")

    def test_unreadable_file(self):
        # Root reads any file: as root (CI), tqdump runs without the
        # capabilities that override file permissions.
        prefix = ()
        if os.geteuid() == 0:
            setpriv = shutil.which("setpriv")
            self.assertIsNotNone(setpriv, "setpriv (util-linux) is needed to run this as root")
            prefix = (setpriv, "--bounding-set=-dac_override,-dac_read_search")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "secret.txt")
            with open(path, "w") as f:
                f.write("x")
            os.chmod(path, 0)
            self.assertError(tqdump(path, prefix=prefix),
                             re.escape(path) + r": Permission denied\n$")

    @unittest.skipUnless(os.path.exists("/proc/self/mem"), "needs /proc")
    def test_file_that_fails_to_read(self):
        self.assertError(tqdump("/proc/self/mem"), r"/proc/self/mem: read failed: .+\n$")

    def test_unknown_option(self):
        self.assertError(tqdump("--frobnicate", example("utf-8.txt")),
                         r"unknown option '--frobnicate'", status=2)

    def test_bad_values(self):
        for args, pattern in [
                (["--default-charset", "EBCDIC-XYZ"], r"unknown charset 'EBCDIC-XYZ'"),
                (["--format", "xml"], r"invalid value 'xml' for --format"),
                (["--buffer-size", "-1"], r"invalid value '-1' for --buffer-size"),
                # No buffer serves any document, in any format; the message
                # names the sizes that do.
                (["--buffer-size", "0"], r"invalid value '0' for --buffer-size: a buffer of 0 "
                                         r"bytes serves no document; 105 bytes or more serve byte "
                                         r"text, 140 UTF-8 and UTF-16, 2161 every document\n$"),
                (["--buffer-size", "0", "--format", "text"], r"invalid value '0' for --buffer"),
                (["--buffer-size", "0", "--detect"], r"invalid value '0' for --buffer-size"),
                (["--jobs", "many"], r"invalid value 'many' for --jobs"),
                (["--short-reads"], r"option '--short-reads' needs a value"),
                ([], r"no input files")]:
            with self.subTest(args=args):
                files = [] if args == [] or args == ["--short-reads"] else [example("utf-8.txt")]
                self.assertError(tqdump(*args, *files), pattern, status=2)

    def test_library_not_loadable(self):
        self.assertError(tqdump("--library", "/nonexistent/libtqtext.so", example("utf-8.txt")),
                         r"cannot load the reader library /nonexistent/libtqtext\.so: ")
        self.assertError(tqdump("--library", example("utf-8.txt"), example("utf-8.txt")),
                         r"cannot load the reader library ")

    def test_library_lacking_an_export(self):
        self.assertError(tqdump("--library", FAKE_READER_NO_FILL, example("utf-8.txt")),
                         r"the reader library .+ has no export TQFillBuffer\n$")
        self.assertError(tqdump("--library", os.path.join(TEST_PLUGINS, "libzplangdetect.so"),
                                example("utf-8.txt")),
                         r"the reader library .+ has no export tqGetReaderInterface\n$")

    def test_reader_faults(self):
        cases = [("status", r"TQFillBuffer answered status 7 \(output buffer too small\) for "
                            r"65536 bytes, which serve this document\n$"),
                 ("early", r"the reader reported 100% after 0 of \d+ bytes\n$"),
                 ("endless", r"the reader wrote 9 records of 45 bytes from 0 input bytes, more "
                             r"than any conversion makes; stopped at 50%\n$"),
                 ("percent", r"TQFillBuffer call 1 reported 101%, outside 0 to 100\n$"),
                 ("backward", r"TQFillBuffer call 2 reported 40% after 60%\n$"),
                 ("leak", r"leak: 1 pool block of 16 bytes was not freed\n$"),
                 ("stuck", r"no progress after 1000 TQFillBuffer calls at 5%\n$"),
                 ("overrun", r"TQFillBuffer call 1 wrote past the end of its 65536-byte buffer\n$"),
                 ("garbage", r"TQFillBuffer call 1: record at offset 0: unknown type 99\n$")]
        path = example("utf-8.txt")
        for fault, pattern in cases:
            with self.subTest(fault=fault):
                result = tqdump("--library", FAKE_READER, path, env={"TQ_FAKE_READER": fault})
                self.assertError(result, re.escape(path) + ": " + pattern)
        healthy = tqdump("--library", FAKE_READER, path)
        self.assertEqual(healthy.returncode, 0, healthy.stderr.decode())

    def test_every_failure_of_a_document_gets_its_line_in_every_format(self):
        # The fault gives two failures, the status and a leak at the end; the
        # text format gets them through the text API as the others do.
        path = example("utf-8.txt")
        for form in ["raw", "records", "json", "text"]:
            with self.subTest(format=form):
                result = tqdump("--format", form, "--library", FAKE_READER, path,
                                env={"TQ_FAKE_READER": "twofold"})
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 2, lines)
                self.assertRegex(lines[0], f"^tqdump: {re.escape(path)}: TQFillBuffer answered status 7")
                self.assertEqual(lines[1], f"tqdump: {path}: leak: 1 pool block of 16 bytes was not freed")

    def test_the_reader_is_loaded_once(self):
        # The text format reads through the text API, which finds the library
        # tqdump loaded.
        for form in ["raw", "text"]:
            with self.subTest(format=form):
                result = tqdump("--format", form, "--library", FAKE_READER, example("utf-8.txt"),
                                example("utf-16le-bom.txt"), env={"TQ_FAKE_READER": "announce"})
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stderr.decode(), "tqGetReaderInterface\n")

    @unittest.skipUnless(os.path.exists(SHORT_SYSTEM_FILE), "needs Linux's /sys")
    def test_a_read_that_fails_during_detection(self):
        # A file of /sys says 4096 bytes and holds fewer: the read is cut
        # short under the reader. The message comes once, in every mode, and
        # --detect writes no line for what it could not read.
        path = SHORT_SYSTEM_FILE
        message = (r"the file ended at byte \d+, before its size of 4096 bytes: it was cut while "
                   r"being read\n$")
        for args in [["--detect"], ["--format", "records"], ["--format", "text"]]:
            with self.subTest(args=args):
                result = tqdump(*args, path)
                self.assertError(result, re.escape(path) + ": " + message)
                if args == ["--detect"]:
                    self.assertEqual(result.stdout, b"")
        [document] = json_documents(tqdump("--detect", "--format", "json", path))
        self.assertEqual(set(document), {"file", "error"})
        self.assertRegex(document["error"], message[:-3])

    def test_errors_do_not_stop_the_other_files(self):
        for jobs in ["1", "2"]:
            with self.subTest(jobs=jobs):
                result = tqdump("--format", "json", "--jobs", jobs, "/nonexistent",
                                example("utf-8.txt"), EXAMPLES)
                self.assertEqual(result.returncode, 1)
                documents = json_documents(result)
                self.assertEqual([d["file"] for d in documents],
                                 ["/nonexistent", example("utf-8.txt"), EXAMPLES])
                self.assertEqual(documents[0]["error"], "No such file or directory")
                self.assertIsNone(documents[1]["error"])
                self.assertEqual(documents[2]["error"], "is a directory")

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_write_errors_are_failures(self):
        for args in [[example("utf-8.txt")], ["--jobs", "2", example("utf-8.txt"), self_latin()],
                     ["--help"], ["--list-charsets"]]:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = subprocess.run([TQDUMP, "--library", LIBRARY, *args], stdout=full,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertError(result, r"write error: No space left on device\n$")

    def test_a_closed_pipe_stops_the_conversion(self):
        # SIGPIPE ignored, as some shells and services run programs: the
        # write fails with EPIPE, and an endless input must not keep it going.
        command = f"'{TQDUMP}' --library '{LIBRARY}' --format raw --unknown-size /dev/zero | head -c 1"
        result = subprocess.run(["bash", "-c", "trap '' PIPE; " + command + "; exit ${PIPESTATUS[0]}"],
                                capture_output=True, timeout=60)
        self.assertEqual(len(result.stdout), 1)
        self.assertError(result, r"write error: Broken pipe\n$")

    def test_a_file_cut_while_it_is_read(self):
        # Larger than what the host reads ahead, so that the cut shows.
        with document_file(b"x" * 3000000) as path:
            result = tqdump("--format", "json", "--library", FAKE_READER, path,
                            env={"TQ_FAKE_READER": "cut", "TQ_FAKE_CUT": path})
            self.assertEqual(result.returncode, 1)
            message = (r"the file ended at byte \d+, before its size of 3000000 bytes: it was "
                       r"cut while being read")
            self.assertRegex(result.stderr.decode(), f"^tqdump: {re.escape(path)}: {message}\n$")
            [document] = json_documents(result)
            self.assertRegex(document["error"], message)

    def test_empty_file_is_not_an_error(self):
        result = tqdump("--format", "raw", data("empty.txt"))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, BYTE_TEXT_HEADER)
        text = tqdump("--format", "text", data("empty.txt"))
        self.assertEqual((text.returncode, text.stdout), (0, b""))
        [document] = json_documents(tqdump("--format", "json", data("empty.txt")))
        self.assertEqual(document["charset"]["description"], "the host's default (empty document)")


def self_latin():
    """A second document for runs with two files."""
    return example("windows-1252.txt")


class TestLimits(unittest.TestCase):
    """Memory that does not grow with the input: gigabytes made on the fly
    through tqdump under an address-space limit of a few hundred MB."""

    LIMIT_KB = 250 * 1024
    GIGABYTES = 2

    def run_limited(self, command):
        script = f"ulimit -v {self.LIMIT_KB}; {command}"
        return subprocess.run(["bash", "-c", script], capture_output=True, timeout=600)

    def tq(self):
        return f"'{TQDUMP}' --library '{LIBRARY}' --format raw"

    def test_a_pipe_of_gigabytes(self):
        result = self.run_limited(f"head -c {self.GIGABYTES}G /dev/zero | {self.tq()} - "
                                  ">/dev/null")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")

    def test_jobs_with_gigabytes_before_a_small_file(self):
        result = self.run_limited(f"{self.tq()} --jobs 2 <(head -c {self.GIGABYTES}G /dev/zero) "
                                  f"<(head -c 300M /dev/zero) '{example('utf-8.txt')}' >/dev/null")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
