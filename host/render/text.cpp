#include "render/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "base/module_text.h"

namespace gauge::render {

namespace {

// The font file fontconfig picks for a face name and a Win32 weight
// (100..900); its alias rules map Win32 faces to metric-compatible ones.
bool MatchFont(const std::string& face, uint32_t weight, std::string& file, int& index) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  const bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (found) file = reinterpret_cast<const char*>(path);
  index = 0;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternDestroy(match);
  return found;
}

// The largest glyph drawn, in pixels per em: a glyph costs about its square
// in memory and time, so its size is bounded here, not by the box a module
// chooses (a readout at the largest scale stays well below it).
constexpr double kMaxGlyphEm = 1024;

struct Clip {
  int x0, y0, x1, y1;
};

// What a face gave for one character at one size. (At namespace scope:
// inside Font, clang cannot yet see it as default-constructible there.)
struct Glyph {
  bool loaded = false;    // the face has the character
  int advance = 0;        // pixels, rounded
  int reach = 0;          // the right edge of its ink from the pen, pixels, plus one
  bool rendered = false;  // the coverage below is valid
  int left = 0, top = 0;  // the coverage's offset from the pen and above the baseline
  unsigned width = 0, rows = 0;
  std::vector<uint8_t> coverage;  // rows x width, 0 to 255
};

}  // namespace

// A loaded face, and what it gave for each character at its current size:
// a readout drawn frame after frame asks for the same few glyphs, and
// loading and rendering them was most of the cost of drawing it.
struct TextRenderer::Font {
  FT_Face face = nullptr;
  ~Font() {
    if (face) FT_Done_Face(face);
  }

  // Glyphs are made at `pixels` per em from now on; those of another size are let go.
  void SetSize(int pixels) {
    if (pixels == size_) return;
    FT_Set_Pixel_Sizes(face, 0, pixels);
    size_ = pixels;
    Forget();
  }

  // Character c at the current size, loaded and rendered on first use. What
  // is kept stays below a few megabytes: past that it is let go and made again.
  const Glyph& GlyphOf(unsigned char c) {
    if (glyphs_[c]) return *glyphs_[c];
    if (kept_bytes_ > kMaxKeptBytes) Forget();
    Glyph& glyph = glyphs_[c].emplace();
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return glyph;
    const FT_GlyphSlot slot = face->glyph;
    glyph.loaded = true;
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.reach = static_cast<int>((slot->metrics.horiBearingX + slot->metrics.width) >> 6) + 1;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
    const FT_Bitmap& bm = slot->bitmap;
    glyph.rendered = true;
    glyph.left = slot->bitmap_left, glyph.top = slot->bitmap_top;
    glyph.width = bm.width, glyph.rows = bm.rows;
    glyph.coverage.resize(size_t{bm.width} * bm.rows);
    for (unsigned row = 0; row < bm.rows; ++row)
      std::copy_n(bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch, bm.width, &glyph.coverage[size_t{row} * bm.width]);
    kept_bytes_ += glyph.coverage.size();
    return glyph;
  }

  // Horizontal advance of a string in font units (whatever the size).
  long AdvanceUnits(const std::string& text) {
    long total = 0;
    for (const unsigned char c : text) {
      if (!unscaled_[c])
        unscaled_[c] = FT_Load_Char(face, c, FT_LOAD_NO_SCALE) == 0 ? face->glyph->advance.x : 0;
      total += *unscaled_[c];
    }
    return total;
  }

  // Width in pixels of a string at the current size, as DrawRun sets it.
  int RunWidth(const std::string& text) {
    int total = 0;
    for (const unsigned char c : text) total += GlyphOf(c).advance;
    return total;
  }

  // Draws `text` with its baseline at y = baseline, from pen x, in `colour`,
  // at the current size. Only glyphs that reach into the clip are drawn.
  void DrawRun(Canvas& canvas, const std::string& text, int64_t pen_x, int64_t baseline, Rgba colour,
               const Clip& clip) {
    for (const unsigned char c : text) {
      if (pen_x >= clip.x1) break;
      const Glyph& glyph = GlyphOf(c);
      if (!glyph.loaded) continue;
      if (pen_x + std::max(glyph.advance, glyph.reach) < clip.x0 || !glyph.rendered) {
        pen_x += glyph.advance;
        continue;
      }
      const int64_t left = pen_x + glyph.left, top = baseline - glyph.top;
      for (unsigned row = 0; row < glyph.rows; ++row) {
        const int64_t y = top + row;
        if (y < clip.y0 || y >= clip.y1) continue;
        for (unsigned col = 0; col < glyph.width; ++col) {
          const int64_t x = left + col;
          if (x < clip.x0 || x >= clip.x1) continue;
          const uint32_t cover = glyph.coverage[size_t{row} * glyph.width + col];
          if (cover == 0) continue;
          Over(canvas.at(static_cast<int>(x), static_cast<int>(y)), (colour.r * cover + 127) / 255,
               (colour.g * cover + 127) / 255, (colour.b * cover + 127) / 255, (colour.a * cover + 127) / 255);
        }
      }
      pen_x += glyph.advance;
    }
  }

 private:
  static constexpr size_t kMaxKeptBytes = size_t{8} << 20;

