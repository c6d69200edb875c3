// What render, sweep and animate share: their common options, the gauge
// started with the --set values, one frame of it drawn, pictures written.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/canvas.h"
#include "cli/command.h"
#include "driver/driven_gauge.h"
#include "driver/gauge_view.h"
#include "cli/options.h"
#include "render/scene.h"

namespace gauge::cli {

struct PictureOptions {
  std::string file;
  std::vector<std::string> settings;
  std::string output;
  std::string scale = "1";
  bool areas = false;
};

// FILE.gau, --set, -o (required), --scale and --areas.
void AddPictureOptions(CLI::App& app, PictureOptions& options, const std::string& output_kind);

// --scale: above 0, at most render::kMaxStillScale.
double Scale(const std::string& text);

// The picture of the gauge at the variables now set, settled (see
// DrivenGauge::Settle), with the clickable areas outlined when `areas` (see
// Framed). `check`, when given, sees the picture's size in pixels before it
// is drawn.
render::Canvas DrawFrame(GaugeView& view, double scale, bool areas,
                         const std::function<void(double width, double height)>& check = {});

// `picture`, the view's last drawing at `scale`, as a command shows it: with
// `areas`, the clickable areas outlined, numbered, with a legend. A scale
// that leaves the picture without a pixel is a usage error.
render::Canvas Framed(GaugeView& view, const render::Canvas& picture, double scale, bool areas);

void WritePicture(const OutputFile& output, const render::Canvas& canvas);

}  // namespace gauge::cli
