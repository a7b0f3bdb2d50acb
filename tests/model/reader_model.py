"""A reference model of the reader's records, written from the reader's
documented behaviour (the record format, the three fill paths, detection)
and the team's documented departures (docs/departures.md and the header's
streaming contract), never from the reader's own code.

Given a document's bytes and the host's settings, `run` gives what a host
that calls the reader in the documented order sees: DetectCharset's answer
and, for every TQFillBuffer call, the bytes written, the percent and the
status.  The host side is the reference host's (host/toolkit/charset_services.*):
IsLeadByte, CharLength for UTF-8 and the UTF-32 conversion.

Pure Python, standard library only.
"""

from dataclasses import dataclass, field
import collections
import struct

# UTF-16 as two more modes of the Unicode path (3 big-endian, 4
# little-endian): on once the reader has them.
UTF16_MODES = False

# CharsetCodes that name UTF-16LE, UTF-16BE, UTF-32LE, UTF-32BE, and the
# byte-order mode each reads in.
FORCED_MODES = {1200: 4, 1201: 3, 12000: 2, 12001: 1}

# How often each rule of the model fired, over all runs (the differential
# driver prints it, to show what the random documents reach).
HITS = collections.Counter()

# ---------------------------------------------------------------- records

TEXT, TABSTOPS, TAB, PAGEBREAK, PARAEND, LINEEND, DOCSTART, PAGESETUP, CHARSET = (
    0, 2, 3, 12, 13, 14, 15, 16, 27)

TAB_RECORD = bytes([3, 6, 0, 0, 0, 0])
PARA_END_RECORD = bytes([13, 5, 0, 0, 0])
LINE_END_RECORD = bytes([14, 5, 0, 0, 0])
PAGE_BREAK_RECORD = bytes([12, 5, 0, 0, 0])
# The bytes that end a run on the byte-text and UTF-7 paths, and their records.
STRUCTURE_BYTES = {0x0D: PARA_END_RECORD, 0x0A: PARA_END_RECORD, 0x09: TAB_RECORD,
                   0x0C: PAGE_BREAK_RECORD, 0x1A: b""}


def le32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def text_record(data):
    return bytes([TEXT]) + le32(9 + len(data)) + le32(len(data)) + bytes(data)


def byte_text_header(doc_info_flag):
    start = bytes([DOCSTART]) + le32(13) + le32(0) + le32(0)
    stops = bytes([TABSTOPS]) + le32(54) + le32(9)
    for pos in (1152, 2304, 3456, 4608, 5760, 6912, 8064, 9216, 10240):
        stops += bytes([0]) + le32(pos)
    a, b = (2, 1) if doc_info_flag else (1, 2)
    setup = (bytes([PAGESETUP]) + le32(38) + bytes([2]) + le32(a) + le32(b) +
             le32(0) * 4 + le32(-1) * 2)
    return start + stops + setup


UNICODE_HEADER = (bytes([DOCSTART]) + le32(13) + le32(0) + le32(12) +
                  bytes([CHARSET]) + le32(9) + le32(53) +
                  bytes([PAGESETUP]) + le32(38) + bytes([2]) + le32(12240) +
                  le32(15840) + le32(1440) * 4 + le32(-1) * 2)

assert len(byte_text_header(0)) == 105 and len(UNICODE_HEADER) == 60

# ------------------------------------------------------------ host side


def utf8_char_length(lead):
    """The reference host's CharLength for CharsetCode 53."""
    if lead < 0xC0:
        return 1
    if lead < 0xE0:
        return 2
    if lead < 0xF0:
        return 3
    if lead < 0xF8:
        return 4
    if lead < 0xFC:
        return 5
    return 6


def is_lead_byte(byte, charset):
    """The reference host's IsLeadByte."""
    if charset == 1:
        return 0x81 <= byte <= 0x9F or 0xE0 <= byte <= 0xFC
    if charset in (2, 3, 4):
        return 0x81 <= byte <= 0xFE
    return False


def utf32_to_utf8(raw, big_endian, room, replacement=0x3F):
    """The reference host's ConvertUnicode: whole units, '?' for what is
    no scalar value, stops at the first character that does not fit."""
    out = bytearray()
    for i in range(0, len(raw) - 3, 4):
        unit = raw[i:i + 4]
        c = int.from_bytes(unit, "big" if big_endian else "little")
        if c > 0x10FFFF or 0xD800 <= c <= 0xDFFF:
            enc = bytes([replacement])
        else:
            enc = chr(c).encode("utf-8", "surrogatepass")
        if len(enc) > room - len(out):
            break
        out += enc
    return bytes(out)


