// options.cpp - parsing tqdump's options and its help text.
//
// Options are long GNU-style ones, with the value either in the next
// argument or after '='; "--" ends the options, and "-" alone names
// standard input.
#include "tqdump/options.h"

#include <cstdlib>

#include "charsets/charset_table.h"

namespace tqdump {
namespace {

// A decimal or 0x-prefixed hexadecimal number from `min` to `max`.
bool ParseNumber(const std::string &text, uint64_t min, uint64_t max, uint64_t *value) {
  // An empty string would otherwise pass through the digit loop untouched and read as 0, which
  // several options accept.
  if (text.empty()) return false;
  int base = 10;
  size_t at = 0;
  // The size test asks for at least one digit after the prefix. "0x" alone stays decimal and fails
  // at the x. A leading zero has no octal meaning, so "010" is ten, while "0x1F" gives 1 * 16 + 15
  // = 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  uint64_t result = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    // Set in each branch that goes on. Signs, spaces and other stray characters reach the last
    // branch and refuse the whole text, so "-1" and "12 " are not numbers.
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the 64-bit arithmetic from wrapping. The result is at most
    // max before the next step, and for the largest max used here, 0xFFFFFFFF, that step gives at
    // most 4294967295 * 16 + 15 = 68719476735. However long the digit string, the loop stops at
    // the first digit that passes max.
    if (result > max) return false;
  }
  // The minimum can be judged only when the last digit is in, since "12" passes through 1 on the
  // way. The caller's value is written after this test, so it stays untouched on failure.
  if (result < min) return false;
  *value = result;
  return true;
}

// The options that take a value.
bool TakesValue(const std::string &name) {
  // This list and the branches in ParseOptions must agree. An option with a value that is left out
  // here would reach its branch with an empty value, and its "--name=value" form would be refused
  // as taking none.
  static const char *const kValued[] = {
      "--format",      "--buffer-size", "--default-charset", "--docinfo-flag", "--option-flags",
      "--short-reads", "--library",     "--plugin-dir",      "--jobs",         "--errors",
  };
  for (const char *valued : kValued) {
    if (name == valued) return true;
  }
  return false;
}

}  // namespace

