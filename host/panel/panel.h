// A panel: the gauges of a layout, each a driven gauge, sharing one set of
// host variables as in the simulator (a value set once reaches every gauge
// that reads it), drawn together at their places over the background.
//
//   auto panel = gauge::Panel::Open(gauge::ReadPanelLayout("panel.json"));
//   panel->Set({{74, 1200}});
//   panel->Step(gauge::Panel::Steps::kSettle);
//   const gauge::render::Canvas& picture = panel->Draw(1.0);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/driven_gauge.h"
#include "driver/gauge_view.h"
#include "driver/state_json.h"
#include "panel/panel_background.h"
#include "panel/panel_layout.h"
#include "render/canvas.h"
#include "render/resample.h"
#include "render/scene.h"

namespace gauge {

class Panel {
 public:
  // The plain panel, where the layout has no background.
  static constexpr render::Rgba kPanelColour = render::Opaque(38, 40, 43);

  // Reads the background and starts every gauge (loaded, installed,
  // initialised) with the layout's values, then `values` over them. Throws
  // HostError naming the layout and the entry: a module that does not load
  // (with its own error), a background that cannot be read.
  static std::unique_ptr<Panel> Open(const PanelLayout& layout, const std::map<int32_t, double>& values = {});

  // Gives every gauge these host values.
  void Set(const std::map<int32_t, double>& values);

  // What each gauge runs before its picture is drawn (GaugeView::Steps): a
  // film's frame is one update cycle, a still, as `render` draws it, two.
  using Steps = GaugeView::Steps;
  // Runs that step on every gauge, in layout order. The first step also
  // places the gauges, which needs each one's face: a gauge wholly off the
  // panel, or scaled beyond kMaxPanelSide, is refused naming its entry.
  void Step(Steps steps);

  // Refuses values that no gauge reads (after a step), naming what each reads;
  // `where` says where they came from ("FILE: set", "--set").
  void RequireRead(const std::map<int32_t, double>& values, const std::string& where, ErrorKind kind) const;

  // The panel after the last step at `scale` picture pixels per panel pixel:
  // the background, then the gauges in layout order, each drawn by the
  // host's renderer and resampled to its box. The canvas is reused by the
  // next call.
  const render::Canvas& Draw(double scale);
  // The parts of the picture the last Draw changed from the one before it
  // (all of it, the first time and after the size changed).
  const std::vector<render::PanelBox>& changed() const { return changed_; }

  // Where gauge `index` lies on the picture drawn at `scale`: its corner
  // and width scaled, its height following the width as its face's does.
  render::PanelBox Box(size_t index, double scale) const;
  // Each gauge's box at `scale` and the host variables it reads with their
  // values (the one JSON form of a variable), in layout order.
  nlohmann::ordered_json GaugesJson(double scale) const;

  const PanelLayout& layout() const { return layout_; }
  size_t size() const { return gauges_.size(); }
  DrivenGauge& gauge(size_t index) { return gauges_[index].view->gauge(); }
  const std::map<int32_t, double>& values() const { return values_; }

 private:
  struct Placed {
    std::unique_ptr<GaugeView> view;
    render::PanelBox box;  // on the panel, in panel pixels
    int face_width = 0, face_height = 0;  // the gauge's own size
    render::ResampledLayer layer;         // its picture resampled to its box
  };

  explicit Panel(PanelLayout layout) : layout_(std::move(layout)) {}
  void Place();
  // Runs `work` on gauge `index`, its errors prefixed with the gauge's entry.
  template <class Work>
  auto OnGauge(size_t index, Work&& work) -> decltype(work());

  PanelLayout layout_;
  std::vector<Placed> gauges_;
  std::map<int32_t, double> values_;
  render::Canvas background_;  // as read, premultiplied; empty: none
  render::Canvas panel_;       // the plain panel with its background, at the size drawn last
  render::Canvas picture_;     // the plain panel but for the gauges' boxes drawn last
  std::vector<render::PanelBox> drawn_;  // those boxes
  std::vector<render::PanelBox> changed_;
  bool placed_ = false;
};

}  // namespace gauge
