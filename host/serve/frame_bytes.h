// The bytes of the stand's frame answers: little-endian lengths, and the
// pixels that differ between two pictures of the same size, for a page that
// holds the first and needs the second (a needle's move changes a few
// thousand of a gauge's hundred thousand pixels).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gauge::serve {

// Appends `word` as 4 little-endian bytes.
void AppendWord(std::string& out, uint32_t word);
// The 4 little-endian bytes at `at` (at + 4 within `bytes`) as a word.
uint32_t ReadWord(std::string_view bytes, size_t at);

// `after`'s pixels (4 bytes each) where they differ from `before`'s, as
// runs: each a 4-byte little-endian index of its first pixel, a 4-byte
// pixel count, then those pixels' bytes. Runs a few pixels apart are
// joined, since a run's heading costs as much as two pixels.
std::string ChangedSpans(std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace gauge::serve
