// The pieces of overlay films on their own: a clip lined up with
// a flight, a clip's facts from ffprobe, films written through ffmpeg and
// decoded back, and what a film stopped half way leaves behind (nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/host_error.h"
#include "flight/clip_alignment.h"
#include "flight/flight_clock.h"
#include "render/clip_probe.h"
#include "render/film_writer.h"
#include "render/temporary_output.h"
#include "test_clips.h"

namespace gauge::test {
namespace {

using render::Canvas;
using render::Rgba;

// A flight from 10:56:38 UTC lasting an hour.
const double kFlightStart = *UtcMidnight(2025, 6, 20) + 10 * 3600 + 56 * 60 + 38;

// Frame i is placed at the clip's start plus i over the frame rate plus the clock offset; at 10
// frames a second, frame 7 is 0.7 s in, so flight time 3025 + 0.7 = 3025.7.
TEST(ClipAlignment, FrameIShowsTheFlightAtTheClipsStartPlusIOverFpsPlusTheOffset) {
  const double clip = kFlightStart + 3025;  // 11:47:03
  // 3075 frames at 10 a second: the last one 307.4 s after the first.
  const ClipAlignment a = AlignClip(clip, 0, {10, 1}, 3075, kFlightStart, 3600);
  // The last frame is frame 3074, (3075 − 1) / 10 = 307.4 s after the first, so the clip ends at
  // 11:47:03 + 307.4 s = 11:52:10.4 and at flight second 3025 + 307.4 = 3332.4.
  EXPECT_EQ(a.Line(), "clip 11:47:03.0 to 11:52:10.4 UTC = flight 3025.0 s to 3332.4 s");
  EXPECT_DOUBLE_EQ(a.FlightTime(7), 3025.7);
  EXPECT_EQ(a.Json()["flight_from"], 3025.0);
  EXPECT_EQ(a.Json()["clip_start_utc"], "2025-06-20T11:47:03Z");

  // A camera on local time two hours ahead, and 29.97 frames a second.
  const ClipAlignment shifted = AlignClip(clip + 7200, -7200.5, {30000, 1001}, 300, kFlightStart, 3600);
  // The clip stamp 7200 s late plus the offset −7200.5 lands 0.5 s before the unshifted clip, at
  // flight second 3025 − 0.5 = 3024.5.
  EXPECT_DOUBLE_EQ(shifted.FlightTime(0), 3024.5);
  // At 30000/1001 frames a second each frame lasts 1001/30000 s, so frame 299 comes about 9.977 s
  // after frame 0; EXPECT_NEAR allows for the rounding of that fraction.
  EXPECT_NEAR(shifted.FlightTime(299), 3024.5 + 299 * 1001.0 / 30000, 1e-9);
  // The line shows times to a tenth: 3024.5 + 9.977 = 3034.477 prints as 3034.5, and the end clock
  // time likewise prints as 11:47:12.5.
  EXPECT_EQ(shifted.Line(), "clip 11:47:02.5 to 11:47:12.5 UTC = flight 3024.5 s to 3034.5 s");
}

TEST(ClipAlignment, TheFlightsEndsAreHeldWhereTheClipRunsPastThemAndSaidSo) {
  // 1500 frames at 25 a second make a 60 s clip that starts 12.5 s before the flight, so its first
  // 12.5 s are shown with the flight's first values.
  const ClipAlignment early = AlignClip(kFlightStart - 12.5, 0, {25, 1}, 25 * 60, kFlightStart, 3600);
  EXPECT_EQ(early.HeldAtStart(), 12.5);
  EXPECT_EQ(early.HeldAtEnd(), 0);
  EXPECT_NE(early.Line().find("first values held over the clip's first 12.5 s"), std::string::npos) << early.Line();
  // 31 frames at 1 a second put the last frame 30 s after the start, at flight second 3620, which
  // is 20 s past the flight's 3600 s end.
  const ClipAlignment late = AlignClip(kFlightStart + 3590, 0, {1, 1}, 31, kFlightStart, 3600);
  EXPECT_EQ(late.HeldAtEnd(), 20);
  EXPECT_NE(late.Line().find("last values held over the clip's last 20.0 s"), std::string::npos) << late.Line();
  EXPECT_EQ(late.Json()["held_at_end"], 20.0);
}

TEST(ClipAlignment, AClipWhollyOutsideTheFlightIsRefusedNamingBothRanges) {
  // The first start ends before the flight: its last frame comes at −100 + 49.9 = −50.1 s. The
  // second start is 0.5 s after the flight ends.
  for (const double start : {kFlightStart - 100, kFlightStart + 3600.5}) {
    try {
      AlignClip(start, 0, {10, 1}, 500, kFlightStart, 3600);
      ADD_FAILURE() << "a clip from " << UtcInstantText(start) << " accepted";
    } catch (const HostError& error) {
      const std::string said = error.what();
      EXPECT_EQ(error.kind(), ErrorKind::kUsage);
      EXPECT_NE(said.find("the clip (" + UtcInstantText(start) + " to "), std::string::npos) << said;
      // The flight's range is named by its UTC start and end, one hour apart.
      EXPECT_NE(said.find("flight (2025-06-20T10:56:38Z to 2025-06-20T11:56:38Z)"), std::string::npos) << said;
    }
  }
  // Starting at −49.8 s, the last of 500 frames at 10 a second falls at +0.1 s. A clip that
  // overlaps the flight by a single frame is accepted.
  EXPECT_NO_THROW(AlignClip(kFlightStart - 49.8, 0, {10, 1}, 500, kFlightStart, 3600)) << "its last frame is in the flight";
}

TEST(ClipProbe, ReadsSizeRateLengthSoundAndCreationTime) {
  const std::string mp4 = ScratchPath("probe.mp4"), webm = ScratchPath("probe.webm"), silent = ScratchPath("silent.mp4");
  // Three seconds at 30000/1001 frames a second are expected to count as 90 frames. The creation
  // time is passed through as ffprobe reports it.
  MakeClip(mp4, {.size = "320x240", .rate = "30000/1001", .seconds = 3, .creation_time = "2025-06-20T11:47:03.000000Z"});
  MakeClip(webm, {.size = "160x90", .rate = "25", .seconds = 2, .creation_time = "", .extension = ".webm"});
  MakeClip(silent, {.size = "64x48", .rate = "10", .seconds = 1, .creation_time = "", .tone = false});
  const render::ClipFacts a = render::ProbeClip(mp4);
  EXPECT_EQ(std::tie(a.width, a.height, a.rate.num, a.rate.den, a.frames, a.audio), std::tuple(320, 240, 30000, 1001, 90, true));
  EXPECT_EQ(a.creation_time, "2025-06-20T11:47:03.000000Z");
  const render::ClipFacts b = render::ProbeClip(webm);  // a WebM carries no frame count: from its duration
  // Two seconds at 25 frames a second give the 50 frames derived from the duration.
  EXPECT_EQ(std::tie(b.width, b.height, b.rate.num, b.frames), std::tuple(160, 90, 25, 50));
  EXPECT_EQ(b.creation_time, "");
  const render::ClipFacts c = render::ProbeClip(silent);
  // One second at 10 frames a second made without a tone gives 10 frames and no audio.
  EXPECT_EQ(std::tie(c.frames, c.audio), std::tuple(10, false));
}

TEST(ClipProbe, RefusesWhatIsNoClipInOneLine) {
  const std::string garbage = ScratchPath("garbage.mp4"), tone = ScratchPath("tone.m4a");
  std::ofstream(garbage) << "not a video at all";
  const CommandResult made =
      RunShell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=1 -c:a aac " + ShellQuote(tone));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const struct {
    std::string file, says;
  } cases[] = {{garbage, "ffprobe cannot read it"}, {tone, "no video stream"}, {ScratchPath("none.mp4"), "No such file"}};
  for (const auto& c : cases) {
    try {
      render::ProbeClip(c.file);
      ADD_FAILURE() << c.file << " accepted";
    } catch (const HostError& error) {
      const std::string said = error.what();
      // Every refusal begins with the file's path and a colon. The message must also be a single
      // line, with no newline.
      EXPECT_EQ(said.rfind(c.file + ": ", 0), 0u) << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
      EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    }
  }
  // What ffprobe might say of a hostile file.
  const struct {
    const char* json;
    const char* says;
  } answers[] = {
      {R"({"streams":[{"codec_type":"video","width":100000,"height":10,"r_frame_rate":"30/1","nb_frames":"3"}]})", "100000 x 10"},
      {R"({"streams":[{"codec_type":"video","width":10,"height":10,"r_frame_rate":"0/0","avg_frame_rate":"0/0"}]})", "no frame rate"},
      {R"({"streams":[{"codec_type":"video","width":10,"height":10,"r_frame_rate":"30/1"}]})", "neither its frame count"},
      {R"({"streams":[{"codec_type":"video","width":10,"height":10,"r_frame_rate":"30/1","duration":"1e300"}]})", "frames: a clip takes"},
      {R"({"streams":[{"codec_type":"video","width":10,"height":10,"r_frame_rate":"30/1","nb_frames":"0"}]})", "0 frames"},
      {R"({"streams":"video"})", "no video stream"},
      {R"([1,2)", "not JSON"},
  };
  for (const auto& a : answers) {
    try {
      // The ffprobe answer is given here as text, so each malformed answer is checked without any
      // file. The clip's name is used only in the message.
      render::ClipFactsFromProbe(a.json, "clip.mov");
      ADD_FAILURE() << a.json << " accepted";
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find(a.says), std::string::npos) << error.what();
    }
  }
}

