// The picture of a driven gauge's state: the element chain after an update
// turned into the renderer's scene, with the bitmaps it names, and the
// clickable areas the gauge registered.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "render/annotate.h"
#include "session/gauge_session.h"
#include "render/scene.h"

namespace gauge {

struct GaugePicture {
  // By resource number, shared with the session that decoded them: the scene
  // points into them, at the same addresses for as long as the module is loaded.
  std::map<uint32_t, std::shared_ptr<const IndexedBitmap>> bitmaps;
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

// Why the element `role` cannot be drawn with bitmap `id` ("element[1]
// (needle) names bitmap 4352, which is missing: the module carries no bitmap
// 4352"), or empty
// when the module carries it decodable.
std::string BitmapProblem(const GaugeSession& session, uint32_t id, const std::string& role);

// The bitmaps a renderer last drew a gauge's picture with. A module's
// bitmaps are decoded once and shared, fixed while it is loaded: keeping
// them costs a few pointers a frame, and no pixel is copied or compared.
class KeptBitmaps {
 public:
  // Holds `fresh`'s bitmaps; true if they are not the ones held before.
  bool Keep(const GaugePicture& fresh);
  // What the renderer may assume of the kept bitmaps: unchanged since it
  // last drew them, once it has (see MarkDrawn).
  render::Renderer::Bitmaps ForRenderer() const {
    return drawn_ ? render::Renderer::Bitmaps::kUnchanged : render::Renderer::Bitmaps::kMayHaveChanged;
  }
  // A renderer has drawn a scene with the kept bitmaps as they are now.
  void MarkDrawn() { drawn_ = true; }

 private:
  std::map<uint32_t, std::shared_ptr<const IndexedBitmap>> bitmaps_;  // by resource number
  bool drawn_ = false;
};

// The child areas of the registered mouse-area list (the ones clicks go to), in list order.
std::vector<render::AreaOutline> ClickableAreas(const GaugeSession& session);

}  // namespace gauge
