#!/usr/bin/env python3
"""Builds the user-trial set of charset detection from real texts on this
machine: message catalogues (msgunfmt), man pages (groff, as printed for a
terminal and as plain text), licences and documentation, and Python's CJK
test texts. Each text is converted with iconv to every target encoding that
holds it without loss, and the set keeps the true text beside each file.

    bench/detect/build_trial.py [--out DIR] [--seed N]

Writes DIR/files/<label>/<name> and DIR/index.tsv (file, label, kind,
source, truth file). Kinds: doc (a whole text), cut200, cut500, cut2000
(a text's first bytes, cut at a character boundary) and sentence (30-100
bytes). Deterministic for a given seed and machine."""

import argparse
import glob
import gzip
import os
import random
import re
import shutil
import subprocess
import sys

# Label encoding: (iconv name, Python codec, languages whose texts it takes).
LEGACY = {
    "windows-1250": ("CP1250", "cp1250", ["pl", "cs", "hu", "sk", "sl", "hr", "ro"]),
    "iso-8859-2": ("ISO-8859-2", "iso8859_2", ["pl", "cs", "hu", "sk", "sl", "hr", "ro"]),
    "windows-1251": ("CP1251", "cp1251", ["ru", "uk", "bg", "be", "sr", "mk"]),
    "koi8-r": ("KOI8-R", "koi8_r", ["ru"]),
    "koi8-u": ("KOI8-U", "koi8_u", ["uk"]),
    "ibm866": ("CP866", "cp866", ["ru"]),
    "iso-8859-5": ("ISO-8859-5", "iso8859_5", ["ru", "bg"]),
    "windows-1252": ("CP1252", "cp1252", ["fr", "de", "es", "it", "pt", "nl", "sv", "da", "fi", "ca"]),
    "iso-8859-1": ("ISO-8859-1", "latin_1", ["fr", "de", "es", "it", "pt", "nl", "sv", "da", "ca"]),
    "iso-8859-15": ("ISO-8859-15", "iso8859_15", ["fr", "de", "es", "fi", "et"]),
    "windows-1253": ("CP1253", "cp1253", ["el"]),
    "iso-8859-7": ("ISO-8859-7", "iso8859_7", ["el"]),
    "windows-1254": ("CP1254", "cp1254", ["tr"]),
    "iso-8859-9": ("ISO-8859-9", "iso8859_9", ["tr"]),
    "windows-1255": ("CP1255", "cp1255", ["he"]),
    "iso-8859-8": ("ISO-8859-8", "iso8859_8", ["he"]),
    "windows-1256": ("CP1256", "cp1256", ["ar", "fa"]),
    "iso-8859-6": ("ISO-8859-6", "iso8859_6", ["ar"]),
    "windows-1257": ("CP1257", "cp1257", ["lt", "lv", "et"]),
    "iso-8859-13": ("ISO-8859-13", "iso8859_13", ["lt", "lv"]),
    "tis-620": ("TIS-620", "tis_620", ["th"]),
    "windows-1258": ("CP1258", "cp1258", ["vi"]),
    "shift_jis": ("CP932", "cp932", ["ja"]),
    "euc-jp": ("EUC-JP", "euc_jp", ["ja"]),
    "iso-2022-jp": ("ISO-2022-JP", "iso2022_jp", ["ja"]),
    "gbk": ("GBK", "gbk", ["zh_CN"]),
    "gb18030": ("GB18030", "gb18030", ["zh_CN"]),
    "big5": ("BIG5", "big5", ["zh_TW"]),
    "euc-kr": ("EUC-KR", "euc_kr", ["ko"]),
}
UTF16_LANGS = ["fr", "de", "ru", "uk", "el", "ja", "zh_CN", "zh_TW", "ko", "ar", "he", "pl"]
CJK_FILES = {"shift_jis": "shift_jis", "euc-jp": "euc_jp", "iso-2022-jp": "iso2022_jp",
             "gbk": "gbk", "gb18030": "gb18030", "big5": "big5", "euc-kr": "euc_kr"}

DOCS_PER_LABEL = 24
MAX_DOC = 24000


def run(cmd, data=None):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def catalogue_strings(path):
    """The translated strings of a .mo file, header and empty ones left out."""
    po = run(["msgunfmt", "--no-wrap", path]).decode("utf-8", "replace")
    strings, current, inside = [], [], False
    for line in po.splitlines():
        if line.startswith("msgstr"):
            inside = True
            current = [line[line.index('"'):]]
        elif inside and line.startswith('"'):
            current.append(line)
        else:
            if inside and current:
                text = "".join(s[1:-1] for s in current)
                text = text.replace("\\n", "\n").replace('\\"', '"').replace("\\t", "\t").replace("\\\\", "\\")
                if text and "Content-Type:" not in text:
                    strings.append(text)
            inside, current = False, []
    return strings


def locale_of(path):
    return path.split("/")[4]


