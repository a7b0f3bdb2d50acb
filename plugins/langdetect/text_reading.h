// text_reading.h - whether a sample reads as text in a single-byte charset.
#ifndef ZPLANGDETECT_TEXT_READING_H
#define ZPLANGDETECT_TEXT_READING_H

#include <cstddef>
#include <cstdint>

namespace zplang {

inline constexpr size_t kImplausibleFloor = 3;
inline constexpr size_t kLettersPerSignInWord = 4;

struct SingleByteReading {
  bool decodes = true;  // each non-ASCII byte is a character, and none a C1 control
  size_t capitals = 0;
  size_t smallLetters = 0;
  size_t otherLetters = 0;  // letters without case, and combining marks after a letter
  size_t symbols = 0;       // signs, box drawing, marks after no letter; not punctuation
  // Adjacent non-ASCII letters: a small letter then a capital ("sMALL"), and
  // a capital then a small letter ("Capital").
  size_t smallThenCapital = 0;
  size_t capitalThenSmall = 0;
  // Spacing accents, superscript ones, fractions and the like (¨ ¸ ˇ ¹ ¾ £) with a
  // letter beside them: where a charset has such a sign, its neighbours
  // keep a letter (š in ISO-8859-2 is ¹ in ISO-8859-13, ž in ISO-8859-15 is
  // ¸ in windows-1252), and text writes these signs apart from words. Also
  // counted: © ® « » ± ¶ ¬ with a letter on both sides (ť in ISO-8859-2 is »
  // in windows-1250: "ą»astie").
  size_t signsInWords = 0;
};

// The sample's non-ASCII bytes as `charset` (an iconv name) reads them. Each
// byte value is converted once, and the converter is flushed after each, so
// that charsets which hold a base letter back for a combining mark (glibc's
// CP1255 and CP1258) give it up. The charsets of the answer rules are read
// from readings written from iconv at build time (byte_readings.inc), the
// same answers without a converter.
SingleByteReading ReadSingleBytes(const char *charset, const uint8_t *data, size_t length);

// The character that `byte` (80-FF) stands for in `charset` as the functions
// here read it, written reading or converter, or -1 for none (and for a
// charset iconv lacks). ConvertByte asks the thread's converter alone.
int64_t ReadByte(const char *charset, uint8_t byte);
int64_t ConvertByte(const char *charset, uint8_t byte);
// The charsets that have a written reading.
size_t WrittenReadingCount();
const char *WrittenReadingName(size_t index);

// Text spends its non-ASCII bytes mostly on letters and punctuation,
// capitals follow small letters inside a word only where the cases are
// swapped, and signs that stand where another charset keeps a letter sit
// beside letters only when the charset is the wrong one. Rejected: a reading
// that is mostly signs (a few words of Chinese or Japanese read as
// windows-1252); one that is mostly capitals with a small letter before a
// capital more often than a capital before a small letter (KOI8-R, whose
// small letters lie where windows-1251 and ISO-8859-7 keep their capitals:
// "сПИСОК"); and one with a sign in a word for every kLettersPerSignInWord
// letters or more (Polish ISO-8859-2 read as ISO-8859-13: "£ódź", Slovenian:
// "¹e", "vse¾"). Capital-heavy text of the right charset
// (Greek headings, "ΟΝΟΜΑ ... Αντιγράφει") has its capitals in whole words
// or at the start of one, and passes. A few signs or capitals are normal in
// any text, hence kImplausibleFloor.
bool LooksLikeText(const SingleByteReading &reading);

// True when the sample holds non-ASCII bytes and each of them is, in
// `charset` and in windows-1252 alike, the same typographic punctuation or
// sign: a no-break space, a quote, a dash, a bullet, an ellipsis, the euro,
// section, degree, copyright, registered or trade mark sign, and the like.
// Such a sample reads the same in both, and windows-1252 is what it almost
// always was written in. A letter never counts, even where both charsets
// hold it at the same byte (é in windows-1250 and -1252): which of the two
// a text is in is the detector's call.
bool HoldsOnlySharedPunctuation(const char *charset, const uint8_t *data, size_t length);

// True when every non-ASCII byte of the sample is the same character in
// `charset` and in `other` (and the sample holds one): the two read it alike.
bool ReadAlike(const char *charset, const char *other, const uint8_t *data, size_t length);

// The small Cyrillic letters of a reading in `charset`, and how many of them
// are among the sixteen that Cyrillic-script languages write most (а в д е
// и к л м н о п р с т у і: four letters in five of Russian, Bulgarian or
// Ukrainian prose). The Cyrillic code pages put the same letters at other
// bytes, so a text read in the wrong one spends its small letters on rare
// ones (windows-1251 read as ISO-8859-5 gives ё ђ ѓ ... for р с т ...), or on
// capitals.
struct CyrillicLetters {
  size_t small = 0;
  size_t common = 0;
};
CyrillicLetters CountCyrillicLetters(const char *charset, const uint8_t *data, size_t length);

}  // namespace zplang

#endif  // ZPLANGDETECT_TEXT_READING_H
