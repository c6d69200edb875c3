#include "driver/gauge_view.h"

#include "base/host_error.h"

namespace gauge {

const GaugeView::Size& GaugeView::Face() {
  if (!face_) {
    const render::Scene scene = gauge_->Picture().scene;
    face_ = Size{scene.width, scene.height};
  }
  return *face_;
}

const render::Canvas& GaugeView::Draw(double scale) {
  const GaugePicture picture = gauge_->Picture();
  if (!face_) face_ = Size{picture.scene.width, picture.scene.height};
  bitmaps_.Keep(picture);
  std::string error;
  if (!renderer_.Render(picture.scene, scale, picture_, error, bitmaps_.ForRenderer()))
    throw HostError(ErrorKind::kRender, error);
  bitmaps_.MarkDrawn();
  return picture_;
}

}  // namespace gauge
