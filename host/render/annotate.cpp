/*
 * Draws annotations over rendered gauges. DrawAreaOutlines maps each mouse area from gauge pixels
 * onto the canvas. It hatches the narrow gaps that AreaGaps finds between pairs of areas, then
 * outlines each box and places its 1-based number with NumberPlace, so that numbers steer clear of
 * each other. WithAreaLegend does this on a copy of the picture and adds a strip below listing
 * every area and gap. ContactSheet tiles frames in a near-square grid with a caption under each.
 */
#include "render/annotate.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace gauge::render {
namespace {

constexpr Rgba kOutline = Opaque(0, 255, 255);
constexpr Rgba kGapMark = Opaque(255, 140, 0);
constexpr int kMaxGap = 8;  // gauge pixels: wider spaces between areas look meant
constexpr Rgba kSheetGround = Opaque(48, 52, 60);
constexpr Rgba kCaption = Opaque(240, 240, 240);
constexpr int kLabelSize = 12;
// Canvas pixels around and between contact-sheet cells, and between a frame and its caption.
constexpr int kGap = 12;

struct Rect {
  int x, y, w, h;
  bool Overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
  bool Inside(int width, int height) const { return x >= 0 && y >= 0 && x + w <= width && y + h <= height; }
};

// Where a box's number goes: the first place beside the box (above, below,
// right, left) on the canvas that overlaps no number placed before and no
// other box; failing that, one that overlaps no number; failing that,
// inside the box's top-left corner.
Rect NumberPlace(const Rect& box, int w, int h, int line, const std::vector<Rect>& numbers,
                 const std::vector<Rect>& boxes, size_t own, int width, int height) {
  // Six tries in order: above and below, flush with the box's left edge; right and left, flush
  // with its top; then above and below, flush with its right edge. Each sits 2 pixels off the box.
  const Rect candidates[] = {{box.x, box.y - h - 2, w, h},         {box.x, box.y + box.h + 2, w, h},
                             {box.x + box.w + 2, box.y, w, h},     {box.x - w - 2, box.y, w, h},
                             {box.x + box.w - w, box.y - h - 2, w, h}, {box.x + box.w - w, box.y + box.h + 2, w, h}};
  const auto clear = [&](const Rect& r, bool of_boxes) {
    for (const Rect& n : numbers)
      if (r.Overlaps(n)) return false;
    for (size_t i = 0; of_boxes && i < boxes.size(); ++i)
      if (i != own && r.Overlaps(boxes[i])) return false;
    return r.Inside(width, height);
  };
  // The first pass also keeps clear of every other box; the second only of numbers and the canvas
  // edge. Index `own` is skipped, so a number may lie against its own box.
  for (const bool of_boxes : {true, false})
    for (const Rect& r : candidates)
      if (clear(r, of_boxes)) return r;
  // Fallback just inside the outline, which is `line` pixels thick.
  return {box.x + line + 1, box.y + line + 1, w, h};
}

// The space between [a, a + a_size) and [b, b + b_size) when b lies 1 to
// kMaxGap past a's end (or a past b's): its start and size.
std::optional<std::pair<int64_t, int64_t>> Between(int64_t a, int64_t a_size, int64_t b, int64_t b_size) {
  // Swapping makes `a` the earlier start, so only the space past a's end is measured. For example,
  // a at 10 with size 20 and b at 35 gives a gap starting at 30 of size 5; b at 30 touches (space
  // 0) and gives none.
  if (a > b) return Between(b, b_size, a, a_size);
  const int64_t space = b - (a + a_size);
  if (space < 1 || space > kMaxGap) return std::nullopt;
  return std::pair{a + a_size, space};
}

// The shared part of [a, a + a_size) and [b, b + b_size), when there is one.
std::optional<std::pair<int64_t, int64_t>> Shared(int64_t a, int64_t a_size, int64_t b, int64_t b_size) {
  // For example, [0, 10) and [5, 25) share begin 5, size 5.
  const int64_t begin = std::max(a, b), end = std::min(a + a_size, b + b_size);
  if (end <= begin) return std::nullopt;
  return std::pair{begin, end - begin};
}

// Diagonal stripes over a rectangle of the canvas.
void Hatch(Canvas& canvas, int x, int y, int w, int h, int line) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(canvas.width, x + w), y1 = std::min(canvas.height, y + h);
  // A pixel is marked where (px + py) modulo 4 * line is below line: diagonal stripes `line`
  // pixels wide, repeating every 4 * line pixels along a row.
  const int period = 4 * line;
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px)
      if ((px + py) % period < line) canvas.FillRect(px, py, 1, 1, kGapMark);
}

}  // namespace

