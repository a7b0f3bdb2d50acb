#!/usr/bin/env python3
"""Runs tqdump --detect and seven other charset detectors side by side on
the user-trial set (build_trial.py) and prints markdown tables: accuracy per
label encoding on whole documents, on short cuts and on sentences, and the
wrong answers (a charset named that does not decode the file to its text).

    bench/detect/peers.py [--trial DIR] [--tqdump PATH] [--plugin-dir DIR]
                          [--peers build/detect-peers] [--only a,b]

A file counts right when the charset named decodes it, with Python's codecs,
to its true text: for ASCII files any ASCII-compatible name, for UTF-16 and
UTF-32 without a mark only a name with the right byte order. tqdump names
the Unicode path (53) for UTF-16; where its step says utf-16 or byte-order,
its `--format text` output is compared with the true text instead.

The peers are not dependencies of the project: uchardet (CLI), libmagic
(`file`), Debian's python3-chardet and charset-normalizer are used where
installed; the ICU program is built here with g++ from libicu-dev; jschardet
4 and ced (compact_enc_det, whose addon builds offline with node-gyp
--nodedir=/usr) are installed from npm into --peers on the first run."""

import argparse
import codecs
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

ALIASES = {
    "uhc": "cp949", "windows-949": "cp949", "mac-cyrillic": "mac_cyrillic",
    "x-mac-cyrillic": "mac_cyrillic", "maccyrillic": "mac_cyrillic",
    "mac-centraleurope": "mac_latin2", "x-mac-ce": "mac_latin2", "maccentraleurope": "mac_latin2",
    "windows-874": "cp874", "ascii": "ascii", "us-ascii": "ascii", "ibm855": "cp855",
    "ibm866": "cp866", "sjs": "cp932", "x-sjis": "cp932", "gb2312": "gb2312",
    "x-euc-jp": "euc_jp", "utf-16le": "utf_16_le", "utf-16be": "utf_16_be",
    "utf-32le": "utf_32_le", "utf-32be": "utf_32_be", "utf8": "utf-8", "latin1": "latin_1",
    "ibm424-rtl": None, "ibm424-ltr": None, "ibm420-rtl": None, "ibm420-ltr": None,
    "iso-8859-8-i": "iso8859_8",
}
# compact_enc_det's own names where they differ: its "ASCII" is ISO-8859-1.
CED_ALIASES = {
    "ascii": "latin_1", "ascii-7-bit": "ascii", "latin2": "iso8859_2", "latin3": "iso8859_3",
    "latin4": "iso8859_4", "arabic": "iso8859_6", "greek": "iso8859_7", "hebrew": "iso8859_8",
    "visual": "iso8859_8", "latin5": "iso8859_9", "latin6": "iso8859_10", "sjs": "cp932",
    "jis": "iso2022_jp", "gb": "gbk", "euc-cn": "gb2312", "ksc": "euc_kr", "big5-cp950": "cp950",
    "koi8r": "koi8_r", "koi8u": "koi8_u", "macintosh": "mac_roman", "utf7": "utf-7",
    "big5-hkscs": "big5hkscs", "iso-2022-cn": None, "cns": None, "unknown": None,
}
LEGACY_EXCLUDED = {"utf-8", "utf-8-late", "utf-16le", "utf-16be", "ascii"}

ICU_SOURCE = r"""
#include <unicode/ucsdet.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
int main() {
  std::string path;
  while (std::getline(std::cin, path)) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    ucsdet_setText(detector, data.data(), static_cast<int32_t>(data.size()), &status);
    int32_t found = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector, &found, &status);
    const char *name = U_SUCCESS(status) && found > 0 ? ucsdet_getName(matches[0], &status) : "";
    std::cout << (name != nullptr ? name : "") << "\n";
    ucsdet_close(detector);
  }
}
"""

