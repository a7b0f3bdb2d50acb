// formats.cpp - the records, raw and json formats (the text format is the
// text API's, in text_format.cpp).
//
// The records and json formats describe every record and show the text of
// TextRecords both as bytes and, where the host's table names the charset,
// decoded.
#include "tqdump/formats.h"

#include <cstdio>

#include "charsets/charset_table.h"
#include "engine/decoding/text_decoder.h"
#include "toolkit/utf8.h"
#include "tq/tokens.h"

namespace tqdump {
namespace {

using tqhost::Le32;
using tqhost::TokenRecord;

std::string HexByte(uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[byte >> 4], kDigits[byte & 15]};
}

int32_t Signed32(const uint8_t *at) { return static_cast<int32_t>(Le32(at)); }

// The record's fixed fields as numbers: DocumentStart's two, PageSetup's
// first byte and eight values, Charset's code, TabStops' count and then
// kind and position of each stop.
std::vector<int64_t> Fields(const TokenRecord &record) {
  std::vector<int64_t> fields;
  const uint8_t *p = record.payload;
  switch (record.type) {
    case TQ_RECORD_DOCUMENT_START:
      fields = {Signed32(p), Signed32(p + 4)};
      break;
    case TQ_RECORD_PAGE_SETUP:
      fields.push_back(p[0]);
      for (size_t i = 0; i < 8; ++i) fields.push_back(Signed32(p + 1 + 4 * i));
      break;
    case TQ_RECORD_CHARSET:
      fields.push_back(Signed32(p));
      break;
    case TQ_RECORD_TAB_STOPS:
      fields.push_back(Signed32(p));
      for (size_t at = 4; at + 5 <= record.payloadLength; at += 5) {
        fields.push_back(p[at]);
        fields.push_back(Signed32(p + at + 1));
      }
      break;
    default:
      break;
  }
  return fields;
}

// Bytes as a quoted C-like string: printable ASCII as is, the rest escaped.
std::string QuoteBytes(const uint8_t *bytes, size_t count) {
  std::string quoted = "\"";
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(b);
    } else if (b == '\t') {
      quoted += "\\t";
    } else if (b == '\n') {
      quoted += "\\n";
    } else if (b == '\r') {
      quoted += "\\r";
    } else if (b >= 0x20 && b < 0x7F) {
      quoted += static_cast<char>(b);
    } else {
      quoted += "\\x" + HexByte(b);
    }
  }
  return quoted + "\"";
}

// Decoded UTF-8 quoted the same way, its non-ASCII characters kept.
std::string QuoteText(const std::string &text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80) {
      quoted += c;
    } else {
      const std::string escaped = QuoteBytes(&b, 1);
      quoted.append(escaped, 1, escaped.size() - 2);
    }
  }
  return quoted + "\"";
}

}  // namespace

// A JSON string. Bytes that are not well-formed UTF-8 (file names may hold
// any) become U+FFFD, so the output is always valid JSON in valid UTF-8.
std::string JsonString(const std::string &text) {
  std::string json = "\"";
  const auto *s = reinterpret_cast<const uint8_t *>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      if (b == '"' || b == '\\') {
        json += '\\';
        json += static_cast<char>(b);
      } else if (b == '\n') {
        json += "\\n";
      } else if (b == '\t') {
        json += "\\t";
      } else if (b == '\r') {
        json += "\\r";
      } else if (b < 0x20 || b == 0x7F) {
        json += "\\u00" + HexByte(b);
      } else {
        json += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    const int length = tqhost::Utf8SequenceLength(s + i, n - i);
    if (length <= 0) {
      json += tqhost::kReplacementUtf8;
      ++i;
    } else {
      json.append(text, i, static_cast<size_t>(length));
      i += static_cast<size_t>(length);
    }
  }
  return json + "\"";
}

