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

// The signature-test targets (signatures.cpp). False for an unknown name.
bool RunSignatureTarget(const std::string &name, const uint8_t *data, size_t size);
const std::vector<std::string> &SignatureTargetNames();

}  // namespace tqfuzz

#endif  // TQ_FUZZ_CHECKS_H