std::vector<AreaGap> AreaGaps(std::span<const AreaOutline> areas) {
  std::vector<AreaGap> gaps;
  for (size_t i = 0; i < areas.size(); ++i)
    for (size_t j = i + 1; j < areas.size(); ++j) {
      const AreaOutline &a = areas[i], &b = areas[j];
      // A box with no extent has no edge to leave a gap beside.
      if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) continue;
      const auto across = Shared(a.y, a.height, b.y, b.height), along = Between(a.x, a.width, b.x, b.width);
      const auto down = Shared(a.x, a.width, b.x, b.width), stacked = Between(a.y, a.height, b.y, b.height);
      // A gap needs the boxes to share rows and be 1 to kMaxGap apart horizontally, or to share
      // columns and be that far apart vertically. For example, (110, 280) 30 x 50 and (145, 280)
      // 30 x 50 give a gap at (140, 280) of 5 x 50. i + 1 and j + 1 match the outline numbers.
      if (across && along)
        gaps.push_back({int(along->first), int(across->first), int(along->second), int(across->second), int(i + 1),
                        int(j + 1)});
      else if (down && stacked)
        gaps.push_back({int(down->first), int(stacked->first), int(down->second), int(stacked->second), int(i + 1),
                        int(j + 1)});
    }
  return gaps;
}

void DrawAreaOutlines(Canvas& canvas, std::span<const AreaOutline> areas, double scale, TextRenderer& text) {
  // The outline is the scale rounded, at least 1 pixel. The label height is 12 times the scale
  // clamped to 1..4, so scale 6 gives 48-pixel labels.
  const int line = std::max(1, static_cast<int>(std::lround(scale)));
  const int size = static_cast<int>(std::lround(kLabelSize * std::clamp(scale, 1.0, 4.0)));
  // Edges clipped to a margin around the canvas in floating point: a box of
  // any size from a module cannot overflow the pixel arithmetic.
  const auto onto = [&](double v, int limit) {
    return static_cast<int>(std::lround(std::clamp(v * scale, -1.0 - line, limit + 1.0 + line)));
  };
  // Hatching goes first so that outlines and numbers land on top of it.
  for (const AreaGap& g : AreaGaps(areas)) {
    const int x = onto(g.x, canvas.width), y = onto(g.y, canvas.height);
    Hatch(canvas, x, y, onto(double(g.x) + g.width, canvas.width) - x, onto(double(g.y) + g.height, canvas.height) - y,
          line);
  }
  std::vector<Rect> boxes;
  for (const AreaOutline& a : areas) {
    const int x = onto(a.x, canvas.width), y = onto(a.y, canvas.height);
    // The width and height come from both mapped edges, not from the scaled size, so two areas
    // sharing an edge coordinate meet on the same canvas pixel.
    boxes.push_back({x, y, onto(double(a.x) + a.width, canvas.width) - x, onto(double(a.y) + a.height, canvas.height) - y});
  }
  std::vector<Rect> numbers;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Rect& b = boxes[i];
    // A box that is empty or wholly off the canvas is skipped. It stays in `boxes`, so later
    // numbers keep i + 1 and still steer around it.
    if (b.w <= 0 || b.h <= 0 || b.x >= canvas.width || b.y >= canvas.height || b.x + b.w <= 0 || b.y + b.h <= 0) continue;
    // Four strips, each `line` thick, lying inside the box's edges.
    canvas.FillRect(b.x, b.y, b.w, line, kOutline);
    canvas.FillRect(b.x, b.y + b.h - line, b.w, line, kOutline);
    canvas.FillRect(b.x, b.y, line, b.h, kOutline);
    canvas.FillRect(b.x + b.w - line, b.y, line, b.h, kOutline);
    const std::string number = std::to_string(i + 1);
    const Rect place = NumberPlace(b, text.LabelWidth(number, size), size, line, numbers, boxes, i, canvas.width,
                                   canvas.height);
    // Recorded at once, so every later number avoids this one.
    numbers.push_back(place);
    text.DrawLabel(canvas, number, place.x, place.y, size, kOutline);
  }
}

