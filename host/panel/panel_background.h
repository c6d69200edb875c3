// A layout's background picture: a PNG (any colour type libpng reads) or an
// 8-bit BMP, told apart by their first bytes. Its file's kind and size, and
// the size its header gives, are checked before any pixel is read, so a
// pipe, a huge file or a small file that claims a huge picture is refused
// at once, in one line naming the layout, the key and the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "panel/panel_layout.h"
#include "render/canvas.h"

namespace gauge {

// The largest background file read (a 64 MP PNG at its worst).
inline constexpr uintmax_t kMaxBackgroundBytes = uintmax_t{256} << 20;
// The most pixels a background may have, and at most this many times the panel's.
inline constexpr int64_t kMaxBackgroundPixels = int64_t{64} << 20;
inline constexpr int64_t kMaxBackgroundPerPanelPixel = 4;

// Why a background of `width` x `height` pixels is too large for
// `layout`'s panel, or nothing.
std::optional<std::string> BackgroundTooLarge(int64_t width, int64_t height, const PanelLayout& layout);

// Reads `layout`'s background, premultiplied. Throws HostError naming the
// layout and the background.
render::Canvas ReadPanelBackground(const PanelLayout& layout);

}  // namespace gauge
