"""Documents and host settings for the differential run: random documents
built to land on the reader's boundaries (the 4098- and 2052-byte chunks,
the 4096-byte text buffer, the 2048-byte raw reads, the 100-byte reserve)
with line ends, tabs, form feeds, 1A, lead bytes, cut UTF-8 characters,
partial UTF-32 units, byte-order marks, UTF-7 sequences and ISO-2022
escapes where they matter."""

import reader_model
from reader_model import Settings

CHUNK_EDGES = (4098, 2052, 4096, 2048, 8196, 4104)
BUFFER_SIZES = (105, 106, 110, 120, 150, 200, 205, 256, 300, 333, 512, 1000, 1024,
                2161, 4096, 4200, 8192, 65536)
UNICODE_BUFFER_SIZES = (60, 61, 66, 67, 70, 80, 99, 100, 120, 140, 150, 200) + BUFFER_SIZES

WORDS = [b"the", b"quick", b"fox", b"Hello", b"x", b"a", b"-", b"+", b"1", b"42", b"(ok)",
         b"z" * 40, b"long" * 30]
SPECIALS = [b"\r\n", b"\n", b"\r", b"\n\r", b"\t", b"\x0c", b"\x1a", b"\r\r", b"\t\t", b" "]
CONTROLS = [bytes([b]) for b in (0x00, 0x01, 0x08, 0x0b, 0x0e, 0x0f, 0x1b, 0x1f, 0x7f,
                                 0x81, 0x8d, 0x8f, 0x90, 0x9d, 0x80, 0xff)]
UTF7_PIECES = [b"+AGE-", b"+AGEAYgBj-", b"+-", b"+AGE", b"+AGE ", b"+ZeVnLIqe-", b"++",
               b"+AGEAYgBj", b"+/v8-", b"-", b"+1-800", b"+" + b"A" * 300,
               b"+" + b"QUJD" * 600]
ISO2022 = [b"\x1b$B", b"\x1b(B", b"\x1b(J", b"\x1b$)C", b"\x0e", b"\x0f", b"\x1b$@",
           b"F|K\\8l"]


def utf8_chars(rng, n):
    out = bytearray()
    for _ in range(n):
        kind = rng.random()
        if kind < 0.5:
            out += bytes([rng.randrange(0x20, 0x7f)])
        elif kind < 0.7:
            out += chr(rng.randrange(0x80, 0x800)).encode()
        elif kind < 0.9:
            out += chr(rng.choice([rng.randrange(0x800, 0xd800),
                                   rng.randrange(0xe000, 0x10000)])).encode()
        else:
            out += chr(rng.randrange(0x10000, 0x110000)).encode()
    return bytes(out)


def lead_byte_text(rng, charset, n):
    out = bytearray()
    for _ in range(n):
        k = rng.random()
        if k < 0.4:
            out += bytes([rng.randrange(0x20, 0x7f)])
        elif k < 0.5:
            out += rng.choice(SPECIALS)
        elif charset == 94 and k < 0.6:
            out += bytes([rng.randrange(0x81, 0xff), rng.randrange(0x30, 0x3a),
                          rng.randrange(0x81, 0xff), rng.randrange(0x30, 0x3a)])
        else:
            out += bytes([rng.randrange(0x81, 0xff), rng.randrange(0x40, 0xff)])
    return bytes(out)


def plain_text(rng, n, pieces):
    out = bytearray()
    while len(out) < n:
        k = rng.random()
        if k < 0.55:
            out += rng.choice(WORDS)
        elif k < 0.85:
            out += rng.choice(SPECIALS)
        else:
            out += rng.choice(pieces)
    return bytes(out[:n])


DENSE = {
    "bytetext": b"aaaaab\r\r\n\n\t\x0c\x1a\x00\x81\x8d\x1b\x7f ",
    "leadbyte": b"aa\x81\x82\x30\x40\xe0\xfe\xff\x80\r\n\t\x1a\x0c\x00",
    "utf7": b"aaaab+++---AGE/\r\r\n\n\t\x0c\x1a ",
    "utf8": b"aaa\r\n\t\x0c\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbb\xbf",
}


def dense(rng, kind, n):
    """Bytes from a small alphabet of the bytes the path acts on, so that
    chunk and refill edges, wherever give-backs move them, meet them."""
    alphabet = DENSE[kind]
    if kind == "utf8":
        pieces = [b"a", b"\r", b"\n", b"\t", b"\x0c", b"\xc3\xa9", b"\xe2\x82\xac",
                  b"\xf0\x9f\x98\x80", b"\xef\xbb\xbf", b"b"]
        out = bytearray()
        while len(out) < n:
            out += rng.choice(pieces)
        return bytes(out[:n])
    return bytes(rng.choice(alphabet) for _ in range(n))


