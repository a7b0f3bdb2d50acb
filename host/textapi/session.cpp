// session.cpp - one document of the text API.
#include "textapi/session.h"

#include <mutex>

#include "reference/reader_library.h"

namespace tqtextapi {
namespace {

// Reader libraries stay loaded once loaded (ReaderLibrary::Shared):
// documents opened one after the other, or at once from several threads,
// and a tqdump that loaded the library before, share one table.
std::shared_ptr<const ReaderInterface> LoadReader(const std::string &path, std::string *error) {
  std::shared_ptr<const tqdump::ReaderLibrary> library = tqdump::ReaderLibrary::Shared(path, error);
  if (library == nullptr) return nullptr;
  return std::shared_ptr<const ReaderInterface>(library, &library->table());
}

bool SameSettings(const tqhost::HostSettings &a, const tqhost::HostSettings &b) {
  return a.defaultCharset == b.defaultCharset && a.allowLangDetect == b.allowLangDetect &&
         a.docInfoFlag == b.docInfoFlag && a.filterControls == b.filterControls &&
         a.unknownSize == b.unknownSize && a.shortReadMax == b.shortReadMax &&
         a.pluginDir == b.pluginDir && a.poisonPool == b.poisonPool;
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
const tqhost::Decision Session::kNoDecision;

Session::~Session() { Finish(); }

void Session::Fail(Status status, const std::string &message) {
  if (status_ == Status::kOk) status_ = status;
  errors_.push_back(message);
}

bool Session::Open(std::unique_ptr<tqhost::Document> document, const SessionOptions &options) {
  options_ = options;
  documentSize_ = document->size();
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
  tqhost::ConversionOptions conversion;
  conversion.detect = options_.detect;
  conversion.bufferSize = options_.bufferSize;
  conversion.optionFlags = options_.optionFlags;
  // The text is decoded from the call's checked bytes (records()).
  conversion.keepRecords = false;
  // What the conversion finds once it has begun is the reader's doing; a
  // read error is the document's.
  conversion_ = std::make_unique<tqhost::Conversion>(
      *table_, host_.get(), conversion, [this](const std::string &message) {
        Fail(message.rfind("read failed", 0) == 0 ? Status::kOpen : Status::kReader, message);
      });
  conversion_->Adopt(std::move(document));
  conversion_->ObserveFills([this](int32_t written, int32_t percent, int32_t status) {
    Trace("fill " + std::to_string(written) + " " + std::to_string(percent) + " " +
          std::to_string(status));
  });
  opened_ = true;
  if (!conversion_->Start()) {
    Finish();
    return false;
  }
  if (options_.detect) Trace("detect " + std::to_string(conversion_->detected()));
  code_ = !options_.detect || conversion_->detected() == 0 ? options_.host.defaultCharset
                                                           : conversion_->detected();
  // The step that decided is known now, or after the first fill call
  // (Conversion::decisionKnown).
  return true;
}

bool Session::Detect() {
  if (conversion_ != nullptr && !finished_ && status_ == Status::kOk) conversion_->Detect();
  Finish();
  return decisionKnown();
}

bool Session::Next() {
  call_ = tqhost::FillCall();
  if (finished_ || status_ != Status::kOk) return false;
  if (!conversion_->Next(&call_)) {
    call_ = tqhost::FillCall();
    Finish();
    return false;
  }
  lastPercent_ = call_.percentDone;
  bytesRead_ = host_->observations().furthestRead;
  if (conversion_->done()) Finish();
  return true;
}

void Session::Finish() {
  if (finished_ || !opened_) {
    finished_ = true;
    return;
  }
  finished_ = true;
  // The conversion stays, finished: the last call's output lives in its
  // buffer until the next call of ours.
  conversion_->Finish();
  if (status_ == Status::kOk) Pool().Give(options_.library, std::move(host_));
}

}  // namespace tqtextapi
