// iconv_decoder.h - IconvDecoder, a charset through iconv's converter
// alone, and what the decoders built on iconv share: its failure value, the
// structure bytes, an invalid byte's replacement, and the per-process tables
// made from a converter (TableFor).
#ifndef TQ_HOST_ENGINE_DECODING_ICONV_DECODER_H
#define TQ_HOST_ENGINE_DECODING_ICONV_DECODER_H

#if defined(TQ_HAVE_ICONV)

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/decoding/text_decoder.h"

namespace tqhost::decoding {

inline bool IsStructureByte(uint8_t byte) { return byte == '\t' || byte == '\n' || byte == '\f'; }

// A byte that begins no character: U+FFFD (`replacementLength` bytes of
// it), counted, but a structure character stays itself.
void AppendInvalidByte(uint8_t byte, std::string *out, uint64_t *replaced,
                       size_t replacementLength);

// (iconv_t)-1, iconv_open's documented failure value.
inline iconv_t IconvFailed() {
  return reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// A converter from `iconvName` to UTF-8 in its initial state: one that
// this thread gave back after an earlier document, or a new one;
// IconvFailed() when iconv has none. Opening a converter costs more than a
// small document, so each thread keeps those it has used (a few of each
// charset) until it ends.
iconv_t TakeConverter(const char *iconvName);
// Gives back a converter that TakeConverter(iconvName) gave, for this
// thread's next document.
void GiveBackConverter(const char *iconvName, iconv_t converter);

// The table of a charset, made by make(iconvName) once per process (the
// tables of one kind in one map); null when it has none.
template <typename Table, typename Make>
inline Table *TableFor(const char *iconvName, Make make) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Table>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = tables.find(iconvName);
  if (found != tables.end()) return found->second.get();
  return (tables[iconvName] = make(iconvName)).get();
}

class IconvDecoder final : public TextDecoder {
 public:
  // Takes `converter`, from TakeConverter(iconvName), and gives it back.
  IconvDecoder(iconv_t converter, const char *iconvName);
  ~IconvDecoder() override;
  IconvDecoder(const IconvDecoder &) = delete;
  IconvDecoder &operator=(const IconvDecoder &) = delete;

  void Decode(const uint8_t *bytes, size_t count, std::string *out) override;
  size_t held() const override { return pending_.size(); }
  void Finish(std::string *out) override;

 private:
  // What the converter wrote into the block, checked: the output is
  // well-formed whatever the converter does.
  void Put(const char *end, std::string *out);

  iconv_t converter_;
  std::string iconvName_;
  std::vector<char> block_;
  std::string pending_;  // a character cut at the end of the last piece
};

}  // namespace tqhost::decoding

#endif  // TQ_HAVE_ICONV

#endif  // TQ_HOST_ENGINE_DECODING_ICONV_DECODER_H
