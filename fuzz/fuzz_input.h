// fuzz_input.h - taking a fuzz input apart: unsigned integers from its end,
// then the bytes that are left, from its start.
//
// The byte order is that of libFuzzer's FuzzedDataProvider (ConsumeIntegral
// and ConsumeRemainingBytes, which the corpus was made with): an integer
// takes up to sizeof(T) bytes from the end of what is left, the first one
// taken the most significant; once the input runs out, the bytes not taken
// count as zero. Written here, the harness builds with every compiler and
// needs no header of clang's.
#ifndef TQ_FUZZ_FUZZ_INPUT_H
#define TQ_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tqfuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), left_(size) {}

  template <typename T>
  T TakeIntegral() {
    static_assert(std::is_unsigned_v<T>, "unsigned integers only");
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T) && left_ > 0; ++i) value = value << 8 | data_[--left_];
    return static_cast<T>(value);
  }

  std::vector<uint8_t> TakeRest() {
    std::vector<uint8_t> rest(data_, data_ + left_);
    left_ = 0;
    return rest;
  }

 private:
  const uint8_t *data_;
  size_t left_;
};

}  // namespace tqfuzz

#endif  // TQ_FUZZ_FUZZ_INPUT_H
