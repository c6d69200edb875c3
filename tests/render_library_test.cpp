// The renderer's own rules where the fixture module cannot reach them:
// calibration tables of other shapes, window surrounds, scaling, PNG round
// trips and sheet layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "render/annotate.h"
#include "render/resample.h"
#include "picture_size.h"
#include "render/scene.h"

namespace gauge::render {
namespace {

using test::HasSize;

TEST(CalibratedNeedleAngle, FollowsTablesOfEveryShape) {
  const Point pivot{100, 100};
  const std::vector<CalibrationPoint> counter_clockwise = {
      {{100, 200}, -1}, {{200, 100}, 0}, {{100, 0}, 1}};  // 90, 0, 270 degrees
  const std::vector<CalibrationPoint> single = {{{100, 0}, 5}};
  const std::vector<CalibrationPoint> none;
  const struct {
    const std::vector<CalibrationPoint>* table;
    double value, angle;
  } cases[] = {
      {&counter_clockwise, -1, 90},     {&counter_clockwise, -0.5, 45},
      {&counter_clockwise, 0.5, 315},   // short way back across 3 o'clock
      {&counter_clockwise, 1, 270},     {&counter_clockwise, 7, 270},
      {&counter_clockwise, -7, 90},     {&counter_clockwise, std::nan(""), 90},
      {&single, -3, 270},               {&single, 30, 270},
      {&none, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_NEAR(CalibratedNeedleAngle(pivot, *c.table, c.value), c.angle, 1e-9);
  }
}

IndexedBitmap Filled(int w, int h, uint8_t index) {
  IndexedBitmap b;
  b.width = w, b.height = h;
  b.pixels.assign(static_cast<size_t>(w) * h, index);
  return b;
}

TEST(SurroundIndex, IsTheIndexAlongTheEdgesEvenWhenTheOpeningIsLarger) {
  IndexedBitmap window = Filled(10, 10, 7);
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 9; ++x) window.pixels[y * 10 + x] = 3;
  window.pixels[5] = 3;  // the opening may touch an edge
  EXPECT_EQ(SurroundIndex(window), 7);
}

// At scale 2 each gauge pixel covers 2 x 2 canvas pixels, and a bitmap
// drawn unturned keeps its colours on them (a flat bitmap stays flat up to
// its edges, bilinear sampling blending only across them).
TEST(Renderer, ScaleEnlargesAboutPixelCentres) {
  IndexedBitmap face = Filled(8, 6, 1);
  face.palette[1] = Rgb{10, 200, 30};
  Scene scene{8, 6, {ImageItem{&face, {0, 0}, {0, 0}, 0}}};
  Renderer renderer;
  Canvas canvas;
  std::string error;
  ASSERT_TRUE(renderer.Render(scene, 2, canvas, error)) << error;
  ASSERT_TRUE(HasSize(canvas, 16, 12));
  EXPECT_EQ(canvas.at(1, 1), (Rgba{10, 200, 30, 255}));
  EXPECT_EQ(canvas.at(14, 10), (Rgba{10, 200, 30, 255}));
  // The outermost canvas pixels sample a quarter pixel beyond the edge, on
  // both sides alike: three quarters covered.
  EXPECT_EQ(canvas.at(0, 5).a, 191);
  EXPECT_EQ(canvas.at(15, 5).a, 191);
}

// One renderer keeps what it derives from each bitmap across frames; a
// bitmap changed in place between frames (palette, pixels, a window's
// opening) is drawn as it now is.
TEST(Renderer, DrawsBitmapsChangedBetweenFramesAsTheyNowAre) {
  IndexedBitmap face = Filled(6, 4, 1), drum = Filled(6, 4, 2), window = Filled(6, 4, 5);
  face.palette[1] = Rgb{10, 20, 30};
  face.palette[3] = Rgb{40, 50, 60};
  drum.palette[2] = Rgb{200, 0, 0};
  window.pixels[1 * 6 + 2] = 6;  // the opening: one pixel
  const Scene scene{6, 4, {ImageItem{&face, {0, 0}, {0, 0}, 0}, SpriteItem{&drum, {0, 0}, {0, 0}, 0, &window}}};
  const Rgba face_colour{10, 20, 30, 255};
  const struct {
    const char* change;
    void (*apply)(IndexedBitmap& face, IndexedBitmap& drum, IndexedBitmap& window);
    std::vector<std::pair<Point, Rgba>> expected;  // canvas pixel, colour
  } frames[] = {
      {"first frame", [](IndexedBitmap&, IndexedBitmap&, IndexedBitmap&) {},
       {{{2, 1}, {200, 0, 0, 255}}, {{4, 2}, face_colour}, {{0, 0}, face_colour}}},
      {"drum palette", [](IndexedBitmap&, IndexedBitmap& d, IndexedBitmap&) { d.palette[2] = Rgb{0, 200, 0}; },
       {{{2, 1}, {0, 200, 0, 255}}, {{4, 2}, face_colour}}},
      {"window opening moved",
       [](IndexedBitmap&, IndexedBitmap&, IndexedBitmap& w) { w.pixels[1 * 6 + 2] = 5, w.pixels[2 * 6 + 4] = 6; },
       {{{2, 1}, face_colour}, {{4, 2}, {0, 200, 0, 255}}}},
      {"face pixel", [](IndexedBitmap& f, IndexedBitmap&, IndexedBitmap&) { f.pixels[0] = 3; },
       {{{0, 0}, {40, 50, 60, 255}}, {{1, 0}, face_colour}, {{4, 2}, {0, 200, 0, 255}}}},
  };
  Renderer renderer;
  Canvas canvas;
  std::string error;
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.change);
    frame.apply(face, drum, window);
    ASSERT_TRUE(renderer.Render(scene, 1, canvas, error)) << error;
    ASSERT_TRUE(HasSize(canvas, 6, 4));
    for (const auto& [at, colour] : frame.expected)
      EXPECT_EQ(canvas.at(int(at.x), int(at.y)), colour) << at.x << "," << at.y;
  }
}