def lines(rng, n, unicode=False):
    """Short lines ended by CR LF (or LF CR, or a lone CR), so that chunk
    and refill edges cut line ends often."""
    out = bytearray()
    while len(out) < n:
        out += b"x" * rng.randrange(0, 40)
        if unicode and rng.random() < 0.2:
            out += "\u00e9\u20ac".encode()
        out += rng.choice((b"\r\n", b"\r\n", b"\r\n", b"\n\r", b"\r", b"\n"))
    return bytes(out[:n])


def target_length(rng):
    k = rng.random()
    if k < 0.25:
        return rng.randrange(0, 300)
    if k < 0.75:
        edge = rng.choice(CHUNK_EDGES)
        return max(0, edge * rng.choice((1, 1, 2, 3)) + rng.randrange(-6, 7))
    return rng.randrange(300, 20000)


def plant_at_edges(rng, doc, pieces):
    """Puts pieces right before, on and after chunk edges."""
    doc = bytearray(doc)
    for _ in range(rng.randrange(1, 6)):
        if not doc:
            break
        edge = rng.choice(CHUNK_EDGES) * rng.choice((1, 2))
        at = edge + rng.randrange(-4, 3)
        piece = rng.choice(pieces)
        if 0 <= at < len(doc):
            doc[at:at + len(piece)] = piece
    return bytes(doc)


def utf32(rng, n, big, bom, partial):
    cps = []
    if bom:
        cps.append(0xFEFF)
    for _ in range(n):
        k = rng.random()
        if k < 0.5:
            cps.append(rng.randrange(0x20, 0x7f))
        elif k < 0.65:
            cps.append(rng.choice((0x0d, 0x0a, 0x09, 0x0c, 0x1a)))
        elif k < 0.8:
            cps.append(rng.randrange(0x80, 0x10000))
        elif k < 0.9:
            cps.append(rng.randrange(0x10000, 0x110000))
        else:
            cps.append(rng.choice((0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF, 0xFEFF)))
    if not bom:
        # The byte-order test wants its pattern in the first unit.
        cps[0:0] = [rng.randrange(0x41, 0x5b)]
    order = "big" if big else "little"
    raw = b"".join(c.to_bytes(4, order) for c in cps)
    if partial:
        raw += bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 4)))
    return raw


def random_settings(rng, unicode=False):
    s = Settings()
    s.buffer_size = rng.choice(UNICODE_BUFFER_SIZES if unicode else BUFFER_SIZES)
    if rng.random() < 0.3:
        s.buffer_size = rng.randrange(60 if unicode else 105, 700)
    s.filter_controls = rng.random() < 0.4
    s.doc_info_flag = rng.choice((0, 0, 0, 1, 7))
    s.option_flags = rng.choice((0, 0, 0, 0, 1))
    s.unknown_size = rng.random() < 0.2
    s.short_reads = rng.choice((0, 0, 0, 1, 7, 1000))
    return s


