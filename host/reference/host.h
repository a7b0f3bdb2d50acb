// host.h - the reference host: a HostServices record over real files and
// memory.
//
// One Host is one record. The reader writes members of the record while it
// works (sourceCharset, swapBytes, the plug-in cache), so documents that are
// converted at the same time need a Host each; documents converted one after
// the other may share one, and then share the reader's plug-in cache too.
//
// Besides serving the reader, a Host watches it: it counts the pool's blocks
// and bytes, notices streams that are never closed or released, records
// read errors, which modules were asked for and where they were looked up,
// the conversions the reader requested, and each call of the
// language-detection plug-in's entry with its answer. A caller brackets each document with
// BeginDocument and EndDocument and reads these observations in between and
// after.
#ifndef TQ_HOST_REFERENCE_HOST_H
#define TQ_HOST_REFERENCE_HOST_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "charsets/charset_table.h"
#include "reference/document.h"
#include "toolkit/tracking_pool.h"
#include "tq/tqtext.h"

namespace tqhost {

struct HostSettings {
  int32_t defaultCharset = kDefaultCharset;
  bool allowLangDetect = true;  // hostFlags value 8 (TQ_HOSTFLAG_LANG_DETECT)
  uint32_t docInfoFlag = 0;     // DocumentInfo offset 152
  bool filterControls = false;  // DocumentInfo offset 164
  bool unknownSize = false;     // streams report size 0; the reader measures
  int32_t shortReadMax = 0;     // each Read stores at most this many bytes; 0: no limit
  // Where LoadModule looks for modules; empty: it finds none.
  std::string pluginDir;
  // Fill new and freed pool blocks with TrackingPool::kPoison, so that a
  // reader relying on bytes it did not write goes wrong visibly. On by
  // default in builds with assertions (the sanitize build, where the suite
  // runs tqdump and the text API under it); a release build does not fill
  // every block twice, which for a small document costs more page faults
  // (the 32 KB sample block's) than its text.
#ifdef NDEBUG
  bool poisonPool = false;
#else
  bool poisonPool = true;
#endif
};

// Maps a module file name as the reader asks for it ("zplangdetect.dll") to
// the platform's library file inside `directory` (".../libzplangdetect.so"
// on Linux). Only plain file names are accepted: a name with a path
// separator, a leading dot or characters outside [A-Za-z0-9_.-] gives false.
bool ResolveModulePath(const std::string &directory, const char *fileName, std::string *path);

struct ModuleAttempt {
  std::string name;  // as the reader passed it
  std::string path;  // the file looked for; empty when the name was refused
  bool loaded = false;
  void *handle = nullptr;
  // Why not, when not loaded; when loaded, what it lacks (the entry the
  // reader looked for), if anything.
  std::string error;
};

// What the host saw of the reader during one document.
struct DocumentObservations {
  PoolCounts pool;
  int streamsOpened = 0;  // OpenStream calls that gave a stream
  int streamsClosed = 0;
  int streamsReleased = 0;
  uint64_t reads = 0;
  int64_t bytesRead = 0;
  int64_t furthestRead = 0;  // the end of the furthest read: where the reader got to
  std::string readError;     // the first read error, if any
  int infoRequests = 0;
  int textConversions = 0;     // ConvertText calls
  int unicodeConversions = 0;  // ConvertUnicode calls
  int32_t swapBytes = -1;      // swapBytes at the last ConvertUnicode; -1: none
  std::vector<ModuleAttempt> modules;
  // The language-detection entry as the reader called it: the host hands the
  // reader its own entry for ZPLangDetectFunc, which calls the plug-in's and
  // notes the call's result and the code written (the last call of the
  // document). Nothing past the interface is asked of the plug-in.
  int pluginCalls = 0;
  int32_t pluginResult = 0;
  int32_t pluginCode = 0;
};

class Host {
 public:
  explicit Host(const HostSettings &settings);
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  // The record to give the reader: a block of exactly sizeof(HostServices)
  // of its own, so that a reader or plug-in reading past it is caught (by
  // AddressSanitizer in the sanitize build).
  HostServices *services() { return record_; }
  const HostSettings &settings() const { return settings_; }

  // The infoCallback to give TQAllocateContext, with this Host as its
  // callbackData.
  static int32_t TQ_CALL InfoCallback(void *callbackData, int32_t request, void *info);
  void *callbackData() { return this; }

  // Starts a document: clears the observations.
  void BeginDocument();
  // Ends a document after TQFreeContext. Returns the leaks, one line each
  // ("1 pool block of 4100 bytes was not freed", "the stream was not
  // released"), and takes back whatever the reader left behind, so that the
  // next document starts clean. Empty when the reader left nothing.
  std::vector<std::string> EndDocument();
  const DocumentObservations &observations() const { return observed_; }

  // The record's entries, as tqhost::ServiceEntries calls them; IsLeadByte
  // and CharLength are the shared ones of charset_services.h.
  int32_t LoadModule(const char *fileName, void **handle);
  TQProc FindSymbol(void *handle, const char *symbol);
  HostStream *OpenStream(void *document);
  void *Allocate(uint32_t size);
  int32_t Free(void *block);
  int32_t ConvertText(ConvertSpan *source, ConvertSpan *destination, int32_t replacement,
                      int32_t flags);
  int32_t ConvertUnicode(int32_t target, ConvertSpan *source, ConvertSpan *destination,
                         int32_t replacement);

 private:
  struct Stream;

  static Host *From(HostServices *host);
  static int32_t TQ_CALL ObservedLangDetect(HostServices *host, const SampleSpan *sample,
                                            int32_t *code, int32_t reserved);

  HostServices *record_;                       // heap block of exactly sizeof(HostServices)
  LangDetectEntry langDetectEntry_ = nullptr;  // the plug-in's own entry
  HostSettings settings_;
  DocumentObservations observed_;
  TrackingPool pool_;
  std::unordered_set<Stream *> streams_;  // streams not yet released
  std::vector<void *> libraries_;         // loaded modules, unloaded with the Host
};

}  // namespace tqhost

#endif  // TQ_HOST_REFERENCE_HOST_H
