/*
 * Turns a calibration table into needle angles and draws a Scene onto a canvas at a scale.
 * Renderer caches a prepared form of each bitmap by its address and drops those a frame did not
 * draw. It also caches the first item's face picture. When the canvas still holds the last frame,
 * Renderer restores only the boxes drawn over the face then, and changed_ reports those boxes
 * together with the new ones.
 */
#include "render/scene.h"

#include <cmath>
#include <optional>

namespace gauge::render {
namespace {

double DirectionDegrees(Point from, PixelPoint to) {
  // Screen coordinates with y down: a point straight right is 0 degrees and one straight below is
  // 90; the result lies in [0, 360).
  const double degrees = std::atan2(to.y - from.y, to.x - from.x) * (180.0 / M_PI);
  return degrees < 0 ? degrees + 360.0 : degrees;
}

}  // namespace

double CalibratedNeedleAngle(Point position, std::span<const CalibrationPoint> table, double value) {
  if (table.empty()) return 0;
  // Written negated so that a NaN value also takes the first point.
  if (!(value > table.front().value)) return DirectionDegrees(position, table.front().point);
  if (value >= table.back().value) return DirectionDegrees(position, table.back().point);
  size_t upper = 1;
  while (table[upper].value < value) ++upper;
  const CalibrationPoint& a = table[upper - 1];
  const CalibrationPoint& b = table[upper];
  const double from = DirectionDegrees(position, a.point);
  double sweep = DirectionDegrees(position, b.point) - from;
  // The sweep goes the short way round: from 10 to 350 degrees it is -20, so three quarters along
  // gives -5, returned as 355.
  if (sweep > 180) sweep -= 360;
  if (sweep < -180) sweep += 360;
  const double angle = from + sweep * (value - a.value) / (b.value - a.value);
  return angle < 0 ? angle + 360 : angle;
}

Renderer::Kept& Renderer::Keep(const IndexedBitmap& bitmap, bool compare) {
  auto it = prepared_.find(&bitmap);
  // With compare, a bitmap at the same address whose contents no longer match is prepared again
  // under a new serial, which DrawFace takes as a new face.
  if (it == prepared_.end() || (compare && !it->second.bitmap.Matches(bitmap)))
    it = prepared_.insert_or_assign(&bitmap, Kept{PreparedBitmap(bitmap), 0, ++serial_}).first;
  // The frame stamp keeps this entry past the erase_if at the end of Render.
  it->second.frame = frame_;
  return it->second;
}

bool Renderer::DrawFace(Canvas& canvas, const Kept& face, const Placement& placement, bool last_frame) {
  // A new face, placement or canvas size draws straight onto the canvas and leaves the cached
  // picture empty until a later frame keeps the same face.
  if (face.serial != face_.serial || placement != face_.placement || canvas.width != face_.width ||
      canvas.height != face_.height) {
    face_ = DrawnFace{face.serial, placement, canvas.width, canvas.height, {}};
    ClearAndDraw(canvas, face.bitmap, placement);
    return false;
  }
  if (face_.picture.pixels.empty()) {
    face_.picture = Canvas(canvas.width, canvas.height);
    ClearAndDraw(face_.picture, face.bitmap, placement);
  }
  if (!last_frame) {
    canvas.pixels = face_.picture.pixels;
    return false;
  }
  // The canvas still holds the last frame, so only the boxes drawn over the face then are put
  // back.
  for (const PanelBox& area : over_face_) CopyBox(canvas, face_.picture, area);
  return true;
}

bool Renderer::Render(const Scene& scene, double scale, Canvas& canvas, std::string& error, Bitmaps bitmaps,
                      Holds holds) {
  // Negated so that a NaN scale is refused too.
  if (!(scene.width * scale * scene.height * scale <= kMaxCanvasPixels)) {
    error = "a picture of " + std::to_string(scene.width) + " x " + std::to_string(scene.height) +
            " pixels at scale " + std::to_string(scale) + " is too large";
    return false;
  }
  const int width = static_cast<int>(std::lround(scene.width * scale));
  const int height = static_cast<int>(std::lround(scene.height * scale));
  bool last_frame = holds == Holds::kLastFrame && over_face_known_;
  // Cleared before any early return, so a frame that fails makes the next one draw in full.
  over_face_known_ = false;  // until this frame is drawn whole
  changed_.assign(1, PanelBox{0, 0, width, height});
  if (canvas.width != width || canvas.height != height) {
    canvas = Canvas(width, height);
    last_frame = false;
  }
  ++frame_;
  const bool compare = bitmaps == Bitmaps::kMayHaveChanged;

  // A face first is drawn onto the canvas as it clears it.
  const auto* face = scene.items.empty() ? nullptr : std::get_if<ImageItem>(&scene.items.front());
  if (face) {
    last_frame = DrawFace(canvas, Keep(*face->bitmap, compare), PlaceTurned(face->position, face->origin, face->angle, scale),
                          last_frame);
  } else {
    canvas.Fill(Rgba{0, 0, 0, 0});
    last_frame = false;
  }
  std::vector<PanelBox> drawn;  // where this frame draws over its face
  for (size_t i = face ? 1 : 0; i < scene.items.size(); ++i) {
    const DrawItem& item = scene.items[i];
    if (const auto* image = std::get_if<ImageItem>(&item)) {
      drawn.push_back(DrawBitmap(canvas, Prepared(*image->bitmap, compare),
                                 PlaceTurned(image->position, image->origin, image->angle, scale)));
    } else if (const auto* sprite = std::get_if<SpriteItem>(&item)) {
      // The bitmap pixel under gauge point `origin` is origin - position.
      const Point pivot{sprite->origin.x - sprite->position.x, sprite->origin.y - sprite->position.y};
      const Placement placement = PlaceTurned(sprite->origin, pivot, -sprite->turn, scale);
      const PreparedBitmap& bitmap = Prepared(*sprite->bitmap, compare);
      std::optional<Window> window;
      if (sprite->window) {
        PreparedBitmap& opening = Prepared(*sprite->window, compare);
        opening.PrepareAsWindow();
        window = Window{&opening, PlaceTurned(sprite->position, Point{}, 0, scale)};
      }
      drawn.push_back(DrawBitmap(canvas, bitmap, placement, window ? &*window : nullptr));
    } else {
      drawn.push_back(TextArea(canvas, std::get<TextItem>(item), scale));
      if (!text_.DrawInBox(canvas, std::get<TextItem>(item), scale, error)) return false;
    }
  }
  // Bitmaps this frame did not draw are let go.
  std::erase_if(prepared_, [this](const auto& entry) { return entry.second.frame != frame_; });
  if (last_frame) {
    // Both last frame's boxes and this frame's count as changed, so a needle's old place is
    // cleared and its new one is drawn.
    changed_ = over_face_;
    changed_.insert(changed_.end(), drawn.begin(), drawn.end());
  }
  over_face_ = std::move(drawn);
  over_face_known_ = face != nullptr;
  return true;
}

}  // namespace gauge::render
