// A count with its noun in the right number, for messages: "1 byte",
// "4 bytes", "0 points", "-1 byte".
#pragma once

#include <string>

namespace gauge {

inline std::string Counted(long long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 || count == -1 ? "" : "s");
}

}  // namespace gauge
