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
#include <string>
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

void Uchardet(benchmark::State &state, const std::vector<const SampleKind *> &samples) {
  uchardet_t detector = uchardet_new();
  std::vector<const uint8_t *> data;
  for (const SampleKind *s : samples) data.push_back(Document(s->kind, kSampleDocumentSize).data());
  for (auto _ : state) {
    for (const uint8_t *d : data) {
      uchardet_reset(detector);
      uchardet_handle_data(detector, reinterpret_cast<const char *>(d), kSampleSize);
      uchardet_data_end(detector);
      benchmark::DoNotOptimize(uchardet_get_charset(detector));
    }
  }
  uchardet_delete(detector);
  SetBytes(state, samples.size() * kSampleSize);
}

bool FileExists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

void Reader(benchmark::State &state, const std::vector<const SampleKind *> &samples, bool pluginOn,
            const std::string &pluginPath) {
  if (pluginOn && !FileExists(pluginPath)) {
    const std::string why = "plug-in missing: " + (pluginPath.empty() ? "not built" : pluginPath);
    state.SkipWithError(why.c_str());
    return;
  }
  HostOptions options;
  options.langDetect = pluginOn;
  options.pluginPath = pluginPath;
  LeanHost host(options);
  ReaderInterface reader{};
  tqGetReaderInterface(&reader);
  std::vector<MemoryDocument> docs(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::vector<uint8_t> &text = Document(samples[i]->kind, kSampleDocumentSize);
    docs[i].data = text.data();
    docs[i].size = static_cast<int64_t>(text.size());
  }
  auto detect = [&reader, &host](MemoryDocument &doc) {
    int32_t reserved = 0;
    ReaderContext *context =
        reader.allocateContext(&doc, LeanHost::DocumentInfo, &reserved, host.services(), 0);
    reader.initDoc(context, 0, 0, &doc);
    const int32_t code = reader.detectCharset(context, 0);
    reader.freeContext(context);
    return code;
  };
  for (size_t i = 0; i < samples.size(); ++i) {
    const int32_t code = detect(docs[i]);
    if (!pluginOn && code != samples[i]->expectedCode) {
      char why[120];
      std::snprintf(why, sizeof why, "DetectCharset gave %d on %s, expected %d", code,
                    KindName(samples[i]->kind), samples[i]->expectedCode);
      state.SkipWithError(why);
      return;
    }
  }
  // Samples that a signature test decides never reach the plug-in; those
  // that do must have found it.
  if (pluginOn && host.services()->langDetectFailed != 0) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  for (auto _ : state) {
    for (MemoryDocument &doc : docs) benchmark::DoNotOptimize(detect(doc));
  }
  SetBytes(state, samples.size() * kSampleSize);
}

void Register(const std::string &name, Detector detector, const SampleKind *only,
              const std::string &pluginPath) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &s) {
    const std::vector<const SampleKind *> samples = SamplesOf(only);
    if (detector == Detector::kUchardet) {
      Uchardet(s, samples);
    } else {
      Reader(s, samples, detector == Detector::kReaderPluginOn, pluginPath);
    }
  });
}

void RegisterRows(const std::string &suffix, const SampleKind *only,
                  const std::string &pluginPath) {
  Register("detect_off_" + suffix, Detector::kReaderPluginOff, only, pluginPath);
  Register("detect_on_" + suffix, Detector::kReaderPluginOn, only, pluginPath);
  Register("uchardet_" + suffix, Detector::kUchardet, only, pluginPath);
}

}  // namespace

void RegisterDetection(const Config &config) {
  RegisterRows("64k", nullptr, config.pluginPath);
  for (const SampleKind &s : kSampleKinds) RegisterRows(KindName(s.kind), &s, config.pluginPath);
}

}  // namespace tqbench
