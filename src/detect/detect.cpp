// detect.cpp - the detection driver: one sample from the start of the
// document, the signature tests and the optional plug-in in a fixed order,
// and the first answer recorded as the document's CharsetCode.
//
// Detection is pending until a usable sample has been tested and settled
// after that, whatever the answer (0 included); a code stored by anyone,
// such as the first fill's default, settles it too. A pending context tries
// again on the next call, so a failed allocation or a stream that was not
// ready yet costs nothing but the retry. Every path that reads or measures
// the stream leaves it at offset 0, where the fill expects it.
#include "detect/detect.h"

#include "core/stream_io.h"
#include "core/swar.h"
#include "detect/lang_detect.h"
#include "detect/signatures.h"
#include "rules/look_ahead.h"

namespace {

// Documents longer than 64 KB get the larger sample; everything else,
// unknown sizes included, the smaller one.
constexpr int32_t kSmallSample = 32768;
constexpr int32_t kLargeSample = 65536;

// A 7-bit sample that no test decides is followed into the document, one
// sample-sized step at a time, for at most tqrules::kLookAheadLimit bytes
// past it: the first byte 80-FF within them is judged in a window of the
// sample's size that starts a sixteenth of the sample before it.
using tqrules::kLookAheadLimit;

// The tests that judge the text itself, in the fixed order: the ISO-2022-JP
// escapes, UTF-8 and UTF-7. 0 when none answers.
int32_t TextTestCode(const SampleSpan &sample) {
  if (tq::LooksLikeIso2022Jp(sample)) return TQ_CHARSET_ISO2022_JP;
  if (tq::LooksLikeUtf8(sample)) return TQ_CHARSET_UTF8;
  if (tq::LooksLikeUtf7(sample)) return TQ_CHARSET_UTF7;
  return TQ_CHARSET_NONE;
}

// The steps after the signature tests on `sample`: the plug-in, then the
// byte-order and UTF-16 tests. These two read the document's start, so a
// window from further in (`atStart` false) is judged by the plug-in alone.
// True when a step decided, the plug-in without a code included.
bool DecideRest(ReaderContext *context, const SampleSpan &sample, bool langDetectAllowed,
                bool atStart) {
  if (langDetectAllowed && tq::DetectLanguageCharset(context, &sample) != 0) {
    // The plug-in has decided, with the code it wrote into the context or
    // with none (the host's default will apply).
    return true;
  }
  // This overwrites a code that a plug-in wrote without deciding.
  context->detectedCharset = TQ_CHARSET_NONE;
  if (!atStart) return false;
  if (const int32_t mode = tq::DetectByteOrder(sample); mode != tq::kByteOrderNone) {
    context->unicode->byteOrderMode = mode;
    context->detectedCharset = TQ_CHARSET_UTF8;
    return true;
  }
  if (const int32_t utf16 = tq::DetectUtf16(sample); utf16 != tq::kByteOrderNone) {
    // Last of all, so that every document an earlier step decides keeps
    // its code; the plug-in leaves UTF-16 samples to this test.
    context->unicode->byteOrderMode = utf16;
    context->detectedCharset = TQ_CHARSET_UTF8;
    return true;
  }
  return false;
}

// Offset of the first byte 80-FF of `bytes`, or `count` when there is none.
int32_t FirstHighByte(const uint8_t *bytes, int32_t count) {
  int32_t pos = 0;
  for (; pos + 8 <= count; pos += 8) {
    const uint64_t high = tq::swar::HighBytes(tq::swar::Load(bytes + pos));
    if (high != 0) return pos + tq::swar::FirstMarkedByte(high);
  }
  while (pos < count && bytes[pos] < 0x80) ++pos;
  return pos;
}

// Reads on past a 7-bit sample of `sampleSize` bytes for the first byte
// 80-FF, into `buffer` (as large as the sample), and on finding one reads
// the window around it there. Returns the window's length, or 0 when the
// document is 7-bit to its end or to the limit, or the stream stops short.
// The stream is left anywhere; the caller seeks it back.
int32_t ReadWindowPastSample(HostStream *stream, uint8_t *buffer, int32_t sampleSize,
                             int64_t documentSize) {
  int64_t offset = sampleSize;
  tq::SeekTo(stream, offset, TQ_SEEK_SET);
  const int64_t limit = offset + kLookAheadLimit;
  int64_t found = -1;
  while (found < 0 && offset < documentSize && offset < limit) {
    const int64_t left = documentSize - offset;
    const int32_t want = left < sampleSize ? static_cast<int32_t>(left) : sampleSize;
    const int32_t got = tq::ReadFully(stream, buffer, want);
    if (got != want) return 0;
    const int32_t at = FirstHighByte(buffer, got);
    if (at < got) found = offset + at;
    offset += got;
  }
  if (found < 0) return 0;
  const int64_t lead = sampleSize / 16;
  const int64_t start = found - lead;
  const int64_t left = documentSize - start;
  const int32_t want = left < sampleSize ? static_cast<int32_t>(left) : sampleSize;
  tq::SeekTo(stream, start, TQ_SEEK_SET);
  const int32_t got = tq::ReadFully(stream, buffer, want);
  return got == want ? got : 0;
}

bool IsSevenBit(const SampleSpan &sample) {
  return FirstHighByte(sample.data, sample.length) == sample.length;
}

// The fixed order of the tests; the first that answers decides. The plug-in
// comes after the four signature tests, so that a document they recognise
// never costs a library load, and before the byte-order test, whose
// patterns are weak enough that a plug-in's answer should win over them.
// The UTF-16 test comes after the byte-order test, which owns FF FE 00 00.
//
// A 7-bit sample that no step decides says little when the document goes
// on past it: the first byte 80-FF further in is what tells its encoding,
// and a window around that byte is put to the text tests and the plug-in
// in the sample's place. The ISO-2022-KR, byte-order and UTF-16 tests are
// about the document's start and have had their say there. The window gets
// a block of its own from the pool; without one, or when the document is
// 7-bit to its end or to the limit, the sample's verdict (0) stands.
void DecideCharset(ReaderContext *context, const SampleSpan &sample, bool langDetectAllowed,
                   int64_t documentSize) {
  if (const int32_t code = TextTestCode(sample); code != TQ_CHARSET_NONE) {
    context->detectedCharset = code;
    return;
  }
  if (tq::LooksLikeIso2022Kr(context->stream)) {
    context->detectedCharset = TQ_CHARSET_ISO2022_KR;
    return;
  }
  if (DecideRest(context, sample, langDetectAllowed, true)) return;
  if (documentSize <= sample.length || !IsSevenBit(sample)) return;
  HostServices *host = context->host;
  void *pool = &host->memoryPool;
  auto *block = static_cast<uint8_t *>(host->Allocate(pool, static_cast<uint32_t>(sample.length)));
  if (block == nullptr) return;
  const int32_t windowLength =
      ReadWindowPastSample(context->stream, block, sample.length, documentSize);
  tq::SeekTo(context->stream, 0, TQ_SEEK_SET);
  if (windowLength > 0) {
    const SampleSpan window{block, windowLength};
    if (const int32_t code = TextTestCode(window); code != TQ_CHARSET_NONE) {
      context->detectedCharset = code;
    } else {
      DecideRest(context, window, langDetectAllowed, false);
    }
  }
  host->Free(pool, block);
}

}  // namespace

