// The reference host: module lookup confined to the plug-in directory, the
// character-set services, DocumentInfo, streams over files, the counting
// pool, and the reader driven over it from end to end.
#include "reference/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "charsets/charset_table.h"
#include "engine/conversion.h"
#include "reference/document.h"
#include "reference/system.h"
#include "toolkit/charset_services.h"
#include "tq/tqtext.h"

namespace {

using tqhost::Document;
using tqhost::Host;
using tqhost::HostSettings;

// Builds the expected path from the platform's own separator, prefix and suffix, which lets one
// table of base names serve wherever the tests run.
std::string Library(const std::string &dir, const std::string &base) {
  return dir + tqhost::sys::kPathSeparator + tqhost::sys::kLibraryPrefix + base +
         tqhost::sys::kLibrarySuffix;
}

// The extension is dropped in either case while the case of the base name is kept, and dots inside
// the base are allowed. Refused are an empty base, a base that begins or ends with a dot
// (\"x..dll\" leaves \"x.\"), a slash or backslash, a colon and a space, so a name can't lead out
// of the directory.
TEST(ResolveModulePath, MapsPlainNamesIntoThePluginDirectoryOnly) {
  struct Case {
    const char *name;
    const char *base;  // null: refused
  } cases[] = {
      {"zplangdetect.dll", "zplangdetect"},
      {"ZPLangDetect.DLL", "ZPLangDetect"},
      {"helper", "helper"},
      {"v1.2-x_y.dll", "v1.2-x_y"},
      {"", nullptr},
      {".dll", nullptr},
      {"x..dll", nullptr},
      {"../zplangdetect.dll", nullptr},
      {"..\\zplangdetect.dll", nullptr},
      {"sub/zplangdetect.dll", nullptr},
      {"C:zplangdetect.dll", nullptr},
      {".hidden.dll", nullptr},
      {"two words.dll", nullptr},
  };
  for (const Case &c : cases) {
    std::string path;
    const bool resolved = tqhost::ResolveModulePath("plugins", c.name, &path);
    if (c.base == nullptr) {
      EXPECT_FALSE(resolved) << c.name << " gave " << path;
    } else {
      EXPECT_TRUE(resolved) << c.name;
      EXPECT_EQ(path, Library("plugins", c.base)) << c.name;
    }
  }
  std::string path;
  // An empty directory is refused instead of being read as the current directory or the system's
  // search path.
  EXPECT_FALSE(tqhost::ResolveModulePath("", "zplangdetect.dll", &path));
  EXPECT_FALSE(tqhost::ResolveModulePath("plugins", nullptr, &path));
  // A directory that already ends in a separator must give the same path as one without it, not a
  // doubled separator.
  const std::string dir = std::string("plugins") + tqhost::sys::kPathSeparator;
  ASSERT_TRUE(tqhost::ResolveModulePath(dir, "zplangdetect.dll", &path));
  EXPECT_EQ(path, Library("plugins", "zplangdetect"));
}

// Names match without regard to case and through aliases. A number is accepted if it is a code in
// the table: \"1252\" gives 1252, while \"12345\" and \"0\" give -1 just as an unknown name does.
TEST(CharsetTable, NamesAliasesAndCodes) {
  const struct {
    const char *name;
    int32_t code;
  } names[] = {
      {"SHIFT_JIS", 1},
      {"sjis", 1},
      {"CP932", 1},
      {"EUC-KR", 4},
      {"cp949", 4},
      {"CP936", 2},
      {"gbk", 2},
      {"CP950", 3},
      {"Big5", 3},
      {"utf-8", 53},
      {"UTF-7", 54},
      {"iso-2022-jp", 55},
      {"ISO-2022-KR", 57},
      {"gb18030", 94},
      {"CP1252", 1252},
      {"windows-1252", 1252},
      {"ISO-8859-16", 28606},
      {"koi8-u", 21866},
      {"IBM866", 866},
      {"EUC-JP", 51932},
      {"ASCII", 20127},
      {"1", 1},
      {"1252", 1252},
      {"no-such", -1},
      {"12345", -1},
      {"", -1},
      {"0", -1},
  };
  for (const auto &n : names) EXPECT_EQ(tqhost::ParseCharset(n.name), n.code) << n.name;
  EXPECT_EQ(tqhost::kDefaultCharset, 1252);
  size_t count = 0;
  const tqhost::CharsetEntry *table = tqhost::CharsetTable(&count);
  // Strictly rising codes also rule out duplicates. The loop starts at 1 because it compares an
  // entry with the one before it.
  for (size_t i = 1; i < count; ++i) EXPECT_LT(table[i - 1].code, table[i].code);
}

TEST(CharsetTable, EveryNameOfTheTableIsInTheNameTable) {
  // charset_names.inc is written from the table: a name added to the table
  // and not to it (the generator not run) shows here.
  size_t count = 0;
  const tqhost::CharsetEntry *table = tqhost::CharsetTable(&count);
  for (size_t i = 0; i < count; ++i) {
    std::string names = std::string(table[i].iconvName) + " " + table[i].aliases;
    size_t start = 0;
    while (start < names.size()) {
      // For the last name `find` returns npos; taking the smaller of that and the length makes the
      // end of the list act as a separator. `start` then passes the end and the loop stops.
      const size_t space = std::min(names.find(' ', start), names.size());
      const std::string name = names.substr(start, space - start);
      start = space + 1;
      if (name.empty()) continue;
      // Addresses are compared, not codes, so a name that led to another entry would fail even if
      // the two entries looked alike.
      EXPECT_EQ(tqhost::FindCharsetByName(name), &table[i]) << name;
      EXPECT_EQ(tqhost::FindCharsetByTableName(name), &table[i]) << name;
      EXPECT_EQ(tqhost::CharsetProblem(name), nullptr) << name;
    }
  }
  // A detector's answer is matched against the table's own names alone.
  EXPECT_EQ(tqhost::FindCharsetByTableName("ISO-8859-8-I"), nullptr);
  // The same name is unknown to the table lookup just above but is found here, so the general
  // lookup accepts names beyond those in the table.
  EXPECT_EQ(tqhost::FindCharsetByName("ISO-8859-8-I")->code, 28598);
  // Normalising lowers the case and drops underscores, hyphens, spaces and dots but keeps the
  // colon. Two spellings that differ in the dropped characters alone therefore become equal.
  EXPECT_EQ(tqhost::NormaliseCharsetName("ISO_8859-1:1987 .x"), "iso88591:1987x");
}

// LoadModule returns 0 on failure and leaves the reason in the observations. The three failures
// are kept apart: no directory set, no such file, and a name that is refused.
TEST(HostModules, LoadModuleLooksOnlyWhereItIsAllowedTo) {
  HostSettings settings;
  Host noDirectory(settings);
  HostServices *s = noDirectory.services();
  void *handle = nullptr;
  EXPECT_EQ(s->LoadModule(s, "zplangdetect.dll", &handle), 0);
  ASSERT_EQ(noDirectory.observations().modules.size(), 1u);
  EXPECT_EQ(noDirectory.observations().modules[0].error, "no plug-in directory");

  // The directory is one that is not expected to exist, so a well-formed name gets as far as the
  // lookup and ends in \"not found\".
  settings.pluginDir = (std::filesystem::temp_directory_path() / "tq-no-plugins-here").string();
  Host empty(settings);
  s = empty.services();
  EXPECT_EQ(s->LoadModule(s, "zplangdetect.dll", &handle), 0);
  EXPECT_EQ(s->LoadModule(s, "../zplangdetect.dll", &handle), 0);
  ASSERT_EQ(empty.observations().modules.size(), 2u);
  EXPECT_EQ(empty.observations().modules[0].path, Library(settings.pluginDir, "zplangdetect"));
  EXPECT_EQ(empty.observations().modules[0].error, "not found");
  // A refused name is rejected before a path is built, so the record has an empty path; the file
  // that was merely not found has the full path that was tried.
  EXPECT_EQ(empty.observations().modules[1].path, "");
  EXPECT_EQ(empty.observations().modules[1].error, "not a plain file name");
  EXPECT_EQ(handle, nullptr);
  // FindSymbol serves only handles that LoadModule gave out.
  int notAModule = 0;
  EXPECT_EQ(s->FindSymbol(s, &notAModule, TQ_LANG_DETECT_SYMBOL), nullptr);
}

TEST(HostServicesRecord, FieldsAsTheReaderExpects) {
  HostSettings settings;
  Host host(settings);
  HostServices *s = host.services();
  EXPECT_EQ(s->defaultCharset, 1252);
  EXPECT_EQ(s->hostFlags, TQ_HOSTFLAG_LANG_DETECT | TQ_HOSTFLAG_UTF8_LENGTHS);
  EXPECT_EQ(s->sourceCharset, 0);
  EXPECT_EQ(s->firstByteHint, 0);
  EXPECT_EQ(s->swapBytes, 0);
  EXPECT_EQ(s->langDetectFunc, nullptr);
  EXPECT_EQ(s->langDetectFailed, 0);
  // The pool entries reach the Host whose record they were given, also
  // with another Host beside it.
  Host neighbour(settings);
  HostServices *n = neighbour.services();
  // The entry receives the address of the pool field inside the record and no Host, so it has to
  // find its Host from that address. The counts of 0 and 1 show that the block was charged to the
  // right one.
  void *block = n->Allocate(&n->memoryPool, 16);
  EXPECT_EQ(host.observations().pool.allocations, 0u);
  EXPECT_EQ(neighbour.observations().pool.allocations, 1u);
  // Freeing a foreign block returns 0 and must leave the block alone, since its owner still has to
  // free it successfully on the next line.
  EXPECT_EQ(s->Free(&s->memoryPool, block), 0);  // not this Host's block
  EXPECT_EQ(n->Free(&n->memoryPool, block), 1);
  // Nothing follows the record: plug-ins get no extension, and the record
  // is a block of its own (host.h).
  EXPECT_NE(static_cast<void *>(s), static_cast<void *>(&host));

  // The settings are changed after the first Host was built and affect `other`, which is
  // constructed from them now. Turning language detection off removes its flag and leaves the
  // UTF-8 one.
  settings.allowLangDetect = false;
  settings.defaultCharset = 28595;
  Host other(settings);
  EXPECT_EQ(other.services()->hostFlags, TQ_HOSTFLAG_UTF8_LENGTHS);
  EXPECT_EQ(other.services()->defaultCharset, 28595);
}

// The reference host sets TQ_HOSTFLAG_UTF8_LENGTHS, so its CharLength for 53
// must be the rule tq/host.h gives, written out here on its own: every lead
// byte, followed by nothing (the block ends after it: a look past it is an
// overread under the sanitizers), by some continuation bytes, or by bytes
// that cut the character short; and every scalar value as RFC 3629 encodes
// it measures its own length.
TEST(HostCharsets, CharLengthIsTheDocumentedUtf8Rule) {
  Host host{HostSettings()};
  HostServices *s = host.services();
  ASSERT_NE(s->hostFlags & TQ_HOSTFLAG_UTF8_LENGTHS, 0u);
  const auto documented = [](unsigned lead) {
    if (lead <= 0xBF) return 1;
    if (lead <= 0xDF) return 2;
    if (lead <= 0xEF) return 3;
    if (lead <= 0xF7) return 4;
    return lead <= 0xFB ? 5 : 6;
  };
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (size_t follow = 0; follow <= 6; ++follow) {
      // 80 and BF are the two ends of the continuation range; 41 is ASCII and C3 is a lead byte,
      // so neither can continue a character. The length must be the same for the four fillers, as
      // the lead byte alone decides it.
      for (const uint8_t filler : {uint8_t{0x80}, uint8_t{0xBF}, uint8_t{0x41}, uint8_t{0xC3}}) {
        std::vector<uint8_t> text(1 + follow, filler);
        text[0] = static_cast<uint8_t>(lead);
        ASSERT_EQ(s->CharLength(s, text.data(), TQ_CHARSET_UTF8), documented(lead))
            << lead << " " << follow << " " << int{filler};
      }
    }
  }
  for (uint32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
    // Surrogates are not scalar values and have no UTF-8 encoding, so they are left out. The rest
    // are encoded here by hand: 20AC, for example, becomes E2 82 AC and must measure 3.
    if (scalar >= 0xD800 && scalar < 0xE000) continue;
    std::vector<uint8_t> text;
    if (scalar < 0x80) {
      text = {static_cast<uint8_t>(scalar)};
    } else if (scalar < 0x800) {
      text = {static_cast<uint8_t>(0xC0 | scalar >> 6),
              static_cast<uint8_t>(0x80 | (scalar & 0x3F))};
    } else if (scalar < 0x10000) {
      text = {static_cast<uint8_t>(0xE0 | scalar >> 12),
              static_cast<uint8_t>(0x80 | (scalar >> 6 & 0x3F)),
              static_cast<uint8_t>(0x80 | (scalar & 0x3F))};
    } else {
      text = {static_cast<uint8_t>(0xF0 | scalar >> 18),
              static_cast<uint8_t>(0x80 | (scalar >> 12 & 0x3F)),
              static_cast<uint8_t>(0x80 | (scalar >> 6 & 0x3F)),
              static_cast<uint8_t>(0x80 | (scalar & 0x3F))};
    }
    ASSERT_EQ(s->CharLength(s, text.data(), TQ_CHARSET_UTF8), static_cast<int32_t>(text.size()))
        << scalar;
  }
}

