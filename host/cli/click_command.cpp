// gauge-host click FILE.gau X Y [--set ID=VALUE ...] [--json]: install and
// initialise the gauge, then click face pixel (X, Y): the registered child
// area holding it gets its mouse function called; print the area, the
// function's result and every event it sent (a point off the face is said
// to be so, with the face's size).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "driver/driven_gauge.h"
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

// The top element's bitmap is the face: a point off it is said to be so.
bool OffTheFace(const DrivenGauge& gauge, int32_t x, int32_t y, std::string& size) {
  const std::vector<ElementSnapshot> elements = gauge.session().ElementStates();
  if (elements.empty()) return false;
  const std::shared_ptr<const IndexedBitmap> face = gauge.session().Bitmap(uint32_t(Common(elements[0]).bitmap_id));
  if (!face) return false;
  size = std::to_string(face->width) + " x " + std::to_string(face->height);
  return x < 0 || y < 0 || x >= int64_t(face->width) || y >= int64_t(face->height);
}

void PrintText(const DrivenGauge& gauge, const GaugeClick& click) {
  if (!click.hit) {
    std::string size;
    if (OffTheFace(gauge, click.x, click.y, size))
      std::printf("(%d, %d) is off the %s pixel face: no mouse area there, nothing sent\n", click.x, click.y,
                  size.c_str());
    else
      std::printf("no mouse area at (%d, %d): nothing sent\n", click.x, click.y);
    return;
  }
  std::printf("hit mouse areas[%d], function %s, result %u\n", click.area, Address(click.function).c_str(),
              click.result);
  for (const EventSent& event : click.events)
    std::printf("  event %s, parameter %s\n", Code(event.code).c_str(), Code(event.parameter).c_str());
}

int RunClick(const ClickOptions& o) {
  const int32_t x = Coordinate(o.x, "X");
  const int32_t y = Coordinate(o.y, "Y");
  const auto settings = VariableSettings(o.settings);
  auto gauge = DrivenGauge::Start(o.file, settings);
  RequireRead(gauge->VariablesRead(), settings);
  const GaugeClick click = gauge->Click(x, y);
  if (o.json)
    PrintJson(ClickJson(click));
  else
    PrintText(*gauge, click);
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
