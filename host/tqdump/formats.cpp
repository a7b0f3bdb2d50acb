// formats.cpp - the records, raw and json formats (the text format is the
// text API's, in text_format.cpp).
//
// The records and json formats describe every record and show the text of
// TextRecords both as bytes and, where the host's table names the charset,
// decoded.
#include "formats.h"

#include <cstdio>

#include "charset_table.h"
#include "text_decoder.h"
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

// A JSON string. Bytes that are not UTF-8 (file names may hold any) become
// U+FFFD, so the output is always valid JSON.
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
    size_t length = b >= 0xC2 && b < 0xE0   ? 2
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xF0 && b < 0xF5 ? 4
                                            : 0;
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) length = 0;
    }
    if (length == 0) {
      json += "\xEF\xBF\xBD";
      ++i;
    } else {
      json.append(text, i, length);
      i += length;
    }
  }
  return json + "\"";
}

namespace {

std::string CharsetName(int32_t code) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(code);
  return entry != nullptr ? entry->iconvName : "";
}

// A decoder for the document's text when the table names its charset.
std::unique_ptr<TextDecoder> DecoderFor(int32_t charset, std::string *error) {
  const tqhost::CharsetEntry *entry = tqhost::FindCharsetByCode(charset);
  if (entry == nullptr) {
    *error = "CharsetCode " + std::to_string(charset) + " is not in the host's table";
    return nullptr;
  }
  return TextDecoder::Create(entry->iconvName, error);
}

// The decoded form of each record's text, for the two describing formats.
class RecordText {
 public:
  void Start(int32_t charset) {
    std::string ignored;
    decoder_ = DecoderFor(charset, &ignored);
  }
  bool known() const { return decoder_ != nullptr; }
  // The text of a TextRecord; for other records the decoder learns that
  // the text was interrupted.
  std::string Next(const TokenRecord &record) {
    std::string text;
    if (decoder_ == nullptr) return text;
    if (record.type == TQ_RECORD_TEXT) {
      decoder_->Decode(record.payload, record.payloadLength, &text);
    } else if (record.type == TQ_RECORD_TAB || record.type == TQ_RECORD_LINE_END ||
               record.type == TQ_RECORD_PARAGRAPH_END || record.type == TQ_RECORD_PAGE_BREAK) {
      decoder_->Break(&text);
    }
    return text;
  }

 private:
  std::unique_ptr<TextDecoder> decoder_;
};

std::string Plural(uint64_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// --- records ---------------------------------------------------------------

class RecordsFormatter final : public Formatter {
 public:
  explicit RecordsFormatter(Sink *out) : out_(out) {}

  void Begin(const std::string &name, int64_t size) override {
    out_->Write("file: " + name + "\nsize: " + std::to_string(size) + " bytes\n");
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
    for (const TokenRecord &record : *call.records) {
      lines += "  ";
      lines += tqhost::RecordName(record.type);
      const std::string decoded = text_.Next(record);
      if (record.type == TQ_RECORD_TEXT) {
        lines += " " + std::to_string(record.payloadLength) + " " +
                 QuoteBytes(record.payload, record.payloadLength);
        if (text_.known()) lines += " = " + QuoteText(decoded);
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
      lines += module.loaded ? ": loaded\n" : ": " + module.error + "\n";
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

class RawFormatter final : public Formatter {
 public:
  explicit RawFormatter(Sink *out) : out_(out) {}
  void Call(const CallView &call) override {
    out_->Write(reinterpret_cast<const char *>(call.bytes), static_cast<size_t>(call.bytesWritten));
  }

 private:
  Sink *out_;
};

// --- json ------------------------------------------------------------------

class JsonFormatter final : public Formatter {
 public:
  explicit JsonFormatter(Sink *out) : out_(out) {}

  void Begin(const std::string &name, int64_t size) override {
    head_ = "{\"file\":" + JsonString(name) + ",\"size\":" + std::to_string(size);
  }

  void Detected(int32_t code) override { detected_ = std::to_string(code); }

  bool Decided(const Decision &decision, int32_t textCharset, std::string * /*error*/) override {
    const std::string name = CharsetName(decision.code);
    StartCalls("{\"code\":" + std::to_string(decision.code) +
               ",\"name\":" + (name.empty() ? "null" : JsonString(name)) + ",\"decidedBy\":" +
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
    bool first = true;
    for (const TokenRecord &record : *call.records) {
      if (!first) json += ",";
      first = false;
      json += "{\"type\":" + std::to_string(record.type) +
              ",\"name\":" + JsonString(tqhost::RecordName(record.type));
      const std::string decoded = text_.Next(record);
      if (record.type == TQ_RECORD_TEXT) {
        std::string hex;
        for (size_t i = 0; i < record.payloadLength; ++i) hex += HexByte(record.payload[i]);
        json += ",\"bytes\":\"" + hex + "\"";
        if (text_.known()) json += ",\"text\":" + JsonString(decoded);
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
              ",\"error\":" + (m.loaded ? "null" : JsonString(m.error)) + "}";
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
    json += "]}\n";
    out_->Write(json);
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

std::unique_ptr<Formatter> MakeFormatter(Format format, Sink *out) {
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