// A caller that keeps the scene's bitmaps unchanged may say so: frame after
// frame, with the needle and the drum turning, its pictures are those of a
// renderer that compares the bitmaps each time.
TEST(Renderer, BitmapsSaidUnchangedDrawWhatComparedBitmapsDraw) {
  IndexedBitmap face = Filled(40, 30, 1), needle = Filled(24, 5, 2), drum = Filled(40, 30, 3), window = Filled(40, 30, 5);
  face.palette[1] = Rgb{10, 20, 30};
  needle.palette[2] = Rgb{250, 240, 0};
  drum.palette[3] = Rgb{0, 90, 200};
  for (int x = 0; x < 24; x += 3) needle.pixels[2 * 24 + x] = 0;  // see-through gaps: blended edges
  for (int y = 20; y < 27; ++y)
    for (int x = 15; x < 26; ++x) window.pixels[y * 40 + x] = 6;  // the opening
  Scene scene{40, 30, {ImageItem{&face, {0, 0}, {0, 0}, 0}, SpriteItem{&drum, {0, 0}, {20, 15}, 0, &window},
                       ImageItem{&needle, {20, 15}, {3, 2}, 0}}};
  Renderer comparing, trusting;
  Canvas compared, trusted;
  std::string error;
  for (const double angle : {0.0, 33.3, 90.0, 181.5, 359.99}) {
    SCOPED_TRACE(angle);
    std::get<ImageItem>(scene.items[2]).angle = angle;
    std::get<SpriteItem>(scene.items[1]).turn = -angle / 7;
    ASSERT_TRUE(comparing.Render(scene, 1.5, compared, error)) << error;
    ASSERT_TRUE(trusting.Render(scene, 1.5, trusted, error, Renderer::Bitmaps::kUnchanged)) << error;
    EXPECT_TRUE(compared.pixels == trusted.pixels);
  }
}

