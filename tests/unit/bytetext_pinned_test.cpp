// The byte-text records of fixed documents at buffer sizes from tiny to
// large, pinned by digest. The fill reads and measures less of each chunk
// when the buffer is small; what reaches the host must stay exactly what the
// whole-chunk conversion gives, call by call, at every size. Each digest
// covers every call's bytesWritten, percent, status and bytes.
//
// After a deliberate change of the records, TQ_PRINT_DIGESTS=1 prints the
// table anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recording_host.h"
#include "run_document.h"

namespace {

using tqtest::RecordingHost;

class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }

 private:
  uint32_t state_;
};

// Prose with CR LF and lone CR and LF line ends, tabs, form feeds, a few 1A
// and control bytes, and lines long and short, so that run ends fall on and
// next to every chunk and buffer boundary.
std::vector<uint8_t> Prose(uint32_t seed, size_t size, uint32_t longLines) {
  Rng rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const uint32_t line = rng.Below(longLines) == 0 ? 1 + rng.Below(6000) : rng.Below(90);
    for (uint32_t i = 0; i < line; ++i) {
      const uint32_t r = rng.Below(64);
      out.push_back(r == 0   ? 0x09
                    : r == 1 ? 0x1A
                    : r == 2 ? static_cast<uint8_t>(rng.Below(0x20))
                    : r == 3 ? static_cast<uint8_t>(0x80 + rng.Below(0x80))
                    : r < 12 ? ' '
                             : static_cast<uint8_t>('a' + rng.Below(26)));
    }
    const uint32_t end = rng.Below(8);
    if (end < 5) {
      out.insert(out.end(), {0x0D, 0x0A});
    } else if (end == 5) {
      out.push_back(0x0D);
    } else if (end == 6) {
      out.push_back(0x0A);
    } else {
      out.push_back(0x0C);
    }
  }
  out.resize(size);
  return out;
}

// Mostly bytes that the reader drops (1A, or with the filter on every
// dropped control byte), with a few CR LF pairs and letters: a call takes in
// far more than it writes, so that it uses up what the fill read first.
std::vector<uint8_t> Dropped(uint32_t seed, size_t size, bool filter) {
  Rng rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const uint32_t r = rng.Below(300);
    if (r == 0) {
      out.insert(out.end(), {0x0D, 0x0A});
    } else if (r == 1) {
      out.push_back(0x0D);
    } else if (r < 4) {
      out.push_back(static_cast<uint8_t>('a' + rng.Below(26)));
    } else {
      constexpr uint8_t kDropped[] = {0x1A, 0x00, 0x01, 0x1B, 0x7F, 0x81, 0x8D, 0x8F, 0x90};
      out.push_back(filter ? kDropped[rng.Below(sizeof kDropped)] : 0x1A);
    }
  }
  out.resize(size);
  return out;
}

// Bytes for a lead-byte charset: ASCII with line ends and lead bytes
// followed by any byte, so that characters straddle every boundary.
std::vector<uint8_t> LeadBytes(uint32_t seed, size_t size) {
  Rng rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const uint32_t r = rng.Below(16);
    if (r == 0) {
      out.insert(out.end(), {0x0D, 0x0A});
    } else if (r < 6) {
      out.push_back(static_cast<uint8_t>(0x20 + rng.Below(0x60)));
    } else {
      out.push_back(static_cast<uint8_t>(0x81 + rng.Below(0x7E)));
      out.push_back(static_cast<uint8_t>(0x30 + rng.Below(0xCF)));
    }
  }
  out.resize(size);
  return out;
}

uint64_t Digest(const tqtest::RunResult &run) {
  uint64_t hash = 0xCBF29CE484222325ull;
  const auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 0x100000001B3ull; };
  const auto mix32 = [&mix](uint32_t value) {
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(value >> (8 * i)));
  };
  for (const tqtest::FillCall &call : run.calls) {
    mix32(static_cast<uint32_t>(call.bytes.size()));
    mix32(static_cast<uint32_t>(call.percent));
    mix32(static_cast<uint32_t>(call.status));
    for (const uint8_t b : call.bytes) mix(b);
  }
  return hash;
}

