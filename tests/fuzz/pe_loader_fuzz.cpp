// libFuzzer target over the PE loader and `gauge-host info`: any byte string
// as a module file, loaded once and described as info describes it, as text
// and as JSON (standard output thrown away). Built by scripts/fuzz.sh with
// clang and AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "info_path.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gauge::fuzz::RunInfoPath(std::vector<uint8_t>(data, data + size));
  return 0;
}
