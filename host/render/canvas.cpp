/*
 * Pixel operations and PNG input and output for Canvas, whose pixels are held premultiplied by
 * alpha. Blit composites through Over, while FillRect and CopyBox overwrite; each clips to the
 * canvas. WritePng and EncodePng first divide alpha back out with StraightRgba. ReadPng and
 * DecodePng both end in FinishRead, which multiplies it in again on the way in.
 */
#include "render/canvas.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gauge::render {

void Canvas::Fill(Rgba colour) { std::fill(pixels.begin(), pixels.end(), colour); }

// Rows outside the target are skipped whole; single pixels are checked with contains.
void Canvas::Blit(const Canvas& source, int x, int y) {
  for (int sy = 0; sy < source.height; ++sy) {
    if (y + sy < 0 || y + sy >= height) continue;
    for (int sx = 0; sx < source.width; ++sx) {
      if (!contains(x + sx, y + sy)) continue;
      const Rgba s = source.at(sx, sy);
      Over(at(x + sx, y + sy), s.r, s.g, s.b, s.a);
    }
  }
}

void Canvas::FillRect(int x, int y, int w, int h, Rgba colour) {
  // The far edges are computed in 64 bits, so x + w cannot overflow int. A negative w or h leaves
  // the far edge before the near one, and nothing is filled.
  const int64_t x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, width);
  const int64_t y0 = std::max(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, height);
  if (x0 >= x1) return;
  for (int64_t row = y0; row < y1; ++row) {
    std::fill(pixels.begin() + static_cast<size_t>(row) * width + x0,
              pixels.begin() + static_cast<size_t>(row) * width + x1, colour);
  }
}

PanelBox ClippedBox(const PanelBox& box, int width, int height) {
  const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
  const int x1 = std::min<int64_t>(int64_t{box.x} + box.width, width);
  const int y1 = std::min<int64_t>(int64_t{box.y} + box.height, height);
  // A box that misses the area comes back as the value-initialised PanelBox. For example, (-5, 10)
  // 20 x 20 on a 10 x 10 canvas has y0 = y1 = 10 and gives it.
  return x0 < x1 && y0 < y1 ? PanelBox{x0, y0, x1 - x0, y1 - y0} : PanelBox{};
}

void CopyBox(Canvas& target, const Canvas& from, const PanelBox& box, int from_x, int from_y) {
  // In `from`'s pixels: the box, clipped to `from` and to the target.
  const PanelBox on_target = ClippedBox(box, target.width, target.height);
  // The target-clipped box, moved back by the offset into from's coordinates and clipped again, so
  // that each copied pixel exists in both canvases. Pixels are copied without blending.
  const PanelBox part = ClippedBox(PanelBox{on_target.x - from_x, on_target.y - from_y, on_target.width, on_target.height},
                                   from.width, from.height);
  for (int y = part.y; y < part.y + part.height; ++y)
    std::copy_n(&from.at(part.x, y), part.width, &target.at(part.x + from_x, y + from_y));
}

std::vector<uint8_t> StraightRgba(const Canvas& canvas) {
  std::vector<uint8_t> straight(canvas.pixels.size() * 4);
  StraightRgba(canvas.pixels, straight.data());
  return straight;
}

namespace {

// Pixels one at a time: alpha 0 and 255 as they are, the others divided.
void StraightPixels(const Rgba* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i, out += 4) {
    const Rgba p = in[i];
    // Adding 1 in uint8_t wraps 255 to 0 and turns 0 into 1, so one comparison catches both.
    if (uint8_t(p.a + 1) <= 1) {
      std::memcpy(out, &p, 4);
      continue;
    }
    // Rounded division undoes the premultiplication, capped at 255 for a channel above its alpha.
    // For example, r 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    out[0] = static_cast<uint8_t>(std::min(255, (p.r * 255 + p.a / 2) / p.a));
    out[1] = static_cast<uint8_t>(std::min(255, (p.g * 255 + p.a / 2) / p.a));
    out[2] = static_cast<uint8_t>(std::min(255, (p.b * 255 + p.a / 2) / p.a));
    out[3] = p.a;
  }
}

}  // namespace