// A frame with every kind of pixel an overlay has: opaque, see-through,
// and half-covered edges (premultiplied), changing from frame to frame.
Canvas TestFrame(int width, int height, int k) {
  // Alpha is 0 in every third column, and the band of zero columns shifts with k. Elsewhere alpha
  // is 128 on every fourth row and 255 on the rest. Colours are premultiplied: 200 under alpha 128
  // is stored as 200 × 128 / 255 = 100.
  Canvas frame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int a = (x + k * 7) % 3 == 0 ? 0 : (y % 4 == 0 ? 128 : 255);
      const auto pre = [&](int v) { return uint8_t(v * a / 255); };
      frame.at(x, y) = Rgba{pre((x * 5 + k * 20) % 256), pre(y * 9 % 256), pre(200), uint8_t(a)};
    }
  return frame;
}

TEST(EncodedFilm, QuickTimeAnimationAndPngSequencesDecodeToExactlyTheFramesStraightAlpha) {
  // Odd sides, which every format here takes, and more pixels than the
  // writer turns into straight alpha at a time.
  const int width = 181, height = 97;
  std::vector<Canvas> frames;
  for (int k = 0; k < 5; ++k) frames.push_back(TestFrame(width, height, k));
  const std::string mov = ScratchPath("exact.mov"), folder = ScratchPath("exact_frames");
  {
    // The writer is chosen by the path's ending. A path ending in a slash selects the PNG folder.
    // Both films are destroyed at the closing brace, after Finish.
    const auto film = render::FilmKindOf(mov)->open(mov, {width, height, {30, 1}});
    const auto sequence = render::FilmKindOf(folder + "/")->open(folder + "/", {width, height, {30, 1}});
    for (const Canvas& f : frames) {
      film->Add(f);
      sequence->Add(f);
    }
    film->Finish();
    sequence->Finish();
  }
  // The QuickTime film must be QuickTime Animation (qtrle) in argb, which is lossless, so exact
  // equality can be demanded below.
  const CommandResult probe = RunShell("ffprobe -v error -show_entries stream=codec_name,pix_fmt,r_frame_rate -of csv=p=0 " + mov);
  EXPECT_EQ(probe.out, "qtrle,argb,30/1\n");
  const auto decoded = DecodedFrames(mov, width, height);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    // Decoded frames are compared with the straight-alpha form of each premultiplied frame, since
    // the decoded bytes are straight RGBA.
    EXPECT_EQ(decoded[k], render::StraightRgba(frames[k])) << "frame " << k;
    Canvas png;
    std::string error;
    char name[32];
    // PNG files are numbered from 1 with six digits, so frame 0 is 000001.png.
    std::snprintf(name, sizeof name, "/%06d.png", int(k + 1));
    ASSERT_TRUE(render::ReadPng(folder + name, png, error)) << error;
    EXPECT_EQ(render::StraightRgba(png), render::StraightRgba(frames[k])) << name;
  }
  // No seventh file may exist, so the folder holds exactly the frames added.
  EXPECT_FALSE(std::filesystem::exists(folder + "/000006.png"));
}

