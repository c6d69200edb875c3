/*
 * Reads a layout's background from a PNG or BMP file, checking its size and dimensions before any
 * decoding. ReadChecked checks the file's kind and byte count, then reads the width and height
 * from the first 26 header bytes. It tests them with BackgroundTooLarge, so the decoder only ever
 * sees pictures within the limits. Decode then turns the file into an RGBA canvas.
 * ReadPanelBackground wraps everything, so each error names the layout file and the quoted
 * background path.
 */
#include "panel/panel_background.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "base/bitmap.h"
#include "base/host_error.h"
#include "base/shown_text.h"

namespace gauge {
namespace {

constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The BMP file header precedes the DIB that DecodeDib reads, so it is skipped there.
constexpr size_t kBmpFileHeader = 14;
// A BMP's 40-byte header and 256-entry palette before its rows.
constexpr size_t kBmpHeaders = kBmpFileHeader + 40 + 256 * 4;

// PNG stores its width and height big-endian, in four bytes each.
uint32_t BigEndian(const uint8_t* b) { return uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }
// The sign is kept because a BMP's height may be negative (rows stored top-down); the caller takes
// its absolute value.
int64_t LittleEndian(const uint8_t* b) {
  return int32_t(uint32_t(b[0]) | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
}

// Truncates to whole megapixels: 3,000,000 pixels shows as "2 MP".
std::string Mp(int64_t pixels) { return std::to_string(pixels >> 20) + " MP"; }

// Reads the background whose header has been checked; messages name the
// file only as the layout's background.
render::Canvas Decode(const std::string& path, bool png, uint64_t bmp_bytes) {
  render::Canvas canvas;
  std::string error;
  if (png) {
    if (!render::ReadPng(path, canvas, error)) throw HostError(ErrorKind::kFormat, error);
    return canvas;
  }
  // Only the bytes the header asks for: the rest of a long file stays unread.
  std::ifstream in(path, std::ios::binary);
  // The buffer is no larger than the header's dimensions allow, which were checked against the
  // limits before this call.
  std::vector<uint8_t> bytes(bmp_bytes);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // A file shorter than the header claims leaves a shorter buffer, so the decoder sees only bytes
  // that were actually read.
  bytes.resize(size_t(in.gcount()));
  IndexedBitmap bitmap;
  if (!DecodeDib(std::span(bytes).subspan(kBmpFileHeader), bitmap, error)) throw HostError(ErrorKind::kFormat, error);
  canvas = render::Canvas(bitmap.width, bitmap.height);
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x) {
      // Each pixel is looked up in the palette and made fully opaque.
      const Rgb c = bitmap.colour(x, y);
      canvas.at(x, y) = render::Opaque(c.r, c.g, c.b);
    }
  return canvas;
}

render::Canvas ReadChecked(const PanelLayout& layout) {
  const std::string& path = layout.background;
  const auto refuse = [](ErrorKind kind, const std::string& why) { throw HostError(kind, why); };
  std::error_code error;
  // The error_code form reports failures through `error` instead of throwing, so each failure gets
  // its own message.
  const auto status = std::filesystem::status(path, error);
  if (error) refuse(ErrorKind::kFile, error.message());
  if (std::filesystem::is_directory(status)) refuse(ErrorKind::kFile, "a folder");
  if (!std::filesystem::is_regular_file(status)) refuse(ErrorKind::kFile, "not a regular file");
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) refuse(ErrorKind::kFile, error.message());
  if (size > kMaxBackgroundBytes)
    refuse(ErrorKind::kFormat, std::to_string(size) + " bytes, more than a background may hold (" +
                                   std::to_string(kMaxBackgroundBytes >> 20) + " MB)");
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse(ErrorKind::kFile, std::strerror(errno));
  // 26 bytes hold both formats' size fields. A PNG has "IHDR" at 12, its width at 16 and height at
  // 20; a BMP has its width at 18 and height at 22.
  uint8_t header[kBmpFileHeader + 12] = {};  // the PNG's IHDR or the BMP's size fields
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const size_t got = size_t(in.gcount());
  const bool png = got >= 8 && std::memcmp(header, kPngMagic, 8) == 0;
  const bool bmp = got >= 2 && header[0] == 'B' && header[1] == 'M';
  if (!png && !bmp) refuse(ErrorKind::kFormat, "neither a PNG nor a BMP");
  // A file shorter than 26 bytes, or a PNG whose first chunk is not IHDR, is refused before its
  // fields are read.
  if (got < sizeof header || (png && std::memcmp(header + 12, "IHDR", 4) != 0))
    refuse(ErrorKind::kFormat, png ? "a PNG without its header" : "a BMP without its header");
  const int64_t width = png ? BigEndian(header + 16) : LittleEndian(header + 18);
  const int64_t height = png ? BigEndian(header + 20) : std::abs(LittleEndian(header + 22));
  if (width <= 0 || height <= 0)
    refuse(ErrorKind::kFormat, std::to_string(width) + " x " + std::to_string(height) + " pixels: not a picture");
  if (const auto why = BackgroundTooLarge(width, height, layout)) refuse(ErrorKind::kFormat, *why);
  // An 8-bit BMP row is padded to a multiple of 4 bytes. So 801 x 600 needs 1078 + 804 * 600
  // bytes.
  return Decode(path, png, kBmpHeaders + uint64_t((width + 3) & ~int64_t{3}) * uint64_t(height));
}

}  // namespace

std::optional<std::string> BackgroundTooLarge(int64_t width, int64_t height, const PanelLayout& layout) {
  // Each side first, so that the product cannot overflow.
  const bool huge = width > kMaxBackgroundPixels || height > kMaxBackgroundPixels;
  // Taking the product only when both sides are within the limit keeps it from overflowing.
  const int64_t pixels = huge ? kMaxBackgroundPixels + 1 : width * height;
  // Widened before multiplying, so a large panel's area cannot overflow int.
  const int64_t panel = int64_t{layout.width} * layout.height;
  const std::string picture = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (pixels > kMaxBackgroundPixels)
    return picture + ": a background holds at most " + Mp(kMaxBackgroundPixels);
  if (pixels > kMaxBackgroundPerPanelPixel * panel)
    return picture + ": a background holds at most " + std::to_string(kMaxBackgroundPerPanelPixel) +
           " times the panel's pixels (" + std::to_string(layout.width) + " x " + std::to_string(layout.height) + ")";
  return std::nullopt;
}

render::Canvas ReadPanelBackground(const PanelLayout& layout) {
  try {
    return ReadChecked(layout);
  } catch (const HostError& error) {
    // The path is shown through ShownText, bounded by kMaxQuotedChars, and the error keeps its
    // kind.
    throw HostError(error.kind(), layout.file + ": background " + ShownText(layout.background, kMaxQuotedChars) + ": " +
                                      error.what());
  }
}

}  // namespace gauge
