// gauge-host panel LAYOUT.json [--set ID=VALUE]... -o PANEL.png [--scale S] [--json]
//   the gauges of a layout drawn together at their places, each settled as
//   `render` settles it.
#include <cmath>
#include <cstdio>

#include "cli/drawing.h"
#include "cli/format.h"
#include "cli/options.h"
#include "panel/panel.h"

namespace gauge::cli {
namespace {

struct PanelOptions {
  std::string layout, output, scale = "1";
  std::vector<std::string> settings;
  bool json = false;
};

double PanelScale(const std::string& text) {
  const double scale = Number(text, "--scale");
  if (!(scale >= 1 && scale <= 3)) Usage("--scale must lie from 1 to 3: '" + text + "'");
  return scale;
}

// The picture's size and scale, and each gauge's box and values.
Json PictureJson(const Panel& panel, const render::Canvas& picture, double scale) {
  return Json{{"layout", panel.layout().file},
              {"width", picture.width},
              {"height", picture.height},
              {"scale", scale},
              {"gauges", panel.GaugesJson(scale)}};
}

int Still(const PanelOptions& o) {
  const OutputFile output = CheckedOutput(o.output, false);
  if (o.json && output.to_stdout()) Usage("--json prints to standard output: write the picture to a file with -o");
  const double scale = PanelScale(o.scale);
  const auto settings = VariableSettings(o.settings);
  const PanelLayout layout = ReadPanelLayout(o.layout);
  auto panel = Panel::Open(layout, settings);
  panel->Step(Panel::Steps::kSettle);
  panel->RequireRead(layout.set, layout.file + ": set", ErrorKind::kFormat);
  panel->RequireRead(settings, "--set", ErrorKind::kUsage);
  const render::Canvas& picture = panel->Draw(scale);
  WritePicture(output, picture);
  if (o.json) PrintJson(PictureJson(*panel, picture, scale));
  return 0;
}

std::function<int()> DefinePanel(CLI::App& app) {
  auto o = std::make_shared<PanelOptions>();
  app.add_option("LAYOUT.json", o->layout, "the panel layout: its size, background, gauges and values")
      ->type_name("")
      ->required();
  AddSetOption(app, o->settings);
  app.add_option("-o", o->output, "write the panel to OUT (*.png, or - for standard output)")
      ->type_name("OUT")
      ->required();
  app.add_option("--scale", o->scale, "picture pixels per panel pixel (1 to 3; default 1)")->type_name("S");
  app.add_flag("--json", o->json, "print each gauge's box on the picture and the values it was drawn with");
  return [o] { return Still(*o); };
}

}  // namespace

Command PanelCommand() {
  return {"panel", "panel LAYOUT.json [--set ID=VALUE]... -o PANEL.png [--scale S] [--json]",
          "draw the gauges of a panel layout together, at their places on the panel",
          "panel example_panel.json --set 61=120 --set 74=800 -o panel.png",
          "nothing; writes a PNG of the panel (with --json, each gauge's box on it and the values it shows)",
          DefinePanel};
}

}  // namespace gauge::cli
