// gauge-host click FILE.gau X Y [--set ID=VALUE ...] [--json]: install and
// initialise the gauge, then click face pixel (X, Y): the registered child
// area holding it gets its mouse function called; print the area (named
// as the stand's page names it), the function's result and every event it
// sent, or what a click that no area takes fell on (off the face, a gap
// between two areas).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "driver/gauge_view.h"
#include "cli/format.h"
#include "cli/options.h"

namespace gauge::cli {
namespace {

struct ClickOptions {
  std::string file, x, y;
  std::vector<std::string> settings;
  bool json = false;
};

int32_t Coordinate(const std::string& text, const std::string& what) {
  return int32_t(WholeNumber(text, what + " (a face pixel)", INT32_MIN, INT32_MAX));
}

void PrintText(const GaugeView& view, const GaugeClick& click) {
  if (!click.hit) {
    std::printf("%s, nothing sent\n", view.Missed(click.x, click.y).c_str());
    return;
  }
  std::printf("hit mouse areas[%d] (%s), function %s, result %u\n", click.area,
              view.Areas().Name(click.area).c_str(), Address(click.function).c_str(), click.result);
  for (const EventSent& event : click.events)
    std::printf("  event %s, parameter %s\n", Code(event.code).c_str(), Code(event.parameter).c_str());
}

int RunClick(const ClickOptions& o) {
  const int32_t x = Coordinate(o.x, "X");
  const int32_t y = Coordinate(o.y, "Y");
  const auto settings = VariableSettings(o.settings);
  GaugeView view(DrivenGauge::Start(o.file, settings));
  RequireRead(view.gauge().VariablesRead(), settings);
  const GaugeClick click = view.gauge().Click(x, y);
  if (o.json) {
    Json answer = ClickJson(click);
    if (!click.hit) answer["missed"] = view.Missed(x, y);
    PrintJson(answer);
  } else {
    PrintText(view, click);
  }
  return 0;
}

std::function<int()> DefineClick(CLI::App& app) {
  auto o = std::make_shared<ClickOptions>();
  AddFileArgument(app, o->file);
  app.add_option("X", o->x, "face pixel column, from the left (whole number)")->type_name("")->required();
  app.add_option("Y", o->y, "face pixel row, from the top (whole number)")->type_name("")->required();
  AddSetOption(app, o->settings);
  AddJsonFlag(app, o->json);
  return [o] { return RunClick(*o); };
}

}  // namespace

Command ClickCommand() {
  return {"click", "click FILE.gau X Y [--set ID=VALUE]... [--json]",
          "click face pixel (X, Y): call the mouse function of the area under it",
          "click Tavoran_Landing.gau 120 300",
          "the area hit, its function's result and every event it sent", DefineClick};
}

}  // namespace gauge::cli
