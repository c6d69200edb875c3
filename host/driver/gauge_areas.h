// A gauge's click areas as its user knows them: the registered mouse-area
// list's child areas (the ones clicks go to), numbered 1, 2, ... in list
// order as the outlines number them, and named in the user's words: two
// areas of one row (or column) that show the turning cursors are a knob's
// halves ("knob, left half"), two others a control's ("control, upper
// half"); any other is "area N". Also the strips between areas that no
// click reaches, and what a click that no area takes fell on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "render/annotate.h"

namespace gauge {

struct NamedArea {
  int index = 0;   // in the registered mouse-area list
  int number = 0;  // 1, 2, ... among the child areas
  std::string name;
  render::AreaOutline outline;  // its box and cursor
};

class GaugeAreas {
 public:
  // The areas of a registered mouse-area list (as GaugeSession gives it).
  explicit GaugeAreas(const std::vector<MouseAreaInfo>& registered);

  const std::vector<NamedArea>& areas() const { return areas_; }
  std::vector<render::AreaOutline> Outlines() const;
  std::vector<render::AreaGap> Gaps() const;
  // The area a click at face pixel (x, y) goes to: the first in the list
  // that holds it, as the host finds it.
  const NamedArea* At(int32_t x, int32_t y) const;
  // The name of the area at list index `index` ("mouse-area list entry N"
  // for one that is not a child area).
  std::string Name(int index) const;
  // What a click at (x, y) that no area takes fell on, in a line: off the
  // face of `width` x `height` pixels, a gap between two areas, or no area.
  std::string Missed(int32_t x, int32_t y, int width, int height) const;

 private:
  std::vector<NamedArea> areas_;
};

}  // namespace gauge
