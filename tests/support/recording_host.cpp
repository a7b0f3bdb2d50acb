// recording_host.cpp - the tests' host: memory document, call log, block
// tracking, countdown faults.
#include "recording_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "charset_services.h"
#include "token_stream.h"
#include "trampolines.h"
#include "wire.h"

namespace tqtest {
namespace {

#if defined(__clang__)
#define TQ_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define TQ_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#endif
std::string Format(const char *format, ...) TQ_PRINTF_FORMAT(1, 2);
std::string Format(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

constexpr uint8_t kPoison = 0xA5;

// AddressSanitizer sees an overrun of an exact-size heap block at once and
// with a stack; a canary inside the same block would hide it from it.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kCanary = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kCanary = 0;
#else
constexpr size_t kCanary = 32;
#endif
#else
constexpr size_t kCanary = 32;
#endif

}  // namespace

RecordingHost::RecordingHost() {
  std::memset(&services_, 0, sizeof services_);
  tqhost::InstallServices(&services_, this);
  services_.defaultCharset = 1252;
  isLeadByte = [](uint32_t byte, int32_t charset) {
    return tqhost::IsLeadByteEntry(nullptr, byte, charset);
  };
  charLength = [](const uint8_t *text, int32_t charset) {
    return tqhost::CharLengthEntry(nullptr, text, charset);
  };
  std::memset(&stream_, 0, sizeof stream_);
  stream_.owner = this;
}

std::vector<std::string> RecordingHost::calls(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const auto &line : log) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

std::string RecordingHost::logText() const {
  std::string text;
  for (const auto &line : log) text += line + "\n";
  return text;
}

int32_t TQ_CALL RecordingHost::InfoCallbackEntry(void *callbackData, int32_t request, void *info) {
  auto *self = static_cast<RecordingHost *>(callbackData);
  self->Log(Format("info(request=%d)", request));
  if (self->infoWrites) {
    auto *bytes = static_cast<uint8_t *>(info);
    tqhost::PutLe32(bytes + TQ_DOCINFO_FLAG_OFFSET, self->infoAt152);
    tqhost::PutLe32(bytes + TQ_DOCINFO_FILTER_VETO_OFFSET, self->infoAt160);
    tqhost::PutLe32(bytes + TQ_DOCINFO_FILTER_OFFSET, self->infoAt164);
  }
  return 0;
}

int32_t RecordingHost::LoadModule(const char *fileName, void **handle) {
  Log(Format("host.loadModule(%s) -> %d", fileName, loadModuleSucceeds ? 1 : 0));
  if (!loadModuleSucceeds) return 0;
  *handle = this;
  return 1;
}

TQProc RecordingHost::FindSymbol(void *handle, const char *name) {
  Log(Format("host.findSymbol(%s, handle ok=%d) -> %s", name, handle == this ? 1 : 0,
             symbol != nullptr ? "entry" : "null"));
  return reinterpret_cast<TQProc>(symbol);
}

HostStream *RecordingHost::OpenStream(void *name) {
  openStreamCalls++;
  lastDocument = name;
  Log(Format("host.openStream -> %s", openStreamGivesNull ? "null" : "stream"));
  if (openStreamGivesNull) return nullptr;
  HostStream &s = stream_.stream;
  tqhost::StreamEntries<RecordingStream>::Install(
      &stream_, useDeclaredSize ? declaredSize : static_cast<int64_t>(document.size()));
  if (!streamHasOpen) s.Open = nullptr;
  if (!streamHasClose) s.Close = nullptr;
  if (!streamHasRelease) s.Release = nullptr;
  position_ = 0;
  return &s;
}

void *RecordingHost::Allocate(uint32_t size) {
  allocateCalls++;
  allocationSizes.push_back(size);
  if (failAllocateAt != 0 && allocateCalls == failAllocateAt) {
    Log(Format("pool.allocate(%u) -> null", size));
    return nullptr;
  }
  void *block = pool_.Allocate(size);
  if (block == nullptr) {
    Log(Format("pool.allocate(%u) -> null", size));
    return nullptr;
  }
  Log(Format("pool.allocate(%u) -> #%llu", size,
             static_cast<unsigned long long>(pool_.SerialOf(block))));
  return block;
}

int32_t RecordingHost::Free(void *block) {
  freeCalls++;
  const uint64_t serial = pool_.SerialOf(block);
  if (!pool_.Free(block)) {
    ADD_FAILURE() << "pool.free of a block the pool does not hold (double free?)";
    Log("pool.free(unknown)");
    return 0;
  }
  Log(Format("pool.free(#%llu)", static_cast<unsigned long long>(serial)));
  return 1;
}

int32_t RecordingHost::ConvertText(ConvertSpan *source, ConvertSpan *destination,
                                   int32_t replacement, int32_t flags) {
  HostServices *host = &services_;
  bool zeros = source->data != nullptr;
  for (uint32_t i = 0; zeros && i < source->length; ++i) {
    zeros = static_cast<const uint8_t *>(source->data)[i] == 0;
  }
  Log(Format("host.convertText(src=%u%s, dst=%s/%u, %d, %d, sourceCharset=%d)", source->length,
             zeros ? " zeros" : "", destination->data ? "ptr" : "null", destination->length,
             replacement, flags, host->sourceCharset));
  return 0;
}

int32_t RecordingHost::ConvertUnicode(int32_t target, ConvertSpan *source, ConvertSpan *destination,
                                      int32_t replacement) {
  HostServices *host = &services_;
  const uint32_t room = destination->length;
  tqhost::ConvertUnicodeEntry(host, target, source, destination, replacement);
  Log(Format("host.convertUnicode(%d, src=%u, room=%u, %d, sourceCharset=%d, swap=%d) -> %u",
             target, source->length, room, replacement, host->sourceCharset, host->swapBytes,
             destination->length));
  return 0;
}

int32_t RecordingHost::IsLeadByte(uint32_t byte, int32_t charset) {
  const int32_t result = isLeadByte(byte, charset);
  if (logHotCalls) Log(Format("host.isLeadByte(%02x, %d) -> %d", byte, charset, result));
  return result;
}

int32_t RecordingHost::CharLength(const uint8_t *text, int32_t charset) {
  const int32_t result = charLength(text, charset);
  if (logHotCalls) Log(Format("host.charLength(%02x, %d) -> %d", *text, charset, result));
  return result;
}

int32_t RecordingStream::Open() {
  owner->Log(Format("stream.open -> %d", owner->openResult));
  return owner->openResult;
}

int32_t RecordingStream::Read(void *buffer, int32_t count) {
  RecordingHost *self = owner;
  self->readCalls++;
  if (self->failReadAt != 0 && self->readCalls >= self->failReadAt) {
    if (self->logReads) self->Log(Format("stream.read(n=%d) -> %d", count, self->readFailValue));
    return self->readFailValue;
  }
  const auto size = static_cast<int64_t>(self->document.size());
  int64_t n = count < 0 ? 0 : count;
  if (self->shortReadMax > 0 && n > self->shortReadMax) n = self->shortReadMax;
  const int64_t left = self->position_ >= size || self->position_ < 0 ? 0 : size - self->position_;
  if (n > left) n = left;
  if (n > 0) std::memcpy(buffer, self->document.data() + self->position_, static_cast<size_t>(n));
  self->position_ += n;
  if (self->logReads) self->Log(Format("stream.read(n=%d) -> %d", count, static_cast<int32_t>(n)));
  return static_cast<int32_t>(n);
}

int32_t RecordingStream::Seek(int64_t offset, int32_t origin) {
  owner->position_ =
      origin == TQ_SEEK_END ? static_cast<int64_t>(owner->document.size()) + offset : offset;
  owner->Log(Format("stream.seek(%lld, origin=%d)", static_cast<long long>(offset), origin));
  return 0;
}

int64_t RecordingStream::Tell() {
  const int64_t result =
      owner->tellOverride ? owner->tellOverride(owner->position_) : owner->position_;
  owner->Log(Format("stream.tell -> %lld", static_cast<long long>(result)));
  return result;
}

int32_t RecordingStream::Close() {
  owner->Log("stream.close");
  return 0;
}

int32_t RecordingStream::Release() {
  owner->Log("stream.release");
  return 0;
}

std::vector<uint8_t> RunResult::output() const {
  std::vector<uint8_t> all;
  for (const auto &call : calls) all.insert(all.end(), call.bytes.begin(), call.bytes.end());
  return all;
}

RunResult RunDocument(RecordingHost &host, const RunOptions &options) {
  RunResult result;
  ReaderInterface table;
  std::memset(&table, 0, sizeof table);
  tqGetReaderInterface(&table);
  int32_t reserved = -1;
  ReaderContext *context =
      table.allocateContext(host.callbackData(), RecordingHost::InfoCallbackEntry, &reserved,
                            host.services(), options.optionFlags);
  if (context == nullptr) {
    ADD_FAILURE() << "TQAllocateContext gave null";
    return result;
  }
  static int documentName;
  result.initStatus = table.initDoc(context, 0, 0, &documentName);
  if (result.initStatus == 0) {
    if (options.detect) result.detected = table.detectCharset(context, 0);
    if (options.prepare) options.prepare(context);
    for (int call = 0; call < options.maxCalls; ++call) {
      const uint32_t bufferSize =
          options.bufferSizeFor ? options.bufferSizeFor(call) : options.bufferSize;
      const size_t size = bufferSize;
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + kCanary]);
      std::memset(buffer.get(), kPoison, size + kCanary);
      FillCall fill;
      fill.bufferSize = bufferSize;
      int32_t written = -1;
      fill.status = table.fillBuffer(context, buffer.get(), &written, &fill.percent, bufferSize);
      for (size_t i = size; i < size + kCanary; ++i) {
        if (buffer[i] != kPoison) {
          ADD_FAILURE() << "fill call " << call << " wrote past the end of its " << size
                        << "-byte buffer";
          break;
        }
      }
      if (written < 0 || static_cast<size_t>(written) > size) {
        ADD_FAILURE() << "fill call " << call << " reported bytesWritten " << written;
        written = 0;
      }
      fill.bytes.assign(buffer.get(), buffer.get() + written);
      std::string error;
      if (!WalkRecords(fill.bytes, nullptr, &error)) {
        ADD_FAILURE() << "fill call " << call << ": " << error;
      }
      if (fill.percent < 0 || fill.percent > 100) {
        ADD_FAILURE() << "fill call " << call << " reported " << fill.percent << "%";
      }
      result.calls.push_back(std::move(fill));
      const int32_t status = result.calls.back().status;
      if (status != 0 ? options.stopOnStatus : result.calls.back().percent >= 100) break;
      if (call + 1 == options.maxCalls)
        ADD_FAILURE() << "no end after " << options.maxCalls << " calls";
    }
  }
  EXPECT_EQ(table.freeContext(context), 0);
  EXPECT_EQ(host.liveBlocks(), 0u) << "pool blocks left after TQFreeContext";
  return result;
}