# ------------------------------------------------------------ detection


def looks_like_iso2022jp(s):
    n = len(s)
    if n <= 0:
        return False
    count = 0
    double = False
    i = 0
    while i < n:
        c = s[i]
        if c == 0x00 or c >= 0x80:
            # With an escape seen the examined byte also gives no (the
            # team's settled reading of the case left open).
            return False
        if c == 0x1B:
            if i + 1 >= n:
                return count >= 1
            b1 = s[i + 1]
            if b1 == 0x28:
                mode = False
            elif b1 == 0x24:
                mode = True
            else:
                return count >= 1
            if i + 2 >= n:
                return count >= 1
            if s[i + 2] in (0x42, 0x4A, 0x40):
                count += 1
                if count == 6:
                    return True
                double = mode
                i += 3
                continue
            return False
        if double:
            if i + 1 >= n:
                break
            i += 2
        else:
            i += 1
    return count >= 1


def looks_like_utf8(s):
    n = len(s)
    if n <= 0:
        return False
    multi = False
    i = 0
    while i < n:
        c = s[i]
        if c < 0x80:
            i += 1
            continue
        if c < 0xC0:
            return False
        if c < 0xE0:
            follow, first = 1, (0x80, 0xBF)
        elif c == 0xE0:
            follow, first = 2, (0xA0, 0xBF)
        elif c < 0xF0:
            follow, first = 2, (0x80, 0xBF)
        elif c == 0xF0:
            follow, first = 3, (0x90, 0xBF)
        elif c < 0xF4:
            follow, first = 3, (0x80, 0xBF)
        elif c == 0xF4:
            follow, first = 3, (0x80, 0x8F)
        elif c < 0xF8:
            follow, first = 3, None
        elif c < 0xFC:
            follow, first = 4, None
        else:
            follow, first = 5, None
        if i + follow >= n:
            break
        if first is None:
            i += follow + 1
            continue
        if not first[0] <= s[i + 1] <= first[1]:
            return False
        for k in range(2, follow + 1):
            if not 0x80 <= s[i + k] <= 0xBF:
                return False
        multi = True
        i += follow + 1
    return multi


def _is_digit(s, i):
    return i < len(s) and 0x30 <= s[i] <= 0x39


def _is_dash(s, i):
    return i < len(s) and s[i] == 0x2D


def looks_like_utf7(s):
    n = len(s)
    if n <= 0:
        return False
    in_shift = at_start = False
    run = longest = closed = 0
    plain_ok = set([0x09, 0x0A, 0x0D, 0x20, 0x3F]) | set(range(0x27, 0x3B)) | \
        set(range(0x41, 0x5B)) | set(range(0x61, 0x7B))
    shift_ok = set(range(0x41, 0x5B)) | set(range(0x61, 0x7B)) | \
        set(range(0x30, 0x3A)) | {0x2F}
    for i in range(n):
        c = s[i]
        if c == 0x2B:
            if not in_shift:
                in_shift, run, at_start = True, 0, True
            else:
                run += 1
                longest = max(longest, run)
                at_start = False
            continue
        if c == 0x2D:
            if in_shift:
                closed += 1
                in_shift = False
            continue
        if not in_shift:
            if c not in plain_ok:
                return False
            continue
        if c not in shift_ok:
            return False
        ends = False
        if at_start and _is_digit(s, i) and _is_dash(s, i + 1):
            ends = True
        elif _is_digit(s, i) and _is_digit(s, i + 1) and (
                _is_dash(s, i + 2) or (_is_digit(s, i + 2) and _is_dash(s, i + 3))):
            ends = True
        if ends:
            in_shift = False
        else:
            run += 1
            longest = max(longest, run)
        at_start = False
    return longest >= 3 and closed >= 1


def looks_like_iso2022kr(doc, size):
    head = doc[:1024]
    if len(head) <= 0:
        return False
    if len(head) < 1024 and len(head) != size:
        return False
    for i, c in enumerate(head):
        if c == 0x00 or c >= 0x80:
            return False
        if c == 0x1B:
            if len(head) - i < 4:
                return False
            if head[i + 1:i + 4] == b"$)C":
                return True
    return False


def detect_byte_order(s):
    if len(s) <= 4:
        return 0
    b0, b1, b2, b3 = s[0], s[1], s[2], s[3]
    if b0 == 0 and b1 == 0 and b3 != 0:
        return 1
    if b0 != 0 and b2 == 0 and b3 == 0:
        return 2
    return 0


LOOK_AHEAD_LIMIT = 1 << 20


