// One driven gauge as a front end shows it: the gauge, the host's renderer
// that draws it, the module's bitmaps kept from frame to frame (so that the
// renderer need not compare them again), the last picture drawn (drawn
// again only when the scene changed), the face's size and the click areas
// in the user's words (GaugeAreas).
//
//   gauge::GaugeView view(gauge::DrivenGauge::Start("dist/Velkor_Climb.gau"));
//   view.Set({{65, 1950}});
//   view.Step(gauge::GaugeView::Steps::kSettle);
//   const gauge::render::Canvas& picture = view.Draw(2.0);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/driven_gauge.h"
#include "driver/gauge_areas.h"
#include "render/canvas.h"
#include "render/scene.h"

namespace gauge {

class GaugeView {
 public:
  explicit GaugeView(std::unique_ptr<DrivenGauge> gauge) : gauge_(std::move(gauge)) {}

  DrivenGauge& gauge() { return *gauge_; }
  const DrivenGauge& gauge() const { return *gauge_; }

  void Set(const std::map<int32_t, double>& values) { gauge_->Set(values); }

  // What runs before a picture is drawn: one update cycle (a film's frame,
  // as the simulator draws), or two, so that the picture shows the values
  // now set (a still; see DrivenGauge::Settle).
  enum class Steps { kCycle, kSettle };
  void Step(Steps steps) { steps == Steps::kSettle ? gauge_->Settle() : gauge_->Cycle(); }

  // The face's size in pixels, as the records stand now: its top element's
  // bitmap sets the gauge's size (0 x 0 when it has none).
  struct Size {
    int width = 0, height = 0;
  };
  Size Face() const;
  // The same for a gauge that must have one: throws HostError, as drawing
  // it would, when it has none.
  Size RequireFace() const;

  // The click areas as they stand now, numbered and named.
  GaugeAreas Areas() const { return GaugeAreas(gauge_->session().RegisteredMouseAreas()); }
  // What a click at face pixel (x, y) that no area took fell on, in a line
  // (GaugeAreas::Missed).
  std::string Missed(int32_t x, int32_t y) const;

  // The last cycle's picture at `scale` picture pixels per face pixel, the
  // click areas outlined and numbered on it when `outlined`: the picture
  // drawn last while the scene, its bitmaps, the scale and the outlines are
  // the same, else drawn again into the same canvas. Throws HostError
  // (kRender) when an element cannot be drawn.
  const render::Canvas& Draw(double scale, bool outlined = false);
  // The parts of the picture the last Draw changed from the one before it:
  // none when it was kept, the whole picture when it was drawn afresh.
  const std::vector<render::PanelBox>& changed() const { return changed_; }

  // The renderer's text, for what is drawn over the picture.
  render::TextRenderer& text() { return renderer_.text(); }

 private:
  std::unique_ptr<DrivenGauge> gauge_;
  render::Renderer renderer_;
  KeptBitmaps bitmaps_;
  // The picture drawn last and what it shows (scale 0: nothing yet).
  struct Drawn {
    render::Scene scene;
    double scale = 0;
    bool outlined = false;
    std::vector<render::AreaOutline> outlines;
    render::Canvas picture;
  } drawn_;
  std::vector<render::PanelBox> changed_;
};

}  // namespace gauge
