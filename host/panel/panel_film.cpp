#include "panel/panel_film.h"

#include <cmath>

namespace gauge {

int64_t FilmTiming::Frames() const {
  // A frame whose time lands within a rounding error of `to` still counts.
  return static_cast<int64_t>(std::floor((to - from) * rate.value() / speed + 1e-9)) + 1;
}

}  // namespace gauge
