// The options that lay a panel film over a camera clip, shared by every
// command that films a panel: --video CLIP (a film that lies over the clip
// frame for frame, in any film format) or --over CLIP (the panel straight
// onto the clip, in one H.264 MP4), the camera's time (--offset,
// --clip-start) and where the panel goes (--place, --panel-width, --margin).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "flight/clip_alignment.h"
#include "flight/flight_profile.h"
#include "panel/panel_film.h"
#include "panel/panel_layout.h"
#include "render/clip_probe.h"

namespace gauge::cli {

struct ClipOptions {
  std::string video, over;
  std::string offset, clip_start;
  std::string place, panel_width, margin;
  const std::string& clip() const { return over.empty() ? video : over; }
  // Refuses the options that need a clip when there is none, and --video with --over.
  void Check() const;
};

void AddClipOptions(CLI::App& app, ClipOptions& options);

// A film lined up with a clip: the clip, the alignment, and the film's
// timing (the clip's rate and length, the flight time of each frame).
struct ClipFilm {
  render::ClipFacts clip;
  ClipAlignment alignment;
  FilmTiming timing;
};

// Probes the clip and lines it up with the flight by their UTC times (the
// flight's from its date, or --flight-start). Throws HostError with one
// line: a clip ffprobe cannot read, no time for the clip or the flight, a
// clip wholly outside the flight.
ClipFilm LineUpClip(const ClipOptions& options, const FlightProfile& flight);

// Where --over puts the panel on the clip and the scale it is drawn at.
struct Placement {
  int x = 0, y = 0;
  double scale = 1;  // picture pixels per panel pixel
};
// --place (a corner, or X,Y), --panel-width (default: the panel's own
// width, shrunk to fit the clip within its margins), --margin (default 2 %
// of the clip's height). Throws a usage error for a bad value or a panel
// that does not fit the clip at its corner.
Placement PlacePanel(const ClipOptions& options, const PanelLayout& layout, const render::ClipFacts& clip);

}  // namespace gauge::cli