def driver_only(rng, s, doc):
    """Settings that only tq_model_driver can give: a wrong, zero or
    negative size field, the filter veto at 160, any default CharsetCode,
    buffer sizes that change from call to call, calls after a status."""
    k = rng.random()
    if k < 0.3:
        s.size_field = rng.choice((0, -1, len(doc) + rng.randrange(1, 5000),
                                   max(1, len(doc) - rng.randrange(1, 5000)),
                                   max(1, len(doc) // 2)))
    elif k < 0.4:
        s.info160 = 1
        s.filter_controls = True
    elif k < 0.55 and s.default_charset not in (53, 54) and not s.detect:
        s.default_charset = rng.choice((0, 50))
    if rng.random() < 0.4:
        low = 40 if rng.random() < 0.5 else 1
        s.buffer_sizes = [rng.randrange(low, 400) for _ in range(rng.randrange(1, 30))]
        s.buffer_sizes.append(rng.choice((4096, 8192, 65536)))
        s.retry = True
        s.max_calls = 20000


def random_case(rng, driver=False):
    kind = rng.choice(["bytetext", "bytetext", "leadbyte", "utf8", "utf8", "utf32",
                       "utf7", "utf7", "iso2022", "detect", "crlf-edge", "utf7-carry-edge"])
    if kind == "crlf-edge":
        return crlf_edge_case(rng)
    if kind == "utf7-carry-edge":
        return utf7_carry_edge_case(rng)
    if reader_model.UTF16_MODES and rng.random() < 0.15:
        return utf16_case(rng)
    n = target_length(rng)
    is_dense = kind in DENSE and rng.random() < 0.4
    is_lines = kind in DENSE and not is_dense and rng.random() < 0.3
    if is_lines:
        n = max(n, rng.randrange(4000, 40000))
    if kind == "bytetext":
        s = random_settings(rng)
        s.detect = rng.random() < 0.3
        s.default_charset = rng.choice((1252, 1252, 1251, 28592, 55, 57))
        doc = plant_at_edges(rng, plain_text(rng, n, CONTROLS), SPECIALS + CONTROLS)
        if is_dense:
            doc = dense(rng, kind, n)
    elif kind == "leadbyte":
        s = random_settings(rng)
        s.detect = False
        s.default_charset = rng.choice((1, 2, 3, 4, 94))
        doc = lead_byte_text(rng, s.default_charset, n // 2 + 1)[:n]
        doc = plant_at_edges(rng, doc, [b"\x81", b"\x81\x30", b"\x81\x30\x33", b"\xe0",
                                        b"\x1a", b"\r\n"] + CONTROLS)
        if is_dense:
            doc = dense(rng, kind, n)
    elif kind == "utf8":
        s = random_settings(rng, unicode=True)
        s.detect = rng.random() < 0.5
        s.default_charset = 53
        body = bytearray()
        while len(body) < n:
            body += utf8_chars(rng, 20) + rng.choice(SPECIALS)
        doc = bytes(body[:n])
        if is_dense:
            doc = dense(rng, kind, n)
        if rng.random() < 0.3:
            doc = b"\xef\xbb\xbf" + doc
        doc = plant_at_edges(rng, doc, SPECIALS + [b"\xef\xbb\xbf", b"\xe2\x82\xac",
                                                   b"\xf0\x9f\x98\x80", b"\xc3"])
        if s.detect and not any(b >= 0x80 for b in doc[:32768]):
            doc = b"\xc3\xa9" + doc
    elif kind == "utf32":
        s = random_settings(rng, unicode=True)
        s.detect = True
        big = rng.random() < 0.5
        doc = utf32(rng, max(1, n // 4), big, rng.random() < 0.5, rng.random() < 0.2)
        if rng.random() < 0.25:
            # Forced by its CharsetCode instead of detected.
            s.detect = False
            s.default_charset = 12001 if big else 12000
    elif kind == "utf7":
        s = random_settings(rng)
        s.detect = rng.random() < 0.3
        s.default_charset = 54
        doc = plant_at_edges(rng, plain_text(rng, n, UTF7_PIECES),
                             SPECIALS + UTF7_PIECES[:8])
        if is_dense:
            doc = dense(rng, kind, n)
        if s.detect:
            doc = b"+AGEAYgBj- " + doc
    elif kind == "iso2022":
        s = random_settings(rng)
        s.detect = True
        head = rng.choice((b"\x1b$B", b"\x1b$)C", b"ab\x1b(B"))
        doc = head + plant_at_edges(rng, plain_text(rng, n, ISO2022), SPECIALS + ISO2022)
    else:
        s = random_settings(rng, unicode=True)
        s.detect = True
        pieces = [b"\x00\x00\x00A", b"A\x00\x00\x00", b"\x1b(B", b"\x1b$)C", b"+AGE-",
                  b"\xc3\xa9", b"\x80", b"\x00"]
        doc = b"".join(rng.choice(pieces + WORDS) for _ in range(rng.randrange(1, 30)))
        if rng.random() < 0.3:
            # The sample is 32768 bytes up to a size of 65536 and 65536
            # above: a decisive byte between the two sizes tells them apart.
            size = rng.choice((32767, 32768, 32769, 65536, 65537, 65538))
            filler = bytearray(b"plain text " * (size // 11 + 1))[:size]
            at = rng.randrange(32700, min(size, 32800)) if rng.random() < 0.5 else size - 3
            piece = rng.choice(pieces)
            filler[at:at + len(piece)] = piece
            doc = doc[:64] + bytes(filler[len(doc[:64]):size])
    if is_lines:
        doc = lines(rng, n, kind == "utf8")
        if kind == "utf8" and s.detect:
            doc = b"\xc3\xa9" + doc
        if kind == "utf7" and s.detect:
            doc = b"+AGEAYgBj- " + doc
        if kind == "leadbyte":
            doc = lead_byte_text(rng, s.default_charset, 10) + doc
    if (is_dense or is_lines) and rng.random() < 0.5:
        # Whole chunks and refills fit: their last bytes are reached.
        s.buffer_size = rng.choice((8192, 16384, 65536))
    if driver and rng.random() < 0.35:
        driver_only(rng, s, doc)
        kind += "-driver"
    return kind, doc, s


def crlf_edge_case(rng):
    """A CR on the last byte of a chunk or refill (CR LF, LF CR or a lone
    CR split there), the document sometimes ending right after it."""
    path = rng.choice(("bytetext", "utf7", "utf8", "utf32le", "utf32be"))
    s = random_settings(rng, unicode=True)
    s.buffer_size = rng.choice((8192, 65536, 65536))
    s.detect = path.startswith("utf32")
    s.default_charset = {"bytetext": rng.choice((1252, 55)), "utf7": 54}.get(path, 53)
    edge = {"bytetext": 4098, "utf7": 2052, "utf8": 4096}.get(path, 512)
    units = rng.randrange(1, 4)
    n = edge * units - 1
    body = bytearray(b"y" * (n + 8))
    for k in range(1, units + 1):
        body[edge * k - 1] = 0x0D
        body[edge * k] = rng.choice((0x0A, 0x0A, 0x0D, 0x79))
    if rng.random() < 0.3:
        body = body[:n + 1]
    if path.startswith("utf32"):
        big = path == "utf32be"
        text = "".join(chr(b) for b in body)
        doc = text.encode("utf-32-be" if big else "utf-32-le")
    else:
        doc = bytes(body)
    return "crlf-" + path, doc, s


def utf7_carry_edge_case(rng):
    """A UTF-7 sequence open at the end of the first chunk, as long as the
    carry buffer holds (2048 bytes) or just more or less."""
    s = random_settings(rng)
    s.detect = False
    s.default_charset = 54
    s.buffer_size = rng.choice((4096, 8192, 65536))
    length = rng.choice((1, 2, 3, 2046, 2047, 2048, 2049, 2050, 2051, 2052))
    doc = b"x" * (2052 - length) + b"+" + b"A" * (length - 1)
    doc += rng.choice((b"", b"-", b"AB-", b" tail", b"\r\n", b"AAAA" * 600 + b"- x"))
    return "utf7-carry-%d" % length, doc, s


def utf16_case(rng):
    """UTF-16 text, marked or Latin enough to be found without a mark, with
    surrogate pairs (split by the 2048-byte raw reads too), lone
    surrogates, line ends on the read edges and an odd last byte."""
    s = random_settings(rng, unicode=True)
    s.detect = True
    big = rng.random() < 0.5
    marked = rng.random() < 0.5
    units = []
    n = rng.choice((rng.randrange(0, 200), 1024 * rng.randrange(1, 5) + rng.randrange(-3, 3),
                    rng.randrange(200, 8000)))
    while len(units) < n:
        k = rng.random()
        if k < 0.75 or not marked and k < 0.92:
            units.append(rng.choice((rng.randrange(0x20, 0x7F), rng.randrange(0xA0, 0x100))))
        elif k < 0.85:
            units += rng.choice(([0x0D, 0x0A], [0x0A], [0x0D], [0x09], [0x0A, 0x0D]))
        elif k < 0.93:
            c = rng.randrange(0x10000, 0x110000) - 0x10000
            units += [0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF)]
        elif k < 0.97:
            units.append(rng.randrange(0x100, 0xD800))
        else:
            units.append(rng.choice((0xD800, 0xDBFF, 0xDC00, 0xDFFF)))
    for edge in range(1023, len(units), 1024):
        if rng.random() < 0.5:
            units[edge:edge + 2] = rng.choice(([0xD83D, 0xDE00], [0x0D, 0x0A], [0x0A, 0x0D],
                                               [0xD800, 0x41]))[:len(units[edge:edge + 2])]
    if marked:
        units.insert(0, 0xFEFF)
    order = "big" if big else "little"
    doc = b"".join(u.to_bytes(2, order) for u in units)
    if rng.random() < 0.15:
        doc += b"\x41"
    if not marked and rng.random() < 0.2:
        # Text without zeros in about the first quarter: at the bar.
        q = min(len(doc), max(0, len(doc) // 4 + rng.randrange(-3, 4)))
        doc = (b"ab" * q)[:q] + doc[q:]
    if rng.random() < 0.25:
        # Forced by its CharsetCode instead of detected.
        s.detect = False
        s.default_charset = 1201 if big else 1200
    return "utf16" + ("be" if big else "le"), doc, s


def corpus_settings(rng):
    """Host settings for every committed document."""
    out = [Settings(), Settings(buffer_size=1000), Settings(buffer_size=120)]
    s = Settings(buffer_size=4096, filter_controls=True, doc_info_flag=1)
    out.append(s)
    for charset in (1, 2, 94, 53, 54, 57):
        out.append(Settings(detect=False, default_charset=charset,
                            buffer_size=rng.choice((150, 1000, 4096, 65536)),
                            filter_controls=rng.random() < 0.5))
    out.append(Settings(buffer_size=rng.choice(BUFFER_SIZES), unknown_size=True,
                        short_reads=1000, option_flags=1))
    return out
