// signatures.cpp - the five signature tests.
//
// The verdicts decide which documents the reader takes for which encoding,
// so each walk follows its rules exactly, including the odd corners (a
// seventh escape never examined; the overlong two-byte forms C0 80 to C1 BF
// accepted, while the overlong three- and four-byte forms after E0 and F0
// are not; leads F5-FF skipped unexamined; digits that end a UTF-7 shift).
// Speed matters only for the common case of a long 7-bit
// sample, which the ISO-2022-JP and UTF-8 walks would otherwise step through
// one byte at a time: there they skip eight bytes per word (swar.h), and a
// template parameter keeps the byte-at-a-time twin of each walk that the
// tests compare them with.
#include "detect/signatures.h"

#include <array>
#include <cstddef>

#include "core/stream_io.h"
#include "core/swar.h"
#include "rules/utf16_parity.h"

namespace tq {
namespace {

constexpr uint8_t kEsc = 0x1B;

// --- ISO-2022-JP ----------------------------------------------------------

// Six recognised escapes are proof enough; the scan never looks further.
constexpr int32_t kJpEscapeLimit = 6;

// The top bit of each byte of the result is set where `word` has a byte at
// which the scan stops: 00, ESC or 80-FF. In the low seven bits of each byte,
// adding 7F carries into the top bit exactly when they are not all zero (and
// never past it), which tells 00 and, after the XOR, ESC; a byte 80-FF is a
// stop whatever its low bits say.
uint64_t Iso2022JpStops(uint64_t word) {
  const uint64_t low = word & swar::kLowBits;
  const uint64_t notZero = low + swar::kLowBits;
  const uint64_t notEsc = (low ^ swar::Broadcast(kEsc)) + swar::kLowBits;
  return (word | ~(notZero & notEsc)) & swar::kHighBits;
}

// From `pos`, skips whole words in which `Stops` marks no byte, two words
// per round while the stretch lasts. Returns the position of the first
// marked byte, or the start of a tail shorter than a word.
template <uint64_t (*Stops)(uint64_t)>
int32_t SkipUnmarkedWords(const uint8_t *data, int32_t pos, int32_t length) {
  while (length - pos >= 16) {
    if ((Stops(swar::Load(data + pos)) | Stops(swar::Load(data + pos + 8))) != 0) break;
    pos += 16;
  }
  while (length - pos >= 8) {
    const uint64_t stops = Stops(swar::Load(data + pos));
    if (stops != 0) return pos + swar::FirstMarkedByte(stops);
    pos += 8;
  }
  return pos;
}

// Single-byte ISO-2022-JP text up to the next 00, ESC or 80-FF.
int32_t SkipPlainIso2022Jp(const uint8_t *data, int32_t pos, int32_t length) {
  return SkipUnmarkedWords<Iso2022JpStops>(data, pos, length);
}

template <bool kWordAtATime>
bool ScanIso2022Jp(const SampleSpan &sample) {
  const int32_t length = sample.length;
  if (length <= 0) return false;
  const uint8_t *data = sample.data;
  int32_t escapeCount = 0;
  bool doubleByte = false;
  int32_t pos = 0;
  while (pos < length) {
    if constexpr (kWordAtATime) {
      // Pairs of double-byte text are stepped over unexamined, so only
      // single-byte text is skipped by words.
      if (!doubleByte) {
        pos = SkipPlainIso2022Jp(data, pos, length);
        if (pos == length) break;
      }
    }
    const uint8_t byte = data[pos];
    // ISO-2022-JP is a 7-bit encoding, before the first escape and after it.
    if (byte == 0x00 || byte >= 0x80) return false;
    if (byte != kEsc) {
      const int32_t step = doubleByte ? 2 : 1;
      if (length - pos <= step) break;
      pos += step;
      continue;
    }
    // An escape that the sample cuts, or whose second byte is neither '('
    // nor '$', ends the scan on what has been counted so far; a wrong third
    // byte rejects the sample outright.
    if (length - pos < 2) break;
    const uint8_t intermediate = data[pos + 1];
    if (intermediate == '(') {
      doubleByte = false;
    } else if (intermediate == '$') {
      doubleByte = true;
    } else {
      break;
    }
    if (length - pos < 3) break;
    const uint8_t final = data[pos + 2];
    if (final != 'B' && final != 'J' && final != '@') return false;
    if (++escapeCount == kJpEscapeLimit) return true;
    pos += 3;
  }
  return escapeCount >= 1;
}

// --- UTF-8 ----------------------------------------------------------------

// Bytes that follow each lead byte under the original six-byte definition of
// UTF-8. The walk needs the counts of C0-FF; 00-BF are not leads of
// multi-byte sequences and hold 0.
constexpr std::array<uint8_t, 256> MakeUtf8FollowingTable() {
  std::array<uint8_t, 256> table{};
  for (int lead = 0; lead < 256; ++lead) {
    table[lead] = lead >= 0xFC   ? 5
                  : lead >= 0xF8 ? 4
                  : lead >= 0xF0 ? 3
                  : lead >= 0xE0 ? 2
                  : lead >= 0xC0 ? 1
                                 : 0;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kUtf8Following = MakeUtf8FollowingTable();

// Leads F5-FF name sequences that Unicode never reaches; their bytes are
// skipped unexamined and prove nothing.
constexpr uint8_t kFirstSkippedLead = 0xF5;

// From `pos`, skips bytes 00-7F. Returns the position of the first byte
// 80-FF, or the end.
int32_t SkipAscii(const uint8_t *data, int32_t pos, int32_t length) {
  pos = SkipUnmarkedWords<swar::HighBytes>(data, pos, length);
  while (pos < length && data[pos] < 0x80) ++pos;
  return pos;
}

template <bool kWordAtATime>
bool WalkUtf8(const SampleSpan &sample) {
  const int32_t length = sample.length;
  if (length <= 0) return false;
  const uint8_t *data = sample.data;
  bool multiByteSeen = false;
  int32_t pos = 0;
  while (pos < length) {
    if constexpr (kWordAtATime) {
      // Only a 7-bit byte can start a stretch worth skipping; in text of
      // multi-byte characters the next lead usually follows at once.
      if (data[pos] < 0x80) {
        pos = SkipAscii(data, pos, length);
        if (pos == length) break;
      }
    }
    const uint8_t lead = data[pos];
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    if (lead < 0xC0) return false;
    const int32_t following = kUtf8Following[lead];
    // A sequence that the end of the sample cuts is left unjudged.
    if (length - pos <= following) break;
    if (lead < kFirstSkippedLead) {
      // E0, F0 and F4 narrow their first following byte to rule out the
      // overlong three- and four-byte forms and code points past 10FFFF.
      const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
      const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
      if (data[pos + 1] < low || data[pos + 1] > high) return false;
      for (int32_t i = 2; i <= following; ++i) {
        if ((data[pos + i] & 0xC0) != 0x80) return false;
      }
      multiByteSeen = true;
    }
    pos += 1 + following;
  }
  return multiByteSeen;
}

// --- UTF-7 ----------------------------------------------------------------

enum : uint8_t {
  kUtf7Plain = 1,   // allowed outside a shift ('-' included, '+' not)
  kUtf7Base64 = 2,  // allowed inside a shift
};

constexpr std::array<uint8_t, 256> MakeUtf7ClassTable() {
  std::array<uint8_t, 256> table{};
  auto mark = [&table](int first, int last, uint8_t bits) {
    for (int c = first; c <= last; ++c) table[c] = static_cast<uint8_t>(table[c] | bits);
  };
  mark('\t', '\t', kUtf7Plain);
  mark('\n', '\n', kUtf7Plain);
  mark('\r', '\r', kUtf7Plain);
  mark(' ', ' ', kUtf7Plain);
  mark('\'', ':', kUtf7Plain);  // ' ( ) * + , - . / 0-9 :, '+' cleared below
  mark('?', '?', kUtf7Plain);
  mark('A', 'Z', kUtf7Plain | kUtf7Base64);
  mark('a', 'z', kUtf7Plain | kUtf7Base64);
  mark('0', '9', kUtf7Base64);
  mark('/', '/', kUtf7Base64);
  table['+'] = 0;
  return table;
}
constexpr std::array<uint8_t, 256> kUtf7Class = MakeUtf7ClassTable();

// From `pos`, skips the plain text outside a shift: eight class lookups per
// round with one branch, then byte by byte. Returns the position of the first
// byte that is not plain text ('+' or a byte that rejects the sample), or
// the end.
int32_t SkipPlainUtf7(const uint8_t *data, int32_t pos, int32_t length) {
  while (length - pos >= 8) {
    const uint8_t *p = data + pos;
    const unsigned all = kUtf7Class[p[0]] & kUtf7Class[p[1]] & kUtf7Class[p[2]] & kUtf7Class[p[3]] &
                         kUtf7Class[p[4]] & kUtf7Class[p[5]] & kUtf7Class[p[6]] & kUtf7Class[p[7]];
    if ((all & kUtf7Plain) == 0) break;
    pos += 8;
  }
  while (pos < length && (kUtf7Class[data[pos]] & kUtf7Plain) != 0) ++pos;
  return pos;
}

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

// The digit rule for a shifted byte at `pos`: digits just before a '-' are
// taken for plain text ("+1-800"), so the shift ends at them. A look-ahead
// past the sample is neither a digit nor '-'.
bool ShiftEndsAtDigits(const uint8_t *data, int32_t pos, int32_t length, bool atShiftStart) {
  if (!IsDigit(data[pos])) return false;
  auto ahead = [&](int32_t k) -> int32_t { return length - pos > k ? data[pos + k] : -1; };
  const int32_t next1 = ahead(1);
  if (atShiftStart && next1 == '-') return true;
  if (!IsDigit(next1)) return false;
  const int32_t next2 = ahead(2);
  return next2 == '-' || (IsDigit(next2) && ahead(3) == '-');
}

}  // namespace

bool LooksLikeIso2022Jp(const SampleSpan &sample) { return ScanIso2022Jp<true>(sample); }
bool LooksLikeIso2022JpScalar(const SampleSpan &sample) { return ScanIso2022Jp<false>(sample); }

bool LooksLikeUtf8(const SampleSpan &sample) { return WalkUtf8<true>(sample); }
bool LooksLikeUtf8Scalar(const SampleSpan &sample) { return WalkUtf8<false>(sample); }

bool LooksLikeUtf7(const SampleSpan &sample) {
  const int32_t length = sample.length;
  if (length <= 0) return false;
  const uint8_t *data = sample.data;
  bool inShift = false;
  bool atShiftStart = false;
  int32_t runLength = 0;
  int32_t longestRun = 0;
  int32_t closedShifts = 0;
  auto countShifted = [&] {
    ++runLength;
    if (longestRun < runLength) longestRun = runLength;
  };
  int32_t pos = 0;
  while (pos < length) {
    if (!inShift) {
      pos = SkipPlainUtf7(data, pos, length);
      if (pos == length) break;
      if (data[pos] != '+') return false;
      inShift = true;
      atShiftStart = true;
      runLength = 0;
      ++pos;
      continue;
    }
    const uint8_t c = data[pos];
    if (c == '-') {
      ++closedShifts;
      inShift = false;
    } else if (c == '+') {
      countShifted();
      atShiftStart = false;
    } else if ((kUtf7Class[c] & kUtf7Base64) != 0) {
      if (ShiftEndsAtDigits(data, pos, length, atShiftStart)) {
        inShift = false;
      } else {
        countShifted();
      }
      atShiftStart = false;
    } else {
      return false;
    }
    ++pos;
  }
  // Runs count in every shift, closed or not, and the longest run need not
  // be in a closed shift.
  return longestRun >= 3 && closedShifts >= 1;
}

bool LooksLikeIso2022Kr(HostStream *stream) {
  if (stream == nullptr || stream->Seek == nullptr || stream->Tell == nullptr ||
      stream->Read == nullptr) {
    return false;
  }
  const int64_t size = KnownOrMeasuredSize(stream);
  uint8_t window[kIso2022KrWindow];
  const int32_t count = ReadFully(stream, window, kIso2022KrWindow);
  SeekTo(stream, 0, TQ_SEEK_SET);
  // A short window must be the whole document; anything else is a stream
  // that stopped early and proves nothing.
  if (count <= 0) return false;
  if (count < kIso2022KrWindow && static_cast<int64_t>(count) != size) return false;
  for (int32_t pos = 0; pos < count; ++pos) {
    // The scan stops at the same bytes as the ISO-2022-JP one: 00, ESC and
    // 80-FF; everything else is passed over a word at a time.
    pos = SkipPlainIso2022Jp(window, pos, count);
    if (pos == count) break;
    const uint8_t byte = window[pos];
    if (byte == 0x00 || byte >= 0x80) return false;
    if (byte == kEsc) {
      if (count - pos < 4) return false;
      if (window[pos + 1] == '$' && window[pos + 2] == ')' && window[pos + 3] == 'C') return true;
    }
  }
  return false;
}

int32_t DetectByteOrder(const SampleSpan &sample) {
  if (sample.length <= 4) return kByteOrderNone;
  const uint8_t *b = sample.data;
  if (b[0] == 0 && b[1] == 0 && b[3] != 0) return kByteOrderBigEndian;
  if (b[0] != 0 && b[2] == 0 && b[3] == 0) return kByteOrderLittleEndian;
  return kByteOrderNone;
}

// --- UTF-16 ---------------------------------------------------------------

int32_t DetectUtf16(const SampleSpan &sample) {
  const int32_t length = sample.length;
  if (length < 2) return kByteOrderNone;
  const uint8_t *b = sample.data;
  if (b[0] == 0xFF && b[1] == 0xFE) {
    // FF FE 00 00 is the four-byte mark; the byte-order test answers it
    // when the sample is long enough, and it is not UTF-16 when not.
    const bool fourByteMark = length >= 4 && b[2] == 0 && b[3] == 0;
    return fourByteMark ? kByteOrderNone : kByteOrderUtf16LittleEndian;
  }
  if (b[0] == 0xFE && b[1] == 0xFF) return kByteOrderUtf16BigEndian;
  switch (tqrules::ReadUtf16Parity(b, static_cast<size_t>(length))) {
    case tqrules::Utf16Parity::kLittleEndian:
      return kByteOrderUtf16LittleEndian;
    case tqrules::Utf16Parity::kBigEndian:
      return kByteOrderUtf16BigEndian;
    case tqrules::Utf16Parity::kNone:
      break;
  }
  return kByteOrderNone;
}

}  // namespace tq