TEST(HostCharsets, CharLengthAndLeadBytes) {
  Host host{HostSettings()};
  HostServices *s = host.services();
  // The rows sit on both sides of the points where the length changes, such as BF (1) and C0 (2),
  // or F7 (4) and F8 (5).
  const struct {
    uint8_t lead;
    int32_t length;
  } lengths[] = {{0x00, 1}, {0x7F, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
                 {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
  for (const auto &l : lengths) {
    EXPECT_EQ(s->CharLength(s, &l.lead, TQ_CHARSET_UTF8), l.length) << int{l.lead};
  }
  // The rows test the edges of the ranges: for charset 1 the lead bytes run from 81 to 9F and from
  // E0 to FC. Charsets 94 and 1252 give 0 for 81. The last row passes 0x181, which must not be cut
  // down to its low byte 81 and taken for a lead byte.
  const struct {
    uint32_t byte;
    int32_t charset;
    int32_t lead;
  } leads[] = {{0x80, 1, 0}, {0x81, 1, 1},  {0x9F, 1, 1},    {0xA0, 1, 0},
               {0xDF, 1, 0}, {0xE0, 1, 1},  {0xFC, 1, 1},    {0xFD, 1, 0},
               {0x80, 2, 0}, {0x81, 2, 1},  {0xFE, 3, 1},    {0xFF, 4, 0},
               {0xA0, 4, 1}, {0x81, 94, 0}, {0x81, 1252, 0}, {0x181, 1, 0}};
  for (const auto &l : leads) {
    EXPECT_EQ(s->IsLeadByte(s, l.byte, l.charset), l.lead) << l.byte << " in " << l.charset;
  }
}

TEST(HostCharsets, ConvertUnicodeTakesWholeUnitsThatFit) {
  Host host{HostSettings()};
  HostServices *s = host.services();
  // U+0041, U+00E9, U+20AC, U+1F600, a surrogate, beyond U+10FFFF, then a
  // partial unit.
  const uint8_t big[] = {0, 0,    0, 0x41, 0, 0,    0, 0xE9, 0,    0, 0x20, 0xAC, 0,
                         1, 0xF6, 0, 0,    0, 0xD8, 0, 0,    0x11, 0, 0,    0,    0};
  uint8_t out[32];
  // A span's length works both ways: for the destination it is the room on entry and the number of
  // bytes written on return, so it has to be set again before another call.
  ConvertSpan source{const_cast<uint8_t *>(big), sizeof big};
  ConvertSpan destination{out, sizeof out};
  // With swapBytes at 1 the units are read as big-endian. The 26 bytes hold six whole units and
  // two bytes over; the surrogate and the value past 10FFFF turn into the replacement 63, '?', and
  // the two spare bytes give nothing.
  s->swapBytes = 1;
  EXPECT_EQ(s->ConvertUnicode(s, 100, &source, &destination, 63), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), destination.length),
            "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80??");

  // Reverses the bytes within a unit. The loop stops after 24 bytes and leaves the last two unset,
  // which is why the source below is given a length of 24 and not the array's size.
  uint8_t little[sizeof big];
  for (size_t i = 0; i + 4 <= sizeof big; i += 4) {
    for (int k = 0; k < 4; ++k) little[i + k] = big[i + 3 - k];
  }
  source = {little, 24};
  destination = {out, 5};  // room for A and é, not for the three bytes of €
  s->swapBytes = 0;
  s->ConvertUnicode(s, 100, &source, &destination, 63);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), destination.length), "A\xC3\xA9");
  // Both conversions are counted, while swapBytes reports the setting of the latest one.
  EXPECT_EQ(host.observations().unicodeConversions, 2);
  EXPECT_EQ(host.observations().swapBytes, 0);
}

