/*
 * Sizes, checks and draws one gauge for a front end. Face takes the top element's bitmap size.
 * RequireFace lets the gauge's own Picture raise the precise error. Draw redraws into the one
 * canvas only when the scene, bitmaps, scale or outlines differ from the last frame, and tells the
 * renderer what that canvas still holds.
 */
#include "driver/gauge_view.h"

#include "base/host_error.h"

namespace gauge {

GaugeView::Size GaugeView::Face() const {
  const std::vector<ElementSnapshot> elements = gauge_->session().ElementStates();
  // No elements means no face, so the size is 0 x 0.
  if (elements.empty()) return {};
  const auto face = gauge_->session().Bitmap(uint32_t(Common(elements[0]).bitmap_id));
  return face ? Size{face->width, face->height} : Size{};
}

GaugeView::Size GaugeView::RequireFace() const {
  const Size face = Face();
  if (face.width > 0 && face.height > 0) return face;
  // Called only for the HostError it throws, which names what is wrong with the face. If it
  // returns, the general error below is thrown.
  gauge_->Picture();  // says what is wrong with the face
  throw HostError(ErrorKind::kBadRecord, "the gauge draws nothing: it has no face");
}

std::string GaugeView::Missed(int32_t x, int32_t y) const {
  const Size face = Face();
  return Areas().Missed(x, y, face.width, face.height);
}

const render::Canvas& GaugeView::Draw(double scale, bool outlined) {
  GaugePicture picture = gauge_->Picture();
  const bool bitmaps_changed = bitmaps_.Keep(picture);
  std::vector<render::AreaOutline> outlines;
  if (outlined) outlines = Areas().Outlines();
  if (!bitmaps_changed && scale == drawn_.scale && outlined == drawn_.outlined && picture.scene == drawn_.scene &&
      outlines == drawn_.outlines) {
    changed_.clear();
    return drawn_.picture;
  }
  // The picture is what the renderer left in it, unless outlines were drawn over it.
  const bool as_left = drawn_.scale == scale && !drawn_.outlined;
  // Cleared first so that if Render throws, the next Draw cannot match a canvas that was only
  // partly drawn.
  drawn_.scale = 0;  // nothing kept until drawn
  std::string error;
  if (!renderer_.Render(picture.scene, scale, drawn_.picture, error, bitmaps_.ForRenderer(),
                        as_left ? render::Renderer::Holds::kLastFrame : render::Renderer::Holds::kAnything))
    throw HostError(ErrorKind::kRender, error);
  bitmaps_.MarkDrawn();
  changed_ = renderer_.changed();
  if (outlined) {
    render::DrawAreaOutlines(drawn_.picture, outlines, scale, renderer_.text());
    // The outlines may cover any part, so the whole picture is reported changed.
    changed_.assign(1, render::PanelBox{0, 0, drawn_.picture.width, drawn_.picture.height});
  }
  drawn_.scene = std::move(picture.scene);
  drawn_.scale = scale;
  drawn_.outlined = outlined;
  drawn_.outlines = std::move(outlines);
  return drawn_.picture;
}

}  // namespace gauge