def window_past_sample(doc, sample_size, size):
    """After a 7-bit sample: the window of the sample's size that starts a
    sixteenth of it before the first byte 80-FF within LOOK_AHEAD_LIMIT
    bytes past the sample, read in sample-sized steps; None when there is
    none or a read comes up short."""
    offset, found = sample_size, -1
    while found < 0 and offset < size and offset < sample_size + LOOK_AHEAD_LIMIT:
        want = min(size - offset, sample_size)
        got = doc[offset:offset + want]
        if len(got) != want:
            return None
        at = next((i for i, c in enumerate(got) if c >= 0x80), None)
        if at is not None:
            found = offset + at
        offset += want
    if found < 0:
        return None
    start = found - sample_size // 16
    want = min(size - start, sample_size)
    window = doc[start:start + want]
    return window if len(window) == want else None


def detect_charset(doc, size):
    """DetectCharset with the plug-in off, for a stream whose size is
    `size`: (code, byte-order mode, settled)."""
    sample_size = 65536 if size > 65536 else 32768
    sample = doc[:sample_size]
    if len(sample) == 0 or not (len(sample) >= sample_size or len(sample) == size):
        return 0, 0, False
    if looks_like_iso2022jp(sample):
        return 55, 0, True
    if looks_like_utf8(sample):
        return 53, 0, True
    if looks_like_utf7(sample):
        return 54, 0, True
    if looks_like_iso2022kr(doc, size):
        return 57, 0, True
    if (size > len(sample) and max(sample) < 0x80 and detect_byte_order(sample) == 0 and
            not (UTF16_MODES and utf16_order(sample))):
        window = window_past_sample(doc, len(sample), size)
        if window is not None:
            HITS["detect: window past a 7-bit sample"] += 1
            if looks_like_iso2022jp(window):
                return 55, 0, True
            if looks_like_utf8(window):
                return 53, 0, True
            if looks_like_utf7(window):
                return 54, 0, True
            return 0, 0, True
    mode = detect_byte_order(sample)
    if mode:
        return 53, mode, True
    if UTF16_MODES:
        mode = utf16_order(sample)
        if mode:
            return 53, mode, True
    return 0, 0, True


UTF16_TEXT = {0x09, 0x0A, 0x0C, 0x0D} | set(range(0x20, 0x7F)) | set(range(0xA0, 0x100))


ASCII_TEXT = {0x09, 0x0A, 0x0D} | set(range(0x20, 0x7F))


def utf16_parity(s, zero, other):
    """One byte order's reading of the units, the high byte at `zero`:
    True when the zero bytes fall as in UTF-16 text (enough of them, nearly
    all high bytes, each beside a text byte, no unpaired surrogate, not
    7-bit text with NULs)."""
    units = len(s) // 2
    zeros = other_zeros = ideograph_zeros = ascii_pairs = 0
    open_high = False
    for i in range(units):
        high, low = s[2 * i + zero], s[2 * i + other]
        low_surrogate = 0xDC <= high <= 0xDF
        if open_high != low_surrogate:
            return False
        open_high = 0xD8 <= high <= 0xDB
        if high == 0:
            if low not in UTF16_TEXT:
                return False
            zeros += 1
            continue
        if low == 0:
            if 0x4E <= high <= 0x9F:
                ideograph_zeros += 1
            else:
                other_zeros += 1
        if 0x20 <= high <= 0x7E and low in ASCII_TEXT:
            ascii_pairs += 1
    others = units - zeros
    against = other_zeros + (ideograph_zeros if ascii_pairs * 2 >= others else 0)
    if zeros < 4 or zeros * 64 < units or against * 2 > zeros:
        return False
    return not (ascii_pairs > zeros and ascii_pairs * 4 >= others * 3)


def utf16_order(s):
    """The UTF-16 test after the byte-order test: a mark (FF FE, not the
    four-byte FF FE 00 00, or FE FF), else the parity of the zero bytes in
    at least 8 whole units, little-endian asked first. 3 big-endian, 4
    little-endian."""
    if s[:2] == b"\xFF\xFE" and s[:4] != b"\xFF\xFE\x00\x00":
        return 4
    if s[:2] == b"\xFE\xFF":
        return 3
    if len(s) // 2 < 8:
        return 0
    for mode, zero, other in ((4, 1, 0), (3, 0, 1)):
        if utf16_parity(s, zero, other):
            HITS["utf16: found by the parity of the zero bytes"] += 1
            return mode
    return 0


