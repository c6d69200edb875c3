// A camera clip laid over a flight frame for frame: frame i shows the
// flight at the clip's start (UTC) + i / fps, where the clip's start is its
// creation_time (or a time given instead) shifted by an offset for a camera
// clock set wrong or to local time.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "render/clip_probe.h"

namespace gauge {

struct ClipAlignment {
  double clip_start = 0;  // UTC of the clip's first frame, the offset applied
  double offset = 0;      // seconds added to the camera's time
  render::FrameRate rate;
  int64_t frames = 0;
  double flight_start = 0;     // UTC of the flight's time 0
  double flight_duration = 0;  // seconds

  // The flight time frame `frame` shows (before the flight's ends are held).
  double FlightTime(int64_t frame) const;
  // Seconds of the clip before the flight's first value and after its last:
  // the flight's first and last values are held over them.
  double HeldAtStart() const;
  double HeldAtEnd() const;
  // "clip 11:47:03.0 to 11:52:10.4 UTC = flight 3025.0 s to 3332.4 s", the
  // first and last frame's times, and what is held where the clip runs past
  // the flight.
  std::string Line() const;
  nlohmann::ordered_json Json() const;
};

// Lines the clip up with the flight. Throws HostError (usage, one line
// naming both time ranges) when the clip lies wholly outside the flight.
ClipAlignment AlignClip(double clip_start, double offset, const render::FrameRate& rate, int64_t frames,
                        double flight_start, double flight_duration);

}  // namespace gauge