Canvas WithAreaLegend(const Canvas& picture, std::span<const AreaOutline> areas, double scale, TextRenderer& text) {
  const int size = static_cast<int>(std::lround(kLabelSize * std::clamp(scale, 1.0, 4.0)));
  std::vector<std::string> legend;
  for (size_t i = 0; i < areas.size(); ++i) {
    const AreaOutline& a = areas[i];
    legend.push_back(std::to_string(i + 1) + ": cursor " + std::to_string(a.cursor) + ", box (" + std::to_string(a.x) +
                     ", " + std::to_string(a.y) + ") " + std::to_string(a.width) + " x " + std::to_string(a.height));
  }
  for (const AreaGap& g : AreaGaps(areas))
    legend.push_back("gap " + std::to_string(g.first) + "-" + std::to_string(g.second) + ": (" + std::to_string(g.x) +
                     ", " + std::to_string(g.y) + ") " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                     ", no area");
  int legend_w = 0;
  for (const std::string& entry : legend) legend_w = std::max(legend_w, text.LabelWidth(entry, size));
  // The row pitch is size plus a third. The strip adds one size of margin, half above and half
  // below the lines. For example, size 12 gives 16-pixel rows, and three entries make a 60-pixel
  // strip.
  const int row = size + size / 3;
  const int legend_h = legend.empty() ? 0 : static_cast<int>(legend.size()) * row + size;
  // Widened when the longest legend line plus its margin is wider than the picture.
  Canvas out(std::max(picture.width, legend_w + size), picture.height + legend_h);
  if (legend_h) out.FillRect(0, picture.height, out.width, legend_h, kSheetGround);
  // The outlines go on a copy; the caller's picture is left as it was.
  Canvas marked = picture;
  DrawAreaOutlines(marked, areas, scale, text);
  out.Blit(marked, 0, 0);
  for (size_t i = 0; i < legend.size(); ++i)
    text.DrawLabel(out, legend[i], size / 2, picture.height + size / 2 + static_cast<int>(i) * row, size, kOutline);
  return out;
}

Canvas ContactSheet(std::span<const Canvas> frames, std::span<const std::string> captions, TextRenderer& text,
                    int caption_size) {
  if (frames.empty()) return Canvas();
  const int count = static_cast<int>(frames.size());
  // For example, 5 frames give 3 columns and 2 rows; 10 frames give 4 columns and 3 rows.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  // Cells fit the largest frame (a gauge may change its face between
  // frames) and the widest caption, so that captions never run together.
  int frame_w = 0, frame_h = 0;
  for (const Canvas& frame : frames) {
    frame_w = std::max(frame_w, frame.width);
    frame_h = std::max(frame_h, frame.height);
  }
  int cell_content_w = frame_w;
  for (const std::string& caption : captions) cell_content_w = std::max(cell_content_w, text.LabelWidth(caption, caption_size));
  const int cell_w = cell_content_w + kGap;
  // A cell holds the frame, a gap, the caption and a gap. The sheet adds one more gap at the right
  // and bottom edges.
  const int cell_h = frame_h + caption_size + 2 * kGap;
  Canvas sheet(columns * cell_w + kGap, rows * cell_h + kGap);
  sheet.Fill(kSheetGround);
  for (int i = 0; i < count; ++i) {
    const int x = kGap + (i % columns) * cell_w;
    const int y = kGap + (i / columns) * cell_h;
    // Frames are centred across the cell and set at its top. Captions sit at frame_h below the
    // top, so the captions of a row line up even when frame heights differ.
    sheet.Blit(frames[i], x + (cell_content_w - frames[i].width) / 2, y);
    // Frames beyond the captions get none; captions beyond the frames are never drawn.
    if (i < static_cast<int>(captions.size())) {
      const int width = text.LabelWidth(captions[i], caption_size);
      text.DrawLabel(sheet, captions[i], x + (cell_content_w - width) / 2, y + frame_h + kGap / 2, caption_size,
                     kCaption);
    }
  }
  return sheet;
}

}  // namespace gauge::render
