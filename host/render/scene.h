// What a gauge looks like at one moment, as a plain list of things to draw,
// and the renderer that draws it.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/bitmap.h"
#include "base/calibration_point.h"
#include "render/canvas.h"
#include "render/compose.h"
#include "render/text.h"

namespace gauge::render {

// A bitmap with its pixel `origin` on gauge point `position`, turned about
// it clockwise on screen by `angle` degrees (0: as stored). Faces and
// needles.
struct ImageItem {
  const IndexedBitmap* bitmap = nullptr;
  Point position;
  Point origin;
  double angle = 0;
  bool operator==(const ImageItem&) const = default;
};

// A sprite: its bitmap's top-left pixel on gauge point `position`, turned
// about gauge point `origin` by `turn` degrees, positive counter-clockwise on
// screen. With a window, which has the sprite's size and shares its
// top-left corner (it does not turn), the sprite shows only through the
// window's opening: the pixels whose index differs from the one that fills
// the window's edges.
//
// So the landing altimeter's drum (position (20, 0), origin (149, 129)) has
// its 256 x 256 ring's top-left corner on face pixel (20, 0) and turns
// about its own pixel (129, 129), next to the ring's centre; its window
// 12291 shares that corner, putting the opening over face x 112 to 183,
// y 218 to 255. The drum's turn of -18.00018 per 1000 m turns the ring
// clockwise, bringing the next digit up into the opening.
struct SpriteItem {
  const IndexedBitmap* bitmap = nullptr;
  Point position;
  Point origin;
  double turn = 0;
  const IndexedBitmap* window = nullptr;
  bool operator==(const SpriteItem&) const = default;
};

using DrawItem = std::variant<ImageItem, SpriteItem, TextItem>;

// The items in drawing order (the face first) on a gauge of width x height.
struct Scene {
  int width = 0, height = 0;
  std::vector<DrawItem> items;
  bool operator==(const Scene&) const = default;  // bitmaps compared by address
};

// The direction, in degrees clockwise from 3 o'clock, of a calibrated
// needle pivoting on `position`: at an entry's value, towards that entry's
// point; between two entries, turned from one direction to the other (the
// shorter way) in proportion to the value; outside the table, at the nearest
// end. The table is in ascending order of value; an empty one gives 0.
double CalibratedNeedleAngle(Point position, std::span<const CalibrationPoint> table, double value);

// Draws scenes. A scene's needle angles and sprite turns are its transform
// set: change them and render again into the same canvas to draw the next
// frame without any module (as a benchmark does). What it derives from a
// bitmap is kept from frame to frame while the scene still shows it.
class Renderer {
 public:
  // What a caller says of the scene's bitmaps. By default each bitmap the
  // last frame drew is compared, pixel by pixel, with what the renderer
  // derived from it, and derived afresh if it differs (changed in place, or
  // another bitmap at the same address). kUnchanged: every bitmap at an
  // address the last frame drew is that very bitmap, unchanged (one scene
  // drawn again with new angles and turns, as an animation or a benchmark
  // does), so that read of all its pixels is skipped.
  enum class Bitmaps { kMayHaveChanged, kUnchanged };
  // What a caller says of the canvas: anything (it is drawn whole), or what
  // this renderer's last Render left in it, untouched since, so that only
  // what that frame drew over its face is put back and drawn anew.
  enum class Holds { kAnything, kLastFrame };

  // Draws the scene onto `canvas`, resized to scale x the gauge and cleared
  // to transparent first (so a caller can reuse one canvas frame after
  // frame). False, with `error`, if an item cannot be drawn.
  bool Render(const Scene& scene, double scale, Canvas& canvas, std::string& error,
              Bitmaps bitmaps = Bitmaps::kMayHaveChanged, Holds holds = Holds::kAnything);
  // The parts of the canvas the last Render may have changed: the whole
  // canvas, unless it drew over what the frame before left.
  const std::vector<PanelBox>& changed() const { return changed_; }

  TextRenderer& text() { return text_; }

 private:
  struct Kept {
    PreparedBitmap bitmap;
    uint64_t frame;   // the last frame that drew it
    uint64_t serial;  // which preparation it is (each new one a new number)
  };
  // The prepared form of `bitmap`, made afresh when the bitmap changed
  // (compared only when `compare`).
  Kept& Keep(const IndexedBitmap& bitmap, bool compare);
  PreparedBitmap& Prepared(const IndexedBitmap& bitmap, bool compare) { return Keep(bitmap, compare).bitmap; }
  // Clears the canvas and draws the face onto it (ClearAndDraw). A face
  // drawn by the same preparation, placement and canvas size as in the
  // frame before is kept after that second frame and copied from then on:
  // a scaled face is otherwise sampled pixel by pixel every frame. On a
  // canvas as the last frame left it, only what that frame drew over the
  // face is copied back; true when so (the rest of the canvas untouched).
  bool DrawFace(Canvas& canvas, const Kept& face, const Placement& placement, bool last_frame);

  TextRenderer text_;
  std::unordered_map<const IndexedBitmap*, Kept> prepared_;
  uint64_t frame_ = 0;
  uint64_t serial_ = 0;
  struct DrawnFace {
    uint64_t serial = 0;
    Placement placement;
    int width = 0, height = 0;
    Canvas picture;  // empty until the second frame that draws it
  } face_;
  std::vector<PanelBox> over_face_;  // where the last frame drew over its face
  bool over_face_known_ = false;     // the last frame was drawn whole, over a face
  std::vector<PanelBox> changed_;
};

}  // namespace gauge::render
