#!/usr/bin/env python3
"""What the documents say about tqdump and detection against what the code
does: every list of detection steps (README, docs, the text API header,
tqdump --help, the manual page, the Python package's docstrings) names
exactly the steps of host/engine/decision.h; the README's option table, the manual
page and the bash completion list exactly the options of tqdump --help,
and docs/tqdump.md mentions no other; the manual page formats without
warnings and the completion completes.

Paths come from the environment: TQDUMP, TQ_SOURCE_DIR and TQ_BINARY_DIR
(where the build put tqdump.1 and tqdump.bash-completion).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

TQDUMP = os.environ["TQDUMP"]
SOURCE = os.environ["TQ_SOURCE_DIR"]
BINARY = os.environ["TQ_BINARY_DIR"]
MAN_PAGE = os.path.join(BINARY, "host", "tqdump.1")
COMPLETION = os.path.join(BINARY, "host", "tqdump.bash-completion")

sys.path.insert(0, os.path.join(SOURCE, "cmake"))
import tqdump_help_docs  # noqa: E402


def source(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
        return f.read()


def help_text():
    return subprocess.run([TQDUMP, "--help"], capture_output=True, check=True,
                          text=True).stdout


def help_options():
    _, _, sections, _ = tqdump_help_docs.parse_help(help_text())
    return {name for _, options in sections for names, _, _ in options for name in names}


def flowing(text):
    """Text with comment leaders, roff escapes and line breaks taken out."""
    text = text.replace("\\-", "-").replace("\\&", "")
    lines = [re.sub(r"^\s*(?:\*|#|//)?\s*", "", line) for line in text.splitlines()]
    return " ".join(lines)


WORD = r"[`\"']?[a-z][a-z0-9]*(?:-[a-z0-9]+)*[`\"']?"
LIST = re.compile(WORD + r"(?:(?:,\s*(?:or\s+|and\s+)?|\s+or\s+|\s+and\s+)" + WORD + r")+")


def step_lists(text):
    """Each list of words that holds the two steps no prose uses otherwise."""
    found = []
    for match in LIST.finditer(flowing(text)):
        words = [w.strip("`\"'") for w in re.split(r",\s*(?:or\s+|and\s+)?|\s+or\s+|\s+and\s+",
                                                    match.group(0))]
        if "iso-2022-jp" in words and "byte-order" in words:
            found.append(words)
    return found


class TestDocuments(unittest.TestCase):

    def test_every_list_of_steps_names_the_steps_of_the_code(self):
        steps = re.findall(r'kStep\w+ = "([^"]+)"', source("host", "engine", "decision.h"))
        self.assertIn("utf-16", steps)
        documents = {
            "README.md": source("README.md"),
            "docs/text-api.md": source("docs", "text-api.md"),
            "include/tq/tqtext_text.h": source("include", "tq", "tqtext_text.h"),
            "tqdump --help": help_text(),
        }
        with open(MAN_PAGE, encoding="utf-8") as f:
            documents["tqdump.1"] = f.read()
        # These need not list the steps, but one they hold must be whole.
        optional = {"docs/tqdump.md": source("docs", "tqdump.md")}
        for path in glob.glob(os.path.join(SOURCE, "bindings", "python", "**", "*.py"),
                              recursive=True):
            with open(path, encoding="utf-8") as f:
                optional[os.path.relpath(path, SOURCE)] = f.read()
        for name, text in list(documents.items()) + list(optional.items()):
            lists = step_lists(text)
            with self.subTest(document=name):
                if name in documents:
                    self.assertTrue(lists, "no list of steps found")
                for words in lists:
                    self.assertEqual(sorted(words), sorted(steps))

    def test_documented_options_are_the_options_of_the_code(self):
        options = help_options()
        self.assertTrue({"--detect", "--buffer-size", "--jobs", "-V", "--version"} <= options)
        # The README's table, first column.
        readme = source("README.md")
        table = [line for line in readme.splitlines() if line.startswith("| `-")]
        in_table = {name for line in table
                    for name in re.findall(r"`(--?[A-Za-z][a-z-]*)", line.split(" | ")[0])}
        self.assertEqual(in_table, options)
        # docs/tqdump.md names no option that tqdump lacks.
        mentioned = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", source("docs", "tqdump.md")))
        self.assertEqual(mentioned - options, set())
        # The manual page has an entry for each, the completion offers each.
        with open(MAN_PAGE, encoding="utf-8") as f:
            man = f.read().replace("\\-", "-")
        entries = set(re.findall(r"\\fB(--?[A-Za-z][a-z-]*)\\fR", man))
        self.assertEqual(entries, options)
        offered = complete("tqdump", "-")
        self.assertEqual(set(offered), options)

    @unittest.skipUnless(shutil.which("groff"), "needs groff")
    def test_manual_page_formats_cleanly(self):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", MAN_PAGE],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "")
        page = re.sub(".\b", "", result.stdout).replace("\u2010", "-")  # no overstrikes
        self.assertIn("--buffer-size N", page)
        self.assertRegex(page, r"EXIT STATUS\s+0\s+when\s+every\s+file\s+was\s+converted")

    def test_completion_completes_options_and_values(self):
        self.assertEqual(complete("tqdump", "--for"), ["--format"])
        self.assertEqual(complete("tqdump", "--format", ""), ["records", "raw", "text", "json"])
        self.assertIn("WINDOWS-1252", complete("tqdump", "--default-charset", "windows-12"))
        self.assertEqual(complete("tqdump", "--jobs", ""), [])
        self.assertEqual(complete("tqdump", "--detect", os.path.join(SOURCE, "examples", "utf-8")),
                         [os.path.join(SOURCE, "examples", "utf-8.txt")])


def complete(*words):
    """What the completion offers for the last of `words`."""
    script = (f"source {COMPLETION!s}\n"
              "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=()\n"
              "_tqdump\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
    result = subprocess.run(["bash", "-c", script, "bash", *words], capture_output=True,
                            text=True, check=True)
    return [line for line in result.stdout.splitlines() if line]


if __name__ == "__main__":
    unittest.main(verbosity=2)
