// Points and boxes in gauge pixels (x to the right, y downwards), as the
// records hold them. Plain words: the modules, the native runner and the
// stand-in host share these.
#pragma once

#include <cstdint>

#pragma pack(push, 4)

struct PixelPoint {
  int32_t x;
  int32_t y;
};

struct PixelBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

#pragma pack(pop)
