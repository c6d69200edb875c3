/*
 * Turns the command-line options that tie a camera clip to a flight into timing and placement.
 * Check rejects option combinations that do not go together, and AddClipOptions registers the
 * options. LineUpClip needs the UTC time of the clip's first frame (from --clip-start, else the
 * clip's creation_time) and the flight's start time; from them it fills ClipFilm's timing with the
 * flight times of the clip's first and last frames, at the clip's own rate. PlacePanel scales and
 * positions the panel for --over. Every bad option ends in Usage, which throws a HostError of kind
 * kUsage.
 */
#include "cli/clip_options.h"

#include <algorithm>
#include <cmath>

#include "cli/options.h"
#include "flight/flight_clock.h"

namespace gauge::cli {
namespace {

// A time given on the command line, in ISO 8601.
double UtcOption(const std::string& text, const std::string& what) {
  const std::optional<double> time = ParseUtcInstant(text);
  // ParseUtcInstant gives no value for text it cannot read, so such text stops here with the
  // expected form shown.
  if (!time) Usage(what + " takes a UTC time such as 2025-06-20T11:47:03Z: '" + text + "'");
  return *time;
}

}  // namespace

void ClipOptions::Check() const {
  // --video and --over lead to different outputs, so at most one of them is accepted.
  if (!video.empty() && !over.empty())
    Usage("--video makes a film to lay over the clip in an editor, --over lays the panel onto the clip itself: give "
          "one of them");
  // The alignment options act only on a clip, so they are refused when clip() names none.
  if (clip().empty() && (!offset.empty() || !clip_start.empty()))
    Usage("--offset and --clip-start line a camera clip up with the flight: give the clip with --video or --over");
  // The placement options only take effect when --over is given.
  if (over.empty() && (!place.empty() || !panel_width.empty() || !margin.empty()))
    Usage("--place, --panel-width and --margin put the panel on a clip: give the clip with --over");
}

void AddClipOptions(CLI::App& app, ClipOptions& o) {
  app.add_option("--video", o.video,
                 "a camera clip the film is to lie over: the film takes its frame rate and length, frame i showing "
                 "the flight at the clip's creation_time + i / fps + --offset")
      ->type_name("CLIP");
  app.add_option("--over", o.over,
                 "a camera clip to lay the panel onto, written as one H.264 MP4 (-o OUT.mp4) with the clip's size, "
                 "rate, length and sound")
      ->type_name("CLIP");
  app.add_option("--offset", o.offset,
                 "seconds added to the camera's time (a clock set wrong, or to local time: -7200 for UTC+2)")
      ->type_name("S");
  app.add_option("--clip-start", o.clip_start,
                 "the UTC time of the clip's first frame, instead of its creation_time (2025-06-20T11:47:03Z)")
      ->type_name("TIME");
  app.add_option("--place", o.place,
                 "where --over puts the panel: top-left, top-right, bottom-left, bottom-right (default) or X,Y")
      ->type_name("WHERE");
  app.add_option("--panel-width", o.panel_width, "the panel's width on the clip, in the clip's pixels")
      ->type_name("W");
  app.add_option("--margin", o.margin, "pixels between the panel and the clip's edges (default 2 % of its height)")
      ->type_name("M");
}

ClipFilm LineUpClip(const ClipOptions& o, const FlightProfile& flight) {
  const std::string& file = o.clip();
  ClipFilm film{render::ProbeClip(file), {}, {}};
  double clip_start = 0;
  // --clip-start wins even when the clip carries a creation_time.
  if (!o.clip_start.empty()) {
    clip_start = UtcOption(o.clip_start, "--clip-start");
  } else if (film.clip.creation_time.empty()) {
    Usage(file + ": the clip carries no creation_time: give its first frame's UTC time with --clip-start");
  } else {
    const std::optional<double> tagged = ParseUtcInstant(film.clip.creation_time);
    if (!tagged)
      Usage(file + ": its creation_time '" + film.clip.creation_time.substr(0, 40) +
            "' is no UTC time: give its first frame's with --clip-start");
    clip_start = *tagged;
  }
  if (!flight.start_utc)
    Usage(flight.file + ": the flight carries no date and time: give its first row's UTC time with --flight-start");
  const double offset = o.offset.empty() ? 0 : Number(o.offset, "--offset");
  // 7 * 86400 = 604800 seconds; the help's own example of -7200 for UTC+2 lies well within this.
  if (std::fabs(offset) > 7 * 86400) Usage("--offset must lie within a week either way: '" + o.offset + "'");
  film.alignment = AlignClip(clip_start, offset, film.clip.rate, film.clip.frames, *flight.start_utc, flight.duration());
  // The film runs from the flight time of frame 0 to that of frame frames - 1, so every clip frame
  // has a flight time.
  film.timing.from = film.alignment.FlightTime(0);
  film.timing.to = film.alignment.FlightTime(film.clip.frames - 1);
  film.timing.rate = film.clip.rate;
  return film;
}

Placement PlacePanel(const ClipOptions& o, const PanelLayout& layout, const render::ClipFacts& clip) {
  // The default margin is 2 % of the clip's height: 1080 rows give lround(21.6) = 22.
  const int margin = o.margin.empty() ? int(std::lround(clip.height * 0.02))
                                      : int(WholeNumber(o.margin, "--margin", 0, render::kMaxClipSide));
  Placement p;
  if (o.panel_width.empty()) {
    // Its own size, or shrunk to fit within the margins.
    p.scale = std::min({1.0, double(clip.width - 2 * margin) / layout.width, double(clip.height - 2 * margin) / layout.height});
    // The test is written as !(p.scale > 0) so that a zero or negative scale, and also a NaN, are
    // refused.
    if (!(p.scale > 0)) Usage("--margin " + std::to_string(margin) + " leaves no room on the clip for the panel");
  } else {
    // The width may run from 1 pixel to three times the layout's width, so the scale lies between
    // 1 / layout.width and 3.
    p.scale = double(WholeNumber(o.panel_width, "--panel-width", 1, 3 * layout.width)) / layout.width;
  }
  const int width = std::max(1, int(std::lround(layout.width * p.scale)));
  const int height = std::max(1, int(std::lround(layout.height * p.scale)));
  const std::string place = o.place.empty() ? "bottom-right" : o.place;
  // An explicit X,Y may hang the panel off any edge while keeping at least one pixel on the clip:
  // X runs from 1 - width to clip.width - 1. This form skips the margin and fit checks below.
  if (const size_t comma = place.find(','); comma != std::string::npos) {
    p.x = int(WholeNumber(place.substr(0, comma), "--place X", -width + 1, clip.width - 1));
    p.y = int(WholeNumber(place.substr(comma + 1), "--place Y", -height + 1, clip.height - 1));
    return p;
  }
  const bool left = place == "top-left" || place == "bottom-left", top = place == "top-left" || place == "top-right";
  if (!left && !top && place != "bottom-right" && place != "top-right" && place != "bottom-left")
    Usage("--place takes top-left, top-right, bottom-left, bottom-right or X,Y: '" + place + "'");
  // A corner placement must fit whole with a margin on both sides of each axis.
  if (width + 2 * margin > clip.width || height + 2 * margin > clip.height)
    Usage("the panel at " + std::to_string(width) + " x " + std::to_string(height) + " with margins of " +
          std::to_string(margin) + " does not fit the " + std::to_string(clip.width) + " x " +
          std::to_string(clip.height) + " clip: lower --panel-width or --margin");
  // Right or bottom edges are measured back from the clip's size: 1920 - 22 - 800 = 1098.
  p.x = left ? margin : clip.width - margin - width;
  p.y = top ? margin : clip.height - margin - height;
  return p;
}

}  // namespace gauge::cli
