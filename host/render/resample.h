// Pictures drawn into a box of another size, through pixman: area-averaged
// when shrinking (each pixel the mean of the source area it covers),
// bilinear when growing, a plain copy at the picture's own size.
#pragma once

#include <cstdint>
#include <vector>

#include "render/canvas.h"

namespace gauge::render {

// What lies beyond a resampled picture's edges: nothing (a gauge's border
// pixels blend with what is under it, as at its own size), or its edge
// pixels again (a background that fills the panel to its edges).
enum class Edges { kSeeThrough, kExtended };

// Draws `source` over `target`, filling `box` (clipped to the target).
void DrawResampled(Canvas& target, const Canvas& source, const PanelBox& box,
                   Edges edges = Edges::kSeeThrough);

// A picture kept resampled to a box's size (see-through edges) from frame
// to frame. Each box pixel depends only on the source pixels under its
// filter, so a frame resamples only the box pixels over source pixels that
// changed since the last frame: a gauge whose needle moved costs about the
// needle's sweep, not the whole box. Drawing the layer over a picture at
// the box gives the bytes that DrawResampled gives.
class ResampledLayer {
 public:
  // `source` resampled to width x height.
  const Canvas& Update(const Canvas& source, int width, int height);

 private:
  Canvas source_;                       // the source as last resampled
  Canvas layer_;                        // the box
  std::vector<int32_t> filter_;         // pixman's filter for this source and box
  std::vector<int> changed_x0_, changed_x1_;  // each source row's changed pixels
};

}  // namespace gauge::render
