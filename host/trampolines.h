// trampolines.h - from the reader's C entries back to a host's C++ objects.
//
// The reader calls the host's entries with the HostServices record (or the
// address of its memoryPool member, for Allocate and Free) and with the
// HostStream it was given. Every host of this tree keeps its own address in
// memoryPool and puts the HostStream first in a stream object of its own, so
// that each entry finds its object without a lookup; these templates are the
// one place that does the casts.
#ifndef TQ_HOST_TRAMPOLINES_H
#define TQ_HOST_TRAMPOLINES_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tq/host.h"
#include "wire.h"

namespace tqhost {

// The host object whose address is in the record's memoryPool.
template <typename Owner>
Owner *OwnerOf(HostServices *record) {
  return static_cast<Owner *>(record->memoryPool);
}

// The same, from the pool argument of Allocate and Free (&memoryPool).
template <typename Owner>
Owner *OwnerOfPool(void *pool) {
  return static_cast<Owner *>(*static_cast<void **>(pool));
}

// The six HostStream entries of a stream object S: a standard-layout type
// whose first member is `HostStream stream`, with the members
//   int32_t Open();  int32_t Read(void *buffer, int32_t count);
//   int32_t Seek(int64_t offset, int32_t origin);  int64_t Tell();
//   int32_t Close();  int32_t Release();
// Seek receives the offset joined from its two halves.
template <typename S>
struct StreamEntries {
  static S *Of(HostStream *stream) {
    static_assert(std::is_standard_layout_v<S> && offsetof(S, stream) == 0,
                  "the HostStream must be the stream object's first member");
    return reinterpret_cast<S *>(stream);
  }
  static int32_t TQ_CALL Open(HostStream *stream) { return Of(stream)->Open(); }
  static int32_t TQ_CALL Read(HostStream *stream, void *buffer, int32_t count) {
    return Of(stream)->Read(buffer, count);
  }
  static int32_t TQ_CALL Seek(HostStream *stream, uint32_t offsetLow, int32_t offsetHigh,
                              int32_t origin) {
    return Of(stream)->Seek(JoinOffset(offsetLow, offsetHigh), origin);
  }
  static int64_t TQ_CALL Tell(HostStream *stream) { return Of(stream)->Tell(); }
  static int32_t TQ_CALL Close(HostStream *stream) { return Of(stream)->Close(); }
  static int32_t TQ_CALL Release(HostStream *stream) { return Of(stream)->Release(); }

  // Points the stream's entries at S and sets its size field.
  static void Install(S *object, int64_t size) {
    HostStream &s = object->stream;
    s.size = size;
    s.Open = Open;
    s.Read = Read;
    s.Seek = Seek;
    s.Tell = Tell;
    s.Close = Close;
    s.Release = Release;
  }
};

}  // namespace tqhost

#endif  // TQ_HOST_TRAMPOLINES_H
