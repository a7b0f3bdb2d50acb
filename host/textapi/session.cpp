// session.cpp - driving the reader over one document.
#include "session.h"

#include <cstring>
#include <map>
#include <mutex>

#include "reader_library.h"

namespace tqtextapi {
namespace {

// Bytes after the output buffer that must stay as they were.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
// Calls in a row that write nothing and move no percent before the
// conversion is given up.
constexpr int kMaxIdleCalls = 1000;

// Reader libraries stay loaded once loaded: documents opened one after
// the other, or at once from several threads, share one table.
std::shared_ptr<const ReaderInterface> LoadReader(const std::string &path, std::string *error) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<tqdump::ReaderLibrary>> *loaded =
      new std::map<std::string, std::shared_ptr<tqdump::ReaderLibrary>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded->find(path);
  if (it == loaded->end()) {
    std::shared_ptr<tqdump::ReaderLibrary> library = tqdump::ReaderLibrary::Load(path, error);
    if (library == nullptr) return nullptr;
    it = loaded->emplace(path, std::move(library)).first;
  }
  return std::shared_ptr<const ReaderInterface>(it->second, &it->second->table());
}

bool SameSettings(const tqhost::HostSettings &a, const tqhost::HostSettings &b) {
  return a.defaultCharset == b.defaultCharset && a.allowLangDetect == b.allowLangDetect &&
         a.docInfoFlag == b.docInfoFlag && a.filterControls == b.filterControls &&
         a.unknownSize == b.unknownSize && a.shortReadMax == b.shortReadMax &&
         a.pluginDir == b.pluginDir;
}

// Hosts between documents. A host serves documents one after the other as
// well as one: the reader keeps the plug-in it loaded in the record, and
// the host keeps the library loaded, so that the next document with the
// same settings and reader does not load it again (that costs more than
// converting a small document). Hosts whose document failed are not kept.
class HostPool {
 public:
  std::unique_ptr<tqhost::Host> Take(const std::string &library,
                                     const tqhost::HostSettings &settings) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (it->library == library && SameSettings(it->host->settings(), settings)) {
          std::unique_ptr<tqhost::Host> host = std::move(it->host);
          idle_.erase(it);
          return host;
        }
      }
    }
    return std::make_unique<tqhost::Host>(settings);
  }

  void Give(const std::string &library, std::unique_ptr<tqhost::Host> host) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() >= kMaxIdle) idle_.erase(idle_.begin());
    idle_.push_back(Idle{library, std::move(host)});
  }

 private:
  static constexpr size_t kMaxIdle = 32;
  struct Idle {
    std::string library;
    std::unique_ptr<tqhost::Host> host;
  };
  std::mutex mutex_;
  std::vector<Idle> idle_;
};

HostPool &Pool() {
  // Never destroyed: documents may still be closed while the process exits.
  static HostPool *pool = new HostPool;
  return *pool;
}

}  // namespace

const std::string Session::kNone;

Session::~Session() { Finish(); }

void Session::Fail(Status status, const std::string &message) {
  if (status_ == Status::kOk) status_ = status;
  errors_.push_back(message);
}

bool Session::Open(std::unique_ptr<tqhost::Document> document, const SessionOptions &options) {
  options_ = options;
  document_ = std::move(document);
  documentSize_ = document_->size();
  if (options_.library.empty()) {
    Fail(Status::kLibrary, "no reader library found");
    return false;
  }
  std::string error;
  table_ = LoadReader(options_.library, &error);
  if (table_ == nullptr) {
    Fail(Status::kLibrary, error);
    return false;
  }
  if (options_.host.pluginDir.empty()) {
    options_.host.pluginDir = tqdump::PluginDirBeside(options_.library);
  }
  host_ = Pool().Take(options_.library, options_.host);
  host_->BeginDocument();
  opened_ = true;

  int32_t reserved = -1;
  context_ = table_->allocateContext(host_->callbackData(), tqhost::Host::InfoCallback, &reserved,
                                     host_->services(), options_.optionFlags);
  if (context_ == nullptr) {
    Fail(Status::kReader, "TQAllocateContext gave no context");
    Finish();
    return false;
  }
  if (const int32_t initStatus = table_->initDoc(context_, 0, 0, document_.get());
      initStatus != 0) {
    Fail(Status::kReader, "TQInitDoc returned status " + std::to_string(initStatus));
    Finish();
    return false;
  }
  facts_.detectRan = options_.detect;
  facts_.defaultCharset = options_.host.defaultCharset;
  facts_.documentSize = documentSize_;
  facts_.observed = &host_->observations();
  if (options_.detect) {
    facts_.detected = table_->detectCharset(context_, 0);
    Trace("detect " + std::to_string(facts_.detected));
  }
  code_ = !options_.detect || facts_.detected == 0 ? options_.host.defaultCharset : facts_.detected;
  // Whether the reader converts four-byte Unicode shows with its first
  // refill, the first read after detection; only then is a 53 decided.
  readsBeforeFill_ = host_->observations().reads;
  buffer_.resize(static_cast<size_t>(options_.bufferSize) + kGuard);
  MaybeDecide(0, 0);
  return true;
}

