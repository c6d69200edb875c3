// A panel filmed through a flight: frame k at flight time from + k x speed
// / fps (a rate such as 30000/1001 too, to lie over a camera's clip), each
// frame one update cycle of every gauge at that time's values, as the
// simulator draws a cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "panel/panel.h"
#include "render/clip_probe.h"

namespace gauge {

struct FilmTiming {
  double from = 0, to = 0;  // flight seconds, from <= to
  double speed = 1;         // flight seconds per film second
  render::FrameRate rate{18, 1};  // frames per second: the simulator's update rate
  // Frames from `from` up to `to`, both ends included when they fall on a frame.
  int64_t Frames() const;
  double Time(int64_t frame) const { return from + double(frame) * speed * double(rate.den) / double(rate.num); }
};

// The host values at a flight time.
using ValuesAt = std::function<std::map<int32_t, double>(double time)>;
// Each frame as it is drawn: its number (from 0), its time, the picture.
using FrameSink = std::function<void(int64_t frame, double time, const render::Canvas& picture)>;

// Plays the panel: each frame's values from `values_at`, `fixed` over them
// (what the command line sets wins; the layout's own values lie under
// both), one update cycle, the picture at `scale` to `sink`. Before the
// first frame, one settling cycle at its values, so that the first frame
// shows them as every later frame shows its own.
void PlayFilm(Panel& panel, const FilmTiming& timing, const ValuesAt& values_at,
              const std::map<int32_t, double>& fixed, double scale, const FrameSink& sink);

}  // namespace gauge
