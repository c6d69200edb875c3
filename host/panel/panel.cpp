/*
 * Composes a panel from one GaugeView per layout entry and one shared map of host values. Open
 * starts each gauge in order, and Set passes new values to every gauge. Step advances the gauges
 * and, on its first call, places them; Box and Draw depend on the face sizes recorded there, so a
 * step must come first. Draw builds the picture on reused canvases and records which rectangles
 * changed. When the size is unchanged, it redraws only the boxes it has to. Per-gauge work runs
 * through OnGauge so its errors name the layout entry.
 */
#include "panel/panel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "base/bitmap.h"
#include "base/host_error.h"

namespace gauge {
namespace {

// Rounds to the nearest pixel: 101 at scale 1.5 is 151.5, giving 152.
int Scaled(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }

}  // namespace

template <class Work>
auto Panel::OnGauge(size_t index, Work&& work) -> decltype(work()) {
  // Only HostError is rewrapped, keeping its kind; any other exception passes through without the
  // entry name.
  try {
    return work();
  } catch (const HostError& error) {
    throw HostError(error.kind(), EntryName(layout_, index) + ": " + error.what());
  }
}

std::unique_ptr<Panel> Panel::Open(const PanelLayout& layout, const std::map<int32_t, double>& values) {
  std::unique_ptr<Panel> panel(new Panel(layout));
  if (!layout.background.empty()) panel->background_ = ReadPanelBackground(layout);
  // The layout's values come first, so a caller's value for the same id replaces it.
  panel->values_ = layout.set;
  for (const auto& [id, value] : values) panel->values_[id] = value;
  panel->gauges_.resize(layout.gauges.size());
  // A gauge that fails to start throws out of Open, and the partly built panel is freed with its
  // unique_ptr.
  for (size_t i = 0; i < layout.gauges.size(); ++i)
    panel->gauges_[i].view = panel->OnGauge(
        i, [&] { return std::make_unique<GaugeView>(DrivenGauge::Start(layout.gauges[i].path, panel->values_)); });
  return panel;
}

void Panel::Set(const std::map<int32_t, double>& values) {
  // Each gauge gets only the values given here, not the whole store.
  for (const auto& [id, value] : values) values_[id] = value;
  for (Placed& g : gauges_) g.view->Set(values);
}

void Panel::Step(Steps steps) {
  for (size_t i = 0; i < gauges_.size(); ++i)
    OnGauge(i, [&] { gauges_[i].view->Step(steps); });
  // Placing happens after the step because it asks each gauge for its face.
  if (!placed_) Place();
}

void Panel::Place() {
  for (size_t i = 0; i < gauges_.size(); ++i) {
    Placed& g = gauges_[i];
    const PanelGaugeEntry& entry = layout_.gauges[i];
    const GaugeView::Size face = OnGauge(i, [&] { return g.view->RequireFace(); });
    g.face_width = face.width;
    g.face_height = face.height;
    // Height starts at 0 and is derived on the next line from the width and the face's
    // proportions.
    g.box = render::PanelBox{entry.x, entry.y, entry.width.value_or(face.width), 0};
    // Box reads g.box and the face size, so both must be assigned first.
    g.box.height = Box(i, 1.0).height;
    const std::string size = std::to_string(g.box.width) + " x " + std::to_string(g.box.height);
    if (g.box.width > kMaxPanelSide || g.box.height > kMaxPanelSide)
      throw HostError(ErrorKind::kFormat, EntryName(layout_, i) + ": its size " + size + " is above " +
                                              std::to_string(kMaxPanelSide) + " pixels on a side");
    // Only a box wholly off the panel is refused: on an 800-wide panel x = 790 with width 100
    // passes, but x = 800 does not.
    if (g.box.x >= layout_.width || g.box.y >= layout_.height || g.box.x + g.box.width <= 0 ||
        g.box.y + g.box.height <= 0)
      throw HostError(ErrorKind::kFormat, EntryName(layout_, i) + ": wholly outside the " +
                                              std::to_string(layout_.width) + " x " + std::to_string(layout_.height) +
                                              " panel (its " + size + " pixels at " + std::to_string(g.box.x) + ", " +
                                              std::to_string(g.box.y) + ")");
  }
  placed_ = true;
}

// The first value whose id no gauge reads throws, listing what each gauge reads.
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
  // Only the corner and width are scaled; the height is recomputed from the scaled width, so the
  // face's proportions hold after rounding.
  const int width = Scaled(g.box.width, scale);
  return render::PanelBox{Scaled(g.box.x, scale), Scaled(g.box.y, scale), width,
                          HeightAtWidth(width, g.face_width, g.face_height)};
}

