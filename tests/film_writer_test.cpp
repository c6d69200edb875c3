// The film writers on their own: frame times that add up over a long film,
// one size per film, the kinds told by their endings, and no file left by
// a film that is abandoned or cannot be written.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cmath>
#include <filesystem>

#include "base/host_error.h"
#include "host_test_support.h"
#include "render/film_writer.h"

namespace gauge::render {
namespace {

using test::ReadBytes;
using test::ScratchPath;

// A small frame of one flat colour, a different one for each `n`, so that
// no two frames in a row are the same (the WebP encoder merges those).
Canvas Frame(int n, int width = 8, int height = 6) {
  Canvas frame(width, height);
  frame.Fill(Opaque(uint8_t(n * 37), uint8_t(n * 11), uint8_t(255 - n)));
  return frame;
}

// The end time of each frame of an animated WebP, as libwebp decodes it.
std::vector<int> WebpFrameEnds(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  std::vector<int> ends;
  if (!decoder) return ends;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
    ends.push_back(timestamp);
  }
  WebPAnimDecoderDelete(decoder);
  return ends;
}

TEST(FilmWriter, FrameStartsAreTheRoundedTimeOfEachFrame) {
  const struct {
    int64_t n;
    int fps;
    int64_t ms;
  } cases[] = {{0, 18, 0},    {1, 18, 56},   {2, 18, 111},  {18, 18, 1000}, {10800, 18, 600000},
               {1, 3, 333},   {2, 3, 667},   {3, 7, 429},   {1, 60, 17},    {7, 1, 7000}};
  for (const auto& c : cases) EXPECT_EQ(FrameStartMs(c.n, {c.fps, 1}), c.ms) << c.n << " at " << c.fps << " fps";
  // A camera's 29.97 frames a second: frame 30000 starts at 1001 s.
  EXPECT_EQ(FrameStartMs(30000, {30000, 1001}), 1001000);
  EXPECT_EQ(FrameStartMs(1, {30000, 1001}), 33);
}

TEST(FilmWriter, AWebpAt18FpsKeepsTime) {
  const std::string path = ScratchPath("time.webp");
  const auto film = FilmKindOf(path)->open(path, {8, 6, 18});
  for (int n = 0; n < 40; ++n) film->Add(Frame(n));
  film->Finish();
  const std::vector<int> ends = WebpFrameEnds(path);
  ASSERT_EQ(ends.size(), 40u);
  for (size_t n = 0; n < ends.size(); ++n)
    EXPECT_EQ(ends[n], std::lround(double(n + 1) * 1000 / 18)) << "frame " << n;
  EXPECT_EQ(ends.back(), 2222) << "40 frames at 18 fps last 2.222 s, not 40 x 55 ms";
}

TEST(FilmWriter, KindsAreToldByTheirEnding) {
  const struct {
    const char* path;
    std::string kind;  // empty: none
  } cases[] = {{"a.webp", "WebP"}, {"dir.x/A.WEBP", "WebP"}, {"-", "WebP"},         {"film.mp4", "MP4"},
               {"film.png", ""},     {"webp", ""},            {"mp4.d/film", ""},    {"clip.MOV", "QuickTime"},
               {"a.webm", "WebM"},   {"frames/", "PNG folder"}, {"a.mov/", "PNG folder"}};
  for (const auto& c : cases) {
    const FilmKind* kind = FilmKindOf(c.path);
    EXPECT_EQ(kind ? kind->name : "", c.kind) << c.path;
  }
}

class EveryKind : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryKind, AnAbandonedFilmLeavesNoFile) {
  const std::string path = ScratchPath(std::string("abandoned") + GetParam());
  std::filesystem::remove(path);
  {
    const auto film = FilmKindOf(path)->open(path, {8, 6, 10});
    film->Add(Frame(0));
    film->Add(Frame(1));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_P(EveryKind, AFrameOfAnotherSizeIsRefused) {
  const std::string path = ScratchPath(std::string("sizes") + GetParam());
  const auto film = FilmKindOf(path)->open(path, {8, 6, 10});
  film->Add(Frame(0));
  try {
    film->Add(Frame(1, 6, 8));
    ADD_FAILURE() << "a 6 x 8 frame in an 8 x 6 film";
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kRender) << e.what();
    EXPECT_NE(std::string(e.what()).find("size"), std::string::npos) << e.what();
  }
}

TEST_P(EveryKind, AFilmThatCannotBeWrittenSaysSoAndLeavesNoFile) {
  const std::string path = ScratchPath("no_such_folder") + "/film" + GetParam();
  try {
    const auto film = FilmKindOf(path)->open(path, {8, 6, 10});
    film->Add(Frame(0));
    film->Finish();
    ADD_FAILURE() << "a film written into a missing folder";
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kFile) << e.what();
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Films, EveryKind, ::testing::Values(".webp", ".mp4", ".mov", ".webm", "/"),
                         [](const auto& info) { return std::string(info.param[1] ? info.param + 1 : "png_folder"); });

}  // namespace
}  // namespace gauge::render
