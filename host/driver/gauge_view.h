// One driven gauge as a front end shows it: the gauge, the host's renderer
// that draws it, the module's bitmaps kept from frame to frame (so that the
// renderer need not compare them again), and the last picture drawn.
//
//   gauge::GaugeView view(gauge::DrivenGauge::Start("dist/Velkor_Climb.gau"));
//   view.Set({{65, 1950}});
//   view.Step(gauge::GaugeView::Steps::kSettle);
//   const gauge::render::Canvas& picture = view.Draw(2.0);
#pragma once

#include <map>
#include <memory>

#include "driver/driven_gauge.h"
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

  // The last cycle's picture at `scale` picture pixels per face pixel (a
  // canvas the next call reuses). Throws HostError (kRender) when an
  // element cannot be drawn.
  const render::Canvas& Draw(double scale);

  // The renderer's text, for what is drawn over the picture.
  render::TextRenderer& text() { return renderer_.text(); }

 private:
  std::unique_ptr<DrivenGauge> gauge_;
  render::Renderer renderer_;
  KeptBitmaps bitmaps_;
  render::Canvas picture_;
};

}  // namespace gauge
