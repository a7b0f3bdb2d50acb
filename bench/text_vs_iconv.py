#!/usr/bin/env python3
"""bench/text_vs_iconv.py - `tqdump --format text` against iconv on real text.

    bench/text_vs_iconv.py [--dir DIR] [--turns N] [--before TQDUMP] [--tqdump TQDUMP]
                           [--only w1252,u16le,...] [--cpu N]

Makes (once, into DIR, default build/text-vs-iconv) 64 MiB documents of
this machine's real text: the licences under /usr/share/common-licenses with
the French, German and Spanish translations of the installed catalogues
(msgunfmt of the first 60 .mo files of each language) for the Latin
charsets, Polish and Czech for windows-1250 and ISO-8859-2, Russian for
windows-1251, KOI8-R and ISO-8859-5, Greek for ISO-8859-7; each text
converted with `iconv -c` and repeated to 64 MiB. The UTF-8 document is the
windows-1252 one converted back, the UTF-16 and UTF-32 ones that UTF-8
converted, each cut to 64 MiB at a character's end; besides, Japanese and
Chinese catalogues as UTF-16LE.

Then times, in interleaved turns (iconv, BEFORE, tqdump, in turn), the wall
time of each whole process with its output to /dev/null, pinned to one CPU
where taskset is at hand, and prints the medians and their ratios to iconv's
as a markdown table. Without --before the BEFORE column is left out.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

SIZE = 64 << 20
DOCUMENTS = [  # name, iconv charset, source text
    ("w1252", "WINDOWS-1252", "latin"),
    ("iso15", "ISO-8859-15", "latin"),
    ("w1250", "WINDOWS-1250", "pl"),
    ("iso2", "ISO-8859-2", "pl"),
    ("w1251", "WINDOWS-1251", "ru"),
    ("koi8r", "KOI8-R", "ru"),
    ("iso5", "ISO-8859-5", "ru"),
    ("iso7", "ISO-8859-7", "el"),
    ("u8latin", "UTF-8", None),
    ("u16le", "UTF-16LE", None),
    ("u16be", "UTF-16BE", None),
    ("u32le", "UTF-32LE", None),
    ("u32be", "UTF-32BE", None),
    ("ja16le", "UTF-16LE", "ja"),
    ("zh16le", "UTF-16LE", "zh_CN"),
]


def catalogue_text(language):
    out = []
    for mo in sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo"))[:60]:
        po = subprocess.run(["msgunfmt", mo], capture_output=True, text=True,
                            errors="ignore").stdout
        for line in po.splitlines():
            if line.startswith("msgstr"):
                text = line.split('"', 1)[1].rsplit('"', 1)[0] if '"' in line else ""
                out.append(text.replace("\\n", "\n"))
    return "\n".join(out) + "\n"


def iconv(data, source, target):
    return subprocess.run(["iconv", "-c", "-f", source, "-t", target], input=data,
                          capture_output=True, check=False).stdout


def grown(data):
    return (data * (SIZE // max(1, len(data)) + 1))[:SIZE]


def make_documents(folder):
    os.makedirs(folder, exist_ok=True)
    if all(os.path.exists(os.path.join(folder, name)) for name, _, _ in DOCUMENTS):
        return
    licences = "".join(open(p, encoding="utf-8", errors="ignore").read()
                       for p in sorted(glob.glob("/usr/share/common-licenses/*"))
                       if os.path.isfile(p))
    texts = {
        "latin": licences + catalogue_text("fr") + catalogue_text("de") + catalogue_text("es"),
        "pl": catalogue_text("pl") + catalogue_text("cs"),
        "ru": catalogue_text("ru"),
        "el": catalogue_text("el"),
        "ja": catalogue_text("ja"),
        "zh_CN": catalogue_text("zh_CN"),
    }
    for name, charset, source in DOCUMENTS:
        if source is None:
            continue
        data = grown(iconv(texts[source].encode("utf-8"), "UTF-8", charset))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "w1252"), "rb") as f:
        utf8 = iconv(f.read(), "WINDOWS-1252", "UTF-8")
    utf8 = utf8[:SIZE].decode("utf-8", errors="ignore").encode("utf-8")
    with open(os.path.join(folder, "u8latin"), "wb") as f:
        f.write(utf8)
    for name, charset, source in DOCUMENTS:
        if source is None and name != "u8latin":
            unit = 4 if "32" in charset else 2
            data = iconv(utf8, "UTF-8", charset)
            cut = SIZE - SIZE % unit
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data[:cut])


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", default=os.path.join(here, "..", "build", "text-vs-iconv"))
    parser.add_argument("--turns", type=int, default=9)
    parser.add_argument("--before")
    parser.add_argument("--tqdump", default=os.path.join(here, "..", "build", "native", "bin",
                                                         "tqdump"))
    parser.add_argument("--only")
    parser.add_argument("--cpu", type=int, default=3)
    args = parser.parse_args()
    make_documents(args.dir)
    pin = ["taskset", "-c", str(args.cpu)] if shutil.which("taskset") else []
    chosen = set(args.only.split(",")) if args.only else None
    before = " before ms |" if args.before else ""
    print(f"| document | iconv ms |{before} tqdump ms |" +
          (" before/iconv |" if args.before else "") + " tqdump/iconv |")
    print("|---|---|" + ("---|" if args.before else "") + "---|" +
          ("---|" if args.before else "") + "---|")
    for name, charset, _ in DOCUMENTS:
        if chosen is not None and name not in chosen:
            continue
        path = os.path.join(args.dir, name)
        runs = {"iconv": [], "before": [], "tqdump": []}
        for _ in range(args.turns):
            runs["iconv"].append(timed(pin + ["iconv", "-f", charset, "-t", "UTF-8", path]))
            if args.before:
                runs["before"].append(timed(pin + [args.before, "--format", "text", path]))
            runs["tqdump"].append(timed(pin + [args.tqdump, "--format", "text", path]))
        ms = {k: statistics.median(v) * 1000 for k, v in runs.items() if v}
        row = f"| {name} ({charset}) | {ms['iconv']:.0f} |"
        if args.before:
            row += f" {ms['before']:.0f} |"
        row += f" {ms['tqdump']:.0f} |"
        if args.before:
            row += f" {ms['before'] / ms['iconv']:.2f} |"
        row += f" {ms['tqdump'] / ms['iconv']:.2f} |"
        print(row, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
