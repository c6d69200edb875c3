// The picture of a driven gauge's state: the element chain after an update
// turned into the renderer's scene, with the bitmaps it names, and the
// clickable areas the gauge registered.
#pragma once

#include <map>
#include <vector>

#include "annotate.h"
#include "gauge_session.h"
#include "scene.h"

namespace gauge {

struct GaugePicture {
  std::map<uint32_t, IndexedBitmap> bitmaps;  // by resource number; the scene points into it
  render::Scene scene;
};

// The scene of one update's chain: the face (the top element's bitmap sets
// the gauge's size), then every element in chain order. A needle turns by
// its result, or, with a calibration table, by the table's direction for
// its result; a sprite turns by its result behind the window bitmap at its
// own number + 3, when the module has one; a string shows the text read
// back from its buffer. Throws HostError when an element names a bitmap
// the module does not have, or when the face has no pixel.
GaugePicture PictureOf(const GaugeSession& session, const std::vector<ElementSnapshot>& chain);

// The bitmaps of a gauge's pictures kept at one address from picture to
// picture, so that a renderer reuses what it prepared from them instead of
// preparing them afresh for every frame.
class KeptBitmaps {
 public:
  // Moves `fresh`'s bitmaps into the kept ones where they differ and points
  // its scene at the kept ones; true if any differed (or was new).
  bool Keep(GaugePicture& fresh);
  // What the renderer may assume of the kept bitmaps: unchanged since it
  // last drew them, once it has (see MarkDrawn).
  render::Renderer::Bitmaps ForRenderer() const {
    return drawn_ ? render::Renderer::Bitmaps::kUnchanged : render::Renderer::Bitmaps::kMayHaveChanged;
  }
  // A renderer has drawn a scene with the kept bitmaps as they are now.
  void MarkDrawn() { drawn_ = true; }

 private:
  std::map<uint32_t, IndexedBitmap> bitmaps_;  // by resource number
  bool drawn_ = false;
};

// The child areas of the registered mouse-area list (the ones clicks go to), in list order.
std::vector<render::AreaOutline> ClickableAreas(const GaugeSession& session);

}  // namespace gauge