bool WalkRecords(const std::vector<uint8_t> &bytes, std::vector<Record> *records,
                 std::string *error) {
  tqhost::WalkFault fault;
  const bool whole = tqhost::VisitTokenStream(
      bytes.data(), bytes.size(),
      [records](const tqhost::TokenRecord &r) {
        if (records != nullptr)
          records->push_back(Record{r.type, {r.payload, r.payload + r.payloadLength}});
      },
      &fault);
  if (!whole) *error = tqhost::DescribeWalkFault(fault);
  return whole;
}

std::vector<uint8_t> Hex(const std::string &text) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t> &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += Format(i == 0 ? "%02x" : " %02x", bytes[i]);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

std::string Describe(const std::vector<Record> &records) {
  std::string out;
  for (const auto &r : records) {
    if (!out.empty()) out += ' ';
    switch (r.type) {
      case TQ_RECORD_TEXT: {
        out += "T\"";
        for (uint8_t b : r.payload) {
          if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            out += static_cast<char>(b);
          else
            out += Format("\\x%02x", b);
        }
        out += '"';
        break;
      }
      case TQ_RECORD_TAB:
        out += "TAB";
        break;
      case TQ_RECORD_PAGE_BREAK:
        out += "PAGE";
        break;
      case TQ_RECORD_PARAGRAPH_END:
        out += "PARA";
        break;
      case TQ_RECORD_LINE_END:
        out += "LINE";
        break;
      case TQ_RECORD_DOCUMENT_START:
        out += "DOC";
        break;
      case TQ_RECORD_TAB_STOPS:
        out += "STOPS";
        break;
      case TQ_RECORD_PAGE_SETUP:
        out += "SETUP";
        break;
      case TQ_RECORD_CHARSET:
        out += "CHARSET";
        break;
      default:
        out += Format("?%u", r.type);
        break;
    }
  }
  return out;
}

std::string DescribeText(const std::string &text) {
  return Describe({Record{TQ_RECORD_TEXT, Bytes(text)}});
}

std::string DescribeCall(const FillCall &call) {
  std::vector<Record> records;
  std::string error;
  EXPECT_TRUE(WalkRecords(call.bytes, &records, &error)) << error;
  std::string out = Describe(records);
  if (!out.empty()) out += ' ';
  out += "=" + std::to_string(call.percent);
  if (call.status != 0) out += " !" + std::to_string(call.status);
  return out;
}

RunOptions SizesInTurn(const std::vector<uint32_t> &sizes, int maxCalls) {
  RunOptions options;
  options.detect = false;
  options.stopOnStatus = false;
  options.maxCalls = maxCalls;
  options.bufferSizeFor = [sizes](int call) {
    return sizes[std::min(static_cast<size_t>(call), sizes.size() - 1)];
  };
  return options;
}

std::vector<std::string> DescribeCalls(const RunResult &result) {
  std::vector<std::string> out;
  for (const auto &call : result.calls) out.push_back(DescribeCall(call));
  return out;
}

}  // namespace tqtest
