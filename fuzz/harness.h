// harness.h - the fuzz targets' common core: decoding a fuzz input into a
// document and host settings, driving the reader through the recording
// host, and the checks every run must pass. The libFuzzer executables, the
// replay program that ctest runs over the committed corpus in every build,
// and the seed writer all go through here, so a finding replays the same
// way everywhere.
//
// A failed check prints what went wrong and aborts: libFuzzer then keeps
// the input as a crash, and a replay exits nonzero.
#ifndef TQ_FUZZ_HARNESS_H
#define TQ_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqfuzz {

// Host settings of a whole-sequence run, as raw fuzz bytes. Their meaning is
// given where they are decoded (harness.cpp); VisitKnobs fixes their order
// in the input, for the decoder and the seed writer alike.
struct SequenceKnobs {
  uint8_t sizeCount = 0;
  uint8_t sizeKind[4] = {};
  uint16_t sizeValue[4] = {};
  uint8_t charset = 0;
  uint8_t flags = 0;
  uint8_t info = 0;
  uint8_t reads = 0;
  uint16_t readValue = 0;
  uint8_t sizeLie = 0;
  uint16_t sizeLieValue = 0;
  uint8_t lengthCount = 0;  // % 7 odd CharLength answers; bit 7: the UTF-8 lengths flag instead
  uint8_t lengthByte[6] = {};
  uint8_t lengthAnswer[6] = {};
  uint8_t leadCount = 0;
  uint8_t leadByte[4] = {};
  uint8_t plugin = 0;
  uint8_t sourceCharset = 0;
};

template <typename Visitor>
void VisitKnobs(SequenceKnobs &k, Visitor &&visit) {
  visit(k.sizeCount);
  for (auto &v : k.sizeKind) visit(v);
  for (auto &v : k.sizeValue) visit(v);
  visit(k.charset);
  visit(k.flags);
  visit(k.info);
  visit(k.reads);
  visit(k.readValue);
  visit(k.sizeLie);
  visit(k.sizeLieValue);
  visit(k.lengthCount);
  for (auto &v : k.lengthByte) visit(v);
  for (auto &v : k.lengthAnswer) visit(v);
  visit(k.leadCount);
  for (auto &v : k.leadByte) visit(v);
  visit(k.plugin);
  visit(k.sourceCharset);
}

// Flag bits of SequenceKnobs::flags.
enum : uint8_t {
  kKnobDetect = 1,           // call DetectCharset before the first fill
  kKnobNoDocumentInfo = 2,   // option bit 1: no DocumentInfo request
  kKnobInfoSilent = 4,       // the info callback writes nothing
  kKnobLanguageDetect = 8,   // hostFlags allow the plug-in
  kKnobPluginLoads = 16,     // LoadModule succeeds
  kKnobPluginHasEntry = 32,  // FindSymbol finds the entry
  kKnobNoClose = 64,         // the stream has no Close
  kKnobNoRelease = 128,      // the stream has no Release
};
// SequenceKnobs::info: bit 0 sets DocumentInfo@152, bits 1-2 pick @164 from
// {0, 1, 7, 0x80000000}, bit 3 sets the veto @160.
// SequenceKnobs::charset % 16 indexes this list (the path targets narrow it).
inline constexpr int32_t kFuzzCharsets[16] = {0,  1,  2,  3,    4, 50, 53,   54,
                                              55, 57, 94, 1252, 5, 63, 1000, -1};

// The fuzz input that decodes to `knobs` and `document`: the document
// first, the knob bytes at the end (where FuzzInput takes integers from).
std::vector<uint8_t> EncodeSequenceInput(SequenceKnobs knobs, const std::vector<uint8_t> &document);

// Runs the named target on one input. Returns false for an unknown name.
bool RunTarget(const std::string &name, const uint8_t *data, size_t size);

// The targets, for the replay program and the build.
const std::vector<std::string> &TargetNames();

// With `on`, every whole-sequence run first prints the settings it decoded,
// so that a finding can be told in words.
void SetVerbose(bool on);

// Names the input being run, for the message of a failed check. A replay
// names every input, and then a failed check exits with status 1 rather
// than aborting, so that ctest can expect the failure of a known finding.
void SetInputLabel(const std::string &label);

}  // namespace tqfuzz

#endif  // TQ_FUZZ_HARNESS_H