void StraightRgba(std::span<const Rgba> pixels, uint8_t* straight) {
  // Blocks whose alphas are all 0 or 255 (the see-through surround, an
  // opaque face: nearly all of a frame) are copied whole. A block is tested
  // two pixels a word: an alpha plus one is 0 or 1 exactly for those two,
  // and its carry out lands in a byte the mask leaves out.
  constexpr uint64_t kAlphas = 0xFF000000FF000000u, kOne = 0x0100000001000000u, kAbove = 0xFE000000FE000000u;
  constexpr size_t kBlock = 16;  // pixels
  const size_t n = pixels.size();
  const Rgba* in = pixels.data();
  size_t i = 0;
  // Only whole 16-pixel blocks take the fast test; fewer than 16 left-over pixels go through
  // StraightPixels after the loop.
  for (; i + kBlock <= n; i += kBlock) {
    uint64_t words[kBlock / 2];
    std::memcpy(words, in + i, sizeof words);
    uint64_t between = 0;
    for (const uint64_t w : words) between |= ((w & kAlphas) + kOne) & kAbove;
    if (between)
      StraightPixels(in + i, straight + i * 4, kBlock);
    else
      std::memcpy(straight + i * 4, words, sizeof words);
  }
  StraightPixels(in + i, straight + i * 4, n - i);
}

namespace {

png_image ImageOf(const Canvas& canvas) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width);
  image.height = static_cast<png_uint_32>(canvas.height);
  image.format = PNG_FORMAT_RGBA;
  return image;
}

// Reads the image that `image` has begun reading into a premultiplied canvas.
bool FinishRead(png_image& image, Canvas& canvas, const std::string& what, std::string& error) {
  // The product is taken in double, so two 32-bit dimensions cannot overflow. The image is freed
  // here because finish_read, which would release it, is not called.
  if (double(image.width) * image.height > kMaxCanvasPixels) {
    error = "cannot read " + what + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels is larger than the tools take";
    png_image_free(&image);
    return false;
  }
  // Set after begin_read, so libpng converts whatever the file holds into 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> straight(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, straight.data(), 0, nullptr)) {
    error = "cannot read " + what + ": " + image.message;
    return false;
  }
  canvas = Canvas(static_cast<int>(image.width), static_cast<int>(image.height));
  for (size_t i = 0; i < canvas.pixels.size(); ++i) {
    const uint8_t* in = &straight[i * 4];
    const uint32_t a = in[3];
    // Rounded premultiplication: 255 at alpha 128 gives (32640 + 127) / 255 = 128.
    canvas.pixels[i] = Rgba{static_cast<uint8_t>((in[0] * a + 127) / 255),
                            static_cast<uint8_t>((in[1] * a + 127) / 255),
                            static_cast<uint8_t>((in[2] * a + 127) / 255), in[3]};
  }
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Canvas& canvas, std::string& error) {
  const std::vector<uint8_t> straight = StraightRgba(canvas);
  png_image image = ImageOf(canvas);
  // "-" sends the PNG to stdout, which is flushed rather than closed.
  const bool to_stdout = path == "-";
  FILE* file = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = png_image_write_to_stdio(&image, file, 0, straight.data(), 0, nullptr);
  const bool flushed = to_stdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (!written || !flushed) {
    // When libpng wrote but closing or flushing failed, errno explains why; otherwise libpng's own
    // message does.
    error = "cannot write " + path + ": " + (written ? std::strerror(errno) : image.message);
    return false;
  }
  return true;
}

// Served once per frame, so speed comes before size: zlib's fastest level
// over rows filtered by their left neighbour (a fifth of the time of the
// default, for a third more bytes).
bool EncodePng(const Canvas& canvas, std::vector<uint8_t>& png, std::string& error) {
  const std::vector<uint8_t> straight = StraightRgba(canvas);
  png.clear();
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!info) {
    png_destroy_write_struct(&writer, nullptr);
    error = "cannot encode a PNG: out of memory";
    return false;
  }
  // libpng reports errors by jumping back here. The structs are destroyed, and `png` may hold a
  // partial stream.
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    error = "cannot encode a PNG";
    return false;
  }
  png_set_write_fn(
      writer, &png,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      [](png_structp) {});
  png_set_IHDR(writer, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(writer, 1);
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(writer, info);
  for (int y = 0; y < canvas.height; ++y)
    png_write_row(writer, &straight[static_cast<size_t>(y) * canvas.width * 4]);
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return true;
}

bool ReadPng(const std::string& path, Canvas& canvas, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  return FinishRead(image, canvas, path, error);
}

bool DecodePng(std::span<const uint8_t> png, Canvas& canvas, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    error = std::string("cannot read a PNG: ") + image.message;
    return false;
  }
  return FinishRead(image, canvas, "a PNG", error);
}

}  // namespace gauge::render
