// detection.cpp - DetectCharset on 64 KB samples of every kind, with the
// language-detection plug-in off and on, against uchardet on the same
// samples.
//
// A detection run is a whole document's: allocate, open, detect, free. The
// per-kind rows show where the signature tests stop early and where they
// must read the whole sample (all-ASCII text); the "_64k" rows take every
// kind's sample once per iteration.
#include <sys/stat.h>
#include <uchardet.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench.h"
#include "lean_host.h"

namespace tqbench {
namespace {

struct SampleKind {
  Kind kind;
  int32_t expectedCode;  // with the plug-in off
};

constexpr SampleKind kSampleKinds[] = {
    {Kind::kAscii, 0},
    {Kind::kLatin1, 0},
    {Kind::kShiftJis, 0},
    {Kind::kGb18030, 0},
    {Kind::kUtf8Latin, TQ_CHARSET_UTF8},
    {Kind::kUtf8Cjk, TQ_CHARSET_UTF8},
    {Kind::kUtf32Le, TQ_CHARSET_UTF8},
    {Kind::kUtf32Be, TQ_CHARSET_UTF8},
    {Kind::kUtf7, TQ_CHARSET_UTF7},
};

enum class Detector { kReaderPluginOff, kReaderPluginOn, kUchardet };

// The samples of one row: one kind, or all of them.
std::vector<const SampleKind *> SamplesOf(const SampleKind *only) {
  std::vector<const SampleKind *> samples;
  for (const SampleKind &s : kSampleKinds) {
    if (only == nullptr || only == &s) samples.push_back(&s);
  }
  return samples;
}

Work Uchardet(const std::vector<const SampleKind *> &samples) {
  auto detector =
      std::shared_ptr<std::remove_pointer_t<uchardet_t>>(uchardet_new(), uchardet_delete);
  std::vector<const uint8_t *> data;
  for (const SampleKind *s : samples) data.push_back(Document(s->kind, kSampleDocumentSize).data());
  Work work;
  work.bytes = samples.size() * kSampleSize;
  work.run = [detector, data] {
    for (const uint8_t *d : data) {
      uchardet_reset(detector.get());
      uchardet_handle_data(detector.get(), reinterpret_cast<const char *>(d), kSampleSize);
      uchardet_data_end(detector.get());
      benchmark::DoNotOptimize(uchardet_get_charset(detector.get()));
    }
  };
  return work;
}

bool FileExists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

struct DetectState {
  LeanHost host;
  ReaderInterface reader{};
  std::vector<MemoryDocument> docs;
  explicit DetectState(const HostOptions &options) : host(options) {
    tqGetReaderInterface(&reader);
  }
  int32_t Detect(MemoryDocument &doc) {
    int32_t reserved = 0;
    ReaderContext *context =
        reader.allocateContext(&doc, LeanHost::DocumentInfo, &reserved, host.services(), 0);
    reader.initDoc(context, 0, 0, &doc);
    const int32_t code = reader.detectCharset(context, 0);
    reader.freeContext(context);
    return code;
  }
};

Work Reader(const std::vector<const SampleKind *> &samples, bool pluginOn,
            const std::string &pluginPath) {
  Work work;
  if (pluginOn && !FileExists(pluginPath)) {
    work.error = "plug-in missing: " + (pluginPath.empty() ? "not built" : pluginPath);
    return work;
  }
  HostOptions options;
  options.langDetect = pluginOn;
  options.pluginPath = pluginPath;
  auto state = std::make_shared<DetectState>(options);
  state->docs.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::vector<uint8_t> &text = Document(samples[i]->kind, kSampleDocumentSize);
    state->docs[i].data = text.data();
    state->docs[i].size = static_cast<int64_t>(text.size());
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    const int32_t code = state->Detect(state->docs[i]);
    if (!pluginOn && code != samples[i]->expectedCode) {
      char why[120];
      std::snprintf(why, sizeof why, "DetectCharset gave %d on %s, expected %d", code,
                    KindName(samples[i]->kind), samples[i]->expectedCode);
      work.error = why;
      return work;
    }
  }
  // Samples that a signature test decides never reach the plug-in; those
  // that do must have found it.
  if (pluginOn && state->host.services()->langDetectFailed != 0) {
    work.error = "the plug-in did not load";
    return work;
  }
  work.bytes = samples.size() * kSampleSize;
  work.run = [state] {
    for (MemoryDocument &doc : state->docs) benchmark::DoNotOptimize(state->Detect(doc));
  };
  return work;
}

void Add(const std::string &name, Detector detector, const SampleKind *only,
         const std::string &pluginPath) {
  AddRow(name, [=] {
    const std::vector<const SampleKind *> samples = SamplesOf(only);
    if (detector == Detector::kUchardet) return Uchardet(samples);
    return Reader(samples, detector == Detector::kReaderPluginOn, pluginPath);
  });
}

void AddRows(const std::string &suffix, const SampleKind *only, const std::string &pluginPath) {
  Add("detect_off_" + suffix, Detector::kReaderPluginOff, only, pluginPath);
  Add("detect_on_" + suffix, Detector::kReaderPluginOn, only, pluginPath);
  Add("uchardet_" + suffix, Detector::kUchardet, only, pluginPath);
}

}  // namespace

void AddDetectionRows(const Config &config) {
  AddRows("64k", nullptr, config.pluginPath);
  for (const SampleKind &s : kSampleKinds) AddRows(KindName(s.kind), &s, config.pluginPath);
}

}  // namespace tqbench
