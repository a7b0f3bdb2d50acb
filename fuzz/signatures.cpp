// signatures.cpp - one fuzz target per signature test of the detection.
#include "checks.h"

namespace tqfuzz {

bool RunSignatureTarget(const std::string & /*name*/, const uint8_t * /*data*/, size_t /*size*/) {
  return false;
}

const std::vector<std::string> &SignatureTargetNames() {
  static const std::vector<std::string> names;
  return names;
}

}  // namespace tqfuzz