// Walks the arguments once, storing each option as it is met, then checks the combinations that
// depend on more than one option. On false, error holds the message and options may already hold
// the settings read before the failure, so the caller should not go on with them. Main exits with
// status 2 in that case. When an option is repeated the last value stands, while file names add
// up.
bool ParseOptions(int argc, char **argv, Options *options, std::string *error) {
  // Set before the loop so that --default-charset can replace it.
  options->defaultCharset = tqhost::kDefaultCharset;
  bool endOfOptions = false;
  // Remembers that --errors was seen, which the stored mode alone cannot tell: "--errors replace"
  // stores 0, a plain number with no mark of having been given.
  bool errorsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // The order of these tests decides what counts as a file: after "--" even "--help" is one, and
    // so is a second "--". An empty argument is also kept as a file name.
    if (endOfOptions || argument == "-" || argument.empty() || argument[0] != '-') {
      options->files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      endOfOptions = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool hasValue = false;
    // Only the first equals sign splits, so "--library=/a=b" gives the name "--library" and the
    // value "/a=b". Short options are not split: "-h=1" keeps its whole text as the name and ends
    // as an unknown option.
    const size_t equals = argument.find('=');
    if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    if (TakesValue(name)) {
      // hasValue, not an empty value, tells whether one was given. "--library=" therefore does not
      // swallow the next argument, and its empty value is refused further down.
      if (!hasValue) {
        if (i + 1 >= argc) {
          *error = "option '" + name + "' needs a value";
          return false;
        }
        // The next argument is taken whatever it looks like, so "--library --trace" names a
        // library "--trace". Advancing i keeps the loop from reading it again as a file or option.
        value = argv[++i];
      }
    } else if (hasValue) {
      *error = "option '" + name + "' takes no value";
      return false;
    }

    // Returns false so that a branch can report and leave in one statement. It captures by
    // reference and is made anew for each argument, so the message shows the current name and
    // value.
    const auto bad = [&](const std::string &what) {
      *error = "invalid value '" + value + "' for " + name + ": " + what;
      return false;
    };
    uint64_t number = 0;
    if (name == "--format") {
      if (value == "records") {
        options->format = Format::kRecords;
      } else if (value == "raw") {
        options->format = Format::kRaw;
      } else if (value == "text") {
        options->format = Format::kText;
      } else if (value == "json") {
        options->format = Format::kJson;
      } else {
        return bad("expected records, raw, text or json");
      }
    } else if (name == "--buffer-size") {
      // Sizes from 1 go to the reader, which answers one too small for a
      // document with status 7, reported with the size that serves it. No
      // buffer is no buffer for any format (the text API takes 1 and up).
      if (!ParseNumber(value, 0, 1u << 30, &number)) return bad("expected 1 to 1073741824");
      // The range above starts at 0 just so that zero gets this fuller message instead of the
      // general one.
      if (number == 0) {
        return bad(
            "a buffer of 0 bytes serves no document; 105 bytes or more serve byte "
            "text, 140 UTF-8 and UTF-16, 2161 every document");
      }
      // The cast loses nothing: the largest accepted value is 1 << 30.
      options->bufferSize = static_cast<uint32_t>(number);
    } else if (name == "--default-charset") {
      // Any code goes to the reader as given, in the table or not (50, the
      // first byte's hint, has a role of its own); only names must be known.
      int32_t code = -1;
      // "1252" becomes code 1252 without a table lookup. "windows-1252" fails at the w and goes to
      // ParseCharset, as does a decimal number above 0x7FFFFFFF, which an int32_t could not hold.
      if (ParseNumber(value, 0, 0x7FFFFFFF, &number) && value.compare(0, 2, "0x") != 0) {
        code = static_cast<int32_t>(number);
      } else {
        code = tqhost::ParseCharset(value);
      }
      // Tested ahead of the general negative check, so that a refused name gets its own reason
      // from CharsetProblem and is not reported as unknown.
      if (code == tqhost::kRefusedCharset) {
        *error = "--default-charset '" + value + "': " + tqhost::CharsetProblem(value);
        return false;
      }
      if (code < 0) {
        *error = "unknown charset '" + value + "' (see tqdump --list-charsets)";
        return false;
      }
      options->defaultCharset = code;
    } else if (name == "--detect") {
      options->detectOnly = true;
    } else if (name == "--errors") {
      if (value == "replace") {
        options->errors = 0;
      } else if (value == "strict") {
        options->errors = 1;
      } else if (value == "ignore") {
        options->errors = 2;
      } else {
        return bad("expected strict, replace or ignore");
      }
      errorsGiven = true;
    } else if (name == "--strict") {
      options->strict = true;
    } else if (name == "--no-detect") {
      options->detect = false;
    } else if (name == "--no-lang-detect") {
      options->langDetect = false;
    } else if (name == "--docinfo-flag") {
      // Zero and hexadecimal are accepted: 4294967295 and 0xFFFFFFFF are the same value, and
      // 4294967296 is refused before the cast could cut it to 0.
      if (!ParseNumber(value, 0, 0xFFFFFFFFu, &number)) return bad("expected a 32-bit number");
      options->docInfoFlag = static_cast<uint32_t>(number);
    } else if (name == "--filter-controls") {
      options->filterControls = true;
    } else if (name == "--option-flags") {
      if (!ParseNumber(value, 0, 0xFFFFFFFFu, &number)) return bad("expected a 32-bit number");
      options->optionFlags = static_cast<uint32_t>(number);
    } else if (name == "--unknown-size") {
      options->unknownSize = true;
    } else if (name == "--short-reads") {
      if (!ParseNumber(value, 1, 0x7FFFFFFF, &number)) return bad("expected 1 or more");
      options->shortReads = static_cast<int32_t>(number);
    } else if (name == "--library") {
      // An empty path means "not given" to Main, which would then look for the default library, so
      // an explicit empty value is refused here.
      if (value.empty()) return bad("expected a path");
      options->library = value;
    } else if (name == "--plugin-dir") {
      if (value.empty()) return bad("expected a directory");
      options->pluginDir = value;
    } else if (name == "--trace") {
      // Besides asking for the trace, this turns off the progress display in RunInOrder, which
      // shares stderr with it.
      options->trace = true;
    } else if (name == "--jobs") {
      if (!ParseNumber(value, 1, 1024, &number)) return bad("expected 1 to 1024");
      // An upper limit on threads, not their number: RunInParallel starts no more workers than
      // there are files, and with one job or one file Main takes RunInOrder.
      options->jobs = static_cast<int>(number);
    } else if (name == "--list-charsets") {
      options->listCharsets = true;
    } else if (name == "--help" || name == "-h") {
      // Only noted here, and parsing goes on, so a bad option after --help is still an error. Main
      // then looks at help first, then the charset list, then the version.
      options->help = true;
    } else if (name == "--version" || name == "-V") {
      options->version = true;
    } else {
      *error = "unknown option '" + name + "' (see tqdump --help)";
      return false;
    }
  }
  // The combination checks wait until the loop is over, so the order of options does not matter:
  // "--strict --detect" is as good as "--detect --strict".
  if (options->strict && !options->detectOnly) {
    *error = "--strict works with --detect only";
    return false;
  }
  // Comes before the check on --detect's formats, so "--detect --format text --errors strict" is
  // reported as a misuse of --errors.
  if (errorsGiven && (options->format != Format::kText || options->detectOnly)) {
    *error = "--errors works with --format text only";
    return false;
  }
  // --detect writes one line, or with json one object, per file: there is
  // no text or token stream to write.
  if (options->detectOnly &&
      (options->format == Format::kText || options->format == Format::kRaw)) {
    *error = std::string("--detect writes no ") +
             (options->format == Format::kText ? "text" : "raw records") +
             ": use --format records (the default, one line per file) or json";
    return false;
  }
  // An empty file list passes, because --help, --list-charsets and --version need no files. Main
  // refuses it once those are dealt with.
  return true;
}

