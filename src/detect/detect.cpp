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
#include "detect/lang_detect.h"
#include "detect/signatures.h"

namespace {

// Documents longer than 64 KB get the larger sample; everything else,
// unknown sizes included, the smaller one.
constexpr int32_t kSmallSample = 32768;
constexpr int32_t kLargeSample = 65536;

// The fixed order of the tests; the first that answers decides. The plug-in
// comes after the four signature tests, so that a document they recognise
// never costs a library load, and before the byte-order test, whose
// patterns are weak enough that a plug-in's answer should win over them.
// The UTF-16 test comes after the byte-order test, which owns FF FE 00 00.
void DecideCharset(ReaderContext *context, const SampleSpan &sample, bool langDetectAllowed) {
  int32_t code = TQ_CHARSET_NONE;
  if (tq::LooksLikeIso2022Jp(sample)) {
    code = TQ_CHARSET_ISO2022_JP;
  } else if (tq::LooksLikeUtf8(sample)) {
    code = TQ_CHARSET_UTF8;
  } else if (tq::LooksLikeUtf7(sample)) {
    code = TQ_CHARSET_UTF7;
  } else if (tq::LooksLikeIso2022Kr(context->stream)) {
    code = TQ_CHARSET_ISO2022_KR;
  } else if (langDetectAllowed && tq::DetectLanguageCharset(context, &sample) != 0) {
    // The plug-in has decided, with the code it wrote into the context or
    // with none (the host's default will apply).
    return;
  } else if (const int32_t mode = tq::DetectByteOrder(sample); mode != tq::kByteOrderNone) {
    context->unicode->byteOrderMode = mode;
    code = TQ_CHARSET_UTF8;
  } else if (const int32_t utf16 = tq::DetectUtf16(sample); utf16 != tq::kByteOrderNone) {
    // Last of all, so that every document an earlier step decides keeps
    // its code; the plug-in leaves UTF-16 samples to this test.
    context->unicode->byteOrderMode = utf16;
    code = TQ_CHARSET_UTF8;
  }
  // This overwrites a code that a plug-in wrote without deciding.
  context->detectedCharset = code;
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
    DecideCharset(context, sample, langDetectAllowed);
  } else {
    context->detectedCharset = TQ_CHARSET_NONE;
  }
  host->Free(pool, buffer);
  return context->detectedCharset;
}

}  // namespace tq
