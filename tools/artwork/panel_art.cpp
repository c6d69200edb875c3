// The example panel's background (docs/panel/panel_background.bmp, 984 x
// 380): a matt dark panel with a bevelled edge, four corner screws, and a
// darker mounting recess behind each gauge of docs/panel/example_panel.json,
// a few pixels larger than the gauge's box, so each gauge sits in the panel
// rather than on it. The boxes below are that layout's.
#include <cairo.h>

#include <cmath>

#include "artwork.h"

namespace gauge::art {
namespace {

constexpr int kWidth = 984, kHeight = 380;
constexpr Colour kPanelTop{58, 61, 66};
constexpr Colour kPanelBottom{40, 42, 46};
constexpr Colour kEdgeLight{92, 96, 102};
constexpr Colour kEdgeDark{18, 19, 21};
constexpr Colour kRecess{22, 23, 26};
constexpr Colour kScrewLight{150, 152, 156};
constexpr Colour kScrewDark{60, 62, 66};

struct Box {
  double x, y, width, height;
};
// Where example_panel.json puts the airspeed, the landing altimeter and the climb indicator.
constexpr Box kGauges[] = {{28, 52, 276, 276}, {332, 23, 296, 334}, {656, 27, 300, 326}};

void RoundedRect(cairo_t* cr, Box b, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.x + b.width - radius, b.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, b.x + b.width - radius, b.y + b.height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, b.x + radius, b.y + b.height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, b.x + radius, b.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r / 255, c.g / 255, c.b / 255); }

void Screw(DrawingSurface& c, Point p, double slot_degrees) {
  c.RadialSource(Point{p.x - 2, p.y - 2}, 1, p, 7, {{0, kScrewLight}, {1, kScrewDark}});
  cairo_t* cr = c.cairo();
  cairo_arc(cr, p.x, p.y, 7, 0, 2 * M_PI);
  cairo_fill(cr);
  c.Ring(p, 7, 1, kEdgeDark);
  const Point a = Polar(p, 5.5, slot_degrees), b = Polar(p, 5.5, slot_degrees + 180);
  SetColour(cr, kEdgeDark);
  cairo_set_line_width(cr, 1.6);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_stroke(cr);
}

IndexedBitmap DrawBackground() {
  DrawingSurface c(kWidth, kHeight);
  cairo_t* cr = c.cairo();
  // The edge: light along the top and left, dark along the bottom and right.
  c.LinearSource(Point{0, 0}, Point{kWidth, kHeight}, {{0, kEdgeLight}, {0.5, kPanelBottom}, {1, kEdgeDark}});
  cairo_rectangle(cr, -0.5, -0.5, kWidth, kHeight);
  cairo_fill(cr);
  c.LinearSource(Point{0, 0}, Point{0, kHeight}, {{0, kPanelTop}, {1, kPanelBottom}});
  cairo_rectangle(cr, 3.5, 3.5, kWidth - 8, kHeight - 8);
  cairo_fill(cr);
  for (const Box& g : kGauges) {
    RoundedRect(cr, Box{g.x - 6.5, g.y - 6.5, g.width + 12, g.height + 12}, 14);
    SetColour(cr, kRecess);
    cairo_fill(cr);
  }
  const double inset = 14;
  Screw(c, Point{inset, inset}, 30);
  Screw(c, Point{kWidth - 1 - inset, inset}, 75);
  Screw(c, Point{inset, kHeight - 1 - inset}, 120);
  Screw(c, Point{kWidth - 1 - inset, kHeight - 1 - inset}, 10);

  Palette palette;
  palette.AddRamp(kEdgeDark, kEdgeLight, 120);
  palette.AddRamp(kScrewDark, kScrewLight, 60);
  palette.AddRamp(kRecess, kPanelTop, 60);
  const Rendering r = c.Render();
  return Quantise(r, palette, SurroundMask(static_cast<size_t>(kWidth) * kHeight, false));
}

const Registration background{"panel", "background", "docs/panel/panel_background.bmp", DrawBackground};

}  // namespace
}  // namespace gauge::art