// Builds the text from two raw strings, with a note between them in builds without iconv. Limits
// and defaults are written out by hand, so a change to a range or an option name in ParseOptions
// has to be repeated here.
std::string HelpText() {
  std::string help = R"(Usage: tqdump [options] FILE...
       tqdump --detect [options] FILE...

Shows what the tqtext reader makes of plain-text documents: loads the reader
library, converts each FILE ("-" for standard input) through it, and prints
the records it writes.

Output:
  --detect               detection only, no conversion: one line per file,
                         "FILE<TAB><code><TAB><charset name><TAB><step><TAB>
                         <content><TAB><IANA name>" ("-" where IANA has
                         none), the step that decided being one of plugin,
                         iso-2022-jp, utf-8, utf-7, iso-2022-kr, byte-order,
                         utf-16, default; the content one of text, ascii
                         (7-bit, all of it read by detection), empty, binary (NULs
                         and controls that no UTF-16 or UTF-32 reading
                         explains); with --format json one object per file and
                         line (text and raw are refused).
  --strict               with --detect: a file whose charset fell to the
                         default or whose content is binary makes the exit
                         status 1 (its line is still written).
  --format FORMAT        records (default): one line per record, text shown
                         escaped and, where the charset is known, decoded;
                         the header says which step decided the CharsetCode.
                         raw: the output bytes of every fill call, concatenated.
                         text: the document rebuilt as UTF-8 through iconv,
                         with tabs, line ends (LF) and page breaks (form feed).
                         json: one JSON object per file and line, for programs.
  --errors MODE          with --format text, bytes that do not decode:
                         replace (default) writes U+FFFD for each, ignore
                         leaves them out, strict fails the file at the first
                         and says at which byte offset it lies.
)";
#if !defined(TQ_HAVE_ICONV)
  // The Windows build has no iconv; what it cannot do must be said where
  // the formats are, not found out from an error.
  help += R"(                         This build has no iconv: text works for UTF-8 only
                         (other charsets end with an error), and records and
                         json show other charsets' text escaped, undecoded.
)";
#endif
  // Begins at the start of a line, since both the first part and the optional note end with a
  // newline. The note continues the format descriptions, so it has to stay ahead of this part.
  help += R"(  --trace                on stderr, "detect <code>" after DetectCharset and
                         "fill <bytesWritten> <percentDone> <status>" after
                         every TQFillBuffer call.
  --jobs N               convert N files at a time, each worker with a host
                         record of its own; output stays in file order and is
                         the same as with one job. Output of files done ahead
                         of their turn is held: 256 KB in memory, the rest in
                         a temporary file in TMPDIR (else /tmp; on Windows in
                         TMP or TEMP).

