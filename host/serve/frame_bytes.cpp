/*
 * Encodes and decodes the stand's frame bytes. Each word is four little-endian bytes; a frame is a
 * JSON text behind its length, then pixels; changed pixels go as runs of first index, count and
 * RGBA bytes. ChangedSpans writes the runs that ApplyChangedSpans reads back. SplitFrame and
 * SplitPanel only slice the answer, so their views last as long as it does.
 */
#include "serve/frame_bytes.h"

#include <cstring>

#include "base/host_error.h"

namespace gauge::serve {
namespace {

constexpr size_t kPixel = 4;
// A gap of up to 2 unchanged pixels is sent inside a run, since a run's 8-byte heading costs as
// much as two pixels.
constexpr size_t kJoinGap = 2;  // pixels: no more than a run's heading

bool Same(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kPixel) == 0; }

}  // namespace

void AppendWord(std::string& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(char((word >> (8 * i)) & 0xff));
}

uint32_t ReadWord(std::string_view bytes, size_t at) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return word;
}

std::string ChangedSpans(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  // Both pictures must be the same size and hold whole pixels.
  if (before.size() != after.size() || after.size() % kPixel)
    throw HostError(ErrorKind::kInternal, "changed pixels of pictures that differ in size");
  const size_t pixels = after.size() / kPixel;
  const auto differs = [&](size_t i) { return !Same(&before[i * kPixel], &after[i * kPixel]); };
  std::string out;
  for (size_t i = 0; i < pixels;) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    // A run from i to the last changed pixel with no wider gap after it.
    size_t end = i + 1;
    // end moves on while a changed pixel lies within kJoinGap past it; e.g. changes at 5 and 8
    // give one run at 5 of 4 pixels, and changes at 5 and 9 give two runs.
    for (size_t probe = end; probe < pixels && probe <= end + kJoinGap; ++probe)
      if (differs(probe)) end = probe + 1;
    AppendWord(out, uint32_t(i));
    AppendWord(out, uint32_t(end - i));
    out.append(reinterpret_cast<const char*>(&after[i * kPixel]), (end - i) * kPixel);
    i = end;
  }
  return out;
}

std::optional<FrameParts> SplitFrame(std::string_view answer) {
  // The length is compared against the bytes left after the prefix, so a huge length cannot wrap
  // an addition.
  if (answer.size() < 4 || answer.size() - 4 < ReadWord(answer, 0)) return std::nullopt;
  const size_t length = ReadWord(answer, 0);
  return FrameParts{answer.substr(4, length), answer.substr(4 + length)};
}

std::optional<std::vector<std::string_view>> SplitPanel(std::string_view answer) {
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < answer.size();) {
    // The same check for each part in turn; an empty answer gives an empty list.
    if (answer.size() - at < 4 || answer.size() - at - 4 < ReadWord(answer, at)) return std::nullopt;
    const size_t size = ReadWord(answer, at);
    parts.push_back(answer.substr(at + 4, size));
    at += 4 + size;
  }
  return parts;
}

bool ApplyChangedSpans(std::vector<uint8_t>& held, std::string_view spans) {
  for (size_t at = 0; at < spans.size();) {
    if (spans.size() - at < 8) return false;
    const size_t first = ReadWord(spans, at), count = ReadWord(spans, at + 4);
    // Subtractions keep a huge first or count from wrapping; e.g. on 100 pixels, first 98 with
    // count 3 is refused, and so is a run whose pixel bytes are cut short. Runs before a refused
    // one have already been written.
    if (first > held.size() / kPixel || count > held.size() / kPixel - first || (spans.size() - at - 8) / kPixel < count)
      return false;
    std::memcpy(held.data() + first * kPixel, spans.data() + at + 8, count * kPixel);
    at += 8 + count * kPixel;
  }
  return true;
}

}  // namespace gauge::serve