namespace {

bool IsWellFormedUtf8(const std::string &text) {
  const auto *s = reinterpret_cast<const uint8_t *>(text.data());
  for (size_t i = 0; i < text.size();) {
    const int length = tqhost::Utf8SequenceLength(s + i, text.size() - i);
    if (length <= 0) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

std::string CharsetName(int32_t code) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(code);
  return entry != nullptr ? entry->iconvName : "";
}

// The decoded form of each record's text, for the two describing formats:
// the document's text decoded as one stream, and each record shown with the
// characters that its part of the stream decodes to. A character that the
// converter holds back until it sees what follows comes out with the next
// record; when that is the structure record right after a TextRecord, it is
// shown with the TextRecord.
class RecordText {
 public:
  void Start(int32_t charset) {
    std::string ignored;
    decoder_ = tqhost::TextDecoder::ForCharset(charset, &ignored);
  }
  bool known() const { return decoder_ != nullptr; }

  // The decoded text of each record of a call; `last` for the document's
  // last call, whose last record also gets what the end brings out.
  std::vector<std::string> Decode(const std::vector<TokenRecord> &records, bool last) {
    std::vector<std::string> texts(records.size());
    if (decoder_ == nullptr) return texts;
    bool fed = false;  // the structure character of records[i] went with records[i - 1]
    for (size_t i = 0; i < records.size(); ++i) {
      const TokenRecord &record = records[i];
      std::string &text = texts[i];
      const char mark = tqhost::StructureCharacter(record.type);
      if (record.type == TQ_RECORD_TEXT) {
        decoder_->Decode(record.payload, record.payloadLength, &text);
        const char next =
            i + 1 < records.size() ? tqhost::StructureCharacter(records[i + 1].type) : '\0';
        fed = next != 0;
        if (fed) Feed(next, &text);
      } else if (mark != 0) {
        if (!fed) Feed(mark, &text);
        fed = false;
      }
    }
    if (last && !records.empty()) decoder_->Finish(&texts.back());
    return texts;
  }

 private:
  // The structure character through the stream; what comes out before it
  // belongs to the text.
  void Feed(char mark, std::string *text) {
    const auto byte = static_cast<uint8_t>(mark);
    decoder_->Decode(&byte, 1, text);
    if (!text->empty() && text->back() == mark) text->pop_back();
  }

  std::unique_ptr<tqhost::TextDecoder> decoder_;
};

std::string Plural(uint64_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// "file" for JSON, with the exact bytes in hex beside it when the name is
// not UTF-8 and "file" could not show them.
std::string JsonFileFields(const std::string &name) {
  std::string json = "\"file\":" + JsonString(name);
  if (!IsWellFormedUtf8(name)) {
    json += ",\"fileBytes\":\"";
    for (const char c : name) json += HexByte(static_cast<uint8_t>(c));
    json += "\"";
  }
  return json;
}

std::string QuoteFileName(const std::string &name) {
  const auto *s = reinterpret_cast<const uint8_t *>(name.data());
  const size_t n = name.size();
  bool plain = n > 0;
  for (size_t i = 0; i < n && plain;) {
    const int length = tqhost::Utf8SequenceLength(s + i, n - i);
    plain = length > 0 && s[i] >= 0x20 && s[i] != 0x7F && s[i] != '\'';
    i += length > 0 ? static_cast<size_t>(length) : 1;
  }
  if (plain) return name;
  // Printable runs in single quotes, everything else as $'\ooo' between
  // them, so that the name can be pasted into a shell.
  std::string quoted;
  bool open = false;
  for (size_t i = 0; i < n;) {
    const int length = tqhost::Utf8SequenceLength(s + i, n - i);
    if (length > 0 && s[i] >= 0x20 && s[i] != 0x7F && s[i] != '\'') {
      if (!open) quoted += '\'';
      open = true;
      quoted.append(name, i, static_cast<size_t>(length));
      i += static_cast<size_t>(length);
      continue;
    }
    if (open) quoted += '\'';
    open = false;
    const uint8_t b = s[i++];
    if (b == '\'') {
      quoted += "\\'";
    } else if (b == '\n') {
      quoted += "$'\\n'";
    } else if (b == '\t') {
      quoted += "$'\\t'";
    } else if (b == '\r') {
      quoted += "$'\\r'";
    } else {
      quoted += "$'\\" + std::to_string(b >> 6) + std::to_string((b >> 3) & 7) +
                std::to_string(b & 7) + "'";
    }
  }
  if (open) quoted += '\'';
  return quoted.empty() ? "''" : quoted;
}

namespace {

// --- records ---------------------------------------------------------------

class RecordsFormatter final : public Formatter {
 public:
  explicit RecordsFormatter(Sink *out) : out_(out) {}

  void Begin(const std::string &name, int64_t size) override {
    out_->Write("file: " + QuoteFileName(name) + "\nsize: " + std::to_string(size) + " bytes\n");
  }

  void Detected(int32_t code) override { out_->Write("detect: " + std::to_string(code) + "\n"); }

  bool Decided(const Decision &decision, int32_t textCharset, std::string * /*error*/) override {
    const std::string name = CharsetName(decision.code);
    out_->Write("charset: " + std::to_string(decision.code) + " " +
                (name.empty() ? "(not in the host's table)" : name) + ", decided by " +
                decision.description + "\n");
    text_.Start(textCharset);
    return true;
  }

  void Call(const CallView &call) override {
    std::string lines = "call " + std::to_string(call.index) + ": " +
                        std::to_string(call.bytesWritten) + " bytes, " +
                        std::to_string(call.percentDone) + "%, status " +
                        std::to_string(call.status) + "\n";
    const std::vector<std::string> texts = text_.Decode(*call.records, call.percentDone >= 100);
    for (size_t r = 0; r < call.records->size(); ++r) {
      const TokenRecord &record = (*call.records)[r];
      const std::string &decoded = texts[r];
      lines += "  ";
      lines += tqhost::RecordName(record.type);
      if (record.type == TQ_RECORD_TEXT) {
        lines += " " + std::to_string(record.payloadLength) + " " +
                 QuoteBytes(record.payload, record.payloadLength);
        if (text_.known()) lines += " = " + QuoteText(decoded);
      } else if (!decoded.empty()) {
        // Characters that the stream gave out only here.
        lines += " = " + QuoteText(decoded);
      } else if (record.type == TQ_RECORD_TAB_STOPS) {
        const std::vector<int64_t> fields = Fields(record);
        lines += " " + std::to_string(fields[0]);
        for (size_t i = 1; i + 1 < fields.size(); i += 2) {
          lines += " " + std::to_string(fields[i + 1]);
          if (fields[i] != 0) lines += "/" + std::to_string(fields[i]);
        }
      } else {
        for (const int64_t field : Fields(record)) lines += " " + std::to_string(field);
        if (record.type == TQ_RECORD_TAB && record.payload[0] != 0) {
          lines += " " + std::to_string(record.payload[0]);
        }
      }
      lines += "\n";
    }
    out_->Write(lines);
  }

  void End(const DocumentSummary &summary) override {
    const tqhost::DocumentObservations &o = *summary.observed;
    std::string lines;
    for (const tqhost::ModuleAttempt &module : o.modules) {
      lines += "plug-in: " + module.name;
      if (!module.path.empty()) lines += " -> " + module.path;
      lines += module.loaded && module.error.empty() ? ": loaded\n"
               : module.loaded                       ? ": loaded, but " + module.error + "\n"
                                                     : ": " + module.error + "\n";
    }
    if (o.pluginCalls > 0) {
      lines += "plug-in call: result " + std::to_string(o.pluginResult) + ", code " +
               std::to_string(o.pluginCode) + "\n";
    }
    lines += "pool: " + Plural(o.pool.allocations, "block", "blocks") + " of " +
             std::to_string(o.pool.bytesAllocated) + " bytes allocated, at most " +
             Plural(o.pool.peakBlocks, "block", "blocks") + " of " +
             std::to_string(o.pool.peakBytes) + " bytes at once, " +
             (o.pool.liveBlocks == 0 ? "all freed"
                                     : Plural(o.pool.liveBlocks, "block", "blocks") + " left") +
             "\n";
    lines += "stream: " + Plural(o.reads, "read", "reads") + ", " + std::to_string(o.bytesRead) +
             " bytes\n";
    lines += "end: " + Plural(static_cast<uint64_t>(summary.calls), "call", "calls") + ", " +
             Plural(summary.records, "record", "records") + ", " +
             std::to_string(summary.outputBytes) + " bytes\n";
    out_->Write(lines);
  }

 private:
  Sink *out_;
  RecordText text_;
};

// --- raw -------------------------------------------------------------------

// The bytes of calls that follow each other in memory go out in one write.
class RawFormatter final : public Formatter {
 public:
  explicit RawFormatter(Sink *out) : out_(out) {}
  bool WantsRecords() const override { return false; }
  void Call(const CallView &call) override {
    const auto *bytes = reinterpret_cast<const char *>(call.bytes);
    if (pending_ != nullptr && bytes != pending_ + pendingSize_) Flush();
    if (pending_ == nullptr) pending_ = bytes;
    pendingSize_ += static_cast<size_t>(call.bytesWritten);
    if (!call.bytesStay) Flush();
  }
  void Flush() override {
    if (pendingSize_ > 0) out_->Write(pending_, pendingSize_);
    pending_ = nullptr;
    pendingSize_ = 0;
  }
  void End(const DocumentSummary & /*summary*/) override { Flush(); }

 private:
  Sink *out_;
  const char *pending_ = nullptr;  // calls' bytes not yet written
  size_t pendingSize_ = 0;
};

// --- json ------------------------------------------------------------------

class JsonFormatter final : public Formatter {
 public:
  explicit JsonFormatter(Sink *out) : out_(out) {}

  void Begin(const std::string &name, int64_t size) override {
    head_ = "{" + JsonFileFields(name) + ",\"size\":" + std::to_string(size);
  }

  void Detected(int32_t code) override { detected_ = std::to_string(code); }

  bool Decided(const Decision &decision, int32_t textCharset, std::string * /*error*/) override {
    const std::string name = CharsetName(decision.code);
    const char *iana = decision.iana;
    StartCalls("{\"code\":" + std::to_string(decision.code) +
               ",\"name\":" + (name.empty() ? "null" : JsonString(name)) +
               ",\"iana\":" + (iana != nullptr ? JsonString(iana) : "null") + ",\"decidedBy\":" +
               JsonString(decision.step) + ",\"description\":" + JsonString(decision.description) +
               ",\"textCharset\":" + std::to_string(textCharset) + "}");
    text_.Start(textCharset);
    return true;
  }

  void Call(const CallView &call) override {
    std::string json = callsWritten_++ > 0 ? "," : "";
    json += "{\"bytesWritten\":" + std::to_string(call.bytesWritten) +
            ",\"percentDone\":" + std::to_string(call.percentDone) +
            ",\"status\":" + std::to_string(call.status) + ",\"records\":[";
    const std::vector<std::string> texts = text_.Decode(*call.records, call.percentDone >= 100);
    for (size_t r = 0; r < call.records->size(); ++r) {
      const TokenRecord &record = (*call.records)[r];
      const std::string &decoded = texts[r];
      if (r > 0) json += ",";
      json += "{\"type\":" + std::to_string(record.type) +
              ",\"name\":" + JsonString(tqhost::RecordName(record.type));
      if (record.type == TQ_RECORD_TEXT) {
        std::string hex;
        for (size_t i = 0; i < record.payloadLength; ++i) hex += HexByte(record.payload[i]);
        json += ",\"bytes\":\"" + hex + "\"";
        if (text_.known()) json += ",\"text\":" + JsonString(decoded);
      } else if (!decoded.empty()) {
        json += ",\"text\":" + JsonString(decoded);
      } else if (record.type == TQ_RECORD_TAB_STOPS) {
        const std::vector<int64_t> fields = Fields(record);
        json += ",\"stops\":[";
        for (size_t i = 1; i + 1 < fields.size(); i += 2) {
          if (i > 1) json += ",";
          json += "{\"kind\":" + std::to_string(fields[i]) +
                  ",\"position\":" + std::to_string(fields[i + 1]) + "}";
        }
        json += "]";
      } else if (record.type == TQ_RECORD_CHARSET) {
        json += ",\"code\":" + std::to_string(Signed32(record.payload));
      } else if (record.type == TQ_RECORD_DOCUMENT_START || record.type == TQ_RECORD_PAGE_SETUP) {
        json += ",\"values\":[";
        bool firstValue = true;
        for (const int64_t field : Fields(record)) {
          if (!firstValue) json += ",";
          firstValue = false;
          json += std::to_string(field);
        }
        json += "]";
      }
      json += "}";
    }
    json += "]}";
    out_->Write(json);
  }

  void End(const DocumentSummary &summary) override {
    const tqhost::DocumentObservations &o = *summary.observed;
    StartCalls("null");
    std::string json = "],\"plugin\":";
    if (o.pluginCalls > 0) {
      json += "{\"result\":" + std::to_string(o.pluginResult) +
              ",\"code\":" + std::to_string(o.pluginCode) + "}";
    } else {
      json += "null";
    }
    json += ",\"modules\":[";
    for (size_t i = 0; i < o.modules.size(); ++i) {
      const tqhost::ModuleAttempt &m = o.modules[i];
      if (i > 0) json += ",";
      json += "{\"name\":" + JsonString(m.name) + ",\"path\":" + JsonString(m.path) +
              ",\"loaded\":" + (m.loaded ? "true" : "false") +
              ",\"error\":" + (m.error.empty() ? "null" : JsonString(m.error)) + "}";
    }
    json += "],\"pool\":{\"allocations\":" + std::to_string(o.pool.allocations) +
            ",\"bytesAllocated\":" + std::to_string(o.pool.bytesAllocated) +
            ",\"peakBlocks\":" + std::to_string(o.pool.peakBlocks) +
            ",\"peakBytes\":" + std::to_string(o.pool.peakBytes) +
            ",\"leakedBlocks\":" + std::to_string(o.pool.liveBlocks) + "}";
    json += ",\"stream\":{\"reads\":" + std::to_string(o.reads) +
            ",\"bytesRead\":" + std::to_string(o.bytesRead) + "}";
    json += ",\"errors\":[";
    for (size_t i = 0; i < summary.errors->size(); ++i) {
      if (i > 0) json += ",";
      json += JsonString((*summary.errors)[i]);
    }
    json += "],\"error\":" +
            (summary.errors->empty() ? std::string("null") : JsonString(summary.errors->front())) +
            "}\n";
    out_->Write(json);
  }

  void Failed(const std::string &name, const std::vector<std::string> &errors) override {
    out_->Write("{" + JsonFileFields(name) + ",\"error\":" + JsonString(errors.front()) +
                ",\"errors\":[" + JsonString(errors.front()) + "]}\n");
  }

 private:
  // The object is written as the document goes, so that a long document's
  // records are not all held in memory: what is known before the first
  // call, then the calls, then what only the end tells.
  void StartCalls(const std::string &charset) {
    if (started_) return;
    started_ = true;
    out_->Write(head_ + ",\"detect\":" + detected_ + ",\"charset\":" + charset + ",\"calls\":[");
  }

  Sink *out_;
  RecordText text_;
  std::string head_;
  std::string detected_ = "null";
  bool started_ = false;
  int callsWritten_ = 0;
};

}  // namespace

std::unique_ptr<Formatter> MakeFormatter(Format format, Sink *out, Sink * /*err*/) {
  switch (format) {
    case Format::kRaw:
      return std::make_unique<RawFormatter>(out);
    case Format::kJson:
      return std::make_unique<JsonFormatter>(out);
    case Format::kText:  // never made here: ConvertFile hands text to ConvertText
    case Format::kRecords:
      break;
  }
  return std::make_unique<RecordsFormatter>(out);
}

}  // namespace tqdump
