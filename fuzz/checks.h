// checks.h - what the harness's targets share inside the harness: failing a
// run, and the signature-test targets that harness.cpp dispatches to.
#ifndef TQ_FUZZ_CHECKS_H
#define TQ_FUZZ_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tqfuzz {

// Prints the finding and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string &what);
void Check(bool ok, const std::string &what);

struct Target {
  const char *name;
  void (*run)(const uint8_t *data, size_t size);
};

// The signature-test targets (signatures.cpp).
const std::vector<Target> &SignatureTargets();

}  // namespace tqfuzz

#endif  // TQ_FUZZ_CHECKS_H
