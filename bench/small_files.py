#!/usr/bin/env python3
"""bench/small_files.py - a tree of many small documents in a mix of
encodings, for timing tqdump over many files (--jobs, --detect).

    bench/small_files.py DIR [--count N] [--min 1024] [--max 8192] [--seed S]

Texts are message catalogues of this machine (msgunfmt on
/usr/share/locale/*/LC_MESSAGES/*.mo: German, French, Spanish, Polish,
Czech, Russian, Ukrainian, Greek, Japanese, Chinese, Korean) and the
licences under /usr/share/common-licenses. Each file is a slice of one
text, between --min and --max bytes, encoded in one of that language's
usual encodings (UTF-8, windows-125x, ISO-8859-x, KOI8-R, Shift_JIS,
EUC-JP, GBK, Big5, EUC-KR, UTF-16LE with a mark); characters the encoding
lacks are left out. DIR/list.txt names the files, one a line, in a fixed
shuffled order.
"""
import argparse
import glob
import os
import random
import subprocess

LANGUAGES = {
    "de": ["utf-8", "cp1252", "iso-8859-1"],
    "fr": ["utf-8", "cp1252", "iso-8859-15"],
    "es": ["utf-8", "cp1252"],
    "pl": ["utf-8", "cp1250", "iso-8859-2"],
    "cs": ["utf-8", "cp1250", "iso-8859-2"],
    "ru": ["utf-8", "cp1251", "koi8-r", "iso-8859-5"],
    "uk": ["utf-8", "cp1251", "koi8-u"],
    "el": ["utf-8", "cp1253", "iso-8859-7"],
    "ja": ["utf-8", "shift_jis", "euc-jp", "utf-16"],
    "zh_CN": ["utf-8", "gbk"],
    "zh_TW": ["utf-8", "big5"],
    "ko": ["utf-8", "euc-kr"],
}


def catalogue_text(language, limit=400000):
    out = []
    size = 0
    for mo in sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo")):
        try:
            po = subprocess.run(["msgunfmt", mo], capture_output=True, text=True,
                                check=True).stdout
        except (subprocess.CalledProcessError, UnicodeDecodeError):
            continue
        for line in po.splitlines():
            if line.startswith("msgstr \"") and len(line) > 12:
                text = line[8:-1].replace("\\n", "\n").replace('\\"', '"')
                out.append(text.strip() + "\n")
                size += len(text)
        if size > limit:
            break
    return "".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--min", type=int, default=1024)
    parser.add_argument("--max", type=int, default=8192)
    parser.add_argument("--seed", type=int, default=27)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    texts = []
    for language, encodings in LANGUAGES.items():
        text = catalogue_text(language)
        if len(text) > 4 * args.max:
            texts.append((text, encodings))
    licences = "".join(open(p, encoding="utf-8", errors="ignore").read()
                       for p in sorted(glob.glob("/usr/share/common-licenses/*"))
                       if os.path.isfile(p))
    texts.append((licences, ["ascii", "utf-8"]))
    os.makedirs(args.dir, exist_ok=True)
    paths = []
    for i in range(args.count):
        text, encodings = texts[i % len(texts)]
        encoding = encodings[rng.randrange(len(encodings))]
        size = rng.randint(args.min, args.max)
        start = rng.randrange(0, len(text) - 2 * args.max)
        data = b""
        end = start + size // 2
        while len(data) < size and end < len(text):
            end += max(16, (size - len(data)) // 3)
            data = text[start:end].encode(encoding, errors="ignore")
        data = data[:size]
        if encoding not in ("utf-16",):
            # Cut at a character boundary.
            data = data.decode(encoding, errors="ignore").encode(encoding, errors="ignore")
        sub = os.path.join(args.dir, f"d{i % 20:02d}")
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, f"doc{i:05d}.txt")
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    rng.shuffle(paths)
    with open(os.path.join(args.dir, "list.txt"), "w") as f:
        f.write("\n".join(paths) + "\n")


if __name__ == "__main__":
    main()