// A renderer drawing frame after frame keeps its scaled face and copies it;
// each frame is still what a fresh renderer draws, whatever changed since
// the frame before: the needle, the face's pixels in place, its placement,
// the scale, another face bitmap.
TEST(Renderer, AFaceKeptFromFrameToFrameDrawsWhatAFreshRendererDraws) {
  IndexedBitmap face = Filled(40, 30, 1), other = Filled(40, 30, 4), needle = Filled(24, 5, 2);
  face.palette[1] = Rgb{10, 20, 30};
  face.palette[3] = Rgb{200, 100, 0};
  other.palette[4] = Rgb{0, 120, 60};
  needle.palette[2] = Rgb{250, 240, 0};
  for (int x = 0; x < 40; x += 7) face.pixels[x] = 0;  // see-through: blended edges
  Scene scene{40, 30, {ImageItem{&face, {0.25, 0}, {0, 0}, 0}, ImageItem{&needle, {20, 15}, {3, 2}, 0}}};
  double scale = 1.5;
  const struct {
    const char* change;
    std::function<void()> apply;
  } frames[] = {
      {"first frame", [] {}},
      {"needle turned", [&] { std::get<ImageItem>(scene.items[1]).angle = 40; }},
      {"needle turned again", [&] { std::get<ImageItem>(scene.items[1]).angle = 95; }},
      {"a face pixel in place", [&] { face.pixels[12 * 40 + 31] = 3; }},
      {"the same face again", [] {}},
      {"the face moved", [&] { std::get<ImageItem>(scene.items[0]).position = {1.5, 0.5}; }},
      {"the same placement again", [] {}},
      {"another scale", [&] { scale = 2.25; }},
      {"another face", [&] { std::get<ImageItem>(scene.items[0]).bitmap = &other; }},
      {"the same face again", [] {}},
      {"the first face back", [&] { std::get<ImageItem>(scene.items[0]).bitmap = &face; }},
  };
  Renderer kept;
  Canvas picture, fresh_picture;
  std::string error;
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.change);
    frame.apply();
    ASSERT_TRUE(kept.Render(scene, scale, picture, error)) << error;
    Renderer fresh;
    ASSERT_TRUE(fresh.Render(scene, scale, fresh_picture, error)) << error;
    ASSERT_TRUE(HasSize(picture, fresh_picture.width, fresh_picture.height));
    EXPECT_TRUE(picture.pixels == fresh_picture.pixels);
  }
}

// Straight alpha divides each colour by its alpha, rounded, and copies
// see-through and opaque pixels as they are, alone, in runs and in blocks
// of such pixels; a reused buffer is wholly written.
TEST(StraightRgba, DividesByAlphaAndCopiesRunsOfPlainPixels) {
  const Rgba clear{0, 0, 0, 0}, opaque{10, 200, 30, 255};
  const Rgba half{64, 32, 0, 128}, most{100, 199, 200, 200}, faint{1, 0, 1, 3};
  const std::vector<uint8_t> half_out{128, 64, 0, 128}, most_out{128, 254, 255, 200}, faint_out{85, 0, 85, 3};
  const struct {
    std::vector<Rgba> pixels;
    std::vector<std::vector<uint8_t>> expected;
  } rows[] = {
      {{clear, clear, opaque, opaque, opaque}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {10, 200, 30, 255}, {10, 200, 30, 255}, {10, 200, 30, 255}}},
      {{half, most, faint}, {half_out, most_out, faint_out}},
      {{half, clear, opaque, most, most, clear}, {half_out, {0, 0, 0, 0}, {10, 200, 30, 255}, most_out, most_out, {0, 0, 0, 0}}},
      {{opaque, faint}, {{10, 200, 30, 255}, faint_out}},
      // 40 pixels: a block all clear, one of opaque pixels that ends in one
      // to divide, and a tail of 8.
      {[&] {
         std::vector<Rgba> p(16, clear);
         p.insert(p.end(), 15, opaque);
         p.insert(p.end(), {half, opaque, most, clear, opaque, opaque, faint, opaque, opaque});
         return p;
       }(),
       [&] {
         std::vector<std::vector<uint8_t>> e(16, {0, 0, 0, 0});
         e.insert(e.end(), 15, {10, 200, 30, 255});
         e.insert(e.end(), {half_out, {10, 200, 30, 255}, most_out, {0, 0, 0, 0}, {10, 200, 30, 255},
                            {10, 200, 30, 255}, faint_out, {10, 200, 30, 255}, {10, 200, 30, 255}});
         return e;
       }()},
  };
  for (const auto& row : rows) {
    Canvas canvas(int(row.pixels.size()), 1);
    canvas.pixels = row.pixels;
    std::vector<uint8_t> expected;
    for (const auto& p : row.expected) expected.insert(expected.end(), p.begin(), p.end());
    std::vector<uint8_t> reused(expected.size(), 0xEE);  // a kept buffer's stale bytes, each written over
    StraightRgba(canvas.pixels, reused.data());
    EXPECT_EQ(reused, expected);
    EXPECT_EQ(StraightRgba(canvas), expected);
  }
}

