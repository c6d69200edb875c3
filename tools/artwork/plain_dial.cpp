/*
 * Draws a plain gauge face and its needle as indexed bitmaps from one PlainDial. The face places
 * 21 ticks through PlainDialDegrees, every fifth one longer and numbered, then adds the title and
 * the optional unit, each shrunk to fit its width. Both drawings are rendered by DrawingSurface
 * and quantised against small palettes of colour ramps. For the face, index 0 goes outside the
 * disc; for the needle, it goes to every uncovered pixel connected to the border.
 */
#include "plain_dial.h"

#include <algorithm>
#include <cstdio>

namespace gauge::art {
namespace {

constexpr Colour kDisc{24, 26, 28};
constexpr Colour kRim{150, 152, 150};
constexpr Colour kMarks{236, 236, 230};
constexpr Colour kNeedle{250, 250, 245};
constexpr Colour kHub{60, 62, 64};
constexpr double kFrom = 135, kTurn = 270;
constexpr int kNumbered = 5, kPlainBetween = 4;

// The shortest text that reads back as `value` to four significant digits.
std::string Numeral(double value) {
  char text[32];
  // Four significant digits: 0.25 gives "0.25" and 1000 gives "1000".
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// `text` at most `width` wide: at `height` unless that is too wide.
TextStyle Fitted(DrawingSurface& c, const std::string& text, const Font& font, double height, double width) {
  const Point natural = c.TextSize(text, TextStyle{&font, height});
  // The height shrinks in proportion to the excess width: natural width 40 at height 11 with a
  // limit of 30 gives height 8.25.
  return TextStyle{&font, natural.x > width ? height * width / natural.x : height};
}

}  // namespace

double PlainDialDegrees(const PlainDial& dial, double value) {
  // A linear map from low at 135 degrees to high at 405: with low 0 and high 100, the value 50
  // gives 270 degrees, straight up.
  return kFrom + (value - dial.low) * kTurn / (dial.high - dial.low);
}

IndexedBitmap DrawPlainDialFace(const PlainDial& dial) {
  const Font sans = LoadFont("DejaVu Sans");
  const Font bold = LoadFont("DejaVu Sans:style=Bold");
  const double r = dial.radius;
  DrawingSurface c(dial.width, dial.height);
  c.Disc(dial.centre, r, kDisc);
  // Centred at 0.97r and 0.05r wide, the rim spans 0.945r to 0.995r and stays inside the disc.
  c.Ring(dial.centre, r - r * 0.03, r * 0.05, kRim);
  // 4 gaps of 5 steps give 20 steps, so i from 0 to 20 makes 21 ticks, numbered at 0, 5, 10, 15
  // and 20.
  const int steps = (kNumbered - 1) * (kPlainBetween + 1);
  for (int i = 0; i <= steps; ++i) {
    const double value = dial.low + (dial.high - dial.low) * i / steps;
    const bool numbered = i % (kPlainBetween + 1) == 0;
    const double degrees = PlainDialDegrees(dial, value);
    c.RadialTick(dial.centre, degrees, r * (numbered ? 0.76 : 0.81), r * 0.9, r * (numbered ? 0.025 : 0.012),
                 kMarks);
    if (!numbered) continue;
    const std::string numeral = Numeral(value);
    // Numerals are centred at 0.62r along their tick's direction, inside the ticks' inner end.
    c.Text(numeral, Polar(dial.centre, r * 0.62, degrees), Fitted(c, numeral, bold, r * 0.11, r * 0.3), kMarks);
  }
  c.Text(dial.title, {dial.centre.x, dial.centre.y + r * 0.74}, Fitted(c, dial.title, sans, r * 0.11, r * 0.9),
         kMarks);
  if (!dial.unit.empty())
    c.Text(dial.unit, {dial.centre.x, dial.centre.y - r * 0.32}, Fitted(c, dial.unit, sans, r * 0.09, r * 0.6),
           kMarks);

  Palette palette;
  palette.AddRamp(kDisc, kMarks, 96);
  palette.AddRamp(kDisc, kRim, 32);
  return Quantise(c.Render(), palette, OutsideDisc(dial.width, dial.height, dial.centre, r));
}

IndexedBitmap DrawPlainDialNeedle(const PlainDial& dial) {
  // With the pivot at (tail, hub), the bitmap's left edge is the tail end of the needle and the
  // tip lies at x = tail + length.
  const Point pivot{double(dial.tail), double(dial.hub)};
  // The half-width is at least 1.5 pixels; the tip is pushed half a pixel further out.
  const double half = std::max(1.5, dial.hub * 0.45), tip = dial.tail + dial.length + 0.5;
  DrawingSurface c(dial.tail + dial.length + 1, 2 * dial.hub + 1);
  // The outline runs at full width from the tail, narrows to 0.6 of it at 4 half-widths before the
  // tip, and closes to a point at the tip.
  c.Polygon({{0, pivot.y - half}, {tip - half * 4, pivot.y - half * 0.6}, {tip, pivot.y},
             {tip - half * 4, pivot.y + half * 0.6}, {0, pivot.y + half}},
            kNeedle);
  c.Disc(pivot, dial.hub, kHub);
  Palette palette;
  palette.AddRamp(kHub, kNeedle, 32);
  const Rendering rendering = c.Render();
  return Quantise(rendering, palette, AroundShape(rendering));
}

}  // namespace gauge::art