struct PinnedDocument {
  const char *name;
  int32_t charset;
  bool filter;
  std::vector<uint8_t> bytes;
};

// 0 stands for a run whose calls cycle through the other sizes.
constexpr uint32_t kBufferSizes[] = {100, 109,  110,  111,  128,  140,  200,   256, 300,
                                     512, 1000, 2044, 2045, 2100, 4096, 65536, 0};
constexpr size_t kSizeCount = sizeof kBufferSizes / sizeof kBufferSizes[0] - 1;

TEST(ByteTextPinned, RecordsAtEveryBufferSizeStayAsTheyWere) {
  const std::vector<PinnedDocument> documents = {
      {"prose", 1252, false, Prose(1, 40000, 40)},
      {"prose-filtered", 1252, true, Prose(2, 40000, 40)},
      {"long-lines", 1252, false, Prose(3, 40000, 1)},
      {"long-lines-filtered", 1252, true, Prose(4, 40000, 1)},
      {"dropped-filtered", 1252, true, Dropped(10, 40000, true)},
      {"dropped", 1252, false, Dropped(11, 40000, false)},
      {"shift-jis", 1, false, LeadBytes(5, 30000)},
      {"shift-jis-filtered", 1, true, LeadBytes(6, 30000)},
      {"uhc", 4, false, LeadBytes(7, 30000)},
      {"gb18030", 94, false, LeadBytes(8, 30000)},
      {"gb18030-filtered", 94, true, LeadBytes(9, 30000)},
  };
  // One digest per document and buffer size, in the order above.
  const uint64_t expected[] = {
      0x5a574d7b86a41e86ull,  // prose, 100
      0x90472b26b0d31001ull,  // prose, 109
      0xaacebf0f340940d4ull,  // prose, 110
      0x76b47ef736f693ebull,  // prose, 111
      0x38bf845165169bd6ull,  // prose, 128
      0x42fbb8c713ad735bull,  // prose, 140
      0xf4aeaa825311ba71ull,  // prose, 200
      0x72a9897f843785d6ull,  // prose, 256
      0x290596552d60a5ceull,  // prose, 300
      0x9d6f4e8571e9b66full,  // prose, 512
      0xc069de577532aa92ull,  // prose, 1000
      0xe721f618aae8a385ull,  // prose, 2044
      0xb2666828d4bd9a69ull,  // prose, 2045
      0xb38c7cbcb33b0beaull,  // prose, 2100
      0x88f94980cc6b018aull,  // prose, 4096
      0x0085ea7144e02ecfull,  // prose, 65536
      0x832821f02a0b3517ull,  // prose, 0
      0x5a574d7b86a41e86ull,  // prose-filtered, 100
      0x35ce859887eafd78ull,  // prose-filtered, 109
      0xb4bbf3f38e87f31aull,  // prose-filtered, 110
      0x5c36e5b1e73833ecull,  // prose-filtered, 111
      0x0e45251402cb7ec7ull,  // prose-filtered, 128
      0x2b85f85372482cdbull,  // prose-filtered, 140
      0x97bf19a55f366c34ull,  // prose-filtered, 200
      0x9164cb80120c6628ull,  // prose-filtered, 256
      0x5eb174f6b626b018ull,  // prose-filtered, 300
      0x0e9b8da2a9894f26ull,  // prose-filtered, 512
      0xbc87334ef6429751ull,  // prose-filtered, 1000
      0x7e0b9d2319fbc92eull,  // prose-filtered, 2044
      0x7e0b9d2319fbc92eull,  // prose-filtered, 2045
      0xcc9d3e07b6cb82acull,  // prose-filtered, 2100
      0xca3e69e710607098ull,  // prose-filtered, 4096
      0xb0801d06fa939ab9ull,  // prose-filtered, 65536
      0x21b12e538d715a55ull,  // prose-filtered, 0
      0x5a574d7b86a41e86ull,  // long-lines, 100
      0x2f8a331ebf182700ull,  // long-lines, 109
      0xad32e8b384d96edbull,  // long-lines, 110
      0x86c99dcdfc095d2eull,  // long-lines, 111
      0x3963429ca4ba39deull,  // long-lines, 128
      0x3b76a73624ce4dc9ull,  // long-lines, 140
      0x92e2f427c16e62d4ull,  // long-lines, 200
      0xe22f5084988a8315ull,  // long-lines, 256
      0x975233b11091c903ull,  // long-lines, 300
      0xca4fcedff95c232aull,  // long-lines, 512
      0xcb86027b89d3f3f7ull,  // long-lines, 1000
      0xdadbdbdcdd3411ddull,  // long-lines, 2044
      0xcffd876f13e42cd1ull,  // long-lines, 2045
      0x59d1204e39f272ddull,  // long-lines, 2100
      0xb8eba02555a77c88ull,  // long-lines, 4096
      0xfa715e125e381320ull,  // long-lines, 65536
      0xbbf831b1f8e4bd08ull,  // long-lines, 0
      0x5a574d7b86a41e86ull,  // long-lines-filtered, 100
      0x0c265e8e08f1e684ull,  // long-lines-filtered, 109
      0x07410ce9b65eb7a4ull,  // long-lines-filtered, 110
      0xfe40a1af0e6802eaull,  // long-lines-filtered, 111
      0xc5883781515b214full,  // long-lines-filtered, 128
      0x1af3721b37150fc2ull,  // long-lines-filtered, 140
      0xb8922aa66b69d12cull,  // long-lines-filtered, 200
      0x6e67f61a31a5f954ull,  // long-lines-filtered, 256
      0xadf83f63f51a8624ull,  // long-lines-filtered, 300
      0x5660b6205ebb83f6ull,  // long-lines-filtered, 512
      0xd19ee141e0b7d1a4ull,  // long-lines-filtered, 1000
      0x8bb626b72074d225ull,  // long-lines-filtered, 2044
      0x8bb626b72074d225ull,  // long-lines-filtered, 2045
      0xc0b75af58241daf2ull,  // long-lines-filtered, 2100
      0xff41167893303cdeull,  // long-lines-filtered, 4096
      0xce6f05664dcaa478ull,  // long-lines-filtered, 65536
      0x24ca7f3553425cd0ull,  // long-lines-filtered, 0
      0x5a574d7b86a41e86ull,  // dropped-filtered, 100
      0x84e37bf19f7b7ba1ull,  // dropped-filtered, 109
      0x84e37bf19f7b7ba1ull,  // dropped-filtered, 110
      0xef466448d3cafb46ull,  // dropped-filtered, 111
      0x767a0f09c5d1707eull,  // dropped-filtered, 128
      0x2353b89995e8976full,  // dropped-filtered, 140
      0xfcf9b70e29192149ull,  // dropped-filtered, 200
      0x2c6448ee4b69887aull,  // dropped-filtered, 256
      0x0a5f006933488c6full,  // dropped-filtered, 300
      0x1efe8c127a6bc857ull,  // dropped-filtered, 512
      0xe5b0486dc60ff945ull,  // dropped-filtered, 1000
      0xe5b0486dc60ff945ull,  // dropped-filtered, 2044
      0xe5b0486dc60ff945ull,  // dropped-filtered, 2045
      0xe5b0486dc60ff945ull,  // dropped-filtered, 2100
      0xe5b0486dc60ff945ull,  // dropped-filtered, 4096
      0xe5b0486dc60ff945ull,  // dropped-filtered, 65536
      0x1790820a0bc4364eull,  // dropped-filtered, 0
      0x5a574d7b86a41e86ull,  // dropped, 100
      0x6047cd92bf56e336ull,  // dropped, 109
      0xbc0f00e9e1579aa5ull,  // dropped, 110
      0xb5d76360e94c8db0ull,  // dropped, 111
      0x39b27816a02db75full,  // dropped, 128
      0x94cc101d9e188a26ull,  // dropped, 140
      0x1b0cfa1b97334eaaull,  // dropped, 200
      0x75dcd209b47a90b8ull,  // dropped, 256
      0x709d434ea42ed289ull,  // dropped, 300
      0x0279a67b0c36a104ull,  // dropped, 512
      0xdcd61777f6d63836ull,  // dropped, 1000
      0xdcd61777f6d63836ull,  // dropped, 2044
      0xdcd61777f6d63836ull,  // dropped, 2045
      0xdcd61777f6d63836ull,  // dropped, 2100
      0xdcd61777f6d63836ull,  // dropped, 4096
      0xdcd61777f6d63836ull,  // dropped, 65536
      0x3a74fbd398d4ca48ull,  // dropped, 0
      0x5a574d7b86a41e86ull,  // shift-jis, 100
      0xa8608cb17cbbb4faull,  // shift-jis, 109
      0x3e3d7d8718a9e74dull,  // shift-jis, 110
      0x8ab4096a647a9303ull,  // shift-jis, 111
      0x4871f027b57d7218ull,  // shift-jis, 128
      0x241a571b24953abdull,  // shift-jis, 140
      0x956a1bec7a3b2962ull,  // shift-jis, 200
      0x5b503a92561f6384ull,  // shift-jis, 256
      0x85980d81b2d7c9ccull,  // shift-jis, 300
      0xdc37787cc6fb9633ull,  // shift-jis, 512
      0x270e669ad987af9cull,  // shift-jis, 1000
      0x0e8e3cd757613afcull,  // shift-jis, 2044
      0x24203ebe4ed75d51ull,  // shift-jis, 2045
      0x6233cb753be38189ull,  // shift-jis, 2100
      0xce23635038bba2acull,  // shift-jis, 4096
      0x9d11ce5962efbed7ull,  // shift-jis, 65536
      0x60ed81c0a52596c5ull,  // shift-jis, 0
      0x5a574d7b86a41e86ull,  // shift-jis-filtered, 100
      0x86096212fbf06353ull,  // shift-jis-filtered, 109
      0x9d28fc3246b1948full,  // shift-jis-filtered, 110
      0x94206f21fd8d54c1ull,  // shift-jis-filtered, 111
      0xb3000f56d6cd330dull,  // shift-jis-filtered, 128
      0xfa238feec7a7f52dull,  // shift-jis-filtered, 140
      0xf992288c2f53e78bull,  // shift-jis-filtered, 200
      0x7769244d4c894144ull,  // shift-jis-filtered, 256
      0x1559c55552000c11ull,  // shift-jis-filtered, 300
      0x5affda0abacfb8f9ull,  // shift-jis-filtered, 512
      0x56a1043ec5b85e0eull,  // shift-jis-filtered, 1000
      0x151f226a5d61b743ull,  // shift-jis-filtered, 2044
      0xab060a34afb07a01ull,  // shift-jis-filtered, 2045
      0x35eb41068f34d1b3ull,  // shift-jis-filtered, 2100
      0x4578dbbdf0a0c22cull,  // shift-jis-filtered, 4096
      0xaa6f5963dfc668a2ull,  // shift-jis-filtered, 65536
      0x8aa1d83166e98115ull,  // shift-jis-filtered, 0
      0x5a574d7b86a41e86ull,  // uhc, 100
      0x87b253a8786c3df0ull,  // uhc, 109
      0x4dcdf8cbded3ee24ull,  // uhc, 110
      0x5753bd4941a01783ull,  // uhc, 111
      0x334fdde9ceb416d4ull,  // uhc, 128
      0x15490049dd2cd640ull,  // uhc, 140
      0xcaefc6e7b41913b9ull,  // uhc, 200
      0xf3f3f32d3259e5d6ull,  // uhc, 256
      0x66a7bf14fe696b73ull,  // uhc, 300
      0xbdeadbec41f230c8ull,  // uhc, 512
      0x214c6594f038e865ull,  // uhc, 1000
      0xcb975a2e0b60e897ull,  // uhc, 2044
      0x3b6196c6cf011a2dull,  // uhc, 2045
      0x141aeb102b6ebe10ull,  // uhc, 2100
      0x050de2d287345e57ull,  // uhc, 4096
      0x725922af7162762eull,  // uhc, 65536
      0x0f4b4f7a6409df5eull,  // uhc, 0
      0x5a574d7b86a41e86ull,  // gb18030, 100
      0xdb10148b8f78d805ull,  // gb18030, 109
      0x219ea89a7c23744full,  // gb18030, 110
      0xd63d64babeb532c4ull,  // gb18030, 111
      0x2d14223462d2e061ull,  // gb18030, 128
      0x7d8bb05cee814d4dull,  // gb18030, 140
      0x78e40113716787e7ull,  // gb18030, 200
      0x100e575466b8e066ull,  // gb18030, 256
      0x3fe52a18fc2bf88cull,  // gb18030, 300
      0x47a0b615f389d3a0ull,  // gb18030, 512
      0x5be3b53eb4edba55ull,  // gb18030, 1000
      0xff56bea2fbbb3c5bull,  // gb18030, 2044
      0xf9a7f4b352848c91ull,  // gb18030, 2045
      0x3118d760e794f31cull,  // gb18030, 2100
      0xf6406a191ec4eaadull,  // gb18030, 4096
      0xd69b83c8b9189f58ull,  // gb18030, 65536
      0x86201ff66088932aull,  // gb18030, 0
      0x5a574d7b86a41e86ull,  // gb18030-filtered, 100
      0xe35d3d3224302e4aull,  // gb18030-filtered, 109
      0x2095125f7ebcfeacull,  // gb18030-filtered, 110
      0x663d3c002f849ee5ull,  // gb18030-filtered, 111
      0x55a3df6018e3c848ull,  // gb18030-filtered, 128
      0x84f753c201a09307ull,  // gb18030-filtered, 140
      0x6226f4fda3ac511full,  // gb18030-filtered, 200
      0xb8edba1027f056f9ull,  // gb18030-filtered, 256
      0x53a69afc0bbd0581ull,  // gb18030-filtered, 300
      0x2abefa46a38c1914ull,  // gb18030-filtered, 512
      0x817a8f189f43d597ull,  // gb18030-filtered, 1000
      0x67bc99f3d7072f30ull,  // gb18030-filtered, 2044
      0xe9e20a0a760c5e32ull,  // gb18030-filtered, 2045
      0xcb01edc50fc5db2eull,  // gb18030-filtered, 2100
      0x282ba58483b3fb0bull,  // gb18030-filtered, 4096
      0x1f2b90e3e1b6163full,  // gb18030-filtered, 65536
      0x5e3cc4911a79b3ceull,  // gb18030-filtered, 0
  };
  const bool print = std::getenv("TQ_PRINT_DIGESTS") != nullptr;
  size_t index = 0;
  for (const PinnedDocument &doc : documents) {
    for (const uint32_t bufferSize : kBufferSizes) {
      RecordingHost host;
      host.logReads = false;
      host.document = doc.bytes;
      host.services()->defaultCharset = doc.charset;
      host.infoAt164 = doc.filter ? 1 : 0;
      tqtest::RunOptions options;
      options.bufferSize = bufferSize;
      if (bufferSize == 0) {
        options.bufferSizeFor = [](int call) {
          return call == 0 ? 65536u
                           : kBufferSizes[1 + static_cast<size_t>(call) * 7 % (kSizeCount - 1)];
        };
      }
      options.detect = false;
      const uint64_t digest = Digest(tqtest::RunDocument(host, options));
      if (print) {
        std::printf("    0x%016llxull,  // %s, %u\n", static_cast<unsigned long long>(digest),
                    doc.name, bufferSize);
      } else {
        ASSERT_LT(index, sizeof expected / sizeof expected[0]);
        EXPECT_EQ(digest, expected[index])
            << doc.name << " with a " << bufferSize << "-byte buffer";
      }
      ++index;
    }
  }
}

}  // namespace
