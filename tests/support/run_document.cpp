// run_document.cpp - one document through the reader's interface table.
#include "run_document.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace tqtest {
namespace {

// Drives one document through the reader's interface table and keeps what each fill call gave.
// RunDocument allocates and initializes a context, optionally detects the character set and
// prepares the context, fills until an end condition, and frees. It checks buffer bounds, byte
// count, record structure and percent after each fill, and leftover pool blocks at the end; a
// failed check goes to host.Fail, and the run goes on if that returns. SizesInTurn builds options
// for it, and the describing functions turn its result into text.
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
    host.Fail("TQAllocateContext gave null");
    return result;
  }
  // Only the address serves as the name. It is static because the host keeps the pointer in
  // lastDocument after this function returns.
  static int documentName;
  result.initStatus = table.initDoc(context, 0, 0, &documentName);
  // A failed init skips the fills but not the free and the leak check below.
  if (result.initStatus == 0) {
    if (options.detect) result.detected = table.detectCharset(context, 0);
    if (options.prepare) options.prepare(context);
    for (int call = 0; call < options.maxCalls; ++call) {
      const uint32_t bufferSize =
          options.bufferSizeFor ? options.bufferSizeFor(call) : options.bufferSize;
      const size_t size = bufferSize;
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[size + kCanary]);
      // The body is filled along with the canary, so a byte that is reported but was not written
      // shows up as a5 in the output.
      std::memset(buffer.get(), kPoison, size + kCanary);
      FillCall fill;
      fill.bufferSize = bufferSize;
      // Starting at -1 makes a call that leaves the count unset fail the range check below.
      int32_t written = -1;
      fill.logBegin = host.log.size();
      fill.status = table.fillBuffer(context, buffer.get(), &written, &fill.percent, bufferSize);
      fill.logEnd = host.log.size();
      for (size_t i = size; i < size + kCanary; ++i) {
        if (buffer[i] != kPoison) {
          host.Fail("fill call " + std::to_string(call) + " wrote past the end of its " +
                    std::to_string(size) + "-byte buffer");
          break;
        }
      }
      if (written < 0 || static_cast<size_t>(written) > size) {
        host.Fail("fill call " + std::to_string(call) + " reported bytesWritten " +
                  std::to_string(written));
        // When the handler returns, this keeps the copy below inside the buffer.
        written = 0;
      }
      fill.bytes.assign(buffer.get(), buffer.get() + written);
      std::string error;
      if (!WalkRecords(fill.bytes, nullptr, &error)) {
        host.Fail("fill call " + std::to_string(call) + ": " + error);
      }
      if (fill.percent < 0 || fill.percent > 100) {
        host.Fail("fill call " + std::to_string(call) + " reported " +
                  std::to_string(fill.percent) + "%");
      }
      result.calls.push_back(std::move(fill));
      const int32_t status = result.calls.back().status;
      // The status picks the rule. At 0 the run ends once percent reaches 100; otherwise
      // stopOnStatus alone decides, so without it a nonzero status at 100 percent still leads to
      // another call. fill has been moved from, hence calls.back().
      if (status != 0 ? options.stopOnStatus : result.calls.back().percent >= 100) break;
      if (call + 1 == options.maxCalls)
        host.Fail("no end after " + std::to_string(options.maxCalls) + " calls");
    }
  }
  if (const int32_t status = table.freeContext(context); status != 0)
    host.Fail("TQFreeContext returned " + std::to_string(status));
  if (host.liveBlocks() != 0)
    host.Fail(std::to_string(host.liveBlocks()) + " pool blocks left after TQFreeContext");
  return result;
}

std::string DescribeCall(const FillCall &call) {
  std::vector<Record> records;
  std::string error;
  const bool whole = WalkRecords(call.bytes, &records, &error);
  std::string out = Describe(records);
  if (!out.empty()) out += ' ';
  out += "=" + std::to_string(call.percent);
  // A call at 40 percent with status 7 and no records reads "=40 !7".
  if (call.status != 0) out += " !" + std::to_string(call.status);
  if (!whole) out += " !malformed: " + error;
  return out;
}

RunOptions SizesInTurn(const std::vector<uint32_t> &sizes, int maxCalls) {
  RunOptions options;
  options.detect = false;
  options.stopOnStatus = false;
  options.maxCalls = maxCalls;
  // sizes is captured by copy, so the options may outlive the caller's vector. It must hold at
  // least one size. With {4, 8}, calls 0, 1 and 2 get 4, 8 and 8 bytes.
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
