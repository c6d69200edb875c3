// gauge-host panel LAYOUT.json [--set ID=VALUE]... -o PANEL.png [--scale S] [--json]
//                              [--flight FILE --at T]
//   the gauges of a layout drawn together at their places, each settled as
//   `render` settles it.
// gauge-host panel LAYOUT.json --flight FILE -o FILM.mov|.webm|DIR/|.webp|.mp4
//                              [--fps N] [--from A] [--to B] [--speed K]
//                              [--codec prores] [--set ID=VALUE]...
//   the panel filmed through a flight, each frame one update cycle of every
//   gauge at that frame's time.
// gauge-host panel LAYOUT.json --flight FILE (--video CLIP -o FILM | --over CLIP
//                              -o OUT.mp4) [--offset S] [--clip-start TIME]
//                              [--flight-start TIME] [--place P] [--panel-width W]
//                              [--margin M]
//   the same film lying over a camera clip frame for frame, or laid onto it.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/clip_options.h"
#include "cli/drawing.h"
#include "cli/flight_options.h"
#include "cli/format.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "driver/variable_units.h"
#include "flight/flight_clock.h"
#include "flight/flight_profile.h"
#include "panel/panel.h"
#include "panel/panel_film.h"
#include "render/child_process.h"
#include "render/encoded_film.h"
#include "render/film_writer.h"

