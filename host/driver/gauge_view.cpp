#include "driver/gauge_view.h"

#include "base/host_error.h"

namespace gauge {

GaugeView::Size GaugeView::Face() const {
  const std::vector<ElementSnapshot> elements = gauge_->session().ElementStates();
  if (elements.empty()) return {};
  const auto face = gauge_->session().Bitmap(uint32_t(Common(elements[0]).bitmap_id));
  return face ? Size{face->width, face->height} : Size{};
}

const render::Canvas& GaugeView::Draw(double scale) {
  const GaugePicture picture = gauge_->Picture();
  bitmaps_.Keep(picture);
  std::string error;
  if (!renderer_.Render(picture.scene, scale, picture_, error, bitmaps_.ForRenderer()))
    throw HostError(ErrorKind::kRender, error);
  bitmaps_.MarkDrawn();
  return picture_;
}

}  // namespace gauge
