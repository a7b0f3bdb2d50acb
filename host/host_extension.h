// host_extension.h - what the reference host keeps after the HostServices
// members the reader uses, for its own plug-ins.
//
// The reader never looks past HostServices.langDetectFailed. The reference
// host's record is a HostServices followed by this extension, so that its
// language-detection plug-in can map a detector's charset name to the
// host's one CharsetCode numbering (charset_table.h) instead of keeping a
// second one, and can note what it answered for tqdump to report. A plug-in
// must check `magic` and `size` before using the extension.
#ifndef TQ_HOST_HOST_EXTENSION_H
#define TQ_HOST_HOST_EXTENSION_H

#include <stdint.h>

#include "tq/host.h"

TQ_EXTERN_C_BEGIN

#define TQHOST_EXTENSION_MAGIC 0x58485154u /* "TQHX" little-endian */

typedef struct TqHostExtension {
  uint32_t magic; /* TQHOST_EXTENSION_MAGIC */
  uint32_t size;  /* sizeof(TqHostExtension) of the host that filled it */
  /* The host's CharsetCode for an iconv name or alias (ignoring case), or -1. */
  int32_t(TQ_CALL *CharsetCodeByName)(HostServices *host, const char *name);
  /* Notes the plug-in's verdict: the detector's own answer (may be null), the
   * code written (0 for none) and a short reason. The host copies the texts. */
  void(TQ_CALL *NoteDetection)(HostServices *host, const char *detectorAnswer, int32_t code,
                               const char *reason);
} TqHostExtension;

/* The reference host's record as its plug-ins see it. */
typedef struct TqHostRecord {
  HostServices services;
  TqHostExtension extension;
} TqHostRecord;

TQ_EXTERN_C_END

#endif /* TQ_HOST_HOST_EXTENSION_H */
