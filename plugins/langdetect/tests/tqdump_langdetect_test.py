#!/usr/bin/env python3
"""End-to-end tests of the language-detection plug-in: tqdump, the reader
library and the plug-in as they are built, on the labelled set of
tests/data/langdetect (see its MANIFEST).

tqdump is run out of the box: it finds the reader beside itself and the
plug-in in the plugins folder beside the reader. ctest passes TQDUMP, the
expected PLUGIN path and TQ_SOURCE_DIR in the environment.

A file is read right when tqdump --format text gives exactly the UTF-8 texts
it was made from.
"""
import json
import os
import subprocess
import unittest

TQDUMP = os.environ["TQDUMP"]
PLUGIN = os.path.realpath(os.environ["PLUGIN"])
SET = os.path.join(os.environ["TQ_SOURCE_DIR"], "tests", "data", "langdetect")

# The families the plug-in names from a paragraph on; UTF-7 and IBM866 are
# tested apart.
FAMILIES = ["sjis", "eucjp", "gbk", "big5", "euckr", "cp1251", "koi8r", "latin2", "cp1250",
            "cp1252", "cp1255", "koi8u", "cp1256"]
PARAGRAPH = 150  # bytes; the one-liners of the set are shorter
# GB18030 is the superset the detector names for GBK text; it reads it the same.
SAME_READING = {2: {94}}


def labelled_files():
    files = []
    with open(os.path.join(SET, "MANIFEST"), encoding="utf-8") as manifest:
        for line in manifest:
            if not line.strip() or line.startswith("#"):
                continue
            path, _encoder, code, *texts = line.split()
            text = b"".join(open(os.path.join(SET, "text", t), "rb").read() for t in texts)
            files.append({"path": path, "family": path.split("/")[0], "code": int(code),
                          "file": os.path.join(SET, path), "text": text})
    return files


def tqdump(*args):
    result = subprocess.run([TQDUMP, *args], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"tqdump {' '.join(args)}: {result.stderr.decode()}")
    return result.stdout


def verdict(path, *options):
    return json.loads(tqdump("--format", "json", *options, path).splitlines()[0])


def text(path, *options):
    return tqdump("--format", "text", *options, path)


FILES = labelled_files()


class TestFamilies(unittest.TestCase):

    def test_paragraphs_are_recorded_with_their_code_and_read_right(self):
        for f in FILES:
            if f["family"] not in FAMILIES or os.path.getsize(f["file"]) < PARAGRAPH:
                continue
            with self.subTest(file=f["path"]):
                document = verdict(f["file"])
                self.assertEqual(document["charset"]["decidedBy"], "plugin")
                self.assertIn(document["detect"], {f["code"]} | SAME_READING.get(f["code"], set()))
                [module] = document["modules"]
                self.assertTrue(module["loaded"], module["error"])
                self.assertEqual(os.path.realpath(module["path"]), PLUGIN)
                self.assertEqual(text(f["file"]), f["text"])

    def test_a_charset_the_plugin_names_reads_the_file_right(self):
        for f in FILES:
            if f["family"] == "utf7":
                continue  # see TestUtf7
            with self.subTest(file=f["path"]):
                document = verdict(f["file"])
                if document["charset"]["decidedBy"] == "plugin":
                    self.assertEqual(text(f["file"]), f["text"])
                elif f["family"] == "utf32":
                    # The plug-in passes; the reader's byte-order test decides.
                    self.assertEqual(document["charset"]["decidedBy"], "byte-order")
                elif f["family"] == "utf16" and document["detect"] != 0:
                    # The plug-in passes; the reader's UTF-16 test decides
                    # for a mark or Latin-script text, and reads it right.
                    self.assertEqual(document["charset"]["decidedBy"], "utf-16")
                    self.assertEqual(text(f["file"]), f["text"])
                else:
                    self.assertEqual(document["detect"], 0)

    def test_no_lang_detect_leaves_the_plugin_alone(self):
        path = os.path.join(SET, "sjis", "long.txt")
        document = verdict(path, "--no-lang-detect")
        self.assertEqual(document["modules"], [])
        self.assertEqual(document["charset"]["decidedBy"], "default")
        self.assertEqual(document["charset"]["code"], 1252)
        self.assertNotEqual(text(path, "--no-lang-detect"), text(path))


class TestDetectMode(unittest.TestCase):

    def test_detect_names_the_plugin_for_legacy_files(self):
        paths = [f["file"] for f in FILES if f["family"] in FAMILIES
                 and os.path.getsize(f["file"]) >= PARAGRAPH]
        lines = tqdump("--detect", "--jobs", "4", *paths).decode().splitlines()
        self.assertEqual(len(lines), len(paths))
        for line, f in zip(lines, [f for f in FILES if f["file"] in paths]):
            name, code, _charset, step = line.split("\t")[:4]
            self.assertEqual(name, f["file"])
            self.assertEqual(step, "plugin", line)
            self.assertIn(int(code), {f["code"]} | SAME_READING.get(f["code"], set()))

    def test_utf32_without_bom_is_the_byte_order_test(self):
        for f in FILES:
            if f["family"] == "utf32":
                line = tqdump("--detect", f["file"]).decode()
                # IANA's name is the document's encoding's.
                iana = "UTF-32BE" if "-be" in f["file"] else "UTF-32LE"
                self.assertEqual(line.split("\t")[1:], ["53", "UTF-8", "byte-order", "text", iana + "\n"],
                                 f["path"])


class TestUtf7(unittest.TestCase):

    def test_implicitly_closed_utf7_is_recorded_as_54(self):
        for f in FILES:
            if f["family"] == "utf7":
                with self.subTest(file=f["path"]):
                    self.assertEqual(verdict(f["file"])["detect"], 54)

    # Each implicitly closed shift ends where its base64 ends, in a text
    # record of its own, line ends outside it; the last one goes out at the
    # end of the document, so the text comes back whole.
    def test_implicitly_closed_utf7_reads_right(self):
        for f in FILES:
            if f["family"] == "utf7":
                self.assertEqual(text(f["file"]), f["text"], f["path"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