// A layer kept resampled from frame to frame, each frame only where its
// source changed, holds what resampling the whole source afresh gives: for
// shrinking by whole and by uneven ratios, growing, and one side of each,
// with changes inside, at the edges and corners, none at all, and a new
// source size.
TEST(ResampledLayer, EachFrameIsTheWholeSourceResampledAfresh) {
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  // A speckled picture, premultiplied, some of it see-through.
  const auto speckle = [&](Canvas& c, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(c.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(c.width, x1); ++x) {
        const uint8_t a = next() < 60 ? 0 : next();
        c.at(x, y) = Rgba{uint8_t(next() % (a + 1)), uint8_t(next() % (a + 1)), uint8_t(next() % (a + 1)), a};
      }
  };
  const struct {
    int width, height;  // the box; the source is 97 x 61, then 96 x 60
  } boxes[] = {{48, 30}, {40, 25}, {64, 41}, {97, 40}, {150, 61}, {200, 90}, {30, 100}};
  const struct {
    int x0, y0, x1, y1;
  } changes[] = {{40, 20, 47, 26}, {0, 0, 3, 2}, {95, 58, 97, 61}, {0, 30, 97, 31}, {0, 0, 0, 0}, {60, 0, 61, 61}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(std::to_string(box.width) + " x " + std::to_string(box.height));
    ResampledLayer layer;
    for (const int source_width : {97, 96}) {
      Canvas source(source_width, source_width == 97 ? 61 : 60);
      speckle(source, 0, 0, source.width, source.height);
      for (const auto& change : changes) {
        SCOPED_TRACE(std::to_string(change.x0) + ", " + std::to_string(change.y0));
        speckle(source, change.x0, change.y0, change.x1, change.y1);
        const Canvas& kept = layer.Update(source, box.width, box.height);
        Canvas afresh(box.width, box.height);
        DrawResampled(afresh, source, PanelBox{0, 0, box.width, box.height});
        ASSERT_TRUE(HasSize(kept, box.width, box.height));
        ASSERT_TRUE(kept.pixels == afresh.pixels);
      }
    }
  }
}

// Rendering into a canvas used before leaves nothing of the old picture:
// not around a face smaller than the gauge, not through its see-through
// pixels, whether the face is copied (whole-pixel offset) or sampled.
TEST(Renderer, NothingOfTheLastPictureShowsAroundOrThroughTheFace) {
  IndexedBitmap face = Filled(4, 3, 1);
  face.palette[1] = Rgb{0, 200, 0};
  face.pixels[1 * 4 + 1] = 0;  // a see-through pixel
  const Rgba old{255, 0, 0, 255};
  const struct {
    const char* placement;
    Point position;
    double angle;
    bool whole_pixels;
  } cases[] = {{"whole-pixel offset", {2, 1}, 0, true}, {"half-pixel offset", {2.5, 1}, 0, false},
               {"turned", {2, 1}, 30, false}};
  Renderer renderer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placement);
    const Scene scene{8, 6, {ImageItem{&face, c.position, {0, 0}, c.angle}}};
    Canvas canvas(8, 6);
    canvas.Fill(old);
    std::string error;
    ASSERT_TRUE(renderer.Render(scene, 1, canvas, error)) << error;
    int green = 0;
    for (const Rgba& p : canvas.pixels) {
      ASSERT_EQ(p.r, 0);  // red is gone everywhere
      green += p == Rgba{0, 200, 0, 255};
    }
    ASSERT_TRUE(HasSize(canvas, 8, 6));
    EXPECT_GT(green, 0);
    if (!c.whole_pixels) continue;
    EXPECT_EQ(green, 4 * 3 - 1);
    EXPECT_EQ(canvas.at(3, 2), (Rgba{0, 0, 0, 0}));  // the see-through pixel
    EXPECT_EQ(canvas.at(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(canvas.at(7, 5), (Rgba{0, 0, 0, 0}));
  }
}

