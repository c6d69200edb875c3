#include "render/resample.h"

#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <memory>

namespace gauge::render {
namespace {

// Our pixels are premultiplied bytes red, green, blue, alpha: pixman's
// a8b8g8r8 on a little-endian machine.
using Image = std::unique_ptr<pixman_image_t, decltype(&pixman_image_unref)>;

Image ImageOf(const Canvas& canvas) {
  auto* bits = reinterpret_cast<uint32_t*>(const_cast<Rgba*>(canvas.pixels.data()));
  return Image(pixman_image_create_bits(PIXMAN_a8b8g8r8, canvas.width, canvas.height, bits, canvas.width * 4),
               pixman_image_unref);
}

}  // namespace

void DrawResampled(Canvas& target, const Canvas& source, const PanelBox& box, Edges edges) {
  if (box.width <= 0 || box.height <= 0 || source.width <= 0 || source.height <= 0) return;
  const Image from = ImageOf(source), to = ImageOf(target);
  if (!from || !to) throw std::bad_alloc();
  if (box.width != source.width || box.height != source.height) {
    // Destination pixel centres map to source points: source = scale * destination.
    const double sx = double(source.width) / box.width, sy = double(source.height) / box.height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(from.get(), &transform);
    if (sx > 1 || sy > 1) {
      // Box reconstruction under a box the size of a destination pixel:
      // each source pixel weighs by how much of it the destination pixel
      // covers. 256 phases a pixel: with fewer, a destination pixel whose
      // centre falls on a source pixel's edge (every one, at 2:1) takes
      // its filter from a phase beside it, and leaks into the neighbours.
      int count = 0;
      pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
          &count, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
          PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 8, 8);
      if (!parameters) throw std::bad_alloc();
      pixman_image_set_filter(from.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
      std::free(parameters);
    } else {
      pixman_image_set_filter(from.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    pixman_image_set_repeat(from.get(), edges == Edges::kExtended ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
  }
  pixman_image_composite32(PIXMAN_OP_OVER, from.get(), nullptr, to.get(), 0, 0, 0, 0, box.x, box.y, box.width,
                           box.height);
}

}  // namespace gauge::render
