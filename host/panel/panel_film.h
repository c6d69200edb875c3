// A film: frame k at time from + k x speed / fps (a rate such as 30000/1001
// too, to lie over a camera's clip), each frame one update cycle at that
// time's values, as the simulator draws a cycle. A panel is filmed through a
// flight; one gauge alone (`animate`) through a ramp of one variable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "panel/panel.h"
#include "render/film_writer.h"

namespace gauge {

struct FilmTiming {
  double from = 0, to = 0;  // seconds, from <= to
  double speed = 1;         // seconds of what is filmed per film second
  render::FrameRate rate{18, 1};  // frames per second: the simulator's update rate
  // Frames from `from` up to `to`, both ends included when they fall on a frame.
  int64_t Frames() const;
  double Time(int64_t frame) const { return from + double(frame) * speed * double(rate.den) / double(rate.num); }
};

// The host values at a time.
using ValuesAt = std::function<std::map<int32_t, double>(double time)>;
// Each frame as it is drawn: its number (from 0), its time, the picture.
using FrameSink = std::function<void(int64_t frame, double time, const render::Canvas& picture)>;

// Plays `shown` (a Panel, or a GaugeView): each frame's values from
// `values_at`, `fixed` over them (what the command line sets wins; a
// layout's own values lie under both), one update cycle, the picture at
// `scale` to `sink`. Before the first frame, one settling cycle at its
// values, so that the first frame shows them as every later frame shows
// its own.
template <class Shown>
void PlayFilm(Shown& shown, const FilmTiming& timing, const ValuesAt& values_at,
              const std::map<int32_t, double>& fixed, double scale, const FrameSink& sink) {
  const auto set_at = [&](double time) {
    std::map<int32_t, double> values = values_at(time);
    for (const auto& [id, value] : fixed) values[id] = value;
    shown.Set(values);
  };
  set_at(timing.from);
  shown.Step(GaugeView::Steps::kCycle);
  const int64_t frames = timing.Frames();
  for (int64_t k = 0; k < frames; ++k) {
    const double time = timing.Time(k);
    set_at(time);
    shown.Step(GaugeView::Steps::kCycle);
    sink(k, time, shown.Draw(scale));
  }
}

}  // namespace gauge
