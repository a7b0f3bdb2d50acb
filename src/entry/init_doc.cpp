// init_doc.cpp - opening a document: the stream, its size, and the host's
// DocumentInfo record, which switches the control filter and chooses the
// byte-text header's page set-up.
#include "entry/init_doc.h"

#include <cstring>

#include "core/records.h"
#include "core/stream_io.h"
#include "entry/entries.h"

namespace tq {

// Opening runs from the host's stream to the context: TQInitDoc opens the stream, settles its size
// and hands both to UnicodeInitDoc, which keeps them in the Unicode record. The host's info
// callback is asked last, once stream and size are in place.
int32_t UnicodeInitDoc(UnicodeContext *unicode, int32_t /*unused*/, uint32_t sizeLow,
                       int32_t sizeHigh, HostStream *stream) {
  if (unicode == nullptr) return TQ_STATUS_NO_CONTEXT;
  // The high half is widened as unsigned before the shift: halves 1 and 5 give 4294967301.
  auto size =
      static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(sizeHigh)) << 32 | sizeLow);
  if (size == 0) size = MeasureSize(stream);
  unicode->documentSize = size;
  unicode->stream = stream;
  return TQ_STATUS_OK;
}

}  // namespace tq

extern "C" int32_t TQ_CALL TQInitDoc(ReaderContext *context, int32_t unused1, int32_t /*unused2*/,
                                     void *document) {
  if (tq::CheckState(context) == tq::ContextState::kMissing) return TQ_STATUS_NO_CONTEXT;
  // Reset before the stream is opened, so these change even when the call ends with
  // TQ_STATUS_NO_STREAM.
  context->headerPending = 1;
  context->bytesConsumed = 0;
  context->runEndFreeTo = 0;

  HostServices *host = context->host;
  HostStream *stream = host->OpenStream(host, document);
  context->stream = stream;
  if (stream == nullptr || stream->Open == nullptr || stream->Open(stream) == 0) {
    return TQ_STATUS_NO_STREAM;
  }
  context->streamOpen = 1;

  if (stream->size <= 0) stream->size = tq::MeasureSize(stream);
  const auto sizeBits = static_cast<uint64_t>(stream->size);
  // The status is dropped: a context without a Unicode record still gets its size and document
  // info below.
  tq::UnicodeInitDoc(context->unicode, unused1, static_cast<uint32_t>(sizeBits),
                     static_cast<int32_t>(sizeBits >> 32), stream);
  context->documentSize = stream->size;

  if ((context->optionFlags & TQ_OPTION_NO_DOCUMENT_INFO) == 0 &&
      context->infoCallback != nullptr) {
    uint8_t info[TQ_DOCINFO_SIZE];
    // Fields the callback leaves alone then read as 0, which means no veto and no filter.
    std::memset(info, 0, sizeof info);
    context->infoCallback(context->callbackData, TQ_INFO_DOCUMENT_INFO, info);
    context->docInfoFlag = static_cast<int32_t>(tq::GetLe32(info + TQ_DOCINFO_FLAG_OFFSET));
    // A nonzero veto field forces 0, whatever the filter field holds.
    context->filterControls =
        tq::GetLe32(info + TQ_DOCINFO_FILTER_VETO_OFFSET) == 0
            ? static_cast<int32_t>(tq::GetLe32(info + TQ_DOCINFO_FILTER_OFFSET))
            : 0;
  }
  return TQ_STATUS_OK;
}
