// libFuzzer target over the host's text readers: any byte string read as a
// flight, a panel layout and each of the stand's JSON request bodies
// (text_path.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)gauge::fuzz::RunTextReaders(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
