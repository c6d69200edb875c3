/*
 * Draws into a Cairo ARGB32 image kSupersample times finer than the target bitmap, through a
 * context scaled and shifted so that callers work in bitmap pixels with integer coordinates on
 * pixel centres. The shape helpers each set a colour, start a fresh path and fill or stroke it, so
 * nothing drawn earlier through cairo() is filled again. The text helpers size the font per string
 * so that its inked height matches the style. Render() flushes Cairo and averages each
 * kSupersample by kSupersample block into one colour and one coverage value. Font wraps a
 * reference-counted Cairo face matched through fontconfig.
 */
#include "drawing_surface.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <numbers>

namespace gauge::art {
namespace {

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Font names are checked against the family fontconfig actually picked.
std::string FamilyOf(const std::string& pattern) { return pattern.substr(0, pattern.find(':')); }

}  // namespace

// With y pointing down, positive angles turn clockwise: Polar({0, 0}, 10, 90) gives about (0, 10),
// straight below the centre.
Point Polar(Point centre, double radius, double degrees) {
  return {centre.x + radius * std::cos(Radians(degrees)), centre.y + radius * std::sin(Radians(degrees))};
}

bool Font::Load(const std::string& pattern, Font& out, std::string& error) {
  FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!wanted) {
    error = "bad font name \"" + pattern + "\"";
    return false;
  }
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result;
  // FcFontMatch returns the closest installed font rather than failing, so the check below
  // compares the requested family (the text before the first ':') with the first family of the
  // match.
  FcPattern* found = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
  FcChar8* family = nullptr;
  if (!found || FcPatternGetString(found, FC_FAMILY, 0, &family) != FcResultMatch ||
      FamilyOf(pattern) != reinterpret_cast<const char*>(family)) {
    error = "font \"" + pattern + "\" is not installed";
    if (found) FcPatternDestroy(found);
    return false;
  }
  Font font;
  font.face_ = cairo_ft_font_face_create_for_pattern(found);
  FcPatternDestroy(found);
  // Assignment adds a reference to the face and the local's destructor drops its own, so out ends
  // up the only holder; out is untouched on every failure path.
  out = font;
  return true;
}

Font::Font(const Font& other) : face_(other.face_ ? cairo_font_face_reference(other.face_) : nullptr) {}

Font& Font::operator=(const Font& other) {
  // Without this check, self-assignment would destroy the face before taking the new reference to
  // it.
  if (this != &other) {
    if (face_) cairo_font_face_destroy(face_);
    face_ = other.face_ ? cairo_font_face_reference(other.face_) : nullptr;
  }
  return *this;
}

Font::~Font() {
  if (face_) cairo_font_face_destroy(face_);
}

DrawingSurface::DrawingSurface(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * kSupersample, height * kSupersample)),
      cr_(cairo_create(surface_)) {
  // One user unit is now one bitmap pixel, which is kSupersample (8) device pixels.
  cairo_scale(cr_, kSupersample, kSupersample);
  // User (0, 0) lands on device (4, 4), the middle of the 8 by 8 block that becomes bitmap pixel
  // (0, 0).
  cairo_translate(cr_, 0.5, 0.5);  // integer coordinates at pixel centres
  // Hinting is off so that glyph shapes and metrics scale smoothly with the font matrix SetFont
  // computes from measured extents, rather than snapping to the fine grid.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
}