// Frames added with the parts that changed since the one before, as a panel
// film adds them: a half-covered square moving over a still overlay, one
// frame the same as the one before, one added whole between them. Each is
// larger than the pipe to ffmpeg, so its pages are handed over by reference,
// and every frame still decodes to exactly its own pixels.
TEST(EncodedFilm, FramesAddedWithWhatChangedDecodeToExactlyTheFrames) {
  const int width = 640, height = 480, side = 90;
  const Canvas still = TestFrame(width, height, 0);
  std::vector<Canvas> frames;
  std::vector<std::vector<render::PanelBox>> changed;
  render::PanelBox square{0, 0, 0, 0};
  for (int k = 0; k < 9; ++k) {
    const render::PanelBox was = square;
    // The square moves 57 px right and 31 px up per frame. Frame 0 is at (40, 300) and frame 8 at
    // (496, 52), so at 90 px on a side it always stays inside 640 × 480.
    if (k != 4) square = render::PanelBox{40 + 57 * k, 300 - 31 * k, side, side};  // frame 4 stands still
    Canvas frame = still;
    for (int y = square.y; y < square.y + side; ++y)
      for (int x = square.x; x < square.x + side; ++x) frame.at(x, y) = Rgba{uint8_t(60 + k), 20, uint8_t(3 * k), 128};
    frames.push_back(frame);
    // Each changed frame lists the square's old and new boxes, so the old square is repainted from
    // the still overlay. Frame 0's old box is the empty one, and frame 4, identical to frame 3,
    // lists none.
    changed.push_back(k == 4 ? std::vector<render::PanelBox>{} : std::vector<render::PanelBox>{was, square});
  }
  const std::string mov = ScratchPath("changed.mov");
  {
    const auto film = render::FilmKindOf(mov)->open(mov, {width, height, {30, 1}});
    // Frame 6 is added whole among changed-part frames, so both ways of adding must chain
    // correctly.
    for (size_t k = 0; k < frames.size(); ++k)
      if (k == 6)
        film->Add(frames[k]);
      else
        film->AddChanged(frames[k], changed[k]);
    film->Finish();
  }
  const auto decoded = DecodedFrames(mov, width, height);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_TRUE(decoded[k] == render::StraightRgba(frames[k])) << "frame " << k;
}

