#include "panel/panel_film.h"

#include <cmath>

namespace gauge {

int64_t FilmTiming::Frames() const {
  // A frame whose time lands within a rounding error of `to` still counts.
  return static_cast<int64_t>(std::floor((to - from) * rate.value() / speed + 1e-9)) + 1;
}

void PlayFilm(Panel& panel, const FilmTiming& timing, const ValuesAt& values_at,
              const std::map<int32_t, double>& fixed, double scale, const FrameSink& sink) {
  const auto set_at = [&](double time) {
    std::map<int32_t, double> values = values_at(time);
    for (const auto& [id, value] : fixed) values[id] = value;
    panel.Set(values);
  };
  set_at(timing.from);
  panel.Step(Panel::Steps::kCycle);
  const int64_t frames = timing.Frames();
  for (int64_t k = 0; k < frames; ++k) {
    const double time = timing.Time(k);
    set_at(time);
    panel.Step(Panel::Steps::kCycle);
    sink(k, time, panel.Draw(scale));
  }
}

}  // namespace gauge
