#include "wine/answer_words.h"

#include "base/hex_text.h"

#include <bit>
#include <cstdlib>

namespace gauge::native {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}



double BitsValue(const std::string& text) { return std::bit_cast<double>(uint64_t(std::strtoull(text.c_str(), nullptr, 0))); }

std::string RvaText(uint32_t rva) { return "m+" + Code(rva); }

bool IsFault(const std::string& line) { return line.rfind(kFaultPrefix, 0) == 0; }

}  // namespace gauge::native