// The largest difference of straight RGBA bytes among pixels whose alpha
// is above `alpha` in `expected` (colour under near-zero alpha means nothing),
// and of the alpha bytes everywhere.
std::pair<int, int> LargestDifference(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& expected, int alpha) {
  // Alpha is compared at every pixel, but colour only where the expected alpha exceeds the
  // threshold. `decoded` must be at least as long as `expected`.
  int colour = 0, alphas = 0;
  for (size_t i = 0; i < expected.size(); i += 4) {
    alphas = std::max(alphas, std::abs(decoded[i + 3] - expected[i + 3]));
    if (expected[i + 3] > alpha)
      for (int c = 0; c < 3; ++c) colour = std::max(colour, std::abs(decoded[i + c] - expected[i + c]));
  }
  return {colour, alphas};
}

// An overlay as lossy codecs meet it: an opaque gradient, a see-through
// band and a half-covered one.
Canvas BandedFrame(int width, int height) {
  Canvas frame(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // With a width of 64, columns 0–31 are opaque, 32–47 are clear and 48–63 are half covered.
      // The largest channel value, 63 × 4 = 252, still fits in a byte.
      const int a = x < width / 2 ? 255 : x < width * 3 / 4 ? 0 : 128;
      frame.at(x, y) = Rgba{uint8_t((x * 4) * a / 255), uint8_t((y * 5) * a / 255), uint8_t(150 * a / 255), uint8_t(a)};
    }
  return frame;
}