NODE_SOURCE = r"""
const fs = require('fs');
const which = process.argv[2];
const lines = fs.readFileSync(0, 'utf8').split('\n').filter(Boolean);
const detect = which === 'ced' ? require('ced') : (b) => (require('jschardet').detect(b).encoding || '');
const out = [];
for (const f of lines) {
  try { out.push(String(detect(fs.readFileSync(f)) || '')); } catch (e) { out.push(''); }
}
process.stdout.write(out.join('\n') + '\n');
"""

PY_SOURCE = r"""
import sys
which = sys.argv[1]
paths = sys.stdin.read().split('\n')
if which == 'chardet':
    import chardet
    detect = lambda b: chardet.detect(b)['encoding'] or ''
else:
    import charset_normalizer
    def detect(b):
        best = charset_normalizer.from_bytes(b).best()
        return best.encoding if best is not None else ''
for p in paths:
    if p:
        print(detect(open(p, 'rb').read()))
"""


def codec_of(name, detector=""):
    key = name.strip().lower().replace("_", "-")
    if detector == "ced" and key in CED_ALIASES:
        return CED_ALIASES[key]
    if key in ALIASES:
        return ALIASES[key]
    try:
        return codecs.lookup(key).name
    except LookupError:
        return None


def decodes_right(name, data, truth, detector=""):
    codec = codec_of(name, detector) if name else None
    if codec is None:
        return False
    if codec in ("utf-16", "utf-32") and not data.startswith((b"\xff\xfe", b"\xfe\xff")):
        return False  # no byte order named for a file without a mark
    try:
        return data.decode(codec) == truth
    except (UnicodeDecodeError, LookupError, ValueError):
        return False


def run_lines(cmd, paths, **kw):
    out = subprocess.run(cmd, input="\n".join(paths) + "\n", stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, **kw).stdout
    lines = out.split("\n")
    return (lines + [""] * len(paths))[: len(paths)]


def setup_peers(peers):
    os.makedirs(peers, exist_ok=True)
    icu = os.path.join(peers, "icu_detect")
    if not os.path.exists(icu):
        src = os.path.join(peers, "icu_detect.cpp")
        with open(src, "w") as f:
            f.write(ICU_SOURCE)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-i18n", "icu-uc"],
                               stdout=subprocess.PIPE, text=True).stdout.split()
        subprocess.run(["g++", "-O2", "-o", icu, src] + flags, check=True)
    with open(os.path.join(peers, "detect.js"), "w") as f:
        f.write(NODE_SOURCE)
    with open(os.path.join(peers, "detect_py.py"), "w") as f:
        f.write(PY_SOURCE)
    modules = os.path.join(peers, "node_modules")
    if shutil.which("npm") and not os.path.exists(os.path.join(modules, "ced", "build", "Release", "ced.node")):
        subprocess.run(["npm", "init", "-y"], cwd=peers, stdout=subprocess.DEVNULL, check=False)
        subprocess.run(["npm", "install", "--ignore-scripts", "jschardet@4", "ced", "node-gyp"],
                       cwd=peers, stdout=subprocess.DEVNULL, check=False)
        subprocess.run([os.path.join(modules, ".bin", "node-gyp"), "rebuild", "--nodedir=/usr"],
                       cwd=os.path.join(modules, "ced"), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)