// Module records can hold any 32-bit geometry: a bitmap, a text box or an
// area far off the gauge draws nothing and breaks nothing.
TEST(Renderer, GeometryFarOffTheGaugeDrawsNothing) {
  IndexedBitmap needle = Filled(20, 4, 1);
  const int big = 2147483647, small = -2147483647 - 1;
  Scene scene{50, 40, {}};
  scene.items.push_back(ImageItem{&needle, {2e9, -2e9}, {0, 0}, 33});
  scene.items.push_back(ImageItem{&needle, {double(small), double(big)}, {double(big), 0}, 0});
  scene.items.push_back(SpriteItem{&needle, {-2e9, 0}, {2e9, 2e9}, 1e300, &needle});
  scene.items.push_back(TextItem{std::string(3000, '8'), "Courier New", 400, 0xFFFFFF, -2000000000, 0, big, big,
                                 0x25, 4});
  scene.items.push_back(TextItem{"12", "Courier New", 400, 0xFFFFFF, small, small, big, big, 0x125, 2});
  scene.items.push_back(TextItem{"12", "Courier New", 400, 0xFFFFFF, 10, 10, -5, 20, 0x25, 2});
  Renderer renderer;
  for (const double scale : {1.0, 16.0}) {
    Canvas canvas;
    std::string error;
    ASSERT_TRUE(renderer.Render(scene, scale, canvas, error)) << error;
    const AreaOutline areas[] = {{big, big, big, big, 1}, {small, small, big, big, 2}, {small, 0, -5, small, 3}};
    const Canvas marked = WithAreaLegend(canvas, areas, scale, renderer.text());
    ASSERT_GE(marked.height, canvas.height);
    for (int y = 0; y < canvas.height; ++y)
      for (int x = 0; x < canvas.width; ++x) ASSERT_EQ(marked.at(x, y).a, 0);  // the legend lies below
  }
}

