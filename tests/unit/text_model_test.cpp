// The reconstruction check that the fuzz targets and the fault tests rely
// on: it must accept each drop and record cut a path may make, and catch a
// lost byte, a byte too many, a record cut where the path promises none,
// and a record of the wrong kind.
#include "text_model.h"

#include <gtest/gtest.h>

#include "record_pictures.h"
#include "toolkit/charset_services.h"

namespace {

using tqtest::Record;
using tqtest::TextModel;
using tqtest::TextPath;

// Feeds hand-made record lists to CheckTextRecords and compares its verdict, an empty string for
// acceptance, with the expected one. T and the constants build records without running a writer,
// while Model describes the document they claim to reproduce: its path, text, filter and charset.
// One table takes the byte text, lead-byte, Unicode and UTF-7 paths in turn, with accepted and
// refused lists for each, so that a check which never refused would fail too. A second test covers
// an overlong UTF-7 sequence.
Record T(const std::string &text) { return {TQ_RECORD_TEXT, {text.begin(), text.end()}}; }
// A tab carries one zero byte after its type and length, as in its 6-byte layout 03 06 00 00 00
// 00; the three marks below are 5 bytes long and so have an empty payload.
const Record kTab{TQ_RECORD_TAB, {0}};
const Record kPara{TQ_RECORD_PARAGRAPH_END, {}};
const Record kLine{TQ_RECORD_LINE_END, {}};
const Record kPage{TQ_RECORD_PAGE_BREAK, {}};

// The default charset matters to the filter cases: byte 81 may be dropped under 1252, but the case
// that passes 1250 expects its loss to be refused. The text comes from C literals in the table, so
// a zero byte in one would end it early.
TextModel Model(TextPath path, const std::string &text, bool filter = false,
                int32_t charset = 1252) {
  TextModel model;
  model.path = path;
  model.text.assign(text.begin(), text.end());
  model.filter = filter;
  model.charset = charset;
  model.leadCharLength = tqtest::Gb18030CharLength;
  // Only the first byte is looked at, so the length is what a lead byte announces, whether or not
  // the document still holds that many bytes. E2 82 at the end of a text is such a cut character.
  model.unicodeCharLength = [](const uint8_t *at) { return tqhost::Utf8CharLength(*at); };
  return model;
}

// Takes the model by value and returns the changed copy, so it can wrap a Model call inside the
// table.
TextModel SplitPairs(TextModel model) {
  model.lineEndPairsMaySplit = true;
  return model;
}

// The same bytes can be right on one path and wrong on another. LF CR gives two paragraph ends in
// byte text but one line end in Unicode, and a tab is a record of its own in byte text but plain
// text on the lead-byte path. Cases therefore often come in pairs that differ in one point only,
// and a rule changed for one path should leave the other paths' cases as they are.
TEST(TextModel, AcceptsWhatEachPathMayDoAndNothingElse) {
  struct Case {
    const char *name;
    TextModel model;
    // In the lead-byte filter case, 81 30 81 30 81 40 is a four-byte character and a two-byte one.
    // The list 30 81 30 40 lacks the 81 at offsets 0 and 4, bytes that belong to characters, so it
    // must be refused.
    std::vector<Record> records;
    // True when the records claim to reach the end of the text. With false, a missing tail is no
    // fault: "ab" for "abc" is refused when complete and accepted after a stop.
    bool complete;
    // The expected verdict. For "+AGE", 1A, "b" without a '-' it is false: b is a base64 letter,
    // so nothing would mark where the sequence ended. Before a space the 1A may simply vanish,
    // because a space ends the sequence by itself.
    bool accepted;
  } cases[] = {
      {"byte text whole",
       Model(TextPath::kByteText, "ab\r\nc\td\x0c"),
       {T("ab"), kPara, T("c"), kTab, T("d"), kPage},
       true,
       true},
      {"byte text: CR LF is never two",
       Model(TextPath::kByteText, "a\r\nb"),
       {T("a"), kPara, kPara, T("b")},
       true,
       false},
      {"byte text: CR LF cut where a short size field ends the document",
       SplitPairs(Model(TextPath::kByteText, "a\r\nb")),
       {T("a"), kPara, kPara, T("b")},
       true,
       true},
      {"byte text: LF CR is two",
       Model(TextPath::kByteText, "a\n\rb"),
       {T("a"), kPara, kPara, T("b")},
       true,
       true},
      {"byte text: the filter keeps 81 outside windows-1252",
       Model(TextPath::kByteText, "a\x81\x01", true, 1250),
       {T("a")},
       true,
       false},
      {"byte text: ISO-2022 escapes pass the filter",
       Model(TextPath::kByteText, "\x1b$B\x01", true, 55),
       {T("\x1b$B")},
       true,
       true},
      {"byte text: runs cut anywhere",
       Model(TextPath::kByteText, "abcdef"),
       {T("ab"), T("cdef")},
       true,
       true},
      {"byte text: 1A dropped between records",
       Model(TextPath::kByteText,
             "a\x1a"
             "b"),
       {T("a"), T("b")},
       true,
       true},
      {"byte text: 1A swallowed inside a record",
       Model(TextPath::kByteText,
             "a\x1a"
             "b"),
       {T("ab")},
       true,
       false},
      {"byte text: a lost byte", Model(TextPath::kByteText, "abc"), {T("ac")}, true, false},
      {"byte text: the end missing", Model(TextPath::kByteText, "abc"), {T("ab")}, true, false},
      {"byte text: the end missing after a stop",
       Model(TextPath::kByteText, "abc"),
       {T("ab")},
       false,
       true},
      {"byte text: filtered bytes dropped in a run",
       Model(TextPath::kByteText,
             "a\x01\x81"
             "b\x7f",
             true),
       {T("ab")},
       true,
       true},
      {"byte text: filtered bytes kept without the filter",
       Model(TextPath::kByteText,
             "a\x01"
             "b"),
       {T("ab")},
       true,
       false},
      {"byte text: a line end record",
       Model(TextPath::kByteText, "a\n"),
       {T("a"), kLine},
       true,
       false},
      {"lead bytes: a character cut by the end is dropped",
       Model(TextPath::kLeadByte, "A\xB0\xA1\x81\x30\x33"),
       {T("A\xB0\xA1")},
       true,
       true},
      {"lead bytes: a record ends inside a character",
       Model(TextPath::kLeadByte,
             "A\xB0\xA1"
             "B"),
       {T("A\xB0"), T("\xA1"
                      "B")},
       true,
       false},
      {"lead bytes: the filter drops single-byte characters",
       Model(TextPath::kLeadByte, "a\x01\x80\x81\x30\x81\x30", true, 94),
       {T("a\x80\x81\x30\x81\x30")},
       true,
       true},
      {"lead bytes: the filter never drops a byte of a character",
       Model(TextPath::kLeadByte, "\x81\x30\x81\x30\x81\x40", true, 94),
       {T("\x30\x81\x30\x40")},
       true,
       false},
      {"lead bytes: control bytes stay text",
       Model(TextPath::kLeadByte, "a\tb\n"),
       {T("a\tb\n")},
       true,
       true},
      {"lead bytes: no structure records",
       Model(TextPath::kLeadByte, "a\tb"),
       {T("a"), kTab, T("b")},
       true,
       false},
      {"Unicode: BOM where the document begins",
       Model(TextPath::kUnicode, "\xEF\xBB\xBFx\r\ny"),
       {T("x"), kLine, T("y")},
       true,
       true},
      {"Unicode: BOM after a line end is text",
       Model(TextPath::kUnicode, "x\n\xEF\xBB\xBFy"),
       {T("x"), kLine, T("y")},
       true,
       false},
      {"Unicode: BOM at the start of a record is text",
       Model(TextPath::kUnicode, "x\xEF\xBB\xBFy"),
       {T("x"), T("y")},
       true,
       false},
      {"Unicode: BOM inside a run is text",
       Model(TextPath::kUnicode, "x\xEF\xBB\xBFy"),
       {T("xy")},
       true,
       false},
      {"Unicode: LF CR is one line end",
       Model(TextPath::kUnicode, "a\n\rb"),
       {T("a"), kLine, T("b")},
       true,
       true},
      {"Unicode: CR LF is never two",
       Model(TextPath::kUnicode, "a\r\nb"),
       {T("a"), kLine, kLine, T("b")},
       true,
       false},
      {"Unicode: a record cut inside a character",
       Model(TextPath::kUnicode, "\xC3\xA9z"),
       {T("\xC3"), T("\xA9z")},
       true,
       false},
      {"Unicode: a character cut by the end gives its bytes",
       Model(TextPath::kUnicode, "ab\xE2\x82"),
       {T("ab"), T("\xE2\x82")},
       true,
       true},
      {"Unicode: a character cut by the end may not be dropped",
       Model(TextPath::kUnicode, "ab\xE2\x82"),
       {T("ab")},
       true,
       false},
      {"Unicode: a lead byte whose character the end cuts, then text and a line end",
       Model(TextPath::kUnicode,
             "x\xFF"
             "bc\n"),
       {T("x"),
        T("\xFF"
          "bc"),
        kLine},
       true,
       true},
      {"Unicode: a lone lead byte inside the document is no character",
       Model(TextPath::kUnicode, "x\xE2\x82\xACy"),
       {T("x\xE2"), T("\x82\xACy")},
       true,
       false},
      {"Unicode: a paragraph end record",
       Model(TextPath::kUnicode, "a\n"),
       {T("a"), kPara},
       true,
       false},
      {"UTF-7: a sequence in a record of its own",
       Model(TextPath::kUtf7, "Hi +AGE-x"),
       {T("Hi "), T("+AGE-"), T("x")},
       true,
       true},
      {"UTF-7: a sequence sharing its record",
       Model(TextPath::kUtf7, "Hi +AGE-x"),
       {T("Hi "), T("+AGE-x")},
       true,
       false},
      {"UTF-7: a line end ends a sequence",
       Model(TextPath::kUtf7, "+AGE\nB-"),
       {T("+AGE"), kPara, T("B-")},
       true,
       true},
      {"UTF-7: a line end is not sequence text",
       Model(TextPath::kUtf7, "+AGE\nB-"),
       {T("+AGE\nB-")},
       true,
       false},
      {"UTF-7: a space ends a sequence, outside its record",
       Model(TextPath::kUtf7, "+AGE x"),
       {T("+AGE"), T(" x")},
       true,
       true},
      {"UTF-7: a sequence does not take the byte that ended it",
       Model(TextPath::kUtf7, "+AGE x"),
       {T("+AGE "), T("x")},
       true,
       false},
      {"UTF-7: a '-' after the base64 belongs to the sequence",
       Model(TextPath::kUtf7, "+AGE-x"),
       {T("+AGE"), T("-x")},
       true,
       false},
      {"UTF-7: '+' alone and +- are sequences",
       Model(TextPath::kUtf7, "+ a+-"),
       {T("+"), T(" a"), T("+-")},
       true,
       true},
      {"UTF-7: a sequence the end leaves open comes out as text",
       Model(TextPath::kUtf7, "x +AGE"),
       {T("x "), T("+AGE")},
       true,
       true},
      {"UTF-7: an open sequence at the end is not dropped",
       Model(TextPath::kUtf7, "x +AGE"),
       {T("x ")},
       true,
       false},
      {"UTF-7: a 1A before a letter becomes the sequence's '-'",
       Model(TextPath::kUtf7,
             "+AGE\x1A\x1A"
             "b"),
       {T("+AGE-"), T("b")},
       true,
       true},
      {"UTF-7: a 1A before a letter must close the sequence",
       Model(TextPath::kUtf7,
             "+AGE\x1A"
             "b"),
       {T("+AGE"), T("b")},
       true,
       false},
      {"UTF-7: a 1A before a space leaves the sequence as it stands",
       Model(TextPath::kUtf7, "+AGE\x1A b"),
       {T("+AGE"), T(" b")},
       true,
       true},
      {"UTF-7: a 1A before a space is no '-'",
       Model(TextPath::kUtf7, "+AGE\x1A b"),
       {T("+AGE-"), T(" b")},
       true,
       false},
      {"UTF-7: a 1A outside a sequence is no '-'",
       Model(TextPath::kUtf7, "a\x1A-b"),
       {T("a-"), T("-b")},
       true,
       false},
      {"UTF-7: an open sequence cut before the end",
       Model(TextPath::kUtf7, "x +AGEB"),
       {T("x "), T("+AG"), T("EB")},
       true,
       false},
  };
  for (const Case &c : cases) {
    const std::string verdict = tqtest::CheckTextRecords(c.model, c.records, c.complete);
    // An EXPECT lets the remaining cases run. The name is printed as well because the verdict is
    // empty when a bad list was wrongly accepted.
    EXPECT_EQ(verdict.empty(), c.accepted) << c.name << ": " << verdict;
  }
}

TEST(TextModel, AnOverlongShiftSequenceGoesOutAsPlainText) {
  // Longer than the 2048-byte carry: 2049 to 2052 bytes from the '+' form
  // one record, and what follows is plain text (its tab a TabRecord).
  const std::string sequence = "+" + std::string(2100, 'A') + "\t-";
  const TextModel model = Model(TextPath::kUtf7, sequence);
  // The head takes '+' and 2051 letters, the longest cut allowed. The tail starts at offset 2052
  // and takes the other 2100 - 2051 = 49 letters, which leaves the tab and the '-' for records of
  // their own.
  const std::string head = sequence.substr(0, 2052), tail = sequence.substr(2052, 2100 - 2051);
  EXPECT_EQ(tqtest::CheckTextRecords(model, {T(head), T(tail), kTab, T("-")}, true), "");
  // These records hold the same bytes in the same order, since 1000 + 1101 = 2101 is '+' and all
  // the letters. Only the cut at 1000, well inside the carry, can be the reason for refusal.
  EXPECT_NE(
      tqtest::CheckTextRecords(
          model, {T(sequence.substr(0, 1000)), T(sequence.substr(1000, 1101)), kTab, T("-")}, true),
      "");
}

}  // namespace
