// fill_buffer.cpp - TQFillBuffer: the one conversion entry. It settles the
// document's charset on the first call and hands the call to its path:
// Unicode text, UTF-7, or byte text for every other CharsetCode.
#include "bytetext/byte_text.h"
#include "core/context.h"
#include "core/fill_result.h"
#include "entry/entries.h"
#include "unicode/unicode_fill.h"
#include "utf7/utf7_fill.h"

namespace {

using tq::FillResult;
using tq::NothingWritten;

// The dispatch: the state check, the charset settled, the path chosen.
FillResult Fill(ReaderContext *context, uint8_t *buffer, uint32_t bufferSize) {
  switch (tq::CheckState(context)) {
    case tq::ContextState::kMissing:
      return NothingWritten(TQ_STATUS_OK);
    case tq::ContextState::kNotOpen:
      // A context whose document never opened has no stream to read, on any path.
      return NothingWritten(TQ_STATUS_NO_STREAM);
    case tq::ContextState::kOpen:
      break;
  }
  // The charset is settled before the dispatch, so that a default of UTF-8,
  // UTF-16 or UTF-32 goes to the Unicode path from the first call on, with
  // its own header.
  if (context->headerPending != 0 && context->detectedCharset == TQ_CHARSET_NONE) {
    context->detectedCharset = context->host->defaultCharset;
  }
  switch (context->detectedCharset) {
    case TQ_CHARSET_UTF8:
      return tq::UnicodeFillBuffer(context->unicode, buffer, bufferSize);
    case TQ_CHARSET_UTF7:
      return tq::Utf7FillBuffer(context, buffer, bufferSize);
    default:
      break;
  }
  // A code that names UTF-16 or UTF-32 in one order (a default, or a
  // plug-in's answer) is read on the Unicode path in that order.
  if (const int32_t mode = tq::ByteOrderOfCharset(context->detectedCharset);
      mode != tq::kByteOrderNone) {
    context->unicode->byteOrderMode = mode;
    return tq::UnicodeFillBuffer(context->unicode, buffer, bufferSize);
  }
  return tq::ByteTextFillBuffer(context, buffer, bufferSize);
}

}  // namespace

extern "C" int32_t TQ_CALL TQFillBuffer(ReaderContext *context, uint8_t *buffer,
                                        int32_t *bytesWritten, int32_t *percentDone,
                                        uint32_t bufferSize) {
  // The one place where a call's outcome reaches the host.
  const FillResult result = Fill(context, buffer, bufferSize);
  *bytesWritten = result.bytesWritten;
  *percentDone = result.percentDone;
  return result.status;
}
