/* test_plugin.c - a language-detection plug-in for the end-to-end tests.
 *
 * It decides by a marker in the sample instead of by language, so that the
 * tests choose its answer: "TQ-PLUGIN:<name>;" makes it write the host's
 * CharsetCode for <name> (looked up through the host extension) and return
 * 1; "TQ-PLUGIN:decline;" makes it return 1 without a code; without a
 * marker it returns 0. Every answer is noted through the extension, as the
 * real plug-in does. */
#include <stddef.h>
#include <string.h>

#include "host_extension.h"

#if defined(_WIN32)
#define TQ_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TQ_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

static const TqHostExtension *Extension(HostServices *host) {
  const TqHostExtension *extension = &((const TqHostRecord *)(const void *)host)->extension;
  if (extension->magic != TQHOST_EXTENSION_MAGIC || extension->size < sizeof *extension) {
    return NULL;
  }
  return extension;
}

TQ_PLUGIN_EXPORT int32_t TQ_CALL ZPLangDetectFunc(HostServices *host, const SampleSpan *sample,
                                                  int32_t *code, int32_t reserved) {
  static const char kMarker[] = "TQ-PLUGIN:";
  const size_t markerLength = sizeof kMarker - 1;
  const TqHostExtension *extension = Extension(host);
  char name[64];
  size_t length = 0;
  int32_t i;
  (void)reserved;
  if (extension == NULL || sample == NULL || sample->data == NULL) return 0;
  for (i = 0; i + (int32_t)markerLength <= sample->length; ++i) {
    if (memcmp(sample->data + i, kMarker, markerLength) == 0) break;
  }
  if (i + (int32_t)markerLength > sample->length) return 0;
  for (i += (int32_t)markerLength; i < sample->length && sample->data[i] != ';'; ++i) {
    if (length + 1 < sizeof name) name[length++] = (char)sample->data[i];
  }
  name[length] = '\0';
  if (strcmp(name, "decline") == 0) {
    extension->NoteDetection(host, name, 0, "asked to decline");
    return 1;
  }
  {
    const int32_t found = extension->CharsetCodeByName(host, name);
    if (found <= 0) {
      extension->NoteDetection(host, name, 0, "not in the host's table");
      return 0;
    }
    *code = found;
    extension->NoteDetection(host, name, found, "marker in the sample");
    return 1;
  }
}
