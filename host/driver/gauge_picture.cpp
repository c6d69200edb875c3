/*
 * Turns a cycle's chain of element snapshots into a render scene, one draw item per element.
 * Bitmaps come from the session and are cached in the picture by id, so each is fetched once per
 * picture. A missing required bitmap throws, with BitmapProblem telling whether the module lacks
 * it or cannot decode it. The first element must be a static image, and its bitmap sets the
 * scene's size. KeptBitmaps remembers the last bitmap set so a caller can tell when it changed.
 */
#include "driver/gauge_picture.h"

namespace gauge {
namespace {

render::Point ToPoint(gauge::PixelPoint p) { return render::Point{static_cast<double>(p.x), static_cast<double>(p.y)}; }

const IndexedBitmap* Named(const GaugeSession& session, GaugePicture& picture, uint32_t id, bool required,
                           const ElementCommon& element) {
  // A bitmap already taken for this picture is reused, not fetched from the session again.
  if (auto it = picture.bitmaps.find(id); it != picture.bitmaps.end()) return it->second.get();
  std::shared_ptr<const IndexedBitmap> bitmap = session.Bitmap(id);
  if (!bitmap) {
    // An optional bitmap that the session lacks is simply absent.
    if (!required) return nullptr;
    throw HostError(ErrorKind::kMissingResource, BitmapProblem(session, id, element.role));
  }
  return picture.bitmaps.emplace(id, std::move(bitmap)).first->second.get();
}

const IndexedBitmap* Required(const GaugeSession& session, GaugePicture& picture, const ElementCommon& element) {
  return Named(session, picture, static_cast<uint32_t>(element.bitmap_id), true, element);
}

render::DrawItem ItemOf(const GaugeSession& session, GaugePicture& picture, const ElementSnapshot& snapshot) {
  if (const auto* needle = std::get_if<NeedleState>(&snapshot)) {
    // A needle without a result is drawn at angle 0 (or at its calibrated place for 0).
    double angle = needle->result.value_or(0.0);
    if (!needle->calibration.empty())
      angle = render::CalibratedNeedleAngle(ToPoint(needle->position), needle->calibration, angle);
    return render::ImageItem{Required(session, picture, *needle), ToPoint(needle->position), ToPoint(needle->origin),
                             angle};
  }
  if (const auto* sprite = std::get_if<SpriteState>(&snapshot)) {
    // The sprite's second bitmap is looked up at its bitmap id plus 3 and is optional: nullptr
    // when the module carries none there.
    const uint32_t window = static_cast<uint32_t>(sprite->bitmap_id) + 3;
    return render::SpriteItem{Required(session, picture, *sprite), ToPoint(sprite->position), ToPoint(sprite->origin),
                              sprite->result.value_or(0.0), Named(session, picture, window, false, *sprite)};
  }
  if (const auto* text = std::get_if<StringState>(&snapshot)) {
    return render::TextItem{text->text,          text->font_face,   text->font_weight, text->text_colour,
                            text->position.x,    text->position.y,  text->text_size.x, text->text_size.y,
                            text->text_format,   text->char_count};
  }
  // Any other snapshot is drawn as a static image at angle 0.
  const ElementCommon& image = Common(snapshot);  // a static image
  return render::ImageItem{Required(session, picture, image), ToPoint(image.position), ToPoint(image.origin), 0};
}

}  // namespace

std::string BitmapProblem(const GaugeSession& session, uint32_t id, const std::string& role) {
  // Empty when the bitmap loads, so a caller can use the string as a test.
  if (session.Bitmap(id)) return "";
  const std::string named = role + " names bitmap " + std::to_string(static_cast<int32_t>(id));
  // A resource listed under the id but not loaded is reported with its decode error.
  for (const BitmapResource& resource : session.BitmapResources())
    if (resource.id == id) return named + ", which does not decode: " + resource.decode_error;
  return named + ", which is missing: the module carries no bitmap " + std::to_string(static_cast<int32_t>(id));
}

GaugePicture PictureOf(const GaugeSession& session, const std::vector<ElementSnapshot>& chain) {
  GaugePicture picture;
  // Checked before any item is built, so that the first item is an image and gives the face.
  if (chain.empty() || !std::holds_alternative<StaticImageState>(chain[0]))
    throw HostError(ErrorKind::kBadRecord, "the gauge's top element is not a static image");
  for (const ElementSnapshot& element : chain) picture.scene.items.push_back(ItemOf(session, picture, element));
  const IndexedBitmap& face = *std::get<render::ImageItem>(picture.scene.items.front()).bitmap;
  // A face with zero or negative width or height is refused instead of giving an empty scene.
  if (face.width <= 0 || face.height <= 0)
    throw HostError(ErrorKind::kBadRecord, "the gauge draws nothing: its face is empty");
  picture.scene.width = face.width;
  picture.scene.height = face.height;
  return picture;
}

std::vector<render::AreaOutline> ClickableAreas(const GaugeSession& session) {
  std::vector<render::AreaOutline> areas;
  for (const MouseAreaInfo& a : session.RegisteredMouseAreas())
    if (a.area_type == AreaType::kChild) areas.push_back({a.x, a.y, a.width, a.height, a.cursor});
  return areas;
}

bool KeptBitmaps::Keep(const GaugePicture& fresh) {
  // The same bitmaps leave drawn_ alone; only a change clears it and returns true.
  if (fresh.bitmaps == bitmaps_) return false;
  bitmaps_ = fresh.bitmaps;
  drawn_ = false;
  return true;
}

}  // namespace gauge