def run_tqdump(args, files, truths, datas):
    cmd = [args.tqdump, "--detect", "--format", "json", "--jobs", "6"]
    if args.plugin_dir:
        cmd += ["--plugin-dir", args.plugin_dir]
    names, unicode_path = [], []
    out = subprocess.run(cmd + files, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    rows = {}
    for line in out.splitlines():
        obj = json.loads(line)
        rows[obj["file"]] = obj.get("charset", {})
    for i, f in enumerate(files):
        c = rows.get(f, {})
        step = c.get("decidedBy", "")
        if c.get("code", 0) == 0:
            names.append("")
        elif c.get("code") == 53 and step in ("utf-16", "byte-order"):
            names.append("=text")
            unicode_path.append(i)
        else:
            names.append(c.get("name", ""))
    # UTF-16 and UTF-32: the text that tqdump makes of the file.
    for i in unicode_path:
        cmd = [args.tqdump, "--format", "text"] + (["--plugin-dir", args.plugin_dir] if args.plugin_dir else [])
        text = subprocess.run(cmd + [files[i]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        want = truths[i].replace("\r\n", "\n").rstrip()
        got = text.decode("utf-8", "replace").replace("\r\n", "\n").rstrip()
        names[i] = "=right" if got == want else "=wrong"
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trial", default=os.path.join(ROOT, "build", "detect-trial"))
    ap.add_argument("--tqdump", default=os.path.join(ROOT, "build", "native", "bin", "tqdump"))
    ap.add_argument("--plugin-dir", default="")
    ap.add_argument("--peers", default=os.path.join(ROOT, "build", "detect-peers"))
    ap.add_argument("--only", default="")
    ap.add_argument("--python", default=sys.executable, help="Python with charset-normalizer")
    ap.add_argument("--text-check", action="store_true",
                    help="also compare tqdump --format text with the true text of every file it names right")
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.trial, "index.tsv")):
        subprocess.run([sys.executable, os.path.join(HERE, "build_trial.py"), "--out", args.trial], check=True)
    setup_peers(args.peers)
    index = [line.rstrip("\n").split("\t") for line in open(os.path.join(args.trial, "index.tsv"), encoding="utf-8")]
    files = [os.path.join(args.trial, "files", row[0]) for row in index]
    truths = [open(f + ".truth", encoding="utf-8", newline="").read() for f in files]
    datas = [open(f, "rb").read() for f in files]

    node_env = dict(os.environ, NODE_PATH=os.path.join(args.peers, "node_modules"))
    detectors = [
        ("tqdump", lambda: run_tqdump(args, files, truths, datas)),
        ("uchardet", lambda: [line.rsplit(": ", 1)[-1] for i in range(0, len(files), 500)
                              for line in subprocess.run(["uchardet"] + files[i:i + 500], stdout=subprocess.PIPE,
                                                         text=True).stdout.splitlines()]),
        ("ICU", lambda: run_lines([os.path.join(args.peers, "icu_detect")], files)),
        ("libmagic", lambda: [subprocess.run(["file", "-b", "--mime-encoding"] + files[i:i + 500],
                                             stdout=subprocess.PIPE, text=True).stdout.splitlines()
                              for i in range(0, len(files), 500)]),
        ("charset-normalizer", lambda: run_lines([args.python, os.path.join(args.peers, "detect_py.py"), "cn"], files)),
        ("chardet", lambda: run_lines(["/usr/bin/python3", os.path.join(args.peers, "detect_py.py"), "chardet"], files)),
        ("jschardet", lambda: run_lines(["node", os.path.join(args.peers, "detect.js"), "js"], files, env=node_env)),
        ("ced", lambda: run_lines(["node", os.path.join(args.peers, "detect.js"), "ced"], files, env=node_env)),
    ]
    if args.only:
        keep = args.only.split(",")
        detectors = [d for d in detectors if d[0] in keep]
    results = {}
    for name, fn in detectors:
        start = time.time()
        answers = fn()
        if answers and isinstance(answers[0], list):
            answers = [a for chunk in answers for a in chunk]
        answers = (answers + [""] * len(files))[: len(files)]
        right, named = [], []
        for i, a in enumerate(answers):
            a = a.strip()
            if name == "tqdump" and a.startswith("="):
                right.append(a == "=right")
                named.append(True)
                continue
            if name == "uchardet" and a.lower() in ("unknown", ""):
                a = ""
            if name == "libmagic" and a in ("binary", "unknown-8bit", "unknown"):
                a = ""
            right.append(decodes_right(a, datas[i], truths[i], name))
            named.append(a != "")
        results[name] = (right, named, answers)
        print("ran %s in %.1f s" % (name, time.time() - start), file=sys.stderr)

    names = [d[0] for d in detectors]
    labels = sorted({row[1] for row in index})

    def pct(sel, name):
        r = results[name][0]
        n = len(sel)
        return "%.1f" % (100.0 * sum(r[i] for i in sel) / n) if n else "-"

    def table(title, groups):
        print("\n### %s\n" % title)
        print("| label encoding | files | " + " | ".join(names) + " |")
        print("|---|---:|" + "---:|" * len(names))
        for label, sel in groups:
            if not sel:
                continue
            cells = [pct(sel, n) for n in names]
            best = max(float(c) for c in cells)
            cells = ["**%s**" % c if float(c) == best else c for c in cells]
            print("| %s | %d | %s |" % (label, len(sel), " | ".join(cells)))

    def sel_of(kinds, label=None, legacy=None):
        return [i for i, row in enumerate(index) if row[2] in kinds and (label is None or row[1] == label)
                and (legacy is None or (row[1] not in LEGACY_EXCLUDED) == legacy)]

    print("Trial set: %d files in %d label encodings (%s); a cell is the percentage of files whose "
          "named charset decodes them to their text." % (len(index), len(labels), args.trial))
    groups = [(l, sel_of({"doc"}, l)) for l in labels]
    groups += [("**all documents**", sel_of({"doc"})), ("**legacy encodings**", sel_of({"doc"}, legacy=True)),
               ("**UTF-16 without a mark**", [i for i in sel_of({"doc"}) if index[i][1].startswith("utf-16")])]
    table("Whole documents", groups)
    cuts = [(l, sel_of({"cut200", "cut500", "cut2000"}, l)) for l in labels]
    cuts += [("**all cuts**", sel_of({"cut200", "cut500", "cut2000"})),
             ("200 bytes", sel_of({"cut200"})), ("500 bytes", sel_of({"cut500"})), ("2000 bytes", sel_of({"cut2000"}))]
    table("Short documents (200, 500 and 2,000 bytes cut from the texts)", cuts)
    sents = [(l, sel_of({"sentence"}, l)) for l in labels] + [("**all sentences**", sel_of({"sentence"}))]
    table("Sentences (30-100 bytes)", sents)
    print("\n### Wrong answers (a charset named that misreads the file; undecided not counted)\n")
    print("| files | " + " | ".join(names) + " |")
    print("|---|" + "---:|" * len(names))
    for title, kinds in (("documents", {"doc"}), ("cuts", {"cut200", "cut500", "cut2000"}), ("sentences", {"sentence"})):
        sel = sel_of(kinds)
        cells = [str(sum(1 for i in sel if results[n][1][i] and not results[n][0][i])) for n in names]
        print("| %s (%d) | %s |" % (title, len(sel), " | ".join(cells)))
    if args.text_check and "tqdump" in results:
        differ = []
        cmd = [args.tqdump, "--format", "text"] + (["--plugin-dir", args.plugin_dir] if args.plugin_dir else [])
        for i, ok in enumerate(results["tqdump"][0]):
            if not ok:
                continue
            out = subprocess.run(cmd + [files[i]], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            got = out.decode("utf-8", "replace").replace("\r\n", "\n").rstrip()
            if got != truths[i].replace("\r\n", "\n").replace("\r", "\n").rstrip():
                differ.append(index[i][0])
        print("\ntqdump --format text differs from the true text on %d of the %d files it names right%s"
              % (len(differ), sum(results["tqdump"][0]), (": " + " ".join(differ[:20])) if differ else ""))
    utf16 = {i for i, row in enumerate(index) if row[1].startswith("utf-16")}
    if "tqdump" in results:
        false16 = [index[i][0] for i, a in enumerate(results["tqdump"][2]) if a.startswith("=") and i not in utf16]
        print("\ntqdump's UTF-16 or byte-order decisions on files that are neither: %d" % len(false16))
    if os.environ.get("PEERS_MISSES"):
        for n in names:
            for i, row in enumerate(index):
                if not results[n][0][i]:
                    print("miss\t%s\t%s\t%s\t%s" % (n, row[0], row[3], results[n][2][i].strip()), file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