  void Forget() {
    for (std::optional<Glyph>& glyph : glyphs_) glyph.reset();
    kept_bytes_ = 0;
  }

  int size_ = 0;
  std::array<std::optional<Glyph>, 256> glyphs_;
  std::array<std::optional<long>, 256> unscaled_;
  size_t kept_bytes_ = 0;
};

TextRenderer::TextRenderer() {
  FcInit();
  FT_Init_FreeType(&library_);
}

TextRenderer::~TextRenderer() {
  fonts_.clear();
  if (library_) FT_Done_FreeType(library_);
}

TextRenderer::Font* TextRenderer::FontFor(const std::string& face, uint32_t weight, std::string& error) {
  const std::string key = face + "\n" + std::to_string(weight);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
  std::string file;
  int index = 0;
  auto font = std::make_unique<Font>();
  if (!library_ || !MatchFont(face, weight, file, index) ||
      FT_New_Face(library_, file.c_str(), index, &font->face) != 0) {
    error = "no font found for \"" + ModuleText(face) + "\"";
    return nullptr;
  }
  return (fonts_[key] = std::move(font)).get();
}

PanelBox TextArea(const Canvas& canvas, const TextItem& item, double scale) {
  if (item.format & kTextNoClip) return PanelBox{0, 0, canvas.width, canvas.height};
  // The box's edges rounded outwards, clamped before they become ints.
  const auto edge = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, double(limit))); };
  const int x0 = edge(std::floor(item.x * scale), canvas.width), y0 = edge(std::floor(item.y * scale), canvas.height);
  const int x1 = edge(std::ceil((double(item.x) + item.width) * scale), canvas.width);
  const int y1 = edge(std::ceil((double(item.y) + item.height) * scale), canvas.height);
  return x0 < x1 && y0 < y1 ? PanelBox{x0, y0, x1 - x0, y1 - y0} : PanelBox{};
}

bool TextRenderer::DrawInBox(Canvas& canvas, const TextItem& item, double scale, std::string& error) {
  if (item.text.empty() || item.width <= 0 || item.height <= 0) return true;
  Font* font = FontFor(item.font_face, item.font_weight, error);
  if (!font) return false;
  FT_Face face = font->face;
  const double left = item.x * scale, top = item.y * scale;
  const double width = item.width * scale, height = item.height * scale;
  // Size: the line (ascent + descent) fits the height, the cells fit the
  // width; never taller than the canvas, which is all that can show.
  const double line_units = face->ascender - face->descender;
  const long cells = font->AdvanceUnits(std::string(std::min<uint32_t>(item.char_count, 256), '0'));
  const long text_units = std::max(cells, font->AdvanceUnits(item.text));
  double em = std::min(height, static_cast<double>(canvas.height)) * face->units_per_EM / line_units;
  if (text_units > 0) em = std::min(em, width * face->units_per_EM / text_units);
  em = std::min(em, kMaxGlyphEm);
  const int pixels = static_cast<int>(std::floor(em));
  if (pixels < 1) return true;
  font->SetSize(pixels);
  const double ascent = face->size->metrics.ascender / 64.0;
  const double line = (face->size->metrics.ascender - face->size->metrics.descender) / 64.0;
  const int run = font->RunWidth(item.text);

  double pen = left;
  if (item.format & kTextCentre) pen = left + (width - run) / 2;
  else if (item.format & kTextRight) pen = left + width - run;
  double line_top = top;
  if (item.format & kTextSingleLine) {
    if (item.format & kTextVCentre) line_top = top + (height - line) / 2;
    else if (item.format & kTextBottom) line_top = top + height - line;
  }
  // The box clipped to the canvas in floating point, so a box far off it
  // cannot overflow the conversion to int.
  const auto onto = [](double v, int limit) { return static_cast<int>(std::lround(std::clamp(v, 0.0, double(limit)))); };
  Clip clip{0, 0, canvas.width, canvas.height};
  if (!(item.format & kTextNoClip)) {
    clip = Clip{onto(left, canvas.width), onto(top, canvas.height), onto(left + width, canvas.width),
                onto(top + height, canvas.height)};
  }
  const Rgba colour = Opaque(item.colour & 0xFF, (item.colour >> 8) & 0xFF, (item.colour >> 16) & 0xFF);
  font->DrawRun(canvas, item.text, std::llround(pen), std::llround(line_top + ascent), colour, clip);
  return true;
}

void TextRenderer::DrawLabel(Canvas& canvas, const std::string& text, int x, int y, int pixel_size,
                             Rgba colour) {
  std::string error;
  Font* font = FontFor("DejaVu Sans", 700, error);
  if (!font) return;
  font->SetSize(pixel_size);
  const int ascent = static_cast<int>(font->face->size->metrics.ascender >> 6);
  font->DrawRun(canvas, text, x, int64_t{y} + ascent, colour, Clip{0, 0, canvas.width, canvas.height});
}

int TextRenderer::LabelWidth(const std::string& text, int pixel_size) {
  std::string error;
  Font* font = FontFor("DejaVu Sans", 700, error);
  if (!font) return 0;
  font->SetSize(pixel_size);
  return font->RunWidth(text);
}

}  // namespace gauge::render
