// decoders.h - the decoders behind TextDecoder::Create and
// DocumentText::ForCharset, each made by a function of its own file: the
// host's UTF-8 decoder, and with iconv the byte-table, pair-table and UTF-7
// decoders (the converter's own, IconvDecoder, is in iconv_decoder.h).
#ifndef TQ_HOST_ENGINE_DECODING_DECODERS_H
#define TQ_HOST_ENGINE_DECODING_DECODERS_H

#include <memory>

#if defined(TQ_HAVE_ICONV)
#include <iconv.h>
#endif

#include "engine/decoding/text_decoder.h"

namespace tqhost::decoding {

// UTF-8 checked and passed through (utf8_decoder.cpp).
std::unique_ptr<TextDecoder> MakeUtf8Decoder();

#if defined(TQ_HAVE_ICONV)
// A single-byte charset through its byte table (table_decoder.cpp); null
// when the charset has none (its converter holds bytes back or reads pairs).
std::unique_ptr<TextDecoder> MakeTableDecoder(const char *iconvName);
// A stateless multi-byte charset through its pair table, taking `converter`
// for what the table leaves open (pair_decoder.cpp); null, `converter`
// left to the caller, when the charset is not one or has no table.
std::unique_ptr<TextDecoder> MakePairDecoder(const char *iconvName, iconv_t converter);
// UTF-7 decoded as one stream (utf7_decoder.cpp); null when the converter
// cannot be had.
std::unique_ptr<TextDecoder> MakeUtf7Decoder();
#endif

}  // namespace tqhost::decoding

#endif  // TQ_HOST_ENGINE_DECODING_DECODERS_H