namespace tq {

int32_t DetectDocumentCharset(ReaderContext *context) {
  if (context->detectionDone == 1 || context->detectedCharset != 0) {
    return context->detectedCharset;
  }
  HostServices *host = context->host;
  HostStream *stream = context->stream;
  const bool langDetectAllowed = (host->hostFlags & TQ_HOSTFLAG_LANG_DETECT) != 0;

  // A measured size serves this call only: the stream's own field is the
  // host's to keep.
  const int64_t documentSize = tq::KnownOrMeasuredSize(stream);
  const int32_t sampleSize = documentSize > kLargeSample ? kLargeSample : kSmallSample;

  void *pool = &host->memoryPool;
  auto *buffer = static_cast<uint8_t *>(host->Allocate(pool, static_cast<uint32_t>(sampleSize)));
  if (buffer == nullptr) {
    context->detectedCharset = TQ_CHARSET_NONE;
    return TQ_CHARSET_NONE;
  }
  const int32_t count = tq::ReadFully(stream, buffer, sampleSize);
  tq::SeekTo(stream, 0, TQ_SEEK_SET);

  // A sample is usable when it fills the buffer or holds the whole
  // document; a shorter one means the stream ended early, and a verdict on
  // it could be wrong, so detection stays pending.
  const SampleSpan sample{buffer, count};
  const bool usable =
      count != 0 && (count >= sampleSize || static_cast<int64_t>(count) == documentSize);
  if (usable) {
    context->detectionDone = 1;
    DecideCharset(context, sample, langDetectAllowed, documentSize);
  } else {
    context->detectedCharset = TQ_CHARSET_NONE;
  }
  host->Free(pool, buffer);
  return context->detectedCharset;
}

}  // namespace tq
