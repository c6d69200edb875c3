/*
 * Formats module offsets as "m+" and hex, and spots fault lines by their prefix.
 */
#include "wine/answer_words.h"

#include "base/hex_text.h"


namespace gauge::native {

std::string RvaText(uint32_t rva) { return "m+" + Code(rva); }

bool IsFault(const std::string& line) { return line.rfind(kFaultPrefix, 0) == 0; }

}  // namespace gauge::native