DrawingSurface::~DrawingSurface() {
  // The context is destroyed before the surface it draws on.
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void DrawingSurface::SetColour(Colour c) { cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void DrawingSurface::Fill(Colour c) {
  SetColour(c);
  cairo_paint(cr_);
}

void DrawingSurface::Disc(Point centre, double radius, Colour c) {
  SetColour(c);
  // Discards any path left over from drawing through cairo(), so only this shape is filled.
  cairo_new_path(cr_);
  cairo_arc(cr_, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
  cairo_fill(cr_);
}

void DrawingSurface::Polygon(const std::vector<Point>& corners, Colour c) {
  SetColour(c);
  cairo_new_path(cr_);
  // On an empty path Cairo treats the first line_to as a move_to, so the first corner starts the
  // outline.
  for (const Point& p : corners) cairo_line_to(cr_, p.x, p.y);
  cairo_close_path(cr_);
  cairo_fill(cr_);
}

void DrawingSurface::SetGradient(cairo_pattern_t* gradient, Stops stops) {
  for (const auto& [offset, c] : stops) cairo_pattern_add_color_stop_rgb(gradient, offset, c.r / 255, c.g / 255, c.b / 255);
  // Nothing is drawn here; the gradient stays the source for fills and strokes through cairo()
  // until a helper calls SetColour.
  cairo_set_source(cr_, gradient);
  cairo_pattern_destroy(gradient);  // the context keeps its own reference
}

void DrawingSurface::LinearSource(Point from, Point to, Stops stops) {
  SetGradient(cairo_pattern_create_linear(from.x, from.y, to.x, to.y), stops);
}

void DrawingSurface::RadialSource(Point inner, double inner_radius, Point outer, double outer_radius, Stops stops) {
  SetGradient(cairo_pattern_create_radial(inner.x, inner.y, inner_radius, outer.x, outer.y, outer_radius), stops);
}

void DrawingSurface::Ring(Point centre, double radius, double line_width, Colour c) {
  Arc(centre, radius, 0, 360, line_width, c);
}

// to_deg is raised by 360 until it exceeds from_deg, so the arc always runs clockwise: 300 to 60
// becomes 300 to 420, a 120 degree arc, and equal angles give a full circle.
void DrawingSurface::Arc(Point centre, double radius, double from_deg, double to_deg, double line_width, Colour c) {
  while (to_deg <= from_deg) to_deg += 360;
  SetColour(c);
  cairo_set_line_width(cr_, line_width);
  // Butt caps end the stroke exactly at the given angles or radii instead of extending it.
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_new_path(cr_);
  cairo_arc(cr_, centre.x, centre.y, radius, Radians(from_deg), Radians(to_deg));
  cairo_stroke(cr_);
}

void DrawingSurface::RadialTick(Point centre, double degrees, double inner, double outer, double width, Colour c) {
  const Point a = Polar(centre, inner, degrees), b = Polar(centre, outer, degrees);
  SetColour(c);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_new_path(cr_);
  cairo_move_to(cr_, a.x, a.y);
  cairo_line_to(cr_, b.x, b.y);
  cairo_stroke(cr_);
}

void DrawingSurface::SetFont(const std::string& text, const TextStyle& style) {
  cairo_set_font_face(cr_, style.font->face());
  // The string is measured at size 100 and the size is then scaled so that its inked height, not
  // the em, equals ink_height: ink 72 high with ink_height 18 gives size 25. Text with no ink
  // keeps size 100. Different strings of one style can therefore get different sizes.
  cairo_set_font_size(cr_, 100);
  cairo_text_extents_t e;
  cairo_text_extents(cr_, text.c_str(), &e);
  const double size = e.height > 0 ? 100 * style.ink_height / e.height : 100;
  cairo_matrix_t m;
  // Only the x scale carries width_scale, so the glyphs condense without changing the ink height.
  cairo_matrix_init_scale(&m, size * style.width_scale, size);
  cairo_set_font_matrix(cr_, &m);
}

Point DrawingSurface::TextSize(const std::string& text, const TextStyle& style) {
  SetFont(text, style);
  cairo_text_extents_t e;
  // Measured again after SetFont, so the height comes out close to ink_height; the call leaves the
  // context's font set.
  cairo_text_extents(cr_, text.c_str(), &e);
  return {e.width, e.height};
}

void DrawingSurface::Text(const std::string& text, Point centre, const TextStyle& style, Colour c) {
  SetFont(text, style);
  cairo_text_extents_t e;
  cairo_text_extents(cr_, text.c_str(), &e);
  SetColour(c);
  cairo_new_path(cr_);
  // The bearings are offsets from the text origin to the ink box's top left, so this origin
  // centres the box: width 20, x_bearing 1 and centre.x 50 give origin 39 and ink from 40 to 60.
  cairo_move_to(cr_, centre.x - e.x_bearing - e.width / 2, centre.y - e.y_bearing - e.height / 2);
  cairo_show_text(cr_, text.c_str());
}

Rendering DrawingSurface::Render() const {
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  // 64 samples per bitmap pixel.
  constexpr double kSamples = kSupersample * kSupersample;
  Rendering out;
  out.width = width_;
  out.height = height_;
  out.colour.assign(static_cast<size_t>(width_) * height_, Colour{0, 0, 0});
  out.coverage.assign(out.colour.size(), 0.0);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSupersample; ++sy) {
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y * kSupersample + sy) * stride);
        for (int sx = 0; sx < kSupersample; ++sx) {
          const uint32_t p = row[x * kSupersample + sx];  // premultiplied ARGB
          a += p >> 24;
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      }
      const size_t i = static_cast<size_t>(y) * width_ + x;
      // Averaging premultiplied samples keeps the result premultiplied, as Rendering expects.
      out.colour[i] = {r / kSamples, g / kSamples, b / kSamples};
      // Opaque ink in 32 of the 64 samples gives 32 * 255 / (255 * 64) = 0.5.
      out.coverage[i] = a / (255.0 * kSamples);
    }
  }
  return out;
}

}  // namespace gauge::art
