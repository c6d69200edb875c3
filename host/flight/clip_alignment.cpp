/*
 * Maps clip frames to flight seconds. FlightTime is the clip start's distance from the flight
 * start plus the frame's count of frame durations (den/num seconds each). The held spans, Line and
 * Json are all derived from the first and last frame's FlightTime. AlignClip builds the alignment
 * with the offset already added to clip_start, and refuses only a clip that misses the flight
 * entirely.
 */
#include "flight/clip_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/host_error.h"
#include "flight/flight_clock.h"

namespace gauge {
namespace {

// One decimal, as in "3025.0".
std::string Tenths(double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// An instant to a tenth of a second: "2025-06-20T11:47:03.4Z", its clock "11:47:03.4".
double ToTenths(double unix_seconds) { return std::round(unix_seconds * 10) / 10; }
// Rounding to the tenth before splitting whole from fraction keeps 42.96 s from printing as
// "42.10". It becomes 43.0, so the whole part is 43 and the tenth digit is lround(0) = 0.
std::string UtcText(double unix_seconds) { return UtcInstantText(ToTenths(unix_seconds)); }
std::string UtcClock(double unix_seconds) {
  const double whole = std::floor(ToTenths(unix_seconds));
  return UtcClockText(whole) + "." + std::to_string(std::lround((ToTenths(unix_seconds) - whole) * 10) % 10);
}

}  // namespace

double ClipAlignment::FlightTime(int64_t frame) const {
  // At 30000/1001 fps, frame 300 lies 300 × 1001 / 30000 = 10.01 s after the clip start. With the
  // clip starting 3025 s into the flight, that is flight time 3035.01.
  return (clip_start - flight_start) + double(frame) * double(rate.den) / double(rate.num);
}

// A first frame at flight time -4.2 means the clip began 4.2 s before the flight, so 4.2 s are
// held.
double ClipAlignment::HeldAtStart() const { return std::max(0.0, -FlightTime(0)); }

// Measured at the last frame, frames - 1. A last frame at 3340 s in a 3332.4 s flight holds 7.6 s.
double ClipAlignment::HeldAtEnd() const { return std::max(0.0, FlightTime(frames - 1) - flight_duration); }

std::string ClipAlignment::Line() const {
  std::string line = "clip " + UtcClock(clip_start) + " to " + UtcClock(flight_start + FlightTime(frames - 1)) +
                     " UTC = flight " + Tenths(FlightTime(0)) + " s to " + Tenths(FlightTime(frames - 1)) + " s";
  if (HeldAtStart() > 0)
    line += "; the flight's first values held over the clip's first " + Tenths(HeldAtStart()) + " s";
  if (HeldAtEnd() > 0) line += "; the flight's last values held over the clip's last " + Tenths(HeldAtEnd()) + " s";
  return line;
}

nlohmann::ordered_json ClipAlignment::Json() const {
  return {{"clip_start_utc", UtcText(clip_start)},
          {"clip_end_utc", UtcText(flight_start + FlightTime(frames - 1))},
          {"offset", offset},
          {"fps", rate.text()},
          {"frames", frames},
          {"flight_from", FlightTime(0)},
          {"flight_to", FlightTime(frames - 1)},
          {"held_at_start", HeldAtStart()},
          {"held_at_end", HeldAtEnd()}};
}

ClipAlignment AlignClip(double clip_start, double offset, const render::FrameRate& rate, int64_t frames,
                        double flight_start, double flight_duration) {
  ClipAlignment a{clip_start + offset, offset, rate, frames, flight_start, flight_duration};
  // Partial overlap passes, with its ends held. Refusal comes only when the last frame falls
  // before flight time 0 or the first frame falls after the flight's duration.
  if (a.FlightTime(frames - 1) < 0 || a.FlightTime(0) > flight_duration)
    Usage("the clip (" + UtcText(a.clip_start) + " to " + UtcText(flight_start + a.FlightTime(frames - 1)) +
          ") lies wholly outside the flight (" + UtcText(flight_start) + " to " +
          UtcText(flight_start + flight_duration) + "): correct the camera's time with --offset or --clip-start");
  return a;
}

}  // namespace gauge