void Session::MaybeDecide(int32_t percent, int32_t status) {
  // Nothing to decide before the reader has a document (allocating or
  // opening failed).
  if (decided_ || facts_.observed == nullptr) return;
  // As tqdump's records and json formats decide: a 53 only after the
  // reader's first refill, so that the description can name the byte order.
  const bool known = !options_.detect || facts_.detected != TQ_CHARSET_UTF8 ||
                     host_->observations().reads > readsBeforeFill_ || percent >= 100 ||
                     status != 0 || finished_;
  if (!known) return;
  decided_ = true;
  decision_ = tqdump::Decide(facts_);
}

bool Session::Next() {
  written_ = 0;
  records_.clear();
  if (finished_ || status_ != Status::kOk) return false;
  const size_t size = options_.bufferSize;
  uint8_t *buffer = buffer_.data();
  const int index = ++calls_;
  std::memset(buffer + size, kGuardByte, kGuard);
  int32_t written = -1;
  int32_t percent = -1;
  const int32_t status =
      table_->fillBuffer(context_, buffer, &written, &percent, static_cast<uint32_t>(size));
  Trace("fill " + std::to_string(written) + " " + std::to_string(percent) + " " +
        std::to_string(status));
  const std::string call = "TQFillBuffer call " + std::to_string(index);
  bool guardIntact = true;
  for (size_t i = 0; i < kGuard; ++i) guardIntact = guardIntact && buffer[size + i] == kGuardByte;
  if (!guardIntact) {
    Fail(Status::kReader,
         call + " wrote past the end of its " + std::to_string(size) + "-byte buffer");
  } else if (written < 0 || static_cast<size_t>(written) > size) {
    Fail(Status::kReader, call + " reported bytesWritten " + std::to_string(written));
  } else if (std::string error;
             !tqhost::WalkTokenStream(buffer, static_cast<size_t>(written), &records_, &error)) {
    Fail(Status::kReader, call + ": " + error);
    records_.clear();
  }
  if (status_ != Status::kOk) {
    Finish();
    return false;
  }
  written_ = static_cast<size_t>(written);
  MaybeDecide(percent, status);
  if (status != 0) {
    // The call's output is not shown: the conversion failed with it.
    Fail(Status::kReader, "TQFillBuffer returned status " + std::to_string(status));
    written_ = 0;
    records_.clear();
    Finish();
    return false;
  }
  idle_ = written == 0 && percent == lastPercent_ ? idle_ + 1 : 0;
  lastPercent_ = percent;
  if (percent >= 100) {
    Finish();
  } else if (idle_ >= kMaxIdleCalls) {
    Fail(Status::kReader, "no progress after " + std::to_string(kMaxIdleCalls) +
                              " TQFillBuffer calls at " + std::to_string(percent) + "%");
    Finish();
  }
  return true;
}

void Session::Finish() {
  if (finished_ || !opened_) {
    finished_ = true;
    return;
  }
  finished_ = true;
  MaybeDecide(100, 0);
  if (context_ != nullptr) {
    const int32_t freeStatus = table_->freeContext(context_);
    context_ = nullptr;
    if (freeStatus != 0) {
      Fail(Status::kReader, "TQFreeContext returned status " + std::to_string(freeStatus));
    }
  }
  for (const std::string &leak : host_->EndDocument()) Fail(Status::kReader, "leak: " + leak);
  if (!host_->observations().readError.empty()) {
    Fail(Status::kOpen, "read failed: " + host_->observations().readError);
  }
  if (status_ == Status::kOk) Pool().Give(options_.library, std::move(host_));
}

}  // namespace tqtextapi
