#include "render/resample.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>

namespace gauge::render {
namespace {

// Our pixels are premultiplied bytes red, green, blue, alpha: pixman's
// a8b8g8r8 on a little-endian machine.
using Image = std::unique_ptr<pixman_image_t, decltype(&pixman_image_unref)>;

Image ImageOf(const Canvas& canvas) {
  auto* bits = reinterpret_cast<uint32_t*>(const_cast<Rgba*>(canvas.pixels.data()));
  Image image(pixman_image_create_bits(PIXMAN_a8b8g8r8, canvas.width, canvas.height, bits, canvas.width * 4),
              pixman_image_unref);
  if (!image) throw std::bad_alloc();
  return image;
}

// Box reconstruction under a box the size of a destination pixel: each
// source pixel weighs by how much of it the destination pixel covers. 256
// phases a pixel: with fewer, a destination pixel whose centre falls on a
// source pixel's edge (every one, at 2:1) takes its filter from a phase
// beside it, and leaks into the neighbours. Empty when neither side
// shrinks (bilinear then).
std::vector<int32_t> AreaFilter(const Canvas& source, int width, int height) {
  const double sx = double(source.width) / width, sy = double(source.height) / height;
  if (!(sx > 1 || sy > 1)) return {};
  int count = 0;
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 8, 8);
  if (!parameters) throw std::bad_alloc();
  std::vector<int32_t> filter(parameters, parameters + count);
  std::free(parameters);
  return filter;
}

// `source` as pixman samples it onto a width x height box: destination
// pixel centres map to source points (source = scale * destination),
// through `filter` (AreaFilter) or bilinearly.
Image ResampledImage(const Canvas& source, int width, int height, Edges edges, const std::vector<int32_t>& filter) {
  Image from = ImageOf(source);
  if (width == source.width && height == source.height) return from;
  const double sx = double(source.width) / width, sy = double(source.height) / height;
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(from.get(), &transform);
  if (!filter.empty())
    pixman_image_set_filter(from.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, filter.data(), int(filter.size()));
  else
    pixman_image_set_filter(from.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(from.get(), edges == Edges::kExtended ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
  return from;
}

// Destination rows resampled together when only part of a layer changed:
// one pixman call for each band's changed columns.
constexpr int kBandRows = 8;

}  // namespace

void DrawResampled(Canvas& target, const Canvas& source, const PanelBox& box, Edges edges) {
  if (box.width <= 0 || box.height <= 0 || source.width <= 0 || source.height <= 0) return;
  const bool scaled = box.width != source.width || box.height != source.height;
  const Image from = ResampledImage(source, box.width, box.height, edges,
                                    scaled ? AreaFilter(source, box.width, box.height) : std::vector<int32_t>{});
  const Image to = ImageOf(target);
  pixman_image_composite32(PIXMAN_OP_OVER, from.get(), nullptr, to.get(), 0, 0, 0, 0, box.x, box.y, box.width,
                           box.height);
}

const Canvas& ResampledLayer::Update(const Canvas& source, int width, int height) {
  const bool fresh = layer_.width != width || layer_.height != height || source_.width != source.width ||
                     source_.height != source.height;
  if (fresh) {
    layer_ = Canvas(width, height);
    filter_ = AreaFilter(source, width, height);
  }
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return layer_;
  const Image from = ResampledImage(source, width, height, Edges::kSeeThrough, filter_);
  const Image to = ImageOf(layer_);
  const auto resample = [&](int x, int y, int w, int h) {
    pixman_image_composite32(PIXMAN_OP_SRC, from.get(), nullptr, to.get(), x, y, 0, 0, x, y, w, h);
  };
  if (fresh) {
    resample(0, 0, width, height);
    source_ = source;
    return layer_;
  }

  // Each source row's changed pixels [x0, x1), copied into the kept source.
  changed_x0_.assign(size_t(source.height), source.width);
  changed_x1_.assign(size_t(source.height), 0);
  bool any = false;
  for (int y = 0; y < source.height; ++y) {
    const Rgba* now = &source.at(0, y);
    Rgba* was = &source_.at(0, y);
    if (std::memcmp(now, was, size_t(source.width) * sizeof(Rgba)) == 0) continue;
    int x0 = 0, x1 = source.width;
    while (now[x0] == was[x0]) ++x0;
    while (now[x1 - 1] == was[x1 - 1]) --x1;
    std::copy(now + x0, now + x1, was + x0);
    changed_x0_[size_t(y)] = x0;
    changed_x1_[size_t(y)] = x1;
    any = true;
  }
  if (!any) return layer_;

  // A box pixel centred on source point c reads source pixels within its
  // filter's half width of c (one pixel, bilinear); one more on each side
  // keeps clear of rounding at the edges.
  const double sx = double(source.width) / width, sy = double(source.height) / height;
  const double reach_x = (filter_.empty() ? 1 : (filter_[0] >> 16) / 2.0) + 1;
  const double reach_y = (filter_.empty() ? 1 : (filter_[1] >> 16) / 2.0) + 1;
  for (int y0 = 0; y0 < height; y0 += kBandRows) {
    const int y1 = std::min(height, y0 + kBandRows);
    const int from_row = std::max(0, int(std::floor((y0 + 0.5) * sy - reach_y)));
    const int to_row = std::min(source.height - 1, int(std::ceil((y1 - 0.5) * sy + reach_y)));
    int c0 = source.width, c1 = 0;
    for (int y = from_row; y <= to_row; ++y) {
      c0 = std::min(c0, changed_x0_[size_t(y)]);
      c1 = std::max(c1, changed_x1_[size_t(y)]);
    }
    if (c0 >= c1) continue;
    // Box columns whose centres lie within reach of the changed source columns.
    const int x0 = std::max(0, int(std::floor((c0 - reach_x) / sx - 0.5)));
    const int x1 = std::min(width, int(std::ceil((c1 + reach_x) / sx + 0.5)));
    if (x0 < x1) resample(x0, y0, x1 - x0, y1 - y0);
  }
  return layer_;
}

}  // namespace gauge::render