// A few pixels between two areas side by side, or one above the other, is
// a gap no click reaches; boxes that touch, overlap, lie far apart or do
// not face each other leave none.
TEST(AreaGaps, FindsTheStripsBetweenNeighbouringAreas) {
  const struct {
    const char* what;
    AreaOutline a, b;
    std::vector<AreaGap> gaps;
  } kCases[] = {
      {"the landing knob's halves", {110, 280, 30, 50, 2}, {145, 280, 30, 50, 1}, {{140, 280, 5, 50, 1, 2}}},
      {"the same, listed right half first", {145, 280, 30, 50, 1}, {110, 280, 30, 50, 2}, {{140, 280, 5, 50, 1, 2}}},
      {"rows offset: only the shared rows", {0, 0, 10, 10, 0}, {12, 4, 10, 10, 0}, {{10, 4, 2, 6, 1, 2}}},
      {"one above the other", {0, 0, 20, 10, 0}, {5, 11, 20, 10, 0}, {{5, 10, 15, 1, 1, 2}}},
      {"touching", {0, 0, 10, 10, 0}, {10, 0, 10, 10, 0}, {}},
      {"overlapping", {0, 0, 10, 10, 0}, {5, 0, 10, 10, 0}, {}},
      {"nine pixels apart", {0, 0, 10, 10, 0}, {19, 0, 10, 10, 0}, {}},
      {"side by side but not facing", {0, 0, 10, 10, 0}, {12, 10, 10, 10, 0}, {}},
      {"an empty area", {0, 0, 10, 10, 0}, {12, 0, 0, 10, 0}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const AreaOutline areas[] = {c.a, c.b};
    const std::vector<AreaGap> gaps = AreaGaps(areas);
    ASSERT_EQ(gaps.size(), c.gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_EQ(std::tie(gaps[i].x, gaps[i].y, gaps[i].width, gaps[i].height, gaps[i].first, gaps[i].second),
                std::tie(c.gaps[i].x, c.gaps[i].y, c.gaps[i].width, c.gaps[i].height, c.gaps[i].first, c.gaps[i].second));
    }
  }
}

// A renderer keeps the glyphs it has drawn: a text drawn again, at other
// sizes in between and with other characters, looks as a fresh renderer
// draws it.
TEST(Renderer, TextDrawnAgainLooksAsDrawnAfresh) {
  const auto scene_of = [](const std::string& text) {
    return Scene{60, 30, {TextItem{text, "Courier New", 400, 0x0000FFFF, 2, 4, 56, 22, kTextCentre | kTextVCentre | kTextSingleLine, 4}}};
  };
  const struct {
    const char* text;
    double scale;
  } frames[] = {{"1234", 1}, {"1234", 2.5}, {"-987", 1}, {"1234", 1}, {"5 5", 0.5}, {"1234", 2.5}};
  Renderer kept;
  for (const auto& frame : frames) {
    SCOPED_TRACE(std::string(frame.text) + " at " + std::to_string(frame.scale));
    Renderer fresh;
    Canvas again, afresh;
    std::string error;
    ASSERT_TRUE(kept.Render(scene_of(frame.text), frame.scale, again, error)) << error;
    ASSERT_TRUE(fresh.Render(scene_of(frame.text), frame.scale, afresh, error)) << error;
    EXPECT_GT(std::count_if(afresh.pixels.begin(), afresh.pixels.end(), [](Rgba p) { return p.a != 0; }), 20);
    EXPECT_TRUE(again.pixels == afresh.pixels);
  }
}

TEST(Png, KeepsColourAndPartialAlpha) {
  Canvas canvas(3, 2);
  canvas.at(0, 0) = Rgba{100, 50, 0, 200};
  canvas.at(2, 1) = Rgba{255, 255, 255, 255};
  const std::string path = (std::filesystem::temp_directory_path() / "render_library_test.png").string();
  std::string error;
  ASSERT_TRUE(WritePng(path, canvas, error)) << error;
  Canvas back;
  ASSERT_TRUE(ReadPng(path, back, error)) << error;
  std::filesystem::remove(path);
  ASSERT_TRUE(HasSize(back, 3, 2));
  for (size_t i = 0; i < canvas.pixels.size(); ++i) {
    EXPECT_NEAR(back.pixels[i].r, canvas.pixels[i].r, 1);
    EXPECT_NEAR(back.pixels[i].g, canvas.pixels[i].g, 1);
    EXPECT_EQ(back.pixels[i].a, canvas.pixels[i].a);
  }
  EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", canvas, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

// The committed fixture bitmaps are what their generator draws.
TEST(RenderFixtureArt, CommittedBitmapsAreTheGeneratorsOutput) {
  const auto dir = std::filesystem::temp_directory_path() / ("render-fixture-art-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_EQ(std::system((std::string(MAKE_FIXTURE_ART_COMMAND) + " " + dir.string()).c_str()), 0);
  const auto committed = std::filesystem::path(GAUGE_SOURCE_DIR) / "tests/fixture_modules/render/art";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream made(entry.path(), std::ios::binary), kept(committed / entry.path().filename(), std::ios::binary);
    ASSERT_TRUE(kept.good());
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(made), {}, std::istreambuf_iterator<char>(kept), {}));
    ++files;
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(files, 4);
}

TEST(ContactSheet, LaysFramesOutInRowsWithCaptions) {
  Canvas frame(40, 30);
  frame.Fill(Rgba{255, 0, 0, 255});
  const std::vector<Canvas> frames(5, frame);
  const std::vector<std::string> captions = {"0", "1", "2", "3", "4"};
  TextRenderer text;
  const Canvas sheet = ContactSheet(frames, captions, text);
  // Five frames: three columns, two rows, 12 px apart, captions under each.
  ASSERT_TRUE(HasSize(sheet, 3 * (40 + 12) + 12, 2 * (30 + 16 + 2 * 12) + 12));
  int red_columns = 0;
  for (int x = 0; x < sheet.width; ++x) red_columns += sheet.at(x, 20) == Rgba{255, 0, 0, 255};
  EXPECT_EQ(red_columns, 3 * 40);
  // Captions: light pixels below the first frame.
  int caption_pixels = 0;
  for (int y = 12 + 30; y < 12 + 30 + 24; ++y)
    for (int x = 12; x < 52; ++x) caption_pixels += sheet.at(x, y).r > 200;
  EXPECT_GT(caption_pixels, 5);
}

// A gauge may change its face between frames: every cell fits the largest
// frame, wherever it comes, and each frame is drawn whole.
TEST(ContactSheet, CellsFitTheLargestFrame) {
  std::vector<Canvas> frames;
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{20, 10}, std::pair{60, 50}}) {
    frames.emplace_back(w, h);
    frames.back().Fill(Rgba{255, 0, 0, 255});
  }
  const std::vector<std::string> captions = {"0", "1", "2"};
  TextRenderer text;
  const Canvas sheet = ContactSheet(frames, captions, text);
  // Three frames: two columns, two rows of 60 x 50 cells.
  ASSERT_TRUE(HasSize(sheet, 2 * (60 + 12) + 12, 2 * (50 + 16 + 2 * 12) + 12));
  EXPECT_EQ(std::count(sheet.pixels.begin(), sheet.pixels.end(), Rgba{255, 0, 0, 255}), 40 * 30 + 20 * 10 + 60 * 50);
}

}  // namespace
}  // namespace gauge::render