def utf16_to_utf8(data, big_endian, final):
    """UTF-16 units to UTF-8 as the reader converts them: pairs combined,
    a lone surrogate '?', a high surrogate that ends a read that is not
    the last kept back, an odd last byte dropped. (text, bytes kept back)"""
    out = bytearray()
    order = "big" if big_endian else "little"
    units = [int.from_bytes(data[i:i + 2], order) for i in range(0, len(data) - 1, 2)]
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF:
            if i + 1 < len(units):
                if 0xDC00 <= units[i + 1] <= 0xDFFF:
                    c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)
                    out += chr(c).encode()
                    i += 2
                    continue
                out += b"?"
            elif final:
                out += b"?"
            else:
                HITS["utf16: high surrogate kept for the next read"] += 1
                return bytes(out), data[2 * i:2 * i + 2]
        elif 0xDC00 <= u <= 0xDFFF:
            HITS["utf16: lone low surrogate"] += 1
            out += b"?"
        else:
            out += chr(u).encode()
        i += 1
    return bytes(out), b""


# --------------------------------------------------------- filter tables

CONTROL_BYTES = set(range(0x00, 0x09)) | {0x0B, 0x0C} | set(range(0x0E, 0x20)) | {0x7F}
CP1252_UNASSIGNED = {0x81, 0x8D, 0x8F, 0x90}
LEAD_BYTE_CHARSETS = (1, 2, 3, 4, 94)


def dropped_bytes(charset):
    """Byte values the control filter removes from single-byte characters."""
    drop = set(CONTROL_BYTES)
    if charset in (0, 1252):
        drop |= CP1252_UNASSIGNED
    if charset in (55, 57):
        drop -= {0x0E, 0x0F, 0x1B}
    return drop


def lead_char_length(data, i, end, charset):
    """The tail step's measure of the character at data[i] (i < end)."""
    b = data[i]
    if charset == 94:
        if b < 0x80 or b in (0x80, 0xFF):
            return 1
        if end - i == 1:
            return 2
        b2 = data[i + 1]
        return 2 if (0x40 <= b2 <= 0x7E or 0x80 <= b2 <= 0xFE) else 4
    return 2 if is_lead_byte(b, charset) else 1


# ---------------------------------------------------------------- settings


@dataclass
class Settings:
    default_charset: int = 1252
    detect: bool = True
    filter_controls: bool = False     # DocumentInfo value 1 at offset 164
    doc_info_flag: int = 0            # DocumentInfo value at offset 152
    option_flags: int = 0             # bit 1: no DocumentInfo
    buffer_size: int = 65536
    short_reads: int = 0              # invisible: every read is filled
    unknown_size: bool = False        # measured by the reader: same size
    max_calls: int = 1_000_000
    # Only through tq_model_driver:
    size_field: int = None            # the stream's size field; 0 or less: measured
    info160: int = 0                  # DocumentInfo value at offset 160 (filter veto)
    buffer_sizes: list = None         # one size per call, the last repeating
    retry: bool = False               # go on after a nonzero status


@dataclass
class Call:
    output: bytes
    percent: int
    status: int


@dataclass
class Result:
    detected: int = None              # None: DetectCharset not called
    calls: list = field(default_factory=list)


class GiveBack(Exception):
    """Ends a byte-text scan or UTF-7 walk: the chunk from `at` is given
    back (status 7 instead when nothing is written yet and `fatal`)."""

    def __init__(self, at, fatal=False):
        super().__init__(at)
        self.at = at
        self.fatal = fatal


class TooSmall(Exception):
    pass


# ------------------------------------------------------------ the reader


