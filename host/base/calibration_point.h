// One entry of a needle's calibration table: the needle points at `point`
// (a gauge pixel) when its value is `value`. The records read it and the
// renderer draws by it.
#pragma once

#include "pixel_geometry.h"

namespace gauge {

using ::PixelPoint;

struct CalibrationPoint {
  PixelPoint point{};
  double value = 0;
};

}  // namespace gauge
