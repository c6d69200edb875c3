// gauge-host animate FILE.gau --var ID --from A --to B --seconds S [--fps N]
//                    [--set ID=VALUE]... -o OUT.webp [--scale S]
//   an animated WebP of variable ID going from A to B in S seconds: the
//   gauge filmed as a panel is (PlayFilm) through an even ramp of one
//   variable, each frame one update cycle, as a host that draws every cycle
//   shows it.
#include <cmath>

#include "cli/drawing.h"
#include "cli/format.h"
#include "cli/progress.h"
#include "panel/panel_film.h"
#include "render/webp_film.h"

namespace gauge::cli {
namespace {

constexpr int64_t kMaxFrames = 1000;

struct AnimateOptions {
  PictureOptions picture;
  std::string var, from, to, seconds, fps = "25";
};

int Animate(const AnimateOptions& o) {
  const OutputFile output = CheckedOutput(o.picture.output, true);
  const double scale = Scale(o.picture.scale);
  const int32_t var = VariableId(o.var, "--var");
  const double from = Number(o.from, "--from"), to = Number(o.to, "--to");
  const double seconds = Number(o.seconds, "--seconds");
  const int64_t fps = WholeNumber(o.fps, "--fps", 1, 50);
  if (!(seconds > 0 && seconds * fps <= kMaxFrames))
    Usage("--seconds times --fps must lie above 0 and at most " + std::to_string(kMaxFrames) + " frames");
  const int64_t frames = std::max<int64_t>(1, std::llround(seconds * double(fps)));

  const auto settings = VariableSettings(o.picture.settings);
  GaugeView view(DrivenGauge::Start(o.picture.file, settings));
  FilmTiming timing;
  timing.rate = {fps, 1};
  timing.to = double(frames - 1) / double(fps);
  // Frame k's value: k steps of an even ramp from A to B.
  const auto ramp = [&](double time) {
    const double k = double(std::llround(time * double(fps)));
    return std::map<int32_t, double>{{var, frames == 1 ? from : from + (to - from) * k / double(frames - 1)}};
  };
  std::unique_ptr<render::FilmWriter> film;
  Progress progress(frames);
  PlayFilm(view, timing, ramp, {}, scale, [&](int64_t frame, double, const render::Canvas& picture) {
    progress.Step(frame + 1);
    if (frame == 0) RequireRead(view.gauge().VariablesRead(), settings, var);
    const render::Canvas shown = Framed(view, picture, scale, o.picture.areas);
    if (!film) film = render::OpenWebpFilm(output.path, {shown.width, shown.height, timing.rate});
    film->Add(shown);
  });
  film->Finish();
  return 0;
}

std::function<int()> DefineAnimate(CLI::App& app) {
  auto o = std::make_shared<AnimateOptions>();
  AddPictureOptions(app, o->picture, "*.webp");
  app.add_option("--var", o->var, "the host variable to move (decimal id)")->type_name("ID")->required();
  app.add_option("--from", o->from, "its value in the first frame")->type_name("A")->required();
  app.add_option("--to", o->to, "its value in the last frame")->type_name("B")->required();
  app.add_option("--seconds", o->seconds, "how long the animation runs")->type_name("S")->required();
  app.add_option("--fps", o->fps, "frames per second, 1 to 50 (default 25); each frame is one update cycle")
      ->type_name("N");
  return [o] { return Animate(*o); };
}

}  // namespace

Command AnimateCommand() {
  return {"animate",
          "animate FILE.gau --var ID --from A --to B --seconds S [--fps N] [--set ID=VALUE]... -o OUT.webp "
          "[--scale S] [--areas]",
          "an animated picture of the gauge while one variable moves from A to B",
          "animate Ostrel_Airspeed.gau --var 61 --from 0 --to 410 --seconds 4 -o airspeed.webp",
          "nothing; writes an animated WebP, one update cycle per frame", DefineAnimate};
}

}  // namespace gauge::cli