// The conversion takes runs of ASCII units four at a time: every mix of
// ASCII and other units, at every alignment and every room, must give what
// converting unit by unit gives, in both byte orders. Units that are almost
// ASCII (80, a stray bit in a higher byte) must not pass as ASCII.
TEST(HostCharsets, ConvertUnicodeAsciiRunsMatchUnitByUnit) {
  const uint32_t units[] = {0x41,       0x7F, 0x00,   0x80,    0x141,  0x10041, 0x4100,
                            0x41000000, 0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000};
  // The reference converter works on one unit at a time with no fast path, so it shares no
  // shortcut with the code under test. Of the listed units, 0x41000000 is 41 with its bytes
  // reversed: read in the wrong order it would give 'A' instead of '?'.
  const auto utf8 = [](uint32_t c) -> std::string {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return "?";
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      s += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      s += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
            static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return s;
  };
  // The generator is a fixed formula with a fixed start, and unsigned arithmetic wraps by
  // definition, so the 200 texts are the same on every run and a failure can be repeated by its
  // text number.
  uint32_t seed = 1;
  for (int text = 0; text < 200; ++text) {
    // Runs of ASCII between single other units, so that every unit lands at
    // every place of a group of four.
    std::vector<uint32_t> chars;
    while (chars.size() < 40) {
      seed = seed * 1103515245u + 12345u;
      for (uint32_t n = seed >> 16 & 7; n > 0; --n) chars.push_back('a' + n);
      chars.push_back(units[(seed >> 8) % (sizeof units / sizeof units[0])]);
    }
    for (const bool bigEndian : {false, true}) {
      std::vector<uint8_t> bytes;
      for (const uint32_t c : chars) {
        for (int k = 0; k < 4; ++k) {
          bytes.push_back(static_cast<uint8_t>(c >> (bigEndian ? 24 - 8 * k : 8 * k)));
        }
      }
      bytes.push_back(0x41);  // a partial unit, ignored
      // Small rooms are tried one by one and larger ones in growing steps: up to 16 the step is 1,
      // at 32 it is 3. Four bytes per unit is the most UTF-8 needs, so the upper limit is enough
      // for the whole text.
      for (uint32_t room = 0; room <= 4 * chars.size(); room += 1 + room / 16) {
        std::string expected;
        for (const uint32_t c : chars) {
          const std::string one = utf8(c);
          // Conversion ends at the first character that doesn't fit. A shorter one further on must
          // not be used to fill the gap, since that would drop a character from the middle of the
          // text.
          if (expected.size() + one.size() > room) break;
          expected += one;
        }
        // The extra byte is a guard: it must still be EE after the conversion, which shows a write
        // past the room. It also keeps the vector from being empty when the room is 0.
        std::vector<uint8_t> out(room + 1, 0xEE);
        const uint32_t n = tqhost::Utf32ToUtf8(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                               bigEndian, out.data(), room, '?');
        ASSERT_EQ(std::string(reinterpret_cast<char *>(out.data()), n), expected)
            << "text " << text << (bigEndian ? " BE" : " LE") << " room " << room;
        ASSERT_EQ(out[room], 0xEE);
      }
    }
  }
}

