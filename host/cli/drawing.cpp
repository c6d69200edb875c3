/*
 * Implements what render, sweep and animate share: the picture options, the --scale check, one
 * settled and drawn frame, and the PNG it is saved as. DrawFrame settles the view, lets the caller
 * check the output size, draws, and passes the result to Framed. Framed refuses an empty picture
 * and can add the area legend.
 */
#include "cli/drawing.h"

#include <cmath>
#include <cstdio>

#include "render/annotate.h"
#include "cli/format.h"

namespace gauge::cli {
void AddPictureOptions(CLI::App& app, PictureOptions& options, const std::string& output_kind) {
  AddFileArgument(app, options.file);
  AddSetOption(app, options.settings);
  app.add_option("-o", options.output, "write the picture to OUT (" + output_kind + ", or - for standard output)")
      ->type_name("OUT")
      ->required();
  app.add_option("--scale", options.scale, "picture pixels per gauge pixel (above 0, at most " + ShortText(render::kMaxStillScale) + "; default 1)")
      ->type_name("S");
  app.add_flag("--areas", options.areas, "outline the clickable areas, numbered, with a legend of their cursors and boxes");
}

double Scale(const std::string& text) {
  const double scale = Number(text, "--scale");
  // Written as a negated range test, so a NaN scale, which fails both comparisons, is refused as
  // well.
  if (!(scale > 0 && scale <= render::kMaxStillScale))
    Usage("--scale must lie above 0 and at most " + ShortText(render::kMaxStillScale) + ": '" + text + "'");
  return scale;
}

render::Canvas DrawFrame(GaugeView& view, double scale, bool areas,
                         const std::function<void(double width, double height)>& check) {
  view.Step(GaugeView::Steps::kSettle);
  if (check) {
    const GaugeView::Size face = view.Face();
    // The caller sees the output size before Draw runs. For example, a 200 x 100 face at scale 0.5
    // gives 100 x 50.
    check(face.width * scale, face.height * scale);
  }
  return Framed(view, view.Draw(scale), scale, areas);
}

render::Canvas Framed(GaugeView& view, const render::Canvas& picture, double scale, bool areas) {
  if (picture.width == 0 || picture.height == 0) {
    const auto [width, height] = view.Face();
    char smallest[32];
    // The smallest scale is 0.5 over the face's shorter side, rounded up to a thousandth. For a
    // 300 x 200 face, ceil(500 / 200) = 3 gives 0.003. std::max keeps a zero side from dividing by
    // zero.
    std::snprintf(smallest, sizeof smallest, "%.3g", std::ceil(500.0 / std::max(1, std::min(width, height))) / 1000);
    Usage("--scale " + ShortText(scale) + " leaves the " + std::to_string(width) + " x " + std::to_string(height) +
          " gauge no pixel; the smallest scale for it is " + smallest);
  }
  // The legend is drawn at the same scale, so the outlines land on the drawn areas.
  if (areas) return render::WithAreaLegend(picture, view.gauge().ClickableAreas(), scale, view.text());
  return picture;
}

void WritePicture(const OutputFile& output, const render::Canvas& canvas) {
  std::string error;
  // WritePng reports its failure through `error`, and that failure becomes a file error, not a
  // usage error.
  if (!render::WritePng(output.path, canvas, error)) throw HostError(ErrorKind::kFile, error);
}

}  // namespace gauge::cli
