/*
 * Builds the named view of a gauge's click areas from a registered mouse-area list. The
 * constructor keeps only child areas, numbering them 1, 2, ... while remembering each one's list
 * index, then NameHalves renames matched pairs. At finds the first area holding a pixel, and
 * Missed explains a click that none holds, using the gaps that render::AreaGaps computes from the
 * outlines.
 */
#include "driver/gauge_areas.h"

#include <algorithm>

#include "driver/known_cursors.h"

namespace gauge {
namespace {

// The turning cursors: a knob's halves show them.
bool Turning(int cursor) { return CursorName(cursor).starts_with("turn "); }

std::string Point(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Names the halves of each pair of areas that share a row (or a column)
// and nothing else does; the rest keep "area N".
void NameHalves(std::vector<NamedArea>& areas) {
  // at and size pick the shared row (or column), along orders the pair inside it.
  struct Axis {
    int render::AreaOutline::*at, render::AreaOutline::*size, render::AreaOutline::*along;
    const char* sides[2];
  };
  // First pass: same y and height make a row, ordered by x; second pass: same x and width make a
  // column, ordered by y.
  const Axis axes[] = {{&render::AreaOutline::y, &render::AreaOutline::height, &render::AreaOutline::x, {"left", "right"}},
                       {&render::AreaOutline::x, &render::AreaOutline::width, &render::AreaOutline::y, {"upper", "lower"}}};
  std::vector<bool> named(areas.size(), false);
  for (const Axis& axis : axes)
    for (size_t i = 0; i < areas.size(); ++i) {
      const render::AreaOutline& a = areas[i].outline;
      std::vector<size_t> mates;
      for (size_t j = 0; j < areas.size(); ++j)
        if (areas[j].outline.*axis.at == a.*axis.at && areas[j].outline.*axis.size == a.*axis.size) mates.push_back(j);
      // An area named as half of a row is not renamed in the column pass.
      if (mates.size() != 2 || named[i]) continue;
      const bool knob = Turning(areas[mates[0]].outline.cursor) && Turning(areas[mates[1]].outline.cursor);
      // On equal positions the first mate found takes the left or upper side. Example: boxes
      // (0,0,20,40) and (20,0,20,40) share y 0 and height 40; the one at x 0 becomes "left half".
      const size_t first = areas[mates[0]].outline.*axis.along <= areas[mates[1]].outline.*axis.along ? 0 : 1;
      const bool is_first = (mates[0] == i ? 0u : 1u) == first;
      areas[i].name = std::string(knob ? "knob" : "control") + ", " + axis.sides[is_first ? 0 : 1] + " half";
      named[i] = true;
    }
}

}  // namespace

GaugeAreas::GaugeAreas(const std::vector<MouseAreaInfo>& registered) {
  for (size_t i = 0; i < registered.size(); ++i) {
    const MouseAreaInfo& a = registered[i];
    if (a.area_type != AreaType::kChild) continue;
    // number counts child areas only, while index keeps the position in the full list.
    const int number = int(areas_.size()) + 1;
    areas_.push_back({int(i), number, "area " + std::to_string(number), {a.x, a.y, a.width, a.height, a.cursor}});
  }
  NameHalves(areas_);
}

std::vector<render::AreaOutline> GaugeAreas::Outlines() const {
  std::vector<render::AreaOutline> outlines;
  for (const NamedArea& a : areas_) outlines.push_back(a.outline);
  return outlines;
}

std::vector<render::AreaGap> GaugeAreas::Gaps() const { return render::AreaGaps(Outlines()); }

const NamedArea* GaugeAreas::At(int32_t x, int32_t y) const {
  for (const NamedArea& a : areas_) {
    const render::AreaOutline& o = a.outline;
    // Widened to 64 bits so that adding width or height to the corner cannot overflow int.
    if (x >= o.x && y >= o.y && int64_t(x) < int64_t(o.x) + o.width && int64_t(y) < int64_t(o.y) + o.height) return &a;
  }
  return nullptr;
}

std::string GaugeAreas::Name(int index) const {
  for (const NamedArea& a : areas_)
    if (a.index == index) return a.name;
  // A list index that is not a child area gets this fallback name.
  return "mouse-area list entry " + std::to_string(index);
}

std::string GaugeAreas::Missed(int32_t x, int32_t y, int width, int height) const {
  // The face check runs only when a positive size is given; otherwise it goes straight to the
  // gaps.
  if (width > 0 && height > 0 && (x < 0 || y < 0 || x >= width || y >= height))
    return Point(x, y) + " is off the " + std::to_string(width) + " x " + std::to_string(height) +
           " pixel face: no click area there";
  for (const render::AreaGap& g : Gaps()) {
    if (x < g.x || y < g.y || x >= g.x + g.width || y >= g.y + g.height) continue;
    const auto name = [&](int number) {
      // g.first and g.second are 1-based area numbers; one outside the list falls back to "area
      // N".
      return number >= 1 && size_t(number) <= areas_.size() ? areas_[size_t(number) - 1].name : "area " + std::to_string(number);
    };
    // The gap's size is the smaller of its width and height: a 3 x 40 strip is a 3 px gap.
    return Point(x, y) + " is in the " + std::to_string(std::min(g.width, g.height)) + " px gap between " +
           name(g.first) + " and " + name(g.second) + ": no area takes the click";
  }
  return Point(x, y) + ": no click area there";
}

}  // namespace gauge
