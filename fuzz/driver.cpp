// The libFuzzer entry point of one target, chosen at build time.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WW_FUZZ_TARGET(data, size);
  return 0;
}
