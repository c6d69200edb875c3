// Pictures drawn into a box of another size, through pixman: area-averaged
// when shrinking (each pixel the mean of the source area it covers),
// bilinear when growing, a plain copy at the picture's own size.
#pragma once

#include "render/canvas.h"

namespace gauge::render {

// A box on a picture, in its pixels: where a gauge lies on a panel.
struct PanelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PanelBox&) const = default;
};

// What lies beyond a resampled picture's edges: nothing (a gauge's border
// pixels blend with what is under it, as at its own size), or its edge
// pixels again (a background that fills the panel to its edges).
enum class Edges { kSeeThrough, kExtended };

// Draws `source` over `target`, filling `box` (clipped to the target).
void DrawResampled(Canvas& target, const Canvas& source, const PanelBox& box,
                   Edges edges = Edges::kSeeThrough);

}  // namespace gauge::render
