// A libFuzzer target with undefined behaviour on every input: the seed
// runner's own check that a sanitizer report fails the run.
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  volatile int largest = INT_MAX;
  volatile int step = 1 + static_cast<int>(size % 2);
  volatile int sum = largest + step;  // signed overflow
  (void)data;
  (void)sum;
  return 0;
}