class ReaderModel:
    def __init__(self, doc, settings):
        self.doc = bytes(doc)
        self.s = settings
        field_size = settings.size_field
        self.size = len(self.doc) if field_size is None or field_size <= 0 else field_size
        # What TQInitDoc takes from DocumentInfo.
        info = not (settings.option_flags & 1)
        self.doc_info_flag = settings.doc_info_flag if info else 0
        self.filter = bool(settings.filter_controls and not settings.info160) if info else False
        self.charset = 0
        self.mode = 0
        self.header_pending = True
        # byte text and UTF-7
        self.stream_position = 0
        self.consumed = 0
        self.carry = b""
        # Unicode path
        self.u_text = b""           # textBuffer from readPtr to readEnd
        self.u_carry = 0            # carryLength
        self.u_full = False         # outputFull
        self.u_read = 0             # bytesRead
        self.u_processed = 0        # bytesProcessed
        self.u_stream = 0           # the stream's position on this path
        self.u_final = False        # the last refill did not fill its request
        self.u_pending = b""        # UTF-16: a high surrogate that ended a read

    # -- shared --------------------------------------------------------

    def percent(self, consumed):
        if self.size <= 0:
            return 0
        p = consumed * 100 // self.size
        # A size field smaller than the text holds the percent at 99 until
        # the stream ends (reported 100 there).
        return 99 if p > 100 else p

    def read(self, position, count):
        return self.doc[position:position + count]

    # -- the entry -----------------------------------------------------

    def detect(self):
        code, mode, _ = detect_charset(self.doc, self.size)
        self.charset, self.mode = code, mode
        return code

    def fill(self, buffer_size):
        if self.header_pending and self.charset == 0:
            self.charset = self.s.default_charset
        if self.charset == 53:
            return self.unicode_fill(buffer_size)
        # The codes of UTF-16 and UTF-32 in one order take the Unicode path
        # in that order's mode.
        forced = FORCED_MODES.get(self.charset)
        if forced and (forced <= 2 or UTF16_MODES):
            HITS["forced unicode default"] += 1
            self.mode = forced
            return self.unicode_fill(buffer_size)
        return self.byte_fill(buffer_size)

    # -- byte text and UTF-7 -------------------------------------------

    def byte_fill(self, buffer_size):
        out = bytearray()
        header = self.header_pending
        if header:
            if buffer_size < 105:
                return Call(b"", 100, 7)
            out += byte_text_header(self.doc_info_flag)
        utf7 = self.charset == 54
        chunk_size = 2052 if utf7 else 4098
        carried = self.carry
        want = chunk_size - len(carried)
        got = self.read(self.stream_position, want)
        r = len(got)
        short = r < want
        if r == 0:
            if utf7 and carried:
                # A sequence carried into a read that finds the stream's
                # end still goes out.
                return self.finish_utf7(out, carried, buffer_size)
            self.header_pending = False
            return Call(bytes(out), 100, 0)
        saved = (self.stream_position, self.consumed, self.carry)
        self.stream_position += r
        self.consumed += r
        self.carry = b""
        chunk = carried + got
        ends_doc = short or (self.size > 0 and self.consumed >= self.size)
        try:
            if utf7:
                self.utf7_walk(out, chunk, ends_doc, buffer_size)
            elif self.charset in LEAD_BYTE_CHARSETS:
                self.lead_byte_chunk(out, chunk, short, buffer_size)
            else:
                self.scan(out, chunk, ends_doc, buffer_size)
        except TooSmall:
            HITS["status 7 (charset %d)" % self.charset] += 1
            self.stream_position, self.consumed, self.carry = saved
            return Call(b"", 100, 7)
        self.header_pending = False
        return Call(bytes(out), self.percent(self.consumed), 0)

    def finish_utf7(self, out, carried, buffer_size):
        saved = (self.stream_position, self.consumed, self.carry)
        self.carry = b""
        try:
            self.utf7_walk(out, carried, True, buffer_size)
        except TooSmall:
            self.stream_position, self.consumed, self.carry = saved
            return Call(b"", 100, 7)
        self.header_pending = False
        return Call(bytes(out), 100, 0)

    def give_back(self, count):
        self.stream_position -= count
        self.consumed -= count

    def room(self, out, buffer_size):
        return buffer_size - 100 - len(out)

    def filtered(self, run):
        if self.charset in LEAD_BYTE_CHARSETS:
            keep = bytearray()
            drop = dropped_bytes(self.charset)
            i = 0
            while i < len(run):
                n = lead_char_length(run, i, len(run), self.charset)
                if n == 1:
                    if run[i] not in drop:
                        keep.append(run[i])
                else:
                    keep += run[i:i + n]
                i += n
            return bytes(keep)
        drop = dropped_bytes(self.charset)
        return bytes(b for b in run if b not in drop)

    def body(self, run):
        """A run's text as its record holds it: filtered when the filter is on."""
        return self.filtered(run) if self.filter else run

    def write_within_buffer(self, out, run, buffer_size):
        """Writes the run's record when it ends inside the buffer; with
        nothing written yet, the record of its longest whole-character
        prefix that fits. Returns how many bytes of the run it took (0: give
        the run back)."""
        body = self.body(run)
        if not body:
            return len(run)
        free = buffer_size - len(out)
        if 9 + len(body) <= free:
            out += text_record(body)
            return len(run)
        if len(out) != 0:
            HITS["bytetext: run past the buffer given back (filter %s)" % self.filter] += 1
            return 0
        HITS["bytetext: run cut to the buffer (filter %s)" % self.filter] += 1
        cut = 0
        for e in self.char_ends(run):
            if len(self.body(run[:e])) > free - 9:
                break
            cut = e
        if cut == 0:
            raise TooSmall()
        out += text_record(self.body(run[:cut]))
        return cut

    def emit_final(self, out, chunk, start, end, buffer_size):
        """Writes chunk[start:end] as the final run (no room test, only the
        buffer's end) and gives back what it does not take."""
        run = chunk[start:end]
        if len(run) == 0 or run == b"\x1a":
            return
        taken = self.write_within_buffer(out, run, buffer_size)
        if taken < len(run):
            self.give_back(len(chunk) - (start + taken))

    def char_ends(self, run):
        """Ends of the characters of a run (whole bytes outside the
        lead-byte charsets)."""
        if self.charset not in LEAD_BYTE_CHARSETS:
            return list(range(1, len(run) + 1))
        ends = []
        i = 0
        while i < len(run):
            i += lead_char_length(run, i, len(run), self.charset)
            ends.append(min(i, len(run)))
        return ends

    def scan_run(self, out, chunk, start, end, buffer_size):
        """A run ended by a structure byte inside the scan."""
        m = end - start
        if m == 0:
            return
        if self.filter:
            # Filtered runs have no room test, only the buffer's end.
            taken = self.write_within_buffer(out, chunk[start:end], buffer_size)
            if taken < m:
                raise GiveBack(start + taken)
            return
        room = self.room(out, buffer_size)
        if 9 + m <= room:
            out += text_record(chunk[start:end])
            return
        if len(out) != 0:
            raise GiveBack(start)
        HITS["bytetext: in-scan cut min(m, room)"] += 1
        keep = min(m, room)
        out += text_record(chunk[start:start + keep])
        raise GiveBack(start + keep)

    def structure(self, out, record, at, buffer_size):
        if len(out) + len(record) > buffer_size:
            HITS["bytetext: structure record past the buffer given back"] += 1
            raise GiveBack(at)
        out += record

    def structure_byte(self, out, chunk, start, p, ends_doc, buffer_size, write_run, path):
        """The run before the CR, LF, TAB, FF or 1A at p, then its record
        (none for 1A); gives the index past the byte (past the LF of CR LF).
        A CR on the chunk's last byte is given back unless the chunk ends
        the document, so that CR LF cut by the chunk counts once."""
        write_run(out, chunk, start, p, buffer_size)
        at = p
        if chunk[p] == 0x0D:
            if p == len(chunk) - 1 and not ends_doc:
                HITS[path + ": CR at the chunk's end given back"] += 1
                raise GiveBack(p)
            if p + 1 < len(chunk) and chunk[p + 1] == 0x0A:
                p += 1
        record = STRUCTURE_BYTES[chunk[at]]
        if record:
            self.structure(out, record, at, buffer_size)
        return p + 1

    def scan(self, out, chunk, ends_doc, buffer_size):
        n = len(chunk)
        start = p = 0
        try:
            while p < n:
                if self.room(out, buffer_size) <= 0:
                    if len(out) == 0:
                        raise TooSmall()
                    raise GiveBack(start)
                if chunk[p] in STRUCTURE_BYTES:
                    start = p = self.structure_byte(out, chunk, start, p, ends_doc,
                                                    buffer_size, self.scan_run, "bytetext")
                else:
                    p += 1
        except GiveBack as g:
            HITS["bytetext: scan gives back"] += 1
            self.give_back(n - g.at)
            return
        self.emit_final(out, chunk, start, n, buffer_size)

    def lead_byte_chunk(self, out, chunk, short, buffer_size):
        n = len(chunk)
        p = 0
        partial = 0
        while p < n:
            length = lead_char_length(chunk, p, n, self.charset)
            if length > n - p:
                partial = n - p
                break
            p += length
        before = self.consumed
        self.emit_final(out, chunk, 0, p, buffer_size)
        gave_back = self.consumed != before
        if partial:
            HITS["leadbyte: partial character (short %s)" % short] += 1
        if partial and not short and not gave_back:
            self.give_back(partial)

    # -- UTF-7 walk ----------------------------------------------------

    def utf7_run(self, out, chunk, start, end, buffer_size, plain=True):
        """A run, or with `plain` false a shift sequence, which is never cut.
        A plain run that does not fit an output with nothing in it yet (the
        header counts) is cut to the room, as in the byte-text scan."""
        m = end - start
        if m == 0:
            return
        room = self.room(out, buffer_size)
        if 9 + m <= room:
            out += text_record(chunk[start:end])
            return
        if plain and len(out) == 0 and room > 0:
            HITS["utf7: plain run cut to the room"] += 1
            keep = min(m, room)
            out += text_record(chunk[start:start + keep])
            raise GiveBack(start + keep)
        raise GiveBack(start, fatal=True)

    def utf7_walk(self, out, chunk, ends_doc, buffer_size):
        n = len(chunk)
        start = p = 0
        base64 = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
        try:
            while p < n:
                if self.room(out, buffer_size) <= 0:
                    raise GiveBack(start, fatal=True)
                c = chunk[p]
                if c in STRUCTURE_BYTES:
                    start = p = self.structure_byte(out, chunk, start, p, ends_doc,
                                                    buffer_size, self.utf7_run, "utf7")
                elif c == 0x2B:
                    self.utf7_run(out, chunk, start, p, buffer_size)
                    start = p
                    if self.room(out, buffer_size) <= 0:
                        raise GiveBack(start, fatal=True)
                    q = p + 1
                    while q < n and chunk[q] in base64:
                        q += 1
                    if q >= n:
                        # Open at the chunk's end.
                        if n - start > 2048:
                            HITS["utf7: open sequence too long to carry"] += 1
                        HITS["utf7: open sequence at the chunk's end, ends doc %s" % ends_doc] += 1
                        if not ends_doc and n - start <= 2048:
                            self.carry = bytes(chunk[start:])
                            return
                        self.utf7_run(out, chunk, start, n, buffer_size, plain=False)
                        return
                    close = False
                    if chunk[q] == 0x1A:
                        # A 1A that ends the sequence: closed in its place
                        # when the next byte that is not 1A is base64 or
                        # '-'; carried when the 1A bytes reach the chunk's
                        # end (closed when too long to carry).
                        r = q
                        while r < n and chunk[r] == 0x1A:
                            r += 1
                        if r == n and not ends_doc:
                            if n - start <= 2048:
                                HITS["utf7: sequence and its 1A carried"] += 1
                                self.carry = bytes(chunk[start:])
                                return
                            close = True
                        elif r < n and (chunk[r] in base64 or chunk[r] == 0x2D):
                            close = True
                    if chunk[q] == 0x2D or close:
                        q += 1
                    if close:
                        HITS["utf7: 1A closes a sequence"] += 1
                        self.utf7_run(out, chunk[:q - 1] + b"-", start, q, buffer_size,
                                      plain=False)
                    else:
                        self.utf7_run(out, chunk, start, q, buffer_size, plain=False)
                    start = p = q
                else:
                    p += 1
        except GiveBack as g:
            if g.fatal and len(out) == 0:
                raise TooSmall()
            self.give_back(n - g.at)
            return
        try:
            self.utf7_run(out, chunk, start, n, buffer_size)
        except GiveBack as g:
            if g.fatal and len(out) == 0:
                raise TooSmall()
            self.give_back(n - g.at)

    # -- Unicode path --------------------------------------------------

    def refill(self):
        carried = self.u_text[len(self.u_text) - self.u_carry:] if self.u_carry else b""
        room = 4096 - len(carried)
        if self.mode == 0:
            got = self.read(self.u_stream, room)
            self.u_stream += len(got)
            new = got
            self.u_final = len(got) < room
        elif self.mode in (3, 4):
            want = 2048 - len(self.u_pending)
            raw = self.read(self.u_stream, want)
            self.u_stream += len(raw)
            self.u_final = len(raw) < want
            new, self.u_pending = utf16_to_utf8(self.u_pending + raw, self.mode == 3,
                                                self.u_final)
        else:
            raw = self.read(self.u_stream, 2048)
            self.u_stream += len(raw)
            self.u_final = len(raw) < 2048
            whole = len(raw) - len(raw) % 4
            new = utf32_to_utf8(raw[:whole], self.mode == 1, room) if whole else b""
        self.u_read += len(new)
        self.u_text = carried + new
        self.u_carry = 0
        return len(new), carried

    def unicode_fill(self, buffer_size):
        budget = buffer_size * 9 // 10
        out = bytearray()
        if self.u_read == 0:
            if buffer_size < 60:
                return Call(b"", 100, 7)
            out += UNICODE_HEADER
        if budget == 0:
            return Call(b"", 100, 7)
        saved = (self.u_text, self.u_carry, self.u_full, self.u_read,
                 self.u_processed, self.u_stream, self.u_final)
        percent = 0
        ended = False
        while True:
            if self.u_full:
                self.u_full = False
            else:
                count, carried = self.refill()
                if count == 0:
                    if not carried:
                        percent = 100
                        break
                    # What the last split carried is split once more as the
                    # text's end: a line end still gives its record, and a
                    # character that the end cuts gives its bytes one by one.
                    if carried[0] in (0x0A, 0x0D) and len(carried) == 1:
                        HITS["unicode: carried line end at the end"] += 1
                    else:
                        HITS["unicode: cut character at the end split again"] += 1
                    self.u_final = True
                    self.u_text = carried
                    ended = True
            self.split(out, budget, buffer_size, ended)
            ended = False
            percent = self.percent(self.u_processed)
            if percent >= 100 and (self.u_full or self.u_carry or
                                   (self.mode in (1, 2) and not self.u_final)):
                # 100 only when no text is left.
                percent = 99
            if self.u_full:
                break
            if percent >= 100:
                break
        if self.u_full and len(out) == 0:
            HITS["status 7 (unicode)"] += 1
            (self.u_text, self.u_carry, self.u_full, self.u_read,
             self.u_processed, self.u_stream, self.u_final) = saved
            return Call(b"", 100, 7)
        return Call(bytes(out), percent, 0)

    def source_bytes(self, text):
        """What the percent counts for consumed text: its bytes, or the
        document bytes behind it: in the four-byte modes four a character,
        in the UTF-16 modes two a character and four for a character of
        four UTF-8 bytes."""
        if self.mode in (1, 2):
            return 4 * sum(1 for b in text if not 0x80 <= b <= 0xBF)
        if self.mode not in (3, 4):
            return len(text)
        return 2 * sum(1 for b in text if not 0x80 <= b <= 0xBF) + \
            2 * sum(1 for b in text if 0xF0 <= b <= 0xF7)

    def split(self, out, budget, buffer_size, ended=False):
        text = self.u_text
        end = len(text)
        p = 0
        if self.u_carry:
            return
        if self.u_processed == 0 and end - p >= 3 and text[p:p + 3] == b"\xEF\xBB\xBF":
            # Only where the document begins; its bytes count as consumed.
            self.u_processed = self.source_bytes(text[p:p + 3])
            p += 3
            HITS["unicode: mark skipped"] += 1
        chunk_start = p
        run_start = p
        stop_at = None          # first byte not written, on a buffer stop

        def fits(record_len):
            return len(out) + record_len <= buffer_size

        while p < end:
            if self.u_carry:
                break
            run_len = p - run_start
            if len(out) + run_len >= budget:
                break
            c = text[p]
            if c in (0x09, 0x0A, 0x0D):
                if run_len:
                    if not fits(9 + run_len):
                        stop_at = run_start
                        break
                    out += text_record(text[run_start:p])
                if c == 0x09:
                    if not fits(6):
                        stop_at = p
                        break
                    out += TAB_RECORD
                    p += 1
                else:
                    if p + 1 == end and not self.u_final:
                        HITS["unicode: line end carried to the next refill"] += 1
                        self.u_carry = 1
                        run_start = p
                        break
                    if not fits(5):
                        stop_at = p
                        break
                    out += LINE_END_RECORD
                    if p + 1 < end and text[p + 1] in (0x0A, 0x0D) and text[p + 1] != c:
                        p += 2
                    else:
                        p += 1
                run_start = p
                continue
            length = utf8_char_length(c)
            if p + length > end:
                if ended:
                    # No refill can complete it: its first byte stands alone.
                    p += 1
                    continue
                HITS["unicode: cut character carried"] += 1
                self.u_carry = end - p
                break
            p += length
        if stop_at is None:
            run_len = p - run_start
            if run_len:
                if fits(9 + run_len):
                    out += text_record(text[run_start:p])
                else:
                    stop_at = run_start
        if stop_at is not None:
            HITS["unicode: stop before a record that does not fit"] += 1
            self.u_processed += self.source_bytes(text[chunk_start:stop_at])
            self.u_text = text[stop_at:]
            self.u_carry = 0
            self.u_full = True
            return
        self.u_processed += self.source_bytes(text[chunk_start:p])
        if len(out) >= budget:
            self.u_text = text[p:]
            self.u_full = True
        if self.u_carry:
            self.u_text = text[p:]


def run(doc, settings):
    """DetectCharset (when asked for) and TQFillBuffer until 100 percent or
    a nonzero status, as tqdump calls them."""
    model = ReaderModel(doc, settings)
    result = Result()
    if settings.detect:
        result.detected = model.detect()
    idle = 0
    last = None
    sizes = settings.buffer_sizes or [settings.buffer_size]
    for i in range(settings.max_calls):
        call = model.fill(sizes[min(i, len(sizes) - 1)])
        result.calls.append(call)
        if call.status != 0:
            if not settings.retry:
                break
            continue
        if call.percent >= 100:
            break
        idle = idle + 1 if (not call.output and call.percent == last) else 0
        last = call.percent
        if idle >= 1000:
            break
    return result
