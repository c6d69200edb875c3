#include "panel/panel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "base/bitmap.h"
#include "base/host_error.h"

namespace gauge {
namespace {

int Scaled(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }

}  // namespace

template <class Work>
auto Panel::OnGauge(size_t index, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const HostError& error) {
    throw HostError(error.kind(), EntryName(layout_, index) + ": " + error.what());
  }
}

std::unique_ptr<Panel> Panel::Open(const PanelLayout& layout, const std::map<int32_t, double>& values) {
  std::unique_ptr<Panel> panel(new Panel(layout));
  if (!layout.background.empty()) panel->background_ = ReadPanelBackground(layout);
  panel->values_ = layout.set;
  for (const auto& [id, value] : values) panel->values_[id] = value;
  panel->gauges_.resize(layout.gauges.size());
  for (size_t i = 0; i < layout.gauges.size(); ++i)
    panel->gauges_[i].view = panel->OnGauge(
        i, [&] { return std::make_unique<GaugeView>(DrivenGauge::Start(layout.gauges[i].path, panel->values_)); });
  return panel;
}

void Panel::Set(const std::map<int32_t, double>& values) {
  for (const auto& [id, value] : values) values_[id] = value;
  for (Placed& g : gauges_) g.view->Set(values);
}

void Panel::Step(Steps steps) {
  for (size_t i = 0; i < gauges_.size(); ++i)
    OnGauge(i, [&] { gauges_[i].view->Step(steps); });
  if (!placed_) Place();
}

void Panel::Place() {
  for (size_t i = 0; i < gauges_.size(); ++i) {
    Placed& g = gauges_[i];
    const PanelGaugeEntry& entry = layout_.gauges[i];
    const GaugeView::Size face = OnGauge(i, [&] { return g.view->RequireFace(); });
    g.face_width = face.width;
    g.face_height = face.height;
    g.box = render::PanelBox{entry.x, entry.y, entry.width.value_or(face.width), 0};
    g.box.height = Box(i, 1.0).height;
    const std::string size = std::to_string(g.box.width) + " x " + std::to_string(g.box.height);
    if (g.box.width > kMaxPanelSide || g.box.height > kMaxPanelSide)
      throw HostError(ErrorKind::kFormat, EntryName(layout_, i) + ": its size " + size + " is above " +
                                              std::to_string(kMaxPanelSide) + " pixels on a side");
    if (g.box.x >= layout_.width || g.box.y >= layout_.height || g.box.x + g.box.width <= 0 ||
        g.box.y + g.box.height <= 0)
      throw HostError(ErrorKind::kFormat, EntryName(layout_, i) + ": wholly outside the " +
                                              std::to_string(layout_.width) + " x " + std::to_string(layout_.height) +
                                              " panel (its " + size + " pixels at " + std::to_string(g.box.x) + ", " +
                                              std::to_string(g.box.y) + ")");
  }
  placed_ = true;
}

void Panel::RequireRead(const std::map<int32_t, double>& values, const std::string& where, ErrorKind kind) const {
  std::set<int32_t> read;
  for (const Placed& g : gauges_)
    for (const VariableRead& v : g.view->gauge().VariablesRead()) read.insert(v.id);
  for (const auto& [id, value] : values) {
    if (read.count(id)) continue;
    std::string readers;
    for (size_t i = 0; i < gauges_.size(); ++i)
      readers += (i ? "; " : "") + layout_.gauges[i].module + " reads " + IdList(gauges_[i].view->gauge().VariablesRead());
    throw HostError(kind, where + ": no gauge reads variable " + std::to_string(id) + " (" + readers + ")");
  }
}

render::PanelBox Panel::Box(size_t index, double scale) const {
  const Placed& g = gauges_[index];
  const int width = Scaled(g.box.width, scale);
  return render::PanelBox{Scaled(g.box.x, scale), Scaled(g.box.y, scale), width,
                          HeightAtWidth(width, g.face_width, g.face_height)};
}

const render::Canvas& Panel::Draw(double scale) {
  const int width = Scaled(layout_.width, scale), height = Scaled(layout_.height, scale);
  if (double(width) * height > render::kMaxCanvasPixels)
    throw HostError(ErrorKind::kUsage, layout_.file + ": the panel at scale " + std::to_string(scale).substr(0, 4) +
                                           " would be " + std::to_string(width) + " x " + std::to_string(height) +
                                           " pixels, more than a picture may hold (64 million)");
  if (panel_.width != width || panel_.height != height) {
    panel_ = render::Canvas(width, height);
    if (!layout_.transparent) panel_.Fill(kPanelColour);
    render::DrawResampled(panel_, background_, render::PanelBox{0, 0, width, height}, render::Edges::kExtended);
  }
  picture_ = panel_;
  for (size_t i = 0; i < gauges_.size(); ++i) {
    Placed& g = gauges_[i];
    const render::PanelBox box = Box(i, scale);
    // The host's renderer draws a gauge at its own size or larger, sampling
    // the module's bitmaps bilinearly and drawing its text at that size; a
    // smaller gauge is drawn at its own size and pixman takes it down to
    // the box by area.
    const double render_scale = std::max(1.0, double(box.width) / g.face_width);
    render::DrawResampled(picture_, OnGauge(i, [&]() -> const render::Canvas& { return g.view->Draw(render_scale); }), box);
  }
  return picture_;
}

nlohmann::ordered_json Panel::GaugesJson(double scale) const {
  nlohmann::ordered_json gauges = nlohmann::ordered_json::array();
  for (size_t i = 0; i < gauges_.size(); ++i) {
    const render::PanelBox box = Box(i, scale);
    nlohmann::ordered_json variables = nlohmann::ordered_json::array();
    for (const VariableState& v : gauges_[i].view->gauge().State().variables) variables.push_back(VariableJson(v));
    gauges.push_back({{"index", i},
                      {"module", layout_.gauges[i].module},
                      {"box", {{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}}},
                      {"variables", std::move(variables)}});
  }
  return gauges;
}

}  // namespace gauge
