// signatures.cpp - one fuzz target per signature test of the detection.
//
// Each test gets the fuzz input as its sample in a heap block of exactly
// the sample's size, so AddressSanitizer stops at any read past its end,
// and must leave the sample as it was. Beyond that each target checks what
// a verdict implies about the bytes (a yes for ISO-2022-JP needs an ESC, a
// yes for UTF-8 a lead byte, ...), that a length of 0 or below is a no,
// and, for the two tests with a word-at-a-time fast path, that the fast
// and the byte-at-a-time versions agree.
#include "detect/signatures.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "checks.h"
#include "fuzz_input.h"
#include "recording_host.h"
#include "toolkit/charset_services.h"

namespace tqfuzz {
namespace {

bool Contains(const uint8_t *data, size_t size, uint8_t byte) {
  return std::find(data, data + size, byte) != data + size;
}

// Runs `test` on an exact-size copy of the input, checks that it left the
// copy alone and that the same bytes with a length of 0 or -1 give `none`.
template <typename Result, typename Test>
Result OnSample(const uint8_t *data, size_t size, Result none, Test test) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const SampleSpan sample{copy.get(), static_cast<int32_t>(size)};
  const Result result = test(sample);
  Check(size == 0 || std::memcmp(copy.get(), data, size) == 0, "the test changed its sample");
  Check(test(SampleSpan{copy.get(), 0}) == none, "a sample of length 0 was not a no");
  Check(test(SampleSpan{copy.get(), -1}) == none, "a sample of negative length was not a no");
  return result;
}

void Iso2022Jp(const uint8_t *data, size_t size) {
  const bool yes = OnSample(data, size, false, tq::LooksLikeIso2022Jp);
  Check(yes == OnSample(data, size, false, tq::LooksLikeIso2022JpScalar),
        "the fast and the byte-at-a-time ISO-2022-JP tests disagree");
  Check(!yes || Contains(data, size, 0x1B), "ISO-2022-JP without an escape");
}

void Utf8(const uint8_t *data, size_t size) {
  const bool yes = OnSample(data, size, false, tq::LooksLikeUtf8);
  Check(yes == OnSample(data, size, false, tq::LooksLikeUtf8Scalar),
        "the fast and the byte-at-a-time UTF-8 tests disagree");
  const bool lead =
      std::any_of(data, data + size, [](uint8_t b) { return b >= 0xC0 && b <= 0xF4; });
  Check(!yes || lead, "UTF-8 without a multi-byte lead");
}

void Utf7(const uint8_t *data, size_t size) {
  const bool yes = OnSample(data, size, false, tq::LooksLikeUtf7);
  Check(!yes || (Contains(data, size, '+') && Contains(data, size, '-')),
        "UTF-7 without a shift opened and closed");
}

void ByteOrder(const uint8_t *data, size_t size) {
  const int32_t mode = OnSample(data, size, int32_t{0}, tq::DetectByteOrder);
  Check(mode == 0 || size > 4, "a byte order from four bytes or fewer");
  Check(mode != 1 || (data[0] == 0 && data[1] == 0 && data[3] != 0), "big-endian without 00 00");
  Check(mode != 2 || (data[0] != 0 && data[2] == 0 && data[3] == 0), "little-endian without 00 00");
  Check(mode >= 0 && mode <= 2, "byte order mode out of range");
}

// The UTF-16 test, which the host repeats on a document's first bytes to
// tell UTF-16 from UTF-8: both must read every sample alike, after the
// byte-order test.
void Utf16(const uint8_t *data, size_t size) {
  const int32_t mode = OnSample(data, size, int32_t{0}, tq::DetectUtf16);
  Check(mode == 0 || tq::IsUtf16Mode(mode), "UTF-16 mode out of range");
  const bool marked =
      size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
  Check(mode == 0 || marked || size >= 2 * tq::kUtf16MinUnits, "UTF-16 from too few units");
  const tqhost::Utf16Order host = tqhost::Utf16OrderOf(data, size);
  const int32_t hostMode = host == tqhost::Utf16Order::kLittleEndian
                               ? tq::kByteOrderUtf16LittleEndian
                           : host == tqhost::Utf16Order::kBigEndian ? tq::kByteOrderUtf16BigEndian
                                                                    : 0;
  // The byte-order test answers first, and the host's reading knows it.
  const SampleSpan sample{data, static_cast<int32_t>(size)};
  const int32_t reader = tq::DetectByteOrder(sample) == 0 ? mode : 0;
  Check(reader == hostMode, "the host reads the first bytes as UTF-16 differently");
}

// The ISO-2022-KR test reads the stream itself: the fuzz input is the
// document, with the stream's size field and its short reads taken from
// the last bytes.
void Iso2022Kr(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t sizeMode = input.TakeIntegral<uint8_t>();
  const uint8_t shortReads = input.TakeIntegral<uint8_t>();
  tqtest::RecordingHost host;
  host.document = input.TakeRest();
  const size_t n = host.document.size();
  host.shortReadMax = shortReads % 4 == 3 ? 1 + shortReads / 4 : 0;
  if (sizeMode % 4 != 0) {
    host.useDeclaredSize = true;
    host.declaredSize = sizeMode % 4 == 1   ? 0
                        : sizeMode % 4 == 2 ? -1
                                            : static_cast<int64_t>(n) + 1;
  }
  HostStream *stream = host.services()->OpenStream(host.services(), nullptr);
  const bool yes = tq::LooksLikeIso2022Kr(stream);
  Check(host.position() == 0, "the ISO-2022-KR test left the stream away from its start");
  Check(host.allocateCalls == 0, "the ISO-2022-KR test allocated");
  const uint8_t designator[] = {0x1B, 0x24, 0x29, 0x43};
  const size_t window = std::min<size_t>(n, tq::kIso2022KrWindow);
  const uint8_t *begin = host.document.data();
  const uint8_t *end = begin + window;
  Check(!yes || std::search(begin, end, designator, designator + 4) != end,
        "ISO-2022-KR without the designator in the first 1024 bytes");
}

}  // namespace

const std::vector<Target> &SignatureTargets() {
  static const std::vector<Target> targets = {
      {"sig_iso2022jp", Iso2022Jp}, {"sig_utf8", Utf8},           {"sig_utf7", Utf7},
      {"sig_iso2022kr", Iso2022Kr}, {"sig_byteorder", ByteOrder}, {"sig_utf16", Utf16},
  };
  return targets;
}

}  // namespace tqfuzz
