#!/usr/bin/env python3
"""Writes the sample documents of examples/ and tests/e2e/data/.

The documents are committed; this script records how they were made and
makes them again after a change of text. Each is a short text in one
encoding, written by Python's codecs (UTF-7 by the encoder below, which
closes every shift sequence with '-').
"""
import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Characters that UTF-7 text may carry unshifted and that a UTF-7 detector
# accepts as plain text.
UTF7_DIRECT = set(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    " \t\r\n'(),./:?*-")


def utf7(text):
    """UTF-7 with every shift sequence closed by '-'."""
    out = []
    run = []

    def flush():
        if run:
            data = "".join(run).encode("utf-16-be")
            out.append("+" + base64.b64encode(data).decode("ascii").rstrip("=") + "-")
            run.clear()

    for c in text:
        if c == "+":
            flush()
            out.append("+-")
        elif c in UTF7_DIRECT:
            flush()
            out.append(c)
        else:
            run.append(c)
    flush()
    return "".join(out).encode("ascii")


def crlf(text):
    return text.replace("\n", "\r\n")


JAPANESE = ("日本語のテキストです。\n"
            "ひらがな、カタカナ、漢字が混ざっています。\n"
            "\t表の列\t二列目\n")
CHINESE = ("简体中文的示例文本。\n"
           "第二行：数字１２３和标点。\n"
           "\t表格\t第二列\n")
TRADITIONAL = ("繁體中文的範例文字。\n"
               "第二行：標點符號與數字。\n")
KOREAN = ("한국어 예제 문서입니다.\n"
          "두 번째 줄: 숫자 123과 기호.\n"
          "\t표\t두 번째 열\n")
LATIN = ("Grüße aus Köln – “quoted” text, 10 € and 5 £.\n"
         "Déjà vu: naïve façade, smørrebrød.\n"
         "\tTabbed line\tsecond column\n"
         "Page two follows.\f"
         "Last line without an end")
MIXED = ("Plain text in UTF-8: Grüße, café, naïve.\n"
         "Japanese 日本語, Greek αβγ, emoji 😀.\n"
         "\tTabbed\tcolumns\n")
UTF32 = ("Four-byte Unicode: Grüße, 日本語 and 😀.\n"
         "\tTabbed\tline\n"
         "Last line\n")
UTF7_TEXT = ("UTF-7 text: Grüße, café and 日本語.\n"
             "A plus sign + stays, as do (brackets), commas, and periods.\n"
             "\tTabbed\tline\n")
UTF16 = ("UTF-16 as Windows writes it: Grüße, Привет, 日本語 and 😀.\n"
         "\tTabbed\tline\n"
         "Last line\n")
UTF16_LATIN = ("Plain Latin text in UTF-16 without a mark: Grüße, café, naïve.\n"
               "\tTabbed\tline, and a quote: “done”.\n")
CYRILLIC = ("TQ-PLUGIN:KOI8-R;\n"
            "Пример текста на русском языке.\n"
            "Вторая строка.\n")

DOCUMENTS = [
    # examples/: the README's main command converts these.
    ("examples/utf-8.txt", MIXED.encode("utf-8")),
    ("examples/windows-1252.txt", crlf(LATIN).encode("cp1252")),
    ("examples/shift_jis.txt", crlf(JAPANESE).encode("shift_jis")),
    ("examples/utf-32le-bom.txt", "\ufeff".encode("utf-32-le") + UTF32.encode("utf-32-le")),
    ("examples/utf-16le-bom.txt", "\ufeff".encode("utf-16-le") + crlf(UTF16).encode("utf-16-le")),
    ("examples/iso-2022-jp.txt", JAPANESE.encode("iso2022_jp")),
    ("examples/utf-7.txt", utf7(UTF7_TEXT)),
    # tests/e2e/data/: one document for each further fixed CharsetCode.
    ("tests/e2e/data/gbk.txt", crlf(CHINESE).encode("gbk")),
    ("tests/e2e/data/big5.txt", crlf(TRADITIONAL).encode("big5")),
    ("tests/e2e/data/uhc.txt", crlf(KOREAN).encode("cp949")),
    ("tests/e2e/data/iso-2022-kr.txt", KOREAN.encode("iso2022_kr")),
    ("tests/e2e/data/gb18030.txt", (CHINESE + "Straße, ß and µ: four-byte forms.\n").encode("gb18030")),
    ("tests/e2e/data/utf-32be-bom.txt", "\ufeff".encode("utf-32-be") + UTF32.encode("utf-32-be")),
    ("tests/e2e/data/utf-16be-bom.txt", "\ufeff".encode("utf-16-be") + UTF16.encode("utf-16-be")),
    ("tests/e2e/data/utf-16le.txt", crlf(UTF16_LATIN).encode("utf-16-le")),
    ("tests/e2e/data/utf-16be.txt", UTF16_LATIN.encode("utf-16-be")),
    ("tests/e2e/data/koi8-r-marked.txt", CYRILLIC.encode("koi8_r")),
    ("tests/e2e/data/empty.txt", b""),
]


def main():
    for path, data in DOCUMENTS:
        full = os.path.join(ROOT, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        print(f"{path}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
