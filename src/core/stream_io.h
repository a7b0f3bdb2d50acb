// stream_io.h - the reader's few ways of using a HostStream. Internal: not
// part of the ABI.
//
// The stream contract lets Read return fewer bytes than asked for before the
// end. Every path of the reader reads through ReadFully, so that a short
// count always means the end of the stream and never a misaligned chunk.
#ifndef TQ_SRC_CORE_STREAM_IO_H
#define TQ_SRC_CORE_STREAM_IO_H

#include <cstdint>

#include "tq/host.h"

namespace tq {

// Reads until `count` bytes are stored or a Read gives 0 or less; returns the
// bytes stored (0 to count).
inline int32_t ReadFully(HostStream *stream, void *destination, int32_t count) {
  auto *out = static_cast<uint8_t *>(destination);
  int32_t total = 0;
  while (total < count) {
    const int32_t got = stream->Read(stream, out + total, count - total);
    if (got <= 0) break;
    total += got > count - total ? count - total : got;
  }
  return total;
}

inline void SeekTo(HostStream *stream, int64_t offset, int32_t origin) {
  const auto bits = static_cast<uint64_t>(offset);
  stream->Seek(stream, static_cast<uint32_t>(bits), static_cast<int32_t>(bits >> 32), origin);
}

// Seek to the end, Tell, seek back to the start: the size as the stream
// reports it, whatever that is (0 or negative included).
inline int64_t MeasureSize(HostStream *stream) {
  SeekTo(stream, 0, TQ_SEEK_END);
  const int64_t size = stream->Tell(stream);
  SeekTo(stream, 0, TQ_SEEK_SET);
  return size;
}

// The document's size as detection uses it: the stream's own when above 0,
// otherwise measured (and not stored).
inline int64_t KnownOrMeasuredSize(HostStream *stream) {
  return stream->size > 0 ? stream->size : MeasureSize(stream);
}

// Percent as the paths report it while text still arrives: consumed * 100 /
// size in signed 64 bits. The end of the stream reports 100 on its own. A
// size of 0 or less gives 0, and a size smaller than the text (a stream whose
// size field is wrong, or a file that grew) gives 99 once passed: hosts stop
// calling at 100, and the rest of the text would be lost.
inline int32_t PercentOf(int64_t consumed, int64_t size) {
  if (size <= 0) return 0;
  const auto product = static_cast<int64_t>(static_cast<uint64_t>(consumed) * 100u);
  const int64_t percent = product / size;
  return percent > 100 ? 99 : static_cast<int32_t>(percent);
}

}  // namespace tq

#endif  // TQ_SRC_CORE_STREAM_IO_H
