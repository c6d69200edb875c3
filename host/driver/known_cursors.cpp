/*
 * Names a click area's cursor code as this host shows it, or "cursor N" for an unknown code.
 */
#include "driver/known_cursors.h"

namespace gauge {

std::string CursorName(int32_t code) {
  switch (code) {
    case -1: return "none";
    case 0: return "arrow";
    case 1: return "turn clockwise";
    case 2: return "turn counter-clockwise";
    default: return "cursor " + std::to_string(code);
  }
}

}  // namespace gauge