TEST(EncodedFilm, ProResAndVp9KeepTheAlphaThroughDecoding) {
  const int width = 64, height = 48;
  const Canvas frame = BandedFrame(width, height);
  const std::vector<uint8_t> expected = render::StraightRgba(frame);
  const struct {
    std::string file, codec, probe, decoder;
    // VP9 is allowed twice ProRes's colour loss and far more alpha loss. The WebM is also probed
    // as yuv420p, so its alpha is read back through the libvpx-vp9 decoder.
    int colour, alpha;  // the loss allowed
  } cases[] = {
      {"alpha.mov", "prores", "prores,yuva444p12le", "", 12, 2},
      {"alpha.webm", "", "vp9,yuv420p", "libvpx-vp9", 24, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = ScratchPath(c.file);
    {
      const auto film = render::FilmKindOf(path)->open(path, {width, height, {25, 1}, c.codec});
      for (int k = 0; k < 3; ++k) film->Add(frame);
      film->Finish();
    }
    const CommandResult probe = RunShell("ffprobe -v error -show_entries stream=codec_name,pix_fmt -of csv=p=0 " + path);
    EXPECT_EQ(probe.out, c.probe + "\n");
    const auto decoded = DecodedFrames(path, width, height, c.decoder);
    ASSERT_EQ(decoded.size(), 3u);
    // With a threshold of 200 only the opaque band's colour counts, since 128 is below it.
    const auto [colour, alpha] = LargestDifference(decoded[2], expected, 200);
    EXPECT_LE(colour, c.colour);
    EXPECT_LE(alpha, c.alpha);
    // The see-through band stays see-through.
    int clear = 0;
    for (size_t i = 0; i < expected.size(); i += 4) clear += expected[i + 3] == 0 && decoded[2][i + 3] < 16;
    // The clear band is 64 × 48 / 4 = 768 pixels. At least 616 of them (more than 768 − 153) must
    // decode with alpha under 16.
    EXPECT_GT(clear, width * height / 4 - width * height / 20);
  }
}

TEST(EncodedFilm, AFilmIsWrittenBesideItsNameAndAFailingFfmpegsLastLineIsTheError) {
  const std::string folder = ScratchPath("unfinished");
  std::filesystem::create_directories(folder);
  const std::string mov = folder + "/film.mov";
  {
    const auto film = render::FilmKindOf(mov)->open(mov, {20, 10, {30, 1}});
    for (int k = 0; k < 3; ++k) film->Add(TestFrame(20, 10, k));
    // The temporary file appears only once writing to ffmpeg has begun. The test polls for up to
    // 100 × 20 ms = 2 s.
    for (int i = 0; i < 100 && std::filesystem::is_empty(folder); ++i) usleep(20000);
    EXPECT_FALSE(std::filesystem::is_empty(folder)) << "written under a temporary name beside it";
    // Until Finish, nothing exists under the film's own name.
    EXPECT_FALSE(std::filesystem::exists(mov));
  }
  // Leaving the scope without Finish removes the temporary file as well.
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // An ffmpeg that fails after a few frames: its last line is the error.
  const std::string bin = ScratchPath("failing_bin");
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nhead -c 2000 >/dev/null\necho 'first line' >&2\n"
                                    "echo 'Conversion failed: disk quota' >&2\nexit 1\n";
  std::filesystem::permissions(bin + "/ffmpeg", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  // Putting the folder first on PATH makes the writer start the script instead of the real ffmpeg.
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  try {
    const auto film = render::FilmKindOf(mov)->open(mov, {200, 100, {30, 1}});
    // Each 200 × 100 RGBA frame is 80000 bytes, far more than the script reads. The failure
    // therefore shows up while adding frames or at Finish, and the try covers both.
    for (int k = 0; k < 50; ++k) film->Add(TestFrame(200, 100, k));
    film->Finish();
    ADD_FAILURE() << "a failing ffmpeg's film finished";
  } catch (const HostError& error) {
    // Only the last stderr line appears in the error, after the film's path.
    EXPECT_EQ(std::string(error.what()), "ffmpeg could not write " + mov + ": Conversion failed: disk quota");
  }
  setenv("PATH", path.c_str(), 1);
  // A failed film leaves no temporary file behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(TemporaryOutput, ReplacesTheOldFileOnlyWhenCommitted) {
  const std::string file = ScratchPath("kept.txt");
  std::ofstream(file) << "old";
  {
    // Destroyed without Commit, the output leaves the old file untouched.
    render::TemporaryOutput output(file);
    std::ofstream(output.path()) << "new";
    // The temporary file sits in the same folder as the target, so committing can replace the
    // target by renaming.
    EXPECT_EQ(std::filesystem::path(output.path()).parent_path(), std::filesystem::path(file).parent_path());
  }
  EXPECT_EQ(ReadBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  {
    render::TemporaryOutput output(file);
    std::ofstream(output.path()) << "new";
    std::string error;
    // Commit reports failure through its return value and the error text.
    EXPECT_TRUE(output.Commit(error)) << error;
  }
  EXPECT_EQ(ReadBytes(file), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

}  // namespace
}  // namespace gauge::test
