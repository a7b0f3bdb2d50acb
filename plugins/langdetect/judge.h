// judge.h - the plug-in's decision for one detection sample: which
// CharsetCode to name, if any, and why.
//
// The detector (libuchardet) answers with a charset name for almost any
// input, and on short or mostly-ASCII text that name is often a guess. A
// wrong name is worse for the reader's user than no name, because without
// one the host's default charset (the user's own) applies. So an answer is
// named only when the host knows it and the sample backs it up:
//
//   - multi-byte and escape-sequence charsets (Shift_JIS, EUC-JP, GB18030,
//     Big5, EUC-KR, ISO-2022-*) on the detector's word: it follows their
//     byte structure and rejects samples that break it;
//   - single-byte charsets only when the sample reads as text in them: every
//     non-ASCII byte is a character and none a C1 control, and those
//     characters are not mostly signs, nor mostly capitals, nor signs that
//     another charset keeps as letters standing in words;
//   - ISO-8859-13 and windows-1257 unless the second opinion confidently
//     names another charset (it knows Latin-1's languages, not the Baltic
//     ones), and ISO-8859-13 as windows-1257 when the sample holds bytes
//     80-9F;
//   - ISO-8859-5 and IBM866 when their reading holds Cyrillic words in the
//     common letters, clearly more of them than any other Cyrillic code
//     page's reading; Mac Cyrillic as windows-1251 where that reads better;
//   - exotic charsets (other IBM and Mac code pages, VISCII, windows-1258,
//     the rarer ISO-8859 parts, anything the rules do not list) only on
//     strong evidence: the first kStrongSliceBytes of each half of the
//     sample hold kStrongHalfBytes non-ASCII bytes, and a detector run on
//     each of those slices alone gives the same answer;
//   - ISO-8859-1 and ISO-8859-9 as their Windows supersets 1252 and 1254,
//     which read every byte of such text the same and the bytes 80-9F as the
//     punctuation a Windows editor meant by them; ISO-8859-2, -7, -8 and -15
//     as windows-1250, -1253, -1255 and -1252 when the sample holds bytes
//     80-9F, which the ISO parts leave to C1 controls; windows-1252 as
//     ISO-8859-15 where its reading's only fault is signs in words that
//     ISO-8859-15 reads as small letters.
//
//   - never a code for a sample in the UTF-16 or UTF-32 pattern (the
//     reader's byte-order test judges it), and never UTF-8 (53) for a sample
//     that is not well-formed UTF-8, a character cut by its end aside;
//   - KOI8-U (21866) for a KOI8-R answer whose sample holds the bytes where
//     KOI8-U keeps the Ukrainian letters є і ї ґ and KOI8-R box drawing;
//   - windows-1255 for an ISO-8859-8 answer whose sample holds a byte that
//     ISO-8859-8 lacks, given a paragraph of evidence (kGapEvidenceBytes).
//
// Codes follow the CharsetCode convention (charset_table.h): the fixed
// codes 1-4, 53, 54, 55, 57 and 94, and the Windows code-page number of
// every other charset. The table source is linked into the plug-in at build
// time; nothing is asked of the host.
#ifndef ZPLANGDETECT_JUDGE_H
#define ZPLANGDETECT_JUDGE_H

#include <cstddef>
#include <cstdint>

#include "detector.h"

namespace zplang {

inline constexpr size_t kStrongHalfBytes = 64;
inline constexpr size_t kStrongSliceBytes = 4096;
inline constexpr size_t kGapEvidenceBytes = 32;
inline constexpr size_t kCyrillicEvidence = 12;

struct Verdict {
  int32_t code = 0;         // 0: undecided, the host's default applies
  DetectorAnswer answer{};  // the detector's own answer; empty when not asked
  const char *reason = "";
};

Verdict Judge(const uint8_t *data, size_t length);

}  // namespace zplang

#endif  // ZPLANGDETECT_JUDGE_H
