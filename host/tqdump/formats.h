// formats.h - tqdump's four output formats.
//
// A Formatter is made per document and told, in this order: Begin; Detected
// (when detection ran); Decided, once the host can tell which step decided
// the CharsetCode; Call for every TQFillBuffer call, with the call's records;
// End. Decided comes before the first Call.
#ifndef TQ_HOST_TQDUMP_FORMATS_H
#define TQ_HOST_TQDUMP_FORMATS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/decision.h"
#include "reference/host.h"
#include "toolkit/token_stream.h"
#include "tqdump/options.h"
#include "tqdump/output.h"

namespace tqdump {

using tqhost::Decision;

struct CallView {
  int index;  // 1 for the first call
  int32_t bytesWritten;
  int32_t percentDone;
  int32_t status;
  const uint8_t *bytes;  // the bytesWritten bytes of the call
  // The call's records; null when the format does not want them.
  const std::vector<tqhost::TokenRecord> *records;
  // True: the bytes stay where they are after Call returns, until a call
  // with bytesStay false has been shown, so a format may pass several
  // calls' bytes on at once. False: they are gone after Call.
  bool bytesStay;
};

struct DocumentSummary {
  int calls = 0;
  uint64_t records = 0;
  uint64_t outputBytes = 0;
  const tqhost::DocumentObservations *observed = nullptr;
  const std::vector<std::string> *errors = nullptr;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual void Begin(const std::string & /*name*/, int64_t /*size*/) {}
  virtual void Detected(int32_t /*code*/) {}
  // `textCharset` is the CharsetCode of the text in the records (53 after
  // a Unicode header). False, with a reason, when the format cannot show
  // the document in it.
  virtual bool Decided(const Decision & /*decision*/, int32_t /*textCharset*/,
                       std::string * /*error*/) {
    return true;
  }
  virtual void Call(const CallView &call) = 0;
  // Whether Call needs CallView::records; a format that passes the bytes
  // on without looking at them spares the conversion keeping them.
  virtual bool WantsRecords() const { return true; }
  // Writes out whatever the format holds of the calls shown so far (before
  // an error message, say, so that the two come out in order).
  virtual void Flush() {}
  virtual void End(const DocumentSummary & /*summary*/) {}
  // Instead of all the above, for a file that could not be opened.
  virtual void Failed(const std::string & /*name*/, const std::vector<std::string> & /*errors*/) {}
};

// `err` takes the notes of a format about a document (bytes it could not
// decode).
std::unique_ptr<Formatter> MakeFormatter(Format format, Sink *out, Sink *err);

// A file name as tqdump prints it: as it is when it is UTF-8 with nothing
// unprintable; otherwise quoted as a shell would take it ('a'$'\n''b').
std::string QuoteFileName(const std::string &name);

// A quoted JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string &text);

// The "file" member of a document's JSON object, and "fileBytes" (the name's
// bytes in hex) beside it when the name is not UTF-8.
std::string JsonFileFields(const std::string &name);

}  // namespace tqdump

#endif  // TQ_HOST_TQDUMP_FORMATS_H
