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

#include "decision.h"
#include "host.h"
#include "options.h"
#include "output.h"
#include "token_stream.h"

namespace tqdump {

using tqhost::Decision;

struct CallView {
  int index;  // 1 for the first call
  int32_t bytesWritten;
  int32_t percentDone;
  int32_t status;
  const uint8_t *bytes;  // the bytesWritten bytes of the call
  const std::vector<tqhost::TokenRecord> *records;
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
