// gauge-host panel LAYOUT.json [--set ID=VALUE]... -o PANEL.png [--scale S] [--json]
//                              [--flight FILE --at T]
//   the gauges of a layout drawn together at their places, each settled as
//   `render` settles it.
// gauge-host panel LAYOUT.json --flight FILE -o FILM.webp|FILM.mp4 [--fps N]
//                              [--from A] [--to B] [--speed K] [--set ID=VALUE]...
//   the panel filmed through a flight, each frame one update cycle of every
//   gauge at that frame's time.
#include <cmath>
#include <cstdio>

#include "cli/drawing.h"
#include "cli/flight_options.h"
#include "cli/format.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "driver/variable_units.h"
#include "flight/flight_clock.h"
#include "flight/flight_profile.h"
#include "panel/panel.h"
#include "panel/panel_film.h"
#include "render/film_writer.h"

namespace gauge::cli {
namespace {

struct PanelOptions {
  std::string layout, output, scale = "1";
  std::vector<std::string> settings;
  bool json = false;
  std::string flight, at, fps, from, to, speed;
  FlightOptions flight_options;
};

double PanelScale(const std::string& text) {
  const double scale = Number(text, "--scale");
  if (!(scale >= 1 && scale <= 3)) Usage("--scale must lie from 1 to 3: '" + text + "'");
  return scale;
}

// A time in the flight, from 0 to its end: seconds or a UTC time of day.
double TimeInFlight(const std::string& text, const std::string& what, const FlightProfile& flight) {
  const double time = FlightTime(text, flight, what);
  if (!(time >= 0 && time <= flight.duration()))
    Usage(what + " " + text + " lies outside the flight, which lasts " + ShortText(flight.duration()) + " s");
  return time;
}

// Each gauge's variables with a unit people read also in it: "value" in
// "user_unit" beside "host_value" (altitude in metres, feet converted where
// the gauge's 335 is not 2).
Json WithUserUnits(Json gauges) {
  for (Json& gauge : gauges) {
    bool metres = false;
    for (const Json& v : gauge["variables"])
      metres |= v["id"] == kAltitudeUnitsVariable && v["host_value"] == kAltitudeUnitsMetres;
    for (Json& v : gauge["variables"]) {
      const std::span<const VariableUnit> units = VariableUnits(v["id"].get<int32_t>(), metres);
      if (units.empty() || !v["host_value"].is_number()) continue;
      v["value"] = v["host_value"].get<double>() * units.front().per_host;
      v["user_unit"] = units.front().name;
    }
  }
  return gauges;
}

// The picture's size and scale.
Json PictureJson(const Panel& panel, const render::Canvas& picture, double scale) {
  return Json{{"layout", panel.layout().file}, {"width", picture.width}, {"height", picture.height}, {"scale", scale}};
}

// Refuses the layout's and the command line's values that no gauge reads
// (after the gauges' first step, when each has shown what it reads).
void RequireRead(const Panel& panel, const std::map<int32_t, double>& settings) {
  panel.RequireRead(panel.layout().set, panel.layout().file + ": set", ErrorKind::kFormat);
  panel.RequireRead(settings, "--set", ErrorKind::kUsage);
}

int Still(const PanelOptions& o, const std::map<int32_t, double>& settings) {
  const OutputFile output = CheckedOutput(o.output, false);
  if (o.json && output.to_stdout()) Usage("--json prints to standard output: write the picture to a file with -o");
  const double scale = PanelScale(o.scale);
  const PanelLayout layout = ReadPanelLayout(o.layout);
  std::map<int32_t, double> values;
  if (!o.flight.empty()) {
    const FlightProfile flight = ReadFlightFile(o.flight, o.flight_options);
    values = flight.At(TimeInFlight(o.at, "--at", flight));
  }
  for (const auto& [id, value] : settings) values[id] = value;
  auto panel = Panel::Open(layout, values);
  panel->Step(Panel::Steps::kSettle);
  RequireRead(*panel, settings);
  const render::Canvas& picture = panel->Draw(scale);
  WritePicture(output, picture);
  if (o.json) {
    Json json = PictureJson(*panel, picture, scale);
    json["gauges"] = WithUserUnits(panel->GaugesJson(scale));
    PrintJson(json);
  }
  return 0;
}

// The film kinds' names and endings, listed: "WebP or MP4", "*.webp or *.mp4".
std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

const render::FilmKind& FilmKindOf(const std::string& path) {
  if (const render::FilmKind* kind = render::FilmKindOf(path)) {
    if (path == "-") CheckedOutput(path, true);  // not a terminal
    return *kind;
  }
  std::vector<std::string> names, endings;
  for (const render::FilmKind& kind : render::FilmKinds()) {
    names.push_back(kind.name);
    endings.push_back("*" + kind.extension);
  }
  Usage("-o " + path + ": a film is written as " + Listed(names) + "; name the file " + Listed(endings) + " (or - for a " +
        render::FilmKinds().front().name + " on standard output)");
}

int Film(const PanelOptions& o, const std::map<int32_t, double>& settings) {
  const render::FilmKind& kind = FilmKindOf(o.output);
  if (o.json && o.output == "-") Usage("--json prints to standard output: write the film to a file with -o");
  const double scale = PanelScale(o.scale);
  const PanelLayout layout = ReadPanelLayout(o.layout);
  const FlightProfile flight = ReadFlightFile(o.flight, o.flight_options);
  FilmTiming timing;
  timing.fps = static_cast<int>(WholeNumber(o.fps.empty() ? "18" : o.fps, "--fps", 1, 60));
  timing.from = o.from.empty() ? 0 : TimeInFlight(o.from, "--from", flight);
  timing.to = o.to.empty() ? flight.duration() : TimeInFlight(o.to, "--to", flight);
  if (timing.to < timing.from) Usage("--to " + o.to + " comes before --from " + o.from);
  timing.speed = o.speed.empty() ? 1 : Number(o.speed, "--speed");
  if (!(timing.speed > 0 && timing.speed <= 10000)) Usage("--speed must lie above 0 and at most 10000: '" + o.speed + "'");
  const double frames = std::floor((timing.to - timing.from) * timing.fps / timing.speed) + 1;
  if (frames > double(kind.max_frames))
    Usage("the film would have " + ShortText(frames) + " frames, more than the " + std::to_string(kind.max_frames) +
          " a " + kind.name + " takes: raise --speed, lower --fps or shorten --from/--to");

  auto panel = Panel::Open(layout, settings);
  std::unique_ptr<render::FilmWriter> film;
  Progress progress(timing.Frames());
  Json described;
  PlayFilm(*panel, timing, [&](double time) { return flight.At(time); }, settings, scale,
           [&](int64_t frame, double time, const render::Canvas& picture) {
             progress.Step(frame + 1);
             if (frame == 0) {
               RequireRead(*panel, settings);
               described = PictureJson(*panel, picture, scale);
               described["fps"] = timing.fps;
               described["frames"] = Json::array();
               film = kind.open(o.output, {picture.width, picture.height, timing.fps});
             }
             film->Add(picture);
             if (o.json)
               described["frames"].push_back({{"frame", frame}, {"time", time}, {"gauges", WithUserUnits(panel->GaugesJson(scale))}});
           });
  film->Finish();
  if (o.json) PrintJson(described);
  return 0;
}

int RunPanel(const PanelOptions& o) {
  const auto settings = VariableSettings(o.settings);
  const bool film_options = !o.fps.empty() || !o.from.empty() || !o.to.empty() || !o.speed.empty();
  if (!o.at.empty() && o.flight.empty()) Usage("--at takes a time in a flight: give it with --flight FILE");
  if (o.flight.empty() && (film_options || !o.flight_options.time_column.empty() || !o.flight_options.columns.empty() ||
                           o.flight_options.start_utc))
    Usage("--fps, --from, --to, --speed, --time, --column and --flight-start are for a flight: give it with --flight FILE");
  if (!o.at.empty() && film_options) Usage("--at draws one still; --fps, --from, --to and --speed are for a film");
  return o.flight.empty() || !o.at.empty() ? Still(o, settings) : Film(o, settings);
}

std::function<int()> DefinePanel(CLI::App& app) {
  auto o = std::make_shared<PanelOptions>();
  app.add_option("LAYOUT.json", o->layout, "the panel layout: its size, background, gauges and values")
      ->type_name("")
      ->required();
  AddSetOption(app, o->settings);
  app.add_option("-o", o->output,
                 "write the panel to OUT: a still as *.png, a film as *.webp or *.mp4 (- for standard output: PNG "
                 "or WebP)")
      ->type_name("OUT")
      ->required();
  app.add_option("--scale", o->scale, "picture pixels per panel pixel (1 to 3; default 1)")->type_name("S");
  app.add_flag("--json", o->json,
               "print each gauge's box on the picture and the values it was drawn with (for a film, each frame's)");
  app.add_option("--flight", o->flight,
                 "a flight (the stand's profile CSV, a CSV with named columns, an IGC file): filmed, or with --at "
                 "drawn at one moment")
      ->type_name("FILE");
  app.add_option("--at", o->at, "the moment of the flight to draw: seconds from its start, or a UTC time of day HH:MM:SS")
      ->type_name("T");
  app.add_option("--fps", o->fps, "a film's frames per second, 1 to 60 (default 18, the simulator's update rate)")
      ->type_name("N");
  app.add_option("--from", o->from, "where the film starts in the flight, in seconds or a UTC time of day (default 0)")
      ->type_name("A");
  app.add_option("--to", o->to, "where it ends, in seconds or a UTC time of day (default: the flight's end)")->type_name("B");
  app.add_option("--speed", o->speed, "seconds of flight per second of film (default 1)")->type_name("K");
  AddFlightOptions(app, o->flight_options);
  return [o] { return RunPanel(*o); };
}

}  // namespace

Command PanelCommand() {
  return {"panel",
          "panel LAYOUT.json [--set ID=VALUE]... (-o PANEL.png [--flight FILE --at T] | --flight FILE -o FILM.webp|FILM.mp4 "
          "[--fps N] [--from A] [--to B] [--speed K]) [--scale S] [--json]",
          "draw the gauges of a panel layout together at their places, still or filmed through a flight",
          "panel my_panel.json --flight circuit.igc --speed 10 -o circuit.mp4",
          "nothing; writes a PNG of the panel, or a film, one update cycle of every gauge per frame (with --json, "
          "each gauge's box and the values it shows)",
          DefinePanel};
}

}  // namespace gauge::cli
