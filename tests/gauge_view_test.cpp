// GaugeView: one driven gauge as every front end shows it. Its click areas
// are named in the user's words, a missed click says what it fell on, the
// face's size is the one the picture has, and the picture follows the
// values and the outlines.
#include <gtest/gtest.h>

#include "driver/gauge_view.h"
#include "host_test_support.h"

namespace gauge {
namespace {

using test::ShippedModule;

// Builds a child click area. In the cases below, cursors 1 and 2 on both halves name a pair
// "knob", and a 0 on either half names it "control".
MouseAreaInfo Child(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cursor) {
  MouseAreaInfo area;
  area.area_type = AreaType::kChild;
  area.x = x;
  area.y = y;
  area.width = width;
  area.height = height;
  area.cursor = cursor;
  return area;
}

// A default-constructed area with a 300 x 300 size. The cases expect it never to get a name of its
// own: with it first in the list, the children are still numbered from 1.
MouseAreaInfo Parent() {
  MouseAreaInfo area;
  area.area_type = AreaType::kParent;
  area.width = area.height = 300;
  return area;
}

// Turns the named areas into "number: name" strings so that a whole list is checked in one
// EXPECT_EQ. The number counts child areas from 1 whether or not a parent comes first.
std::vector<std::string> Names(const std::vector<MouseAreaInfo>& list) {
  std::vector<std::string> names;
  const GaugeAreas areas(list);
  for (const NamedArea& a : areas.areas()) names.push_back(std::to_string(a.number) + ": " + a.name);
  return names;
}

// Two children pair as halves when they share a row (same y) or a column (same x). Their order in
// the list doesn't decide which half is which: x 145 is the right half even when listed first. A
// pair can have another area between them in the list, and three in a row stay unpaired.
TEST(GaugeAreas, NamesPairsAsHalvesAndTheRestByNumber) {
  const struct {
    const char* what;
    std::vector<MouseAreaInfo> list;
    std::vector<std::string> names;
  } cases[] = {
      {"a knob's halves, listed right first",
       {Parent(), Child(145, 280, 30, 50, 1), Child(110, 280, 30, 50, 2)},
       {"1: knob, right half", "2: knob, left half"}},
      {"a control's halves one above the other (arrow cursors)",
       {Child(10, 60, 40, 20, 0), Child(10, 10, 40, 20, 0)},
       {"1: control, lower half", "2: control, upper half"}},
      {"three in a row are no pair", {Child(0, 0, 10, 10, 1), Child(20, 0, 10, 10, 2), Child(40, 0, 10, 10, 1)},
       {"1: area 1", "2: area 2", "3: area 3"}},
      {"a row pair and an area of its own",
       {Child(0, 0, 10, 10, 1), Child(50, 50, 5, 5, 0), Child(20, 0, 10, 10, 2)},
       {"1: knob, left half", "2: area 2", "3: knob, right half"}},
      {"one turning and one arrow make a control", {Child(0, 0, 10, 10, 1), Child(20, 0, 10, 10, 0)},
       {"1: control, left half", "2: control, right half"}},
      {"no child areas", {Parent()}, {}},
  };
  // The case's own description labels any failure, since all cases share one expectation.
  for (const auto& c : cases) EXPECT_EQ(Names(c.list), c.names) << c.what;
}

// The left half is list entry 1 and covers x 110..139. The right half is entry 2 and covers x
// 145..174. Both cover y 280..329.
TEST(GaugeAreas, AMissedClickSaysWhatItFellOn) {
  const GaugeAreas areas({Parent(), Child(110, 280, 30, 50, 2), Child(145, 280, 30, 50, 1)});
  // The 296 x 334 face size is passed in separately. So x 296 is already off the face, and (20,
  // 20) lies on it but in no area.
  const struct {
    int32_t x, y;
    std::string said;
  } cases[] = {
      {142, 305, "(142, 305) is in the 5 px gap between knob, left half and knob, right half: no area takes the click"},
      {20, 20, "(20, 20): no click area there"},
      {296, 10, "(296, 10) is off the 296 x 334 pixel face: no click area there"},
      {-1, 0, "(-1, 0) is off the 296 x 334 pixel face: no click area there"},
  };
  for (const auto& c : cases) EXPECT_EQ(areas.Missed(c.x, c.y, 296, 334), c.said);
  // (139, 329) is the left half's last pixel (110 + 30 - 1, 280 + 50 - 1). One step right, at 140,
  // is outside it, so right and bottom edges are exclusive.
  ASSERT_NE(areas.At(139, 329), nullptr);
  EXPECT_EQ(areas.At(139, 329)->index, 1);
  EXPECT_EQ(areas.At(140, 329), nullptr);
  // Name takes the list index, not the child number. Index 0 is the parent, so it gets a
  // description of the list entry instead of a name.
  EXPECT_EQ(areas.Name(2), "knob, right half");
  EXPECT_EQ(areas.Name(0), "mouse-area list entry 0");
}

TEST(GaugeView, TheFaceIsThePicturesSizeAndThePictureFollowsTheValues) {
  // Sets variable 335 to 2 and altitude (74) to 1200 before the first settle.
  GaugeView view(DrivenGauge::Start(ShippedModule("Tavoran_Landing"), {{335, 2}, {74, 1200}}));
  view.Step(GaugeView::Steps::kSettle);
  const GaugeView::Size face = view.Face();
  EXPECT_EQ(face.width, 296);
  EXPECT_EQ(face.height, 334);
  // Draw returns a reference to the view's canvas. The copy into first keeps these pixels fixed
  // whatever later draws do to that canvas.
  const render::Canvas* drawn = &view.Draw(2);
  EXPECT_EQ(drawn->width, 2 * face.width);
  const render::Canvas first = *drawn;
  // A cycle with unchanged values must reproduce the picture exactly.
  view.Step(GaugeView::Steps::kCycle);
  EXPECT_EQ(view.Draw(2).pixels, first.pixels) << "the same values draw the same picture";
  view.Set({{74, 3000}});
  view.Step(GaugeView::Steps::kSettle);
  const render::Canvas moved = view.Draw(2);
  EXPECT_NE(moved.pixels, first.pixels) << "a new altitude is drawn";
  // Draw(2, true) adds the area outlines. The plain Draw after it must give back the outline-free
  // picture, so the outlines never stay in the view's state.
  EXPECT_NE(view.Draw(2, true).pixels, moved.pixels) << "outlines change the picture";
  EXPECT_EQ(view.Draw(2).pixels, moved.pixels) << "and go again";
  // The two knob halves are this gauge's only child areas.
  EXPECT_EQ(view.Areas().areas().size(), 2u);
}

}  // namespace
}  // namespace gauge