Reader:
  --library PATH         the reader library to load (default: the one
                         installed with tqdump: libtqtext in ../lib or the
                         same directory; on Windows tqtext.dll beside
                         tqdump.exe).
  --buffer-size N        output buffer size in bytes, 1 to 1073741824 (default
                         65536); a buffer too small for a document is reported
                         with the size that serves it (105 bytes or more serve
                         byte text, 140 UTF-8 and UTF-16, 2161 every document).
  --no-detect            skip DetectCharset; the host's default applies.
  --option-flags N       optionFlags for TQAllocateContext (1: request no
                         DocumentInfo).

Host:
  --default-charset N|NAME
                         the host's defaultCharset, by CharsetCode or name
                         (default 1252, windows-1252). Any number goes to the
                         reader as given (50: the first byte's hint); text of
                         a code outside the host's table is shown undecoded,
                         and --format text cannot rebuild it. Names are the
                         table's, IANA's, WHATWG's, Python's and iconv's, case
                         and '-', '_', ' ', '.' aside; UTF-16LE, UTF-16BE,
                         UTF-32LE and UTF-32BE read the document in that form
                         where detection does not decide. A name the host
                         would lose characters by (big5-hkscs) is refused, and
                         so are utf-16 and utf-32, which name no byte order.
  --no-lang-detect       clear the hostFlags bit that allows the
                         language-detection plug-in.
  --plugin-dir DIR       where LoadModule looks for plug-ins (default: the
                         plugins folder beside the reader library). Only this
                         directory is searched, never the working directory or
                         the system's library path.
  --docinfo-flag N       DocumentInfo value at offset 152 (default 0).
  --filter-controls      DocumentInfo value 1 at offset 164: the reader removes
                         control characters from byte text.
  --unknown-size         streams report size 0, so the reader measures them.
  --short-reads N        each stream Read returns at most N bytes.

Information:
  --list-charsets        the host's CharsetCode table: "<code><TAB><iconv name>".
  -h, --help             this text.
  -V, --version          the version, the reader library and the plug-in
                         directory that would be used.

Memory stays a few MB whatever the input: files are read in 256 KB blocks,
and pipes and standard input are streamed (their first 1 MB and the last
512 KB read are kept; one that ends within 1 MB gets its exact size, a longer
one size 0).

Output: text and json are always well-formed UTF-8 (U+FFFD for what cannot
be decoded; text says on stderr how many bytes were replaced); file names
with control characters are quoted as a shell takes them.

Exit status: 0 when every file was converted; 1 when a file could not be read
or converted (a nonzero reader status, a pool leak, malformed output, a file
cut while read, a reader that stops early or never ends), when output could
not be written, or when the reader library could not be loaded; 2 for a bad
command line ("-" may be given once). See docs/tqdump.md.
)";
  return help;
}

}  // namespace tqdump
