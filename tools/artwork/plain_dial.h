// A plain dial for a new gauge (scripts/new_gauge.sh's template): a dark
// disc with a light rim, a scale over three quarters of a turn (135 to 405
// degrees clockwise from 3 o'clock, low end at the lower left), five
// numbered marks and four plain ones between each, the gauge's name below
// the centre and the unit above it; and a needle that fits it.
#pragma once

#include <string>

#include "artwork.h"

namespace gauge::art {

struct PlainDial {
  std::string title, unit;  // lettering: the gauge's name, the variable's unit (may be empty)
  int width = 0, height = 0;
  Point centre{};      // the needle's pivot on the face
  double radius = 0;   // of the disc; index 0 outside it
  double low = 0, high = 1;  // the scale's ends
  // The needle: from `tail` pixels behind the pivot to `length` ahead of
  // it, `hub` the pivot disc's radius.
  int tail = 0, length = 0, hub = 0;
};

// The scale's direction for `value`, in degrees clockwise from 3 o'clock.
double PlainDialDegrees(const PlainDial& dial, double value);

IndexedBitmap DrawPlainDialFace(const PlainDial& dial);
// Pivot at (tail, hub), tip at (tail + length, hub).
IndexedBitmap DrawPlainDialNeedle(const PlainDial& dial);

}  // namespace gauge::art