namespace gauge::cli {
namespace {

// A film longer than this says how long it is before it starts.
constexpr int64_t kLongFilm = 20000;

struct PanelOptions {
  std::string layout, output, scale = "1";
  std::vector<std::string> settings;
  bool json = false;
  std::string flight, at, fps, from, to, speed, codec;
  FlightOptions flight_options;
  ClipOptions clip;
};

double PanelScale(const std::string& text) {
  const double scale = Number(text, "--scale");
  if (!(scale >= 1 && scale <= render::kMaxFrameScale))
    Usage("--scale must lie from 1 to " + ShortText(render::kMaxFrameScale) + ": '" + text + "'");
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

// The kind of film -o names (with --over, an MP4 laid onto the clip), and
// what it needs checked before any work: --codec for a .mov alone, a new or
// empty folder for PNGs, the encoder in this ffmpeg.
const render::FilmKind& FilmKindOf(const PanelOptions& o) {
  const std::string& path = o.output;
  const render::FilmKind* kind = render::FilmKindOf(path);
  if (!kind) {
    std::vector<std::string> names, endings;
    for (const render::FilmKind& k : render::FilmKinds()) {
      names.push_back(k.name);
      endings.push_back(k.extension == "/" ? "DIR/" : "*" + k.extension);
    }
    Usage("-o " + path + ": a film is written as " + Listed(names) + "; name it " + Listed(endings) + " (or - for a " +
          render::FilmKinds().front().name + " on standard output)");
  }
  if (path == "-") CheckedOutput(path, true);  // not a terminal
  if (!o.clip.over.empty() && kind->extension != ".mp4")
    Usage("-o " + path + ": --over writes the clip with the panel on it as an MP4; name the file *.mp4");
  if (!o.codec.empty() && kind->extension != ".mov")
    Usage("--codec chooses a .mov film's codec (qtrle or prores): -o " + path + " is no .mov");
  if (!o.codec.empty() && o.codec != "qtrle" && o.codec != "prores")
    Usage("--codec takes qtrle (QuickTime Animation, lossless, the default) or prores (ProRes 4444): '" + o.codec + "'");
  if (kind->extension == "/") {
    std::error_code error;
    if (std::filesystem::exists(path, error) &&
        (!std::filesystem::is_directory(path, error) || !std::filesystem::is_empty(path, error)))
      Usage("-o " + path + ": a film's PNGs go into a new or empty folder, and this one holds files");
  } else if (kind->extension != ".webp" && !render::OnPath("ffmpeg").empty()) {
    const char* encoder = render::EncoderName(render::EncodingOf(path, {0, 0, {}, o.codec, std::nullopt}));
    if (!render::FfmpegHasEncoder(encoder))
      Usage("this ffmpeg has no " + std::string(encoder) + " encoder, which -o " + path + " needs (Debian's ffmpeg has it)");
  }
  return *kind;
}

// The film's frames, the first values and each frame's as --json prints
// them, written as they come: a long film's description is never held whole.
class FilmDescription {
 public:
  explicit FilmDescription(bool on) : on_(on) {}
  void Head(const Json& head) {
    if (!on_) return;
    const std::string text = JsonText(head);
    std::printf("%s,\"frames\":[", text.substr(0, text.size() - 1).c_str());
  }
  // A frame's description, made only when it is printed.
  template <class Describe>
  void Frame(Describe describe) {
    if (on_) std::printf("%s%s", frames_++ ? "," : "", JsonText(describe()).c_str());
  }
  void End() {
    if (on_) std::puts("]}");
  }

 private:
  bool on_;
  int64_t frames_ = 0;
};

// The film's timing from --fps, --from, --to and --speed.
FilmTiming FlightTiming(const PanelOptions& o, const FlightProfile& flight) {
  FilmTiming timing;
  timing.rate = {WholeNumber(o.fps.empty() ? "18" : o.fps, "--fps", 1, 60), 1};
  timing.from = o.from.empty() ? 0 : TimeInFlight(o.from, "--from", flight);
  timing.to = o.to.empty() ? flight.duration() : TimeInFlight(o.to, "--to", flight);
  if (timing.to < timing.from) Usage("--to " + o.to + " comes before --from " + o.from);
  timing.speed = o.speed.empty() ? 1 : Number(o.speed, "--speed");
  if (!(timing.speed > 0 && timing.speed <= 10000)) Usage("--speed must lie above 0 and at most 10000: '" + o.speed + "'");
  return timing;
}

int Film(const PanelOptions& o, const std::map<int32_t, double>& settings) {
  o.clip.Check();
  if (!o.clip.clip().empty() && (!o.fps.empty() || !o.from.empty() || !o.to.empty() || !o.speed.empty()))
    Usage("a film over a clip takes the clip's frame rate and length: --fps, --from, --to and --speed are for a "
          "film of the flight alone");
  if (o.json && o.output == "-") Usage("--json prints to standard output: write the film to a file with -o");
  const render::FilmKind& kind = FilmKindOf(o);
  const PanelLayout layout = ReadPanelLayout(o.layout);
  if (layout.transparent && kind.extension == ".mp4" && o.clip.over.empty())
    Usage(layout.file + ": a transparent panel keeps its alpha only in a .mov, .webm, PNG folder (DIR/) or .webp "
          "film; an MP4 is opaque");
  const FlightProfile flight = ReadFlightFile(o.flight, o.flight_options);
  double scale = o.clip.over.empty() ? PanelScale(o.scale) : 1;
  FilmTiming timing;
  std::optional<ClipFilm> clip;
  std::optional<render::Overlay> overlay;
  if (o.clip.clip().empty()) {
    timing = FlightTiming(o, flight);
  } else {
    clip = LineUpClip(o.clip, flight);
    timing = clip->timing;
    if (!o.clip.over.empty()) {
      if (o.scale != "1") Usage("--over sizes the panel with --panel-width: --scale is for a film of the panel alone");
      const Placement place = PlacePanel(o.clip, layout, clip->clip);
      scale = place.scale;
      overlay = render::Overlay{o.clip.over, place.x, place.y, clip->clip.audio};
    }
  }
  const int64_t frames = timing.Frames();
  if (kind.max_frames && frames > kind.max_frames)
    Usage("the film would have " + std::to_string(frames) + " frames, more than the " + std::to_string(kind.max_frames) +
          " a " + kind.name + " takes (it is held whole until written): raise --speed, lower --fps, shorten "
          "--from/--to, or write a .mov, .webm, .mp4 or PNG folder, which take any length");
  // The alignment, on its own line (with --json, in the description).
  if (clip && !o.json) std::printf("%s\n", clip->alignment.Line().c_str());
  if (frames > kLongFilm)
    std::fprintf(stderr, "the film has %lld frames, %s at %s fps\n", static_cast<long long>(frames),
                 DurationText(double(frames) / timing.rate.value()).c_str(), ShortText(timing.rate.value()).c_str());
  std::fflush(stdout);

  auto panel = Panel::Open(layout, settings);
  StopSignals stop;
  std::unique_ptr<render::FilmWriter> film;
  Progress progress(frames);
  FilmDescription described(o.json);
  PlayFilm(*panel, timing, [&](double time) { return flight.At(time); }, settings, scale,
           [&](int64_t frame, double time, const render::Canvas& picture) {
             stop.ThrowIfStopped("no film written");
             progress.Step(frame + 1);
             if (frame == 0) {
               RequireRead(*panel, settings);
               Json head = PictureJson(*panel, picture, scale);
               head["fps"] = timing.rate.den == 1 ? Json(timing.rate.num) : Json(timing.rate.text());
               if (clip) head["alignment"] = clip->alignment.Json();
               if (overlay) head["place"] = {{"x", overlay->x}, {"y", overlay->y}};
               described.Head(head);
               film = kind.open(o.output, {picture.width, picture.height, timing.rate, o.codec, overlay});
             }
             film->AddChanged(picture, panel->changed());
             described.Frame([&] {
               return Json{{"frame", frame}, {"time", time}, {"gauges", WithUserUnits(panel->GaugesJson(scale))}};
             });
           });
  stop.ThrowIfStopped("no film written");
  film->Finish();
  described.End();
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
  const bool clip_options = !o.clip.clip().empty() || !o.codec.empty();
  if (clip_options && (o.flight.empty() || !o.at.empty()))
    Usage("--video, --over and --codec are for a film: give the flight with --flight FILE (and no --at)");
  return o.flight.empty() || !o.at.empty() ? Still(o, settings) : Film(o, settings);
}

std::function<int()> DefinePanel(CLI::App& app) {
  auto o = std::make_shared<PanelOptions>();
  app.add_option("LAYOUT.json", o->layout, "the panel layout: its size, background, gauges and values")
      ->type_name("")
      ->required();
  AddSetOption(app, o->settings);
  app.add_option("-o", o->output,
                 "write the panel to OUT: a still as *.png; a film as *.mov (QuickTime Animation or ProRes 4444, "
                 "with alpha), *.webm (VP9 with alpha), DIR/ (numbered PNGs), *.webp or *.mp4 (- for standard "
                 "output: PNG or WebP)")
      ->type_name("OUT")
      ->required();
  app.add_option("--scale", o->scale, "picture pixels per panel pixel (1 to " + ShortText(render::kMaxFrameScale) + "; default 1)")->type_name("S");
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
  app.add_option("--codec", o->codec, "a .mov film's codec: qtrle (QuickTime Animation, lossless; the default) or "
                 "prores (ProRes 4444)")->type_name("NAME");
  AddClipOptions(app, o->clip);
  AddFlightOptions(app, o->flight_options);
  return [o] { return RunPanel(*o); };
}

}  // namespace

Command PanelCommand() {
  return {"panel",
          "panel LAYOUT.json [--set ID=VALUE]... (-o PANEL.png [--flight FILE --at T] | --flight FILE "
          "-o FILM.mov|FILM.webm|DIR/|FILM.webp|FILM.mp4 [--fps N] [--from A] [--to B] [--speed K] [--codec prores] | "
          "--flight FILE (--video CLIP -o FILM | --over CLIP -o OUT.mp4) [--offset S] [--clip-start TIME]) "
          "[--scale S] [--json]",
          "draw the gauges of a panel layout together at their places, still or filmed through a flight, alone or "
          "over a camera clip",
          "panel my_panel.json --flight circuit.igc --speed 10 -o circuit.mp4",
          "nothing; writes a PNG of the panel, or a film, one update cycle of every gauge per frame (with --json, "
          "each gauge's box and the values it shows)",
          DefinePanel};
}

}  // namespace gauge::cli