const render::Canvas& Panel::Draw(double scale) {
  const int width = Scaled(layout_.width, scale), height = Scaled(layout_.height, scale);
  // The product is taken in double so that large sides cannot overflow int.
  if (double(width) * height > render::kMaxCanvasPixels)
    throw HostError(ErrorKind::kUsage, layout_.file + ": the panel at scale " + std::to_string(scale).substr(0, 4) +
                                           " would be " + std::to_string(width) + " x " + std::to_string(height) +
                                           " pixels, more than a picture may hold (64 million)");
  // A new size (the first draw, or another scale) rebuilds the plain panel. It also drops the last
  // boxes, since they belong to the old size, and marks the whole picture changed.
  if (panel_.width != width || panel_.height != height) {
    panel_ = render::Canvas(width, height);
    if (!layout_.transparent) panel_.Fill(kPanelColour);
    render::DrawResampled(panel_, background_, render::PanelBox{0, 0, width, height}, render::Edges::kExtended);
    picture_ = panel_;
    drawn_.clear();
    changed_.assign(1, render::PanelBox{0, 0, width, height});
  } else {
    // At the same size, changed_ collects only what this call redraws.
    changed_.clear();
  }
  std::vector<render::PanelBox> boxes(gauges_.size());
  for (size_t i = 0; i < gauges_.size(); ++i) boxes[i] = Box(i, scale);
  // A gauge over nothing (a see-through panel without a background) that no
  // other gauge overlaps replaces its box: its picture over nothing is
  // itself.
  const bool over_nothing = layout_.transparent && background_.pixels.empty();
  const auto overlap = [](const render::PanelBox& a, const render::PanelBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  std::vector<bool> replaces(gauges_.size(), over_nothing);
  // Each box is checked against every other box; a single overlap means the gauge must be drawn
  // over what lies beneath.
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = 0; j < boxes.size(); ++j)
      if (i != j && overlap(boxes[i], boxes[j])) replaces[i] = false;
  // The picture is the plain panel but for the boxes drawn last: those are
  // put back, save the ones about to be replaced whole.
  std::vector<bool> kept(gauges_.size(), false);  // its box as drawn last, to be replaced again
  // Each box from the last draw is restored from the plain panel. The exception is one that is in
  // the same place and will be replaced whole again, so its old pixels can stay.
  for (size_t i = 0; i < drawn_.size(); ++i) {
    kept[i] = i < boxes.size() && replaces[i] && drawn_[i] == boxes[i];
    if (kept[i]) continue;
    render::CopyBox(picture_, panel_, drawn_[i]);
    changed_.push_back(drawn_[i]);
  }
  drawn_ = boxes;
  for (size_t i = 0; i < gauges_.size(); ++i) {
    Placed& g = gauges_[i];
    const render::PanelBox& box = boxes[i];
    // The host's renderer draws a gauge at its own size or larger, sampling
    // the module's bitmaps bilinearly and drawing its text at that size; a
    // smaller gauge is drawn at its own size and pixman takes it down to
    // the box by area, kept in the gauge's layer and redone only where its
    // picture changed.
    const double render_scale = std::max(1.0, double(box.width) / g.face_width);
    const render::Canvas& drawn = OnGauge(i, [&]() -> const render::Canvas& { return g.view->Draw(render_scale); });
    // A gauge drawn at its own size into a smaller box, or a box whose rounded size differs, goes
    // through the layer.
    const bool resized = drawn.width != box.width || drawn.height != box.height;
    const render::Canvas& layer = resized ? g.layer.Update(drawn, box.width, box.height) : drawn;
    // The gauge's changed parts are relative to its own picture, so each is moved by the box's
    // corner.
    if (kept[i] && !resized) {
      // Only what the gauge's picture changed is copied, and is all that
      // changed here.
      for (const render::PanelBox& part : g.view->changed()) {
        const render::PanelBox at{box.x + part.x, box.y + part.y, part.width, part.height};
        render::CopyBox(picture_, layer, at, box.x, box.y);
        changed_.push_back(at);
      }
    } else {
      // Replacing copies the layer's pixels as they are, since nothing lies beneath. Otherwise the
      // layer is drawn onto the picture in its box.
      if (replaces[i])
        render::CopyBox(picture_, layer, box, box.x, box.y);
      else
        render::DrawResampled(picture_, layer, box);
      changed_.push_back(box);
    }
  }
  // Boxes may reach past the panel's edges, so each part is clipped to the picture, and parts
  // clipped to nothing are dropped.
  for (render::PanelBox& part : changed_) part = render::ClippedBox(part, width, height);
  std::erase_if(changed_, [](const render::PanelBox& part) { return part.width == 0; });
  return picture_;
}

nlohmann::ordered_json Panel::GaugesJson(double scale) const {
  nlohmann::ordered_json gauges = nlohmann::ordered_json::array();
  for (size_t i = 0; i < gauges_.size(); ++i) {
    // Boxes use the same rule as Draw, so they match a picture drawn at that scale.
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
