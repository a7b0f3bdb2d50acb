// api.cpp - the C entries of tq/tqtext_text.h over sessions.
//
// Nothing thrown may leave an entry: each one runs its body inside a
// try block, and whatever escapes (only std::bad_alloc can) becomes
// TQTEXT_ERROR_MEMORY on the document.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "charsets/charset_table.h"
#include "engine/decision.h"
#include "engine/decoding/text_decoder.h"
#include "reference/document.h"
#include "reference/system.h"
#include "textapi/doc.h"
#include "textapi/library_path.h"
#include "textapi/session.h"
#include "toolkit/utf8.h"
#include "tq/tokens.h"
#include "tq/tqtext.h"
#include "tq/tqtext_text.h"

#ifndef TQ_VERSION
#define TQ_VERSION "unknown"
#endif

using tqtextapi::CheckEnd;
using tqtextapi::CheckUnicode;
using tqtextapi::LocateAndFail;
using tqtextapi::Session;
using tqtextapi::Status;
using tqtextapi::Strict;

namespace {

const char kOutOfMemory[] = "out of memory";

int Code(Status status) { return static_cast<int>(status); }

void Defaults(tqtext_options *options) {
  std::memset(options, 0, sizeof *options);
  options->struct_size = sizeof *options;
  options->default_charset = tqhost::kDefaultCharset;
  options->detect = 1;
  options->lang_detect = 1;
  options->buffer_size = 65536;
}

// The caller's options over the defaults, as far as its struct reaches.
bool TakeOptions(const tqtext_options *given, tqtextapi::SessionOptions *out, std::string *error) {
  tqtext_options o;
  Defaults(&o);
  if (given != nullptr) {
    if (given->struct_size < offsetof(tqtext_options, default_charset)) {
      *error = "the options' struct_size is " + std::to_string(given->struct_size) +
               " (use tqtext_options_init)";
      return false;
    }
    std::memcpy(&o, given, std::min<size_t>(given->struct_size, sizeof o));
  }
  if (o.buffer_size < 1 || o.buffer_size > (1u << 30)) {
    *error = "buffer_size " + std::to_string(o.buffer_size) + " is outside 1 to 1073741824";
    return false;
  }
  if (o.short_reads < 0) {
    *error = "short_reads " + std::to_string(o.short_reads) + " is negative";
    return false;
  }
  if (o.errors != TQTEXT_ERRORS_REPLACE && o.errors != TQTEXT_ERRORS_STRICT &&
      o.errors != TQTEXT_ERRORS_IGNORE) {
    *error = "errors " + std::to_string(o.errors) +
             " is none of TQTEXT_ERRORS_REPLACE, _STRICT and _IGNORE";
    return false;
  }
  out->errors = static_cast<tqtextapi::Errors>(o.errors);
  out->host.defaultCharset = o.default_charset;
  out->host.allowLangDetect = o.lang_detect != 0;
  out->host.docInfoFlag = o.docinfo_flag;
  out->host.filterControls = o.filter_controls != 0;
  out->host.unknownSize = o.unknown_size != 0;
  out->host.shortReadMax = o.short_reads;
  if (o.plugin_dir != nullptr) {
    // As tqdump's --plugin-dir: a directory that is not there is a mistake,
    // not a reason to go on without plug-ins.
    if (!tqhost::sys::IsDirectory(o.plugin_dir)) {
      *error = std::string("plugin_dir ") + o.plugin_dir + ": not a directory";
      return false;
    }
    out->host.pluginDir = tqhost::sys::AbsolutePath(o.plugin_dir);
  }
  out->detect = o.detect != 0;
  out->bufferSize = o.buffer_size;
  out->optionFlags = o.option_flags;
  out->library = o.library != nullptr ? std::string(o.library) : tqtextapi::DefaultReaderLibrary();
  if (o.trace != nullptr) {
    const tqtext_trace_fn trace = o.trace;
    void *data = o.trace_data;
    out->trace = [trace, data](const std::string &line) { trace(data, line.c_str()); };
  }
  return true;
}

// Makes a document and opens it on what `open` gives. The document is
// made first, so that every later failure has a document to tell of it.
template <typename OpenDocument>
int OpenWith(tqtext_doc **doc, const tqtext_options *options, OpenDocument open) {
  if (doc == nullptr) return Code(Status::kArgument);
  *doc = new (std::nothrow) tqtext_doc;
  if (*doc == nullptr) return Code(Status::kMemory);
  Session &session = (*doc)->session;
  try {
    tqtextapi::SessionOptions settings;
    std::string error;
    if (!TakeOptions(options, &settings, &error)) {
      session.Fail(Status::kArgument, error);
      return Code(session.status());
    }
    std::unique_ptr<tqhost::Document> document = open(&error);
    if (document == nullptr) {
      session.Fail(error.empty() ? Status::kArgument : Status::kOpen,
                   error.empty() ? "no document given" : error);
      return Code(session.status());
    }
    session.Open(std::move(document), settings);
  } catch (...) {
    session.Fail(Status::kMemory, kOutOfMemory);
  }
  return Code(session.status());
}

// Starts the text on the first call's records: the CharsetRecord of a
// Unicode document says the text is UTF-8.
void AddText(tqtext_doc *doc, tqhost::CheckedStream records) {
  Session &session = doc->session;
  if (!doc->rebuilding) {
    doc->rebuilding = true;
    std::string error;
    doc->textCode = tqhost::TextCharset(records, session.code());
    doc->documentText = tqhost::DocumentText::ForCharset(doc->textCode, &error);
    // An empty document has no text to decode, whatever its charset.
    if (doc->documentText == nullptr && session.documentSize() != 0) {
      session.Fail(Status::kCharset, "cannot rebuild the text: " + error);
      session.Finish();
      return;
    }
    if (doc->documentText != nullptr && session.options().errors == tqtextapi::Errors::kIgnore) {
      doc->documentText->DropInvalid();
    }
  }
  if (doc->documentText != nullptr) {
    // Text the reader converted from UTF-16 or UTF-32 is its own UTF-8
    // (the document's own bytes are checked by CheckUnicode when strict).
    if (doc->textCode == TQ_CHARSET_UTF8 && session.unicodeSource().unitSize != 0) {
      doc->documentText->TrustWritten();
    }
    doc->documentText->Add(records, &doc->text);
    if (Strict(doc) && doc->documentText->replaced() > 0) {
      LocateAndFail(doc);
      return;
    }
  }
  CheckUnicode(doc, false);
}

void EndText(tqtext_doc *doc) {
  if (doc->mode == tqtext_doc::Mode::kText) {
    if (!doc->rebuilding) AddText(doc, {});
    if (doc->session.status() != Status::kOk) return;
    if (doc->documentText != nullptr) {
      doc->documentText->Finish(&doc->text);
      if (Strict(doc) && doc->documentText->replaced() > 0) {
        LocateAndFail(doc);
        return;
      }
    }
    CheckUnicode(doc, true);
    CheckEnd(doc);
    if (doc->session.status() != Status::kOk) return;
  }
  doc->ended = true;
}

// Converts until the step that decided is known, keeping what the calls
// wrote for the reads to come: as token bytes until a read chooses the
// form, then in the chosen form after the piece being read.
void Decide(tqtext_doc *doc) {
  Session &session = doc->session;
  if (session.decisionKnown() || session.status() != Status::kOk || session.finished()) return;
  if (doc->mode == tqtext_doc::Mode::kTokens && doc->pieceLeft > 0) {
    // The piece may lie in the reader's buffer, which the next call reuses.
    doc->held.insert(doc->held.begin(), doc->piece, doc->piece + doc->pieceLeft);
    doc->pieceLeft = 0;
  }
  size_t at = 0;  // where the unread text begins
  if (doc->mode == tqtext_doc::Mode::kText) {
    if (doc->pieceLeft == 0) doc->text.clear();
    at = doc->text.size() - doc->pieceLeft;
  }
  while (!session.decisionKnown() && session.status() == Status::kOk && !session.finished()) {
    if (!session.Next()) break;
    if (doc->mode == tqtext_doc::Mode::kText) {
      AddText(doc, session.records());
    } else {
      doc->held.insert(doc->held.end(), session.bytes(), session.bytes() + session.size());
    }
  }
  if (doc->mode == tqtext_doc::Mode::kText) {
    doc->piece = reinterpret_cast<const uint8_t *>(doc->text.data()) + at;
    doc->pieceLeft = doc->text.size() - at;
  }
}

// Decide, with a failed allocation on the way made the document's failure.
void DecideOrFail(tqtext_doc *doc) {
  try {
    Decide(doc);
  } catch (...) {
    doc->session.Fail(Status::kMemory, kOutOfMemory);
    doc->session.Finish();
  }
}

// Makes the next piece: some text or token bytes in doc->piece, or the end,
// or a failure.
void Produce(tqtext_doc *doc) {
  Session &session = doc->session;
  doc->text.clear();
  doc->piece = nullptr;
  doc->pieceLeft = 0;
  if (!doc->held.empty()) {
    if (doc->mode == tqtext_doc::Mode::kTokens) {
      // Handed out from `held` itself, which the next Produce empties.
      doc->text.assign(doc->held.begin(), doc->held.end());
      doc->held.clear();
    } else {
      // The held calls' bytes, each call checked when it was made.
      AddText(doc, tqhost::CheckedStream{doc->held.data(), doc->held.size()});
      doc->held.clear();
    }
  } else if (session.status() != Status::kOk) {
    return;
  } else if (session.finished() || !session.Next()) {
    if (session.status() == Status::kOk) EndText(doc);
  } else if (doc->mode == tqtext_doc::Mode::kTokens) {
    doc->piece = session.bytes();
    doc->pieceLeft = session.size();
    return;
  } else {
    AddText(doc, session.records());
  }
  doc->piece = reinterpret_cast<const uint8_t *>(doc->text.data());
  doc->pieceLeft = doc->text.size();
}

int64_t Read(tqtext_doc *doc, void *buffer, size_t size, tqtext_doc::Mode mode) {
  if (doc == nullptr) return -1;
  Session &session = doc->session;
  try {
    if (doc->mode != mode && doc->mode != tqtext_doc::Mode::kUndecided) {
      session.Fail(Status::kUsage, mode == tqtext_doc::Mode::kText
                                       ? "text read from a document read as tokens"
                                       : "tokens read from a document read as text");
      session.Finish();
      return -1;
    }
    if (session.status() != Status::kOk) return -1;
    doc->mode = mode;
    if (size == 0) return 0;
    if (buffer == nullptr) {
      session.Fail(Status::kArgument, "no buffer given");
      session.Finish();
      return -1;
    }
    // Like gzread: the buffer is filled, piece after piece, and comes back
    // short only at the end of the text, once the document was found sound.
    // A failure met on the way makes this read fail.
    auto *to = static_cast<uint8_t *>(buffer);
    size_t stored = 0;
    while (stored < size) {
      if (doc->pieceLeft == 0) {
        if (session.status() != Status::kOk) return -1;
        if (doc->ended) break;
        Produce(doc);
        // A failure while making the piece (errors = strict) keeps its text back.
        if (session.status() != Status::kOk) return -1;
        continue;
      }
      const size_t n = std::min(size - stored, doc->pieceLeft);
      std::memcpy(to + stored, doc->piece, n);
      doc->piece += n;
      doc->pieceLeft -= n;
      stored += n;
    }
    return static_cast<int64_t>(stored);
  } catch (...) {
    session.Fail(Status::kMemory, kOutOfMemory);
    session.Finish();
    return -1;
  }
}

void CopyCut(char *to, size_t room, const std::string &from) {
  if (to == nullptr || room == 0) return;
  const size_t n = std::min(room - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// What the session decided, into the caller's record (zeros before the
// decision is known).
void FillDetection(const Session &session, tqtext_detection *detection) {
  std::memset(detection, 0, sizeof *detection);
  if (!session.decisionKnown()) return;
  const tqhost::Decision &decision = session.decision();
  detection->code = decision.code;
  detection->detected = decision.detected;
  const char *name = tqtext_charset_name(decision.code);
  CopyCut(detection->name, sizeof detection->name, name != nullptr ? name : "");
  CopyCut(detection->step, sizeof detection->step, decision.step);
  CopyCut(detection->description, sizeof detection->description, decision.description);
}

// The end of a detection-only call: the engine's detection run, the
// document's verdict and message, then the document closed.
int DetectOnly(int status, tqtext_doc *doc, tqtext_detection *detection, char *message,
               size_t messageSize) {
  if (doc == nullptr) {
    CopyCut(message, messageSize, kOutOfMemory);
    return status;
  }
  try {
    if (status == TQTEXT_OK) {
      doc->session.Detect();
      if (detection != nullptr) FillDetection(doc->session, detection);
    }
    doc->session.Finish();
  } catch (...) {
    doc->session.Fail(Status::kMemory, kOutOfMemory);
  }
  status = Code(doc->session.status());
  CopyCut(message, messageSize, doc->session.message());
  tqtext_close(doc);
  return status;
}

}  // namespace

extern "C" {

TQTEXT_API const char *TQ_CALL tqtext_version(void) { return TQ_VERSION; }

TQTEXT_API void TQ_CALL tqtext_options_init(tqtext_options *options) {
  if (options != nullptr) Defaults(options);
}

TQTEXT_API int32_t TQ_CALL tqtext_charset_code(const char *nameOrCode) {
  if (nameOrCode == nullptr) return -1;
  return tqhost::ParseCharset(nameOrCode);
}

TQTEXT_API const char *TQ_CALL tqtext_charset_name(int32_t code) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(code);
  return entry != nullptr ? entry->iconvName : nullptr;
}

TQTEXT_API const char *TQ_CALL tqtext_charset_problem(const char *name) {
  return name != nullptr ? tqhost::CharsetProblem(name) : nullptr;
}

TQTEXT_API const char *TQ_CALL tqtext_iana_name(int32_t code) {
  return tqhost::IanaCharsetName(code);
}

TQTEXT_API int TQ_CALL tqtext_open(tqtext_doc **doc, const char *path,
                                   const tqtext_options *options) {
  return OpenWith(doc, options, [path](std::string *error) -> std::unique_ptr<tqhost::Document> {
    if (path == nullptr) return nullptr;
    return tqhost::Document::OpenFile(path, error);
  });
}

TQTEXT_API int TQ_CALL tqtext_open_fd(tqtext_doc **doc, int fd, const tqtext_options *options) {
  return OpenWith(doc, options, [fd](std::string *error) -> std::unique_ptr<tqhost::Document> {
    if (fd < 0) return nullptr;
    return tqhost::Document::OpenFile(tqtextapi::DescriptorPath(fd), error);
  });
}

TQTEXT_API int TQ_CALL tqtext_open_memory(tqtext_doc **doc, const void *data, size_t size,
                                          const tqtext_options *options) {
  return OpenWith(
      doc, options, [data, size](std::string * /*error*/) -> std::unique_ptr<tqhost::Document> {
        if (data == nullptr && size > 0) return nullptr;
        const auto *bytes = static_cast<const uint8_t *>(data);
        return tqhost::Document::FromMemory("memory", std::vector<uint8_t>(bytes, bytes + size));
      });
}

TQTEXT_API int TQ_CALL tqtext_detection_of(tqtext_doc *doc, tqtext_detection *detection) {
  if (doc == nullptr) return Code(Status::kMemory);
  if (detection == nullptr) return Code(Status::kArgument);
  Session &session = doc->session;
  DecideOrFail(doc);
  FillDetection(session, detection);
  return Code(session.status());
}

TQTEXT_API const char *TQ_CALL tqtext_content(tqtext_doc *doc) {
  if (doc == nullptr) return nullptr;
  Session &session = doc->session;
  DecideOrFail(doc);
  try {
    return session.content();
  } catch (...) {
    return nullptr;
  }
}

TQTEXT_API const char *TQ_CALL tqtext_iana_of(tqtext_doc *doc) {
  if (doc == nullptr) return nullptr;
  Session &session = doc->session;
  DecideOrFail(doc);
  return session.iana();
}

TQTEXT_API int TQ_CALL tqtext_decode_error(const tqtext_doc *doc, int64_t *offset,
                                           int32_t *length) {
  if (doc == nullptr || !doc->decodeFailed) return 0;
  if (offset != nullptr) *offset = doc->decodeOffset;
  if (length != nullptr) *length = doc->decodeLength;
  return 1;
}

TQTEXT_API int TQ_CALL tqtext_detect(const char *path, const tqtext_options *options,
                                     tqtext_detection *detection, char *message,
                                     size_t messageSize) {
  tqtext_doc *doc = nullptr;
  const int status = tqtext_open(&doc, path, options);
  return DetectOnly(status, doc, detection, message, messageSize);
}

TQTEXT_API int TQ_CALL tqtext_detect_memory(const void *data, size_t size,
                                            const tqtext_options *options,
                                            tqtext_detection *detection, char *message,
                                            size_t messageSize) {
  tqtext_doc *doc = nullptr;
  const int status = tqtext_open_memory(&doc, data, size, options);
  return DetectOnly(status, doc, detection, message, messageSize);
}

TQTEXT_API int64_t TQ_CALL tqtext_read(tqtext_doc *doc, void *buffer, size_t size) {
  return Read(doc, buffer, size, tqtext_doc::Mode::kText);
}

TQTEXT_API int64_t TQ_CALL tqtext_read_tokens(tqtext_doc *doc, void *buffer, size_t size) {
  return Read(doc, buffer, size, tqtext_doc::Mode::kTokens);
}

TQTEXT_API uint64_t TQ_CALL tqtext_replaced(const tqtext_doc *doc) {
  return doc != nullptr && doc->documentText != nullptr ? doc->documentText->replaced() : 0;
}

TQTEXT_API int32_t TQ_CALL tqtext_percent(const tqtext_doc *doc) {
  return doc != nullptr ? doc->session.percent() : 0;
}

TQTEXT_API int TQ_CALL tqtext_status(const tqtext_doc *doc) {
  return doc != nullptr ? Code(doc->session.status()) : Code(Status::kMemory);
}

TQTEXT_API const char *TQ_CALL tqtext_message(const tqtext_doc *doc) {
  return doc != nullptr ? doc->session.message().c_str() : kOutOfMemory;
}

TQTEXT_API const char *TQ_CALL tqtext_failure(const tqtext_doc *doc, size_t index) {
  if (doc == nullptr) return index == 0 ? kOutOfMemory : nullptr;
  const std::vector<std::string> &failures = doc->session.errors();
  return index < failures.size() ? failures[index].c_str() : nullptr;
}

TQTEXT_API int TQ_CALL tqtext_close(tqtext_doc *doc) {
  if (doc == nullptr) return Code(Status::kOk);
  int status;
  try {
    doc->session.Finish();
    status = Code(doc->session.status());
  } catch (...) {
    status = Code(Status::kMemory);
  }
  delete doc;
  return status;
}

}  // extern "C"