def lang_match(loc, lang):
    return loc == lang or (("_" not in lang) and loc.split("_")[0].split("@")[0] == lang)


def man_text(path, sgr):
    raw = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    env = dict(os.environ, LANG="C.UTF-8")
    if sgr:
        env["GROFF_SGR"] = "1"  # colour and style escapes, as printed for a terminal
    out = subprocess.run(["groff", "-man", "-Tutf8", "-Kutf8", "-Wall"] + ([] if sgr else ["-P-c", "-P-b", "-P-u"]),
                         input=raw, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env).stdout
    return out.decode("utf-8", "replace")


def lossless(text, label):
    """The bytes of `text` in `label` when iconv and Python agree on them both ways."""
    if label.startswith("utf-16") or label.startswith("utf-8"):
        return None
    iconv_name, codec, _ = LEGACY[label]
    data = text.encode("utf-8")
    enc = subprocess.run(["iconv", "-f", "UTF-8", "-t", iconv_name], input=data,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if enc.returncode != 0:
        return None
    try:
        if enc.stdout.decode(codec) != text:
            return None
    except UnicodeDecodeError:
        return None
    back = run(["iconv", "-f", iconv_name, "-t", "UTF-8"], enc.stdout)
    return enc.stdout if back == data else None


def cut(text, codec, limit):
    """The longest prefix of `text` whose encoding fits in `limit` bytes."""
    lo, hi = 0, len(text)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if len(text[:mid].encode(codec)) <= limit:
            lo = mid
        else:
            hi = mid - 1
    return text[:lo]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default="build/detect-trial")
    ap.add_argument("--seed", type=int, default=24)
    args = ap.parse_args()
    rnd = random.Random(args.seed)
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    index = []

    def add(label, kind, source, text, data):
        name = "%s/%04d-%s" % (label, len(index), kind)
        path = os.path.join(args.out, "files", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        with open(path + ".truth", "w", encoding="utf-8", newline="") as f:
            f.write(text)
        index.append((name, label, kind, source))

    mos = sorted(glob.glob("/usr/share/locale/*/LC_MESSAGES/*.mo"))
    by_lang = {}

    def texts_for(lang):
        if lang in by_lang:
            return by_lang[lang]
        found = []
        for mo in mos:
            if lang_match(locale_of(mo), lang):
                found.append(mo)
        rnd.shuffle(found)
        by_lang[lang] = found
        return found

    def catalogue_doc(mo, limit):
        strings = catalogue_strings(mo)
        text = "\n\n".join(strings)
        if len(text) > limit:
            start = rnd.randrange(0, len(text) - limit)
            start = text.find("\n\n", start) + 2
            text = text[start:start + limit]
            text = text[:text.rfind("\n") + 1] or text
        return text, strings

    mans = {}
    for d in sorted(glob.glob("/usr/share/man/*/man[1-8]")):
        lang = d.split("/")[4]
        mans.setdefault(lang, []).extend(sorted(glob.glob(d + "/*")))

    sentences = {}
    for label, (iconv_name, codec, langs) in LEGACY.items():
        docs = 0
        pool = []
        for lang in langs:
            pool += [("mo", lang, mo) for mo in texts_for(lang)[:12]]
            pool += [("man", lang, m) for m in mans.get(lang.split("_")[0], [])[:4]]
        rnd.shuffle(pool)
        for kind, lang, path in pool:
            if docs >= DOCS_PER_LABEL:
                break
            if kind == "mo":
                limit = rnd.choice([600, 1500, 4000, 12000, MAX_DOC])
                text, strings = catalogue_doc(path, limit)
                source = "catalogue %s %s" % (lang, os.path.basename(path))
            else:
                text = man_text(path, sgr=rnd.random() < 0.5)[:MAX_DOC]
                strings = []
                source = "man %s %s" % (lang, os.path.basename(path))
            if sum(1 for c in text if ord(c) > 127) < 4:
                continue
            data = lossless(text, label)
            if data is None:
                continue
            add(label, "doc", source, text, data)
            docs += 1
            for size in (200, 500, 2000):
                if len(data) > size * 1.5:
                    part = cut(text, codec, size)
                    if sum(1 for c in part if ord(c) > 127) >= 1 and rnd.random() < 0.5:
                        pdata = lossless(part, label)
                        if pdata is not None:
                            add(label, "cut%d" % size, source, part, pdata)
            for s in strings:
                b = len(s.encode(codec, "replace"))
                if 30 <= b <= 100 and sum(1 for c in s if ord(c) > 127) >= 2:
                    sentences.setdefault(label, []).append((source, s))
        # CJK test texts of Python's own suite
        if label in CJK_FILES:
            for pyver in sorted(glob.glob("/root/.pyenv/versions/3.1[12]*/lib/python3*/test/cjkencodings"))[:1]:
                f = os.path.join(pyver, CJK_FILES[label] + "-utf8.txt")
                if os.path.exists(f):
                    text = open(f, encoding="utf-8").read()
                    data = lossless(text, label)
                    if data is not None:
                        add(label, "doc", "python cjkencodings " + os.path.basename(f), text, data)
    for label, items in sorted(sentences.items()):
        rnd.shuffle(items)
        seen = set()
        for source, s in items:
            if len(seen) >= 6:
                break
            if source in seen:
                continue
            data = lossless(s, label)
            if data is not None:
                seen.add(source)
                add(label, "sentence", source, s, data)

    # UTF-8 in every language, and UTF-16 without a mark in both orders.
    for lang in ["fr", "de", "pl", "ru", "uk", "el", "tr", "he", "ar", "ja", "zh_CN", "zh_TW", "ko", "th", "vi", "lt"]:
        for mo in texts_for(lang)[:3]:
            text, _ = catalogue_doc(mo, rnd.choice([1500, 6000, MAX_DOC]))
            if sum(1 for c in text if ord(c) > 127) < 4:
                continue
            src = "catalogue %s %s" % (lang, os.path.basename(mo))
            add("utf-8", "doc", src, text, text.encode("utf-8"))
            part = cut(text, "utf-8", 200)
            if any(ord(c) > 127 for c in part):
                add("utf-8", "cut200", src, part, part.encode("utf-8"))
    for lang in UTF16_LANGS:
        for i, mo in enumerate(texts_for(lang)[3:7]):
            text, _ = catalogue_doc(mo, rnd.choice([800, 3000, 12000]))
            if sum(1 for c in text if ord(c) > 127) < 4:
                continue
            src = "catalogue %s %s" % (lang, os.path.basename(mo))
            label = "utf-16le" if i % 2 == 0 else "utf-16be"
            add(label, "doc", src, text, text.encode(label))
            part = cut(text, label, 500)
            add(label, "cut500", src, part, part.encode(label))
    # UTF-8 whose first 8-bit byte lies past 64 KB: English text (licences,
    # documentation) ahead of a translated catalogue or a man page.
    english = []
    for f in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(f):
            t = open(f, encoding="utf-8", errors="replace").read()
            if t.isascii():
                english.append(("licence " + os.path.basename(f), t))
    for f in sorted(glob.glob("/usr/share/doc/*/README*"))[:200]:
        if os.path.isfile(f) and not f.endswith(".gz"):
            t = open(f, encoding="utf-8", errors="replace").read()
            if t.isascii() and len(t) > 2000:
                english.append(("doc " + f.split("/")[4], t))
    rnd.shuffle(english)
    tails = [l for l in ["fr", "de", "ru", "pl", "el", "ja", "zh_CN", "he", "ar", "ko"]]
    for n, lang in enumerate(tails * 2):
        head, sources = "", []
        while len(head) < 66000 + 8000 * (n % 4):
            src, t = english[(len(head) + n * 7) % len(english)]
            head += t + "\n"
            sources.append(src)
        mo = texts_for(lang)[n // len(tails)]
        tail, _ = catalogue_doc(mo, 3000)
        text = head + tail
        add("utf-8-late", "doc", "%s + catalogue %s" % (sources[0], lang), text, text.encode("utf-8"))
    # English documents whose only non-ASCII characters are punctuation and
    # signs, in windows-1252: curly quotes, dashes, ellipses, the copyright sign.
    punctuation = set("\u2018\u2019\u201c\u201d\u2013\u2014\u2026\u2022\u00a0\u20ac"
                      "\u00a7\u00a9\u00ae\u00b0\u00b7\u00d7\u2030\u2122\u00ab\u00bb")
    seen = set()
    docs = sorted(glob.glob("/usr/share/doc/*/*"))
    rnd.shuffle(docs)
    taken = 0
    for f in docs:
        if taken >= DOCS_PER_LABEL:
            break
        if not os.path.isfile(f):
            continue
        try:
            raw = gzip.open(f).read() if f.endswith(".gz") else open(f, "rb").read()
            t = raw.decode("utf-8")
        except (OSError, UnicodeDecodeError, EOFError):
            continue
        t = t[:MAX_DOC]
        marks = {c for c in t if ord(c) > 127}
        if not marks or not marks <= punctuation or t in seen:
            continue
        seen.add(t)
        data = lossless(t, "windows-1252")
        if data is not None:
            add("windows-1252-punct", "doc", "doc " + f.split("/")[4], t, data)
            taken += 1
    # ASCII documents
    for src, t in english[:20]:
        t = t[:rnd.choice([300, 3000, 20000])]
        add("ascii", "doc", src, t, t.encode("ascii"))

    with open(os.path.join(args.out, "index.tsv"), "w", encoding="utf-8") as f:
        for row in index:
            f.write("\t".join(row) + "\n")
    labels = sorted({r[1] for r in index})
    print("%d files in %d label encodings under %s" % (len(index), len(labels), args.out))


if __name__ == "__main__":
    sys.exit(main())
