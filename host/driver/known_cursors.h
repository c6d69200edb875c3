// The mouse cursors this host shows over a module's click areas, by the
// code an area's record holds, so that tools can name them: "turn
// clockwise (1)" where the record only holds 1.
#pragma once

#include <cstdint>
#include <string>

namespace gauge {

// "turn clockwise" for 1; "cursor N" for a code the host does not know.
std::string CursorName(int32_t code);

}  // namespace gauge
