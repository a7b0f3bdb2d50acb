/* test_plugin.c - a language-detection plug-in for the end-to-end tests.
 *
 * It decides by a marker in the sample instead of by language, so that the
 * tests choose its answer: "TQ-PLUGIN:<name>;" makes it write the CharsetCode
 * of <name> (a decimal code, or one of the few names below) and return 1;
 * "TQ-PLUGIN:decline;" makes it return 1 without a code; without a marker,
 * or with a name it does not know, it returns 0. Like the real plug-in it
 * reads nothing of the host's record. */
#include <stddef.h>
#include <string.h>

#include "tq/host.h"

#if defined(_WIN32)
#define TQ_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TQ_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* The CharsetCode of a decimal code or a known name, or 0. */
static int32_t CodeOf(const char *name) {
  static const struct {
    const char *name;
    int32_t code;
  } kNames[] = {
      {"KOI8-R", 20866}, {"UTF-8", 53}, {"UTF-7", 54}, {"ISO-2022-KR", 57}, {"SHIFT_JIS", 1}};
  int32_t code = 0;
  size_t i;
  for (i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    if (strcmp(name, kNames[i].name) == 0) return kNames[i].code;
  }
  for (i = 0; name[i] >= '0' && name[i] <= '9' && code < 100000; ++i) {
    code = code * 10 + (name[i] - '0');
  }
  return name[i] == '\0' ? code : 0;
}

TQ_PLUGIN_EXPORT int32_t TQ_CALL ZPLangDetectFunc(HostServices *host, const SampleSpan *sample,
                                                  int32_t *code, int32_t reserved) {
  static const char kMarker[] = "TQ-PLUGIN:";
  const size_t markerLength = sizeof kMarker - 1;
  char name[64];
  size_t length = 0;
  int32_t i;
  (void)reserved;
  if (host == NULL || sample == NULL || sample->data == NULL) return 0;
  for (i = 0; i + (int32_t)markerLength <= sample->length; ++i) {
    if (memcmp(sample->data + i, kMarker, markerLength) == 0) break;
  }
  if (i + (int32_t)markerLength > sample->length) return 0;
  for (i += (int32_t)markerLength; i < sample->length && sample->data[i] != ';'; ++i) {
    if (length + 1 < sizeof name) name[length++] = (char)sample->data[i];
  }
  name[length] = '\0';
  if (strcmp(name, "decline") == 0) return 1;
  {
    const int32_t found = CodeOf(name);
    if (found <= 0) return 0;
    *code = found;
    return 1;
  }
}
