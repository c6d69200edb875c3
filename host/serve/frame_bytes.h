// The bytes of the stand's frame answers: little-endian lengths, and the
// pixels that differ between two pictures of the same size, for a page that
// holds the first and needs the second (a needle's move changes a few
// thousand of a gauge's hundred thousand pixels).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The reading side, for the stand's C++ clients (tests, benchmarks).
// One frame answer taken apart: the state's JSON text, and the pixel bytes
// after it (the whole picture, or changed runs when the state's picture
// has a "base").
struct FrameParts {
  std::string_view state;
  std::string_view pixels;
};
// Nothing when the answer is shorter than its length says.
std::optional<FrameParts> SplitFrame(std::string_view answer);
// A panel's answer (/api/frames): each module's frame answer, each behind
// its 4-byte length; nothing when one is cut short.
std::optional<std::vector<std::string_view>> SplitPanel(std::string_view answer);
// Writes the runs of ChangedSpans() over the pixels `held`; false when a
// run does not fit them.
bool ApplyChangedSpans(std::vector<uint8_t>& held, std::string_view spans);

}  // namespace gauge::serve