// filterControls is stored as 0 at 160 and 1 at 164, since the reader takes the filter from 164
// just when 160 holds 0.
TEST(HostInfo, DocumentInfoCarriesTheSettings) {
  HostSettings settings;
  settings.docInfoFlag = 7;
  settings.filterControls = true;
  Host host(settings);
  // Filling with EE shows which bytes the callback wrote. Byte 151 lies just before the first
  // field and byte 168 just after the last, which covers 164 to 167, so both must keep the filler.
  uint8_t info[TQ_DOCINFO_SIZE];
  std::memset(info, 0xEE, sizeof info);
  Host::InfoCallback(host.callbackData(), TQ_INFO_DOCUMENT_INFO, info);
  const auto at = [&](size_t offset) {
    uint32_t v;
    std::memcpy(&v, info + offset, 4);
    return v;
  };
  EXPECT_EQ(at(152), 7u);
  EXPECT_EQ(at(160), 0u);
  EXPECT_EQ(at(164), 1u);
  EXPECT_EQ(info[151], 0xEE);
  EXPECT_EQ(info[168], 0xEE);
  // Other requests are not answered.
  std::memset(info, 0xEE, sizeof info);
  Host::InfoCallback(host.callbackData(), 5, info);
  EXPECT_EQ(at(152), 0xEEEEEEEEu);
}

class HostStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's own address goes into the file name, so two fixtures that exist at the same
    // time in one process don't write to the same file.
    path_ = (std::filesystem::temp_directory_path() /
             ("tq-host-test-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt"))
                .string();
    // The stream is a temporary and closes at the end of the statement, so the 20 bytes are on
    // file before a test opens it.
    std::ofstream(path_, std::ios::binary) << "0123456789abcdefghij";
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(HostStreams, ReadSeekTellOverAFile) {
  std::string error;
  std::unique_ptr<Document> document = Document::OpenFile(path_, &error);
  ASSERT_NE(document, nullptr) << error;
  HostSettings settings;
  // A cap of 3 makes the read of 10 bytes below return 3, although 20 are available. Callers must
  // accept such a short read without taking it for the end of the file.
  settings.shortReadMax = 3;
  Host host(settings);
  HostServices *s = host.services();
  HostStream *stream = s->OpenStream(s, document.get());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->size, 20);
  EXPECT_EQ(stream->Open(stream), 1);
  char buffer[16];
  EXPECT_EQ(stream->Read(stream, buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_EQ(stream->Tell(stream), 3);
  stream->Seek(stream, 0, 0, TQ_SEEK_END);
  EXPECT_EQ(stream->Tell(stream), 20);
  EXPECT_EQ(stream->Read(stream, buffer, 10), 0);
  // The offset is passed as a low and a high half: FFFFFFFE with -1 is -2 as a 64-bit number, so
  // the position becomes 18 and two bytes are left.
  stream->Seek(stream, 0xFFFFFFFEu, -1, TQ_SEEK_END);  // two before the end
  EXPECT_EQ(stream->Read(stream, buffer, 10), 2);
  EXPECT_EQ(std::string(buffer, 2), "ij");
  // An offset of -1 from the start leaves the position where it was, at 20, the end that the last
  // read reached.
  stream->Seek(stream, 0xFFFFFFFFu, -1, TQ_SEEK_SET);  // before the start: refused
  EXPECT_EQ(stream->Tell(stream), 20);
  stream->Seek(stream, 5, 0, TQ_SEEK_SET);
  EXPECT_EQ(stream->Read(stream, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "56");
  stream->Close(stream);
  stream->Release(stream);
  EXPECT_TRUE(host.EndDocument().empty());
  EXPECT_EQ(host.observations().streamsClosed, 1);
  // Bytes delivered are counted, not bytes asked for: 3, 0, 2 and 2 make 7.
  EXPECT_EQ(host.observations().bytesRead, 7);
}

TEST_F(HostStreams, UnknownSizeAndStreamsLeftBehind) {
  std::string error;
  std::unique_ptr<Document> document = Document::OpenFile(path_, &error);
  ASSERT_NE(document, nullptr) << error;
  HostSettings settings;
  // The size field then reports 0 although the file has 20 bytes, and seeking to the end still
  // finds the real length. This is the case in which a reader has to measure.
  settings.unknownSize = true;
  Host host(settings);
  HostServices *s = host.services();
  HostStream *stream = s->OpenStream(s, document.get());
  EXPECT_EQ(stream->size, 0);
  stream->Open(stream);
  stream->Seek(stream, 0, 0, TQ_SEEK_END);
  EXPECT_EQ(stream->Tell(stream), 20);
  EXPECT_EQ(host.EndDocument(),
            std::vector<std::string>{"the stream was neither closed nor released"});
  // A new document starts with a clean record, so the message about the first stream doesn't come
  // back. This stream is closed but not released and gets the narrower message.
  host.BeginDocument();
  stream = s->OpenStream(s, document.get());
  stream->Close(stream);
  EXPECT_EQ(host.EndDocument(), std::vector<std::string>{"the stream was not released"});
  EXPECT_EQ(s->OpenStream(s, nullptr), nullptr);
}

TEST(HostDocuments, OpeningReportsWhatIsWrong) {
  std::string error;
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "tq-missing";
  EXPECT_EQ(Document::OpenFile(missing.string(), &error), nullptr);
  EXPECT_FALSE(error.empty());
  // Cleared so that the next message can't be one left over from the missing file.
  error.clear();
  EXPECT_EQ(Document::OpenFile(std::filesystem::temp_directory_path().string(), &error), nullptr);
  EXPECT_EQ(error, "is a directory");
#if defined(__linux__)
  // Files that report size 0 but have content are streamed, and sized when short.
  std::unique_ptr<Document> proc = Document::OpenFile("/proc/self/status", &error);
  ASSERT_NE(proc, nullptr) << error;
  EXPECT_GT(proc->size(), 0);
  // This file can be opened, but reading it at address 0 fails, so the error arises while the
  // content is read. The first 12 characters are compared because the rest is the system's own
  // wording.
  EXPECT_EQ(Document::OpenFile("/proc/self/mem", &error), nullptr);
  EXPECT_EQ(error.compare(0, 12, "read failed:"), 0) << error;
#endif
}

TEST(HostPool, CountsBlocksAndReportsLeaks) {
  HostSettings settings;
  settings.poisonPool = true;
  Host host{settings};
  HostServices *s = host.services();
  host.BeginDocument();
  void *a = s->Allocate(&s->memoryPool, 100);
  void *b = s->Allocate(&s->memoryPool, 28);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<uint8_t *>(a)[99], 0xA5);  // not zeroed for the reader
  EXPECT_EQ(s->Free(&s->memoryPool, a), 1);
  // The address of a local variable was not handed out by the pool. Freeing it returns 0 and is
  // counted as a bad free, and it must not change the number of live blocks.
  int stranger = 0;
  EXPECT_EQ(s->Free(&s->memoryPool, &stranger), 0);
  const tqhost::PoolCounts &pool = host.observations().pool;
  // Totals and peaks don't fall when a block is freed: 100 and 28 make 128 although the first
  // block is gone, while liveBlocks is down to 1.
  EXPECT_EQ(pool.allocations, 2u);
  EXPECT_EQ(pool.bytesAllocated, 128u);
  EXPECT_EQ(pool.peakBlocks, 2u);
  EXPECT_EQ(pool.peakBytes, 128u);
  EXPECT_EQ(pool.liveBlocks, 1u);
  EXPECT_EQ(pool.badFrees, 1u);
  // EndDocument both reports the 28-byte block and takes it back, so the next, empty document ends
  // without messages.
  const std::vector<std::string> leaks = host.EndDocument();
  ASSERT_EQ(leaks.size(), 2u);
  EXPECT_EQ(leaks[0], "1 pool block of 28 bytes was not freed");
  host.BeginDocument();
  EXPECT_TRUE(host.EndDocument().empty()) << "the leaked block was taken back";
}

// Runs the full sequence a host has to follow: fill the table, begin the document, allocate, open,
// detect, fill until 100 percent, free, end the document. The last checks look for streams, blocks
// or requests left over.
TEST(HostWithReader, TheCallingOrderLeavesNothingBehind) {
  Host host{HostSettings()};
  std::unique_ptr<Document> document = Document::FromMemory(
      "memory", std::vector<uint8_t>{'a', 'b', '\r', '\n', 'c', '\t', 'd', '\n'});
  ReaderInterface table;
  // The table is cleared first because tqGetReaderInterface leaves some slots as it finds them,
  // and those would otherwise hold garbage.
  std::memset(&table, 0, sizeof table);
  tqGetReaderInterface(&table);
  host.BeginDocument();
  int32_t reserved = -1;
  ReaderContext *context =
      table.allocateContext(host.callbackData(), Host::InfoCallback, &reserved, host.services(), 0);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(table.initDoc(context, 0, 0, document.get()), 0);
  table.detectCharset(context, 0);
  uint8_t buffer[65536];
  int32_t written = 0;
  int32_t percent = 0;
  // The limit of 100 calls keeps a reader that never reaches 100 percent from hanging the test;
  // the check after the loop then reports it.
  for (int calls = 0; percent < 100 && calls < 100; ++calls) {
    ASSERT_EQ(table.fillBuffer(context, buffer, &written, &percent, sizeof buffer), 0);
  }
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(table.freeContext(context), 0);
  EXPECT_TRUE(host.EndDocument().empty());
  EXPECT_EQ(host.observations().infoRequests, 1);
  EXPECT_EQ(host.observations().streamsReleased, 1);
  EXPECT_EQ(host.observations().pool.liveBlocks, 0u);
}

// Lines of text well beyond one batch of output: byte text in 4 KB calls.
std::unique_ptr<Document> LongDocument() {
  std::vector<uint8_t> bytes;
  // The size is tested before a line is added, so the text ends on a whole line at or just past
  // 409600 bytes. The line numbers make the lines differ, so output that is repeated or out of
  // place shows up in a comparison.
  for (int line = 0; bytes.size() < 400 * 1024; ++line) {
    const std::string text = "line " + std::to_string(line) + " of the document\tend\r\n";
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  return Document::FromMemory("long", std::move(bytes));
}

// Keeps a copy of a call's bytes next to the address they were at. The address serves for
// comparing positions and must not be read through later, as a following call may have overwritten
// the area.
struct ConvertedCall {
  const uint8_t *at;
  std::vector<uint8_t> bytes;
  bool nextOverwrites;
};

struct Converted {
  std::vector<ConvertedCall> calls;
  uint64_t records = 0;
  std::vector<std::string> errors;
};

// Converts the long document and keeps what each call gave. If Start fails the list of calls stays
// empty, but Finish still runs and the errors are still collected, so the caller can tell why.
Converted Convert(const ReaderInterface &table, const tqhost::ConversionOptions &options) {
  Host host{HostSettings()};
  tqhost::Conversion conversion(table, &host, options, nullptr);
  conversion.Adopt(LongDocument());
  Converted converted;
  if (conversion.Start()) {
    tqhost::FillCall call;
    while (conversion.Next(&call)) {
      EXPECT_EQ(call.records != nullptr, options.keepRecords);
      // The bytes are copied before Next runs again, because the next call may reuse the same
      // memory.
      converted.calls.push_back({call.bytes,
                                 std::vector<uint8_t>(call.bytes, call.bytes + call.bytesWritten),
                                 conversion.nextOverwrites()});
    }
  }
  conversion.Finish();
  converted.records = conversion.records();
  converted.errors = conversion.errors();
  return converted;
}

tqhost::ConversionOptions Passing(bool keepRecords, bool batchOutput) {
  tqhost::ConversionOptions options;
  options.bufferSize = 4096;
  options.keepRecords = keepRecords;
  options.batchOutput = batchOutput;
  return options;
}

ReaderInterface ReaderTable() {
  ReaderInterface table;
  std::memset(&table, 0, sizeof table);
  tqGetReaderInterface(&table);
  return table;
}

// Batching may change where the output lies but not what it is, so a plain run is the reference. A
// batched call either starts where the one before it ended or, when that one said nextOverwrites,
// goes back to the address of the very first call.
TEST(HostConversion, BatchedCallsLieBackToBackWithTheSameBytesAndCounts) {
  const ReaderInterface table = ReaderTable();
  const Converted plain = Convert(table, Passing(true, false));
  const Converted batched = Convert(table, Passing(false, true));
  ASSERT_TRUE(plain.errors.empty());
  ASSERT_TRUE(batched.errors.empty());
  ASSERT_EQ(batched.calls.size(), plain.calls.size());
  EXPECT_EQ(batched.records, plain.records);
  int wraps = 0;
  for (size_t i = 0; i < plain.calls.size(); ++i) {
    EXPECT_EQ(batched.calls[i].bytes, plain.calls[i].bytes) << i;
    EXPECT_TRUE(plain.calls[i].nextOverwrites) << i;
    // The last call has no successor whose address could be checked.
    if (i + 1 == plain.calls.size()) break;
    const ConvertedCall &call = batched.calls[i];
    if (call.nextOverwrites) {
      ++wraps;
      EXPECT_EQ(batched.calls[i + 1].at, batched.calls[0].at) << i;
    } else {
      EXPECT_EQ(batched.calls[i + 1].at, call.at + call.bytes.size()) << i;
    }
  }
  // Over 400 KB of output, in batches of up to 256 KB beyond one buffer.
  EXPECT_GT(wraps, 0);
  // The upper bound catches batching that starts over far too often, which would give correct
  // bytes but lose the gain.
  EXPECT_LT(wraps, 5);
}

// The reader's fill, spoilt on one call: its first record's length made
// one too long, or a byte written just past the buffer.
int gSpoiltCall = 0;
bool gPastTheEnd = false;
// Counts fills across a whole conversion and is not reset by SpoiltFill, so it has to be set to 0
// before a run or the chosen call would be missed.
int gCalls = 0;

// Takes the place of TQFillBuffer in the table: the real fill runs first, then its result is
// damaged on the chosen call. The status is passed on unchanged, so the damage has to be found by
// checking the output and not by an error code.
int32_t TQ_CALL SpoiltFill(ReaderContext *context, uint8_t *buffer, int32_t *written,
                           int32_t *percent, uint32_t size) {
  const int32_t status = TQFillBuffer(context, buffer, written, percent, size);
  if (++gCalls == gSpoiltCall) {
    if (gPastTheEnd) {
      // Flipping all the bits changes the byte whatever it held, where storing a fixed value might
      // happen to match. The conversion must own memory past `size` for this write to be legal.
      buffer[size] ^= 0xFF;
    } else {
      buffer[1] = static_cast<uint8_t>(buffer[1] + 1);
    }
  }
  return status;
}

TEST(HostConversion, BatchedCallsAreCheckedAsEveryOtherCall) {
  ReaderInterface table = ReaderTable();
  table.fillBuffer = SpoiltFill;
  // The first call, one in the first batch, and one after the area was
  // reused.
  for (const int spoilt : {1, 7, 90}) {
    // With 4096-byte calls, 64 full ones make 256 KB, so call 90 falls after the batch area has
    // been started again, while call 7 is well inside the first batch.
    for (const bool pastTheEnd : {false, true}) {
      gSpoiltCall = spoilt;
      gPastTheEnd = pastTheEnd;
      gCalls = 0;
      const Converted plain = Convert(table, Passing(true, false));
      gCalls = 0;
      const Converted batched = Convert(table, Passing(false, true));
      const std::string what = std::to_string(spoilt) + (pastTheEnd ? " past the end" : " length");
      ASSERT_FALSE(plain.errors.empty()) << what;
      EXPECT_EQ(batched.errors, plain.errors) << what;
      // The damaged call is not handed out and ends the run: with call 7 spoilt, six calls come
      // back. The batched run must stop at the same point with the same messages.
      EXPECT_EQ(plain.calls.size(), static_cast<size_t>(spoilt - 1)) << what;
      EXPECT_EQ(batched.calls.size(), plain.calls.size()) << what;
      EXPECT_EQ(batched.records, plain.records) << what;
    }
  }
}

}  // namespace

namespace {

// An input of `length` letters that fails every read once told to.
class FailingInput final : public tqhost::sys::InputFile {
 public:
  explicit FailingInput(int64_t length) : length_(length) {}
  int64_t size() const override { return length_; }
  bool seekable() const override { return true; }
  // Follows the usual reading rules: the count is cut to what is left, an offset at or past the
  // end gives 0, and -1 means failure. The letters are made on demand, so a long input needs no
  // storage.
  int64_t ReadAt(int64_t offset, void *buffer, size_t count) override {
    if (failing_) return -1;
    const int64_t left = offset < length_ ? length_ - offset : 0;
    const size_t n = left < static_cast<int64_t>(count) ? static_cast<size_t>(left) : count;
    std::memset(buffer, 'a', n);
    return static_cast<int64_t>(n);
  }
  std::string lastError() const override { return failing_ ? "the disk went away" : ""; }
  // There is no way back: once this is called, later reads keep failing and lastError gives the
  // reason.
  void Fail() { failing_ = true; }

 private:
  int64_t length_;
  bool failing_ = false;
};

// The copy goes by the string's length, so zero bytes within UTF-16 and UTF-32 text are kept.
std::unique_ptr<Document> Bytes(const std::string &bytes) {
  return Document::FromMemory("bytes", std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string Repeat(const std::string &piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(HostConversion, DetectMakesOnlyTheCallTheDecisionNeedsAndSaysItOnce) {
  const ReaderInterface table = ReaderTable();
  std::string utf32;
  // The zeros are appended one at a time because a string literal would end at its first zero. The
  // result is little-endian and has no byte-order mark, so the reader must recognise it by its
  // content.
  for (const char c : Repeat("Unicode text ", 200)) utf32 += std::string(1, c) + '\0' + '\0' + '\0';
  std::string utf16 = "\xFF\xFE";
  for (const char c : Repeat("Unicode text ", 200)) utf16 += std::string(1, c) + '\0';
  const struct {
    const char *name;
    std::string bytes;
    // 0 where detection or the first bytes settle the matter. 1 where the code 53 alone leaves
    // open whether the text is UTF-8 or UTF-32, which the first fill decides.
    int calls;  // fill calls before the decision is known
    const char *step;
    int32_t code;
    const char *iana;
    int unitSize;
  } cases[] = {
      // Byte text: known from detection alone.
      {"latin", Repeat("caf\xE9 cr\xE8me ", 300), 0, "default", 1252, "windows-1252", 0},
      // 53: the UTF-8 test or the byte-order test, told by the first refill.
      {"utf-8", Repeat("caf\xC3\xA9 cr\xC3\xA8me ", 300), 1, "utf-8", 53, "UTF-8", 0},
      {"utf-32le", utf32, 1, "byte-order", 53, "UTF-32LE", 4},
      // UTF-16: its first bytes tell.
      {"utf-16le", utf16, 0, "utf-16", 53, "UTF-16LE", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Host host{HostSettings()};
    tqhost::ConversionOptions options;
    options.keepRecords = false;
    tqhost::Conversion conversion(table, &host, options, nullptr);
    conversion.Adopt(Bytes(c.bytes));
    int said = 0;
    // Starts at -1 so that an observer that is not called can't pass for a decision made after 0
    // calls.
    int callsBefore = -1;
    conversion.ObserveDecision([&](const tqhost::Decision &) {
      ++said;
      callsBefore = conversion.calls();
    });
    ASSERT_TRUE(conversion.Detect());
    EXPECT_EQ(said, 1);
    EXPECT_EQ(callsBefore, c.calls);
    // The count is the same after Detect returns as when the decision was announced, so no fill is
    // spent once the answer is known.
    EXPECT_EQ(conversion.calls(), c.calls);
    const tqhost::Decision &decision = conversion.decision();
    EXPECT_STREQ(decision.step, c.step);
    EXPECT_EQ(decision.code, c.code);
    EXPECT_STREQ(decision.iana, c.iana);
    // UTF-8, UTF-16 and UTF-32 share code 53, so the name and the unit size (0, 2 or 4 bytes) are
    // what tells them apart.
    EXPECT_EQ(decision.unitSize, c.unitSize);
    EXPECT_STREQ(conversion.content(), "text");
    // The message after the check is evaluated when the check fails, that is when the list has an
    // entry; on an empty list front() would be undefined.
    EXPECT_TRUE(conversion.errors().empty()) << conversion.errors().front();
  }
}

TEST(HostConversion, AReadThatFailsIsOneMessageAndMarksTheDecision) {
  const ReaderInterface table = ReaderTable();
  for (const bool detectOnly : {true, false}) {
    SCOPED_TRACE(detectOnly ? "detect" : "convert");
    Host host{HostSettings()};
    tqhost::Conversion conversion(table, &host, tqhost::ConversionOptions(), nullptr);
    auto input = std::make_unique<FailingInput>(100000);
    // Ownership moves into the document, so a plain pointer is kept to switch the failure on
    // later. It is valid as long as the conversion holds that document.
    FailingInput *failing = input.get();
    std::string error;
    conversion.Adopt(Document::FromInput("failing", std::move(input), &error));
    ASSERT_NE(conversion.document(), nullptr) << error;
    // Switched on after the document was opened, since a failure during opening would be reported
    // by FromInput and the conversion would not see it.
    failing->Fail();
    if (detectOnly) {
      EXPECT_FALSE(conversion.Detect());
    } else {
      // Start still succeeds here, whereas Detect returns false for the same fault: when
      // converting, the failed read shows in readFailed and errors after the loop, not in Start's
      // result.
      ASSERT_TRUE(conversion.Start());
      tqhost::FillCall call;
      while (conversion.Next(&call)) {
      }
      conversion.Finish();
    }
    EXPECT_TRUE(conversion.readFailed());
    // The message joins a fixed prefix to the input's lastError text. Comparing the whole list
    // also shows that repeated failing reads are not reported more than once.
    EXPECT_EQ(conversion.errors(), std::vector<std::string>{"read failed: the disk went away"});
  }
}
