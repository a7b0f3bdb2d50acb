// trampolines.h - from the reader's C entries back to a host's C++ objects.
//
// The reader calls the host's entries with the HostServices record (or the
// address of its memoryPool member, for Allocate and Free) and with the
// HostStream it was given. Every host of this tree keeps its own address in
// memoryPool and puts the HostStream first in a stream object of its own, so
// that each entry finds its object without a lookup; these templates are the
// one place that does the casts.
#ifndef TQ_HOST_TOOLKIT_TRAMPOLINES_H
#define TQ_HOST_TOOLKIT_TRAMPOLINES_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "toolkit/charset_services.h"
#include "toolkit/wire.h"
#include "tq/host.h"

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

// The HostServices entries of a host object Owner, whose address the
// record's memoryPool holds. Owner has the members
//   int32_t LoadModule(const char *fileName, void **handle);
//   TQProc FindSymbol(void *handle, const char *symbol);
//   HostStream *OpenStream(void *document);
//   void *Allocate(uint32_t size);  int32_t Free(void *block);
// and may have its own character-set entries (the same arguments as the
// record's, without the record):
//   int32_t ConvertText(ConvertSpan *, ConvertSpan *, int32_t, int32_t);
//   int32_t ConvertUnicode(int32_t, ConvertSpan *, ConvertSpan *, int32_t);
//   int32_t IsLeadByte(uint32_t byte, int32_t charset);
//   int32_t CharLength(const uint8_t *text, int32_t charset);
// InstallServices takes those it has and the shared entries of
// charset_services.h for the others.
template <typename Owner>
struct ServiceEntries {
  static int32_t TQ_CALL LoadModule(HostServices *host, const char *fileName, void **handle) {
    return OwnerOf<Owner>(host)->LoadModule(fileName, handle);
  }
  static TQProc TQ_CALL FindSymbol(HostServices *host, void *handle, const char *symbol) {
    return OwnerOf<Owner>(host)->FindSymbol(handle, symbol);
  }
  static HostStream *TQ_CALL OpenStream(HostServices *host, void *document) {
    return OwnerOf<Owner>(host)->OpenStream(document);
  }
  static void *TQ_CALL Allocate(void *pool, uint32_t size) {
    return OwnerOfPool<Owner>(pool)->Allocate(size);
  }
  static int32_t TQ_CALL Free(void *pool, void *block) {
    return OwnerOfPool<Owner>(pool)->Free(block);
  }
  static int32_t TQ_CALL ConvertText(HostServices *host, ConvertSpan *source,
                                     ConvertSpan *destination, int32_t replacement, int32_t flags) {
    return OwnerOf<Owner>(host)->ConvertText(source, destination, replacement, flags);
  }
  static int32_t TQ_CALL ConvertUnicode(HostServices *host, int32_t target, ConvertSpan *source,
                                        ConvertSpan *destination, int32_t replacement) {
    return OwnerOf<Owner>(host)->ConvertUnicode(target, source, destination, replacement);
  }
  static int32_t TQ_CALL IsLeadByte(HostServices *host, uint32_t byte, int32_t charset) {
    return OwnerOf<Owner>(host)->IsLeadByte(byte, charset);
  }
  static int32_t TQ_CALL CharLength(HostServices *host, const uint8_t *text, int32_t charset) {
    return OwnerOf<Owner>(host)->CharLength(text, charset);
  }
};

template <typename Owner>
void InstallServices(HostServices *record, Owner *owner) {
  using E = ServiceEntries<Owner>;
  record->memoryPool = owner;
  record->LoadModule = E::LoadModule;
  record->FindSymbol = E::FindSymbol;
  record->OpenStream = E::OpenStream;
  record->Allocate = E::Allocate;
  record->Free = E::Free;
  if constexpr (requires(Owner & o) { o.ConvertText(nullptr, nullptr, 0, 0); }) {
    record->ConvertText = E::ConvertText;
  } else {
    record->ConvertText = ConvertTextEntry;
  }
  if constexpr (requires(Owner & o) { o.ConvertUnicode(0, nullptr, nullptr, 0); }) {
    record->ConvertUnicode = E::ConvertUnicode;
  } else {
    record->ConvertUnicode = ConvertUnicodeEntry;
  }
  if constexpr (requires(Owner & o) { o.IsLeadByte(0u, 0); }) {
    record->IsLeadByte = E::IsLeadByte;
  } else {
    record->IsLeadByte = IsLeadByteEntry;
  }
  if constexpr (requires(Owner & o) { o.CharLength(nullptr, 0); }) {
    record->CharLength = E::CharLength;
  } else {
    record->CharLength = CharLengthEntry;
  }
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

#endif  // TQ_HOST_TOOLKIT_TRAMPOLINES_H
