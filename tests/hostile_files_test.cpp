// Layouts, backgrounds and request bodies made to hurt the reader: nested
// beyond any use, huge, lying about their size, not files at all. Each is
// refused in one line naming the layout (or the request) and the reason,
// through gauge-host panel and serve --panel, without a crash, a hang or a
// large allocation; and each bound takes what is at it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/bitmap.h"
#include "base/host_error.h"
#include "base/json_depth.h"
#include "base/shown_text.h"
#include "host_test_support.h"
#include "panel/panel_background.h"
#include "panel/panel_layout.h"
#include "served_stand.h"

namespace gauge::test {
namespace {

using nlohmann::json;

const std::string kClimb = ShippedModule("Velkor_Climb");

// Returns the scratch path, so each layout lands in the same per-process folder as the backgrounds
// it names by bare file name.
std::string WriteText(const std::string& name, const std::string& text) {
  const std::string path = ScratchPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A layout of one gauge on a `width` x `height` panel, with `extra` keys.
std::string Layout(int width, int height, const json& extra = json::object()) {
  // update() replaces top-level keys, so `extra` can add a "background" or override "size" or
  // "gauges".
  json layout = {{"size", {width, height}}, {"gauges", {{{"module", kClimb}, {"x", 0}, {"y", 0}}}}};
  layout.update(extra);
  return layout.dump();
}

// `text` nested in `depth` arrays: [[[text]]].
std::string Nested(size_t depth, const std::string& text = "") {
  // Nested(3, "1") gives "[[[1]]]". Wrapping it in {"size": ...} adds one more level, so
  // Nested(kMaxJsonDepth - 1) inside that object is exactly kMaxJsonDepth deep.
  return std::string(depth, '[') + text + std::string(depth, ']');
}

// An 8-bit BMP of `width` x `height` pixels.
std::string WriteBmp(const std::string& name, int width, int height) {
  IndexedBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.assign(size_t(width) * height, 1);
  bitmap.palette[1] = Rgb{90, 60, 30};
  std::string error;
  const std::string path = ScratchPath(name);
  // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions returning
  // void.
  EXPECT_TRUE(WriteBmpFile(path, bitmap, error)) << error;
  return path;
}

// The first `bytes` of an 8-bit BMP whose header says `width` x `height`.
std::string WriteBmpHeader(const std::string& name, int32_t width, int32_t height, size_t bytes) {
  // The result is at least the 14-byte file header plus the 40-byte info header (size 40 at 14,
  // width at 18, height at 22, one plane at 26, 8 bits at 28). Every byte past 54 stays zero, so
  // no pixel data follows.
  std::vector<uint8_t> header(std::max<size_t>(bytes, 54), 0);
  header[0] = 'B', header[1] = 'M';
  PutWord(header, 14, 40);
  PutWord(header, 18, uint32_t(width));
  PutWord(header, 22, uint32_t(height));
  header[26] = 1, header[28] = 8;
  const std::string path = ScratchPath(name);
  WriteBytes(path, header);
  return path;
}

// A PNG's signature and header chunk saying `width` x `height`, and nothing more.
std::string WritePngHeader(const std::string& name, uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores the header's width and height big-endian, most significant byte first.
  for (const uint32_t side : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(side >> shift));
  // Bit depth 8 and colour type 6, then zeros for compression, filter and interlace and the
  // chunk's four trailing bytes. No image data follows.
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  const std::string path = ScratchPath(name);
  WriteBytes(path, png);
  return path;
}

// A refusal printed as one line ends in one newline and counts 1; a thrown message with no newline
// counts 0.
size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Yields "" when the layout parses. Exceptions other than HostError pass through to the test.
std::string RefusalOf(const std::string& text) {
  try {
    ParsePanelLayout(text, "l.json");
  } catch (const HostError& error) {
    return error.what();
  }
  return "";
}

// `{"size": ` is 9 characters, so the first '[' is column 10. The bracket that goes past 64 levels
// is the 64th, at column 10 + 63 = 73, the column deep.json also expects. At the limit the outer
// array holds one element, hence "an array of 1".
TEST(HostileLayouts, NestingIsBoundedWhileReadingAtItsLimit) {
  // At the limit the layout is read on and refused for its form; one past
  // it, for its depth, at the bracket that went too deep.
  const std::string at = RefusalOf(R"({"size": )" + Nested(kMaxJsonDepth - 1, "1") + "}");
  EXPECT_NE(at.find("\"size\" must be [width, height], not an array of 1"), std::string::npos) << at;
  const std::string past = RefusalOf(R"({"size": )" + Nested(kMaxJsonDepth, "1") + "}");
  EXPECT_EQ(past, "l.json: nests arrays and objects more than 64 deep at line 1, column " +
                      std::to_string(10 + kMaxJsonDepth - 1));
  // Brackets in strings are text, not nesting.
  const std::string quoted = RefusalOf(R"({"size": [1, 2], "x": ")" + std::string(100, '[') + R"("})");
  // A hundred '[' inside a string must not count as nesting; the layout fails only for its unknown
  // key.
  EXPECT_NE(quoted.find("unknown key \"x\""), std::string::npos) << quoted;
}

TEST(HostileLayouts, AMessageQuotesAtMost80CharactersOfTheLayout) {
  // Exactly kMaxQuotedChars is quoted whole with its closing quote. One more, or 200000, is cut to
  // that many, followed by `..."` and the full byte count. Either way the message stays under 300
  // bytes.
  for (const size_t length : {kMaxQuotedChars, kMaxQuotedChars + 1, size_t{200000}}) {
    SCOPED_TRACE(length);
    const std::string key(length, 'k');
    const std::string message = RefusalOf(R"({"size": [1, 2], ")" + key + R"(": 1})");
    const std::string shown = "\"" + std::string(kMaxQuotedChars, 'k');
    ASSERT_NE(message.find(shown), std::string::npos) << message.substr(0, 300);
    if (length == kMaxQuotedChars) {
      EXPECT_NE(message.find(shown + "\""), std::string::npos) << message;
    } else {
      EXPECT_NE(message.find(shown + "...\" (" + std::to_string(length) + " bytes)"), std::string::npos) << message;
    }
    EXPECT_LT(message.size(), 300u);
  }
  // Containers are named by kind, strings quoted and escaped.
  const struct {
    std::string layout, says;
  } cases[] = {
      {R"({"size": {"a": )" + Nested(40, "1") + "}}", "\"size\" must be [width, height], not an object"},
      {R"({"size": ["a\"b\u0001", 2]})", R"(the width must be a whole number from 0 to 1000000, not "a\"b\x01")"},
      {R"({"size": [1, 2], "gauges": [{"module": "a.gau", "x": 0, "y": 0}], "set": {")" + std::string(500, '9') + R"(": 1}})",
       "set: \"99999"},
      {R"({"size": [1, 2], "gauges": [1, 2)" + std::string(100000, ' ') + "\"" + std::string(100000, 'x') + "\x01",
       "last read: \"\\\"xxxx"},
  };
  for (const auto& c : cases) {
    const std::string message = RefusalOf(c.layout);
    EXPECT_NE(message.find(c.says), std::string::npos) << message.substr(0, 400);
    EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
    // However hostile the input, the message itself holds no newline.
    EXPECT_EQ(Lines(message), 0u);
  }
}

// Two bounds apply. Four times the panel: 100 x 100 allows 40000 pixels, so 200 x 200 passes and
// 200 x 201 (40200) is refused. An absolute 64 MP: 8192 x 8192 is 67108864 and passes, one more
// row does not. Sides of 2^32, whose product does not fit in 64 bits, still hit the 64 MP bound.
TEST(HostileBackgrounds, TheSizeBoundsTakeWhatIsAtThem) {
  PanelLayout layout;
  layout.width = 100, layout.height = 100;
  EXPECT_EQ(BackgroundTooLarge(200, 200, layout), std::nullopt);
  EXPECT_EQ(BackgroundTooLarge(200, 201, layout).value_or(""),
            "200 x 201 pixels: a background holds at most 4 times the panel's pixels (100 x 100)");
  layout.width = 8192, layout.height = 8192;
  EXPECT_EQ(BackgroundTooLarge(8192, 8192, layout), std::nullopt);
  EXPECT_EQ(BackgroundTooLarge(8192, 8193, layout).value_or(""), "8192 x 8193 pixels: a background holds at most 64 MP");
  EXPECT_EQ(BackgroundTooLarge(int64_t{1} << 32, int64_t{1} << 32, layout).value_or(""),
            "4294967296 x 4294967296 pixels: a background holds at most 64 MP");
}

// `name` is the layout's scratch file name. Each of `says` must appear in the single refusal line.
struct Refused {
  std::string name, layout;
  std::vector<std::string> says;
};

// Called by both panel tests in one process, whose scratch folder is shared. The fifo and the link
// are removed first, since mkfifo and create_symlink fail on an existing path.
std::vector<Refused> HostileCases() {
  const std::string fifo = ScratchPath("pipe.bmp");
  std::filesystem::remove(fifo);
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = ScratchPath("loop.png");
  std::filesystem::remove(loop);
  // The link points at itself, so opening it can never reach a file.
  std::filesystem::create_symlink(loop, loop);
  // A gigabyte that starts as a BMP and takes no room on disk.
  const std::string huge = WriteBmpHeader("huge.bmp", 100, 100, 54);
  // truncate extends the 54-byte file to 2^30 = 1073741824 bytes, past the 256 MB file bound.
  EXPECT_EQ(truncate(huge.c_str(), off_t{1} << 30), 0);
  // A 4096-byte file whose header claims 16384 x 16384, about 268 million pixels. It is refused by
  // the 64 MP bound, not by its size.
  const std::string sparse = WriteBmpHeader("sparse.bmp", 16384, 16384, 4096);
  // 8000 x 8000 is 64000000 pixels, under 64 MP. On a 984 x 380 panel four times is 1495680, so
  // the panel bound refuses it.
  const std::string wide = WritePngHeader("wide.png", 8000, 8000);
  WriteBmp("past_four_times.bmp", 200, 201);
  const std::string too_large = "a background holds at most ";
  return {
      {"deep.json", R"({"size": )" + Nested(100000) + "}", {"more than 64 deep at line 1, column 73"}},
      {"fifo.json", Layout(100, 100, {{"background", "pipe.bmp"}}), {"background " + fifo + ": not a regular file"}},
      {"loop.json", Layout(100, 100, {{"background", "loop.png"}}), {"background " + loop + ": ", "symbolic links"}},
      {"huge.json", Layout(100, 100, {{"background", "huge.bmp"}}),
       {"background " + huge + ": 1073741824 bytes, more than a background may hold (256 MB)"}},
      {"sparse.json", Layout(984, 380, {{"background", "sparse.bmp"}}),
       {"background " + sparse + ": 16384 x 16384 pixels: " + too_large + "64 MP"}},
      {"wide.json", Layout(984, 380, {{"background", "wide.png"}}),
       {"background " + wide + ": 8000 x 8000 pixels: " + too_large + "4 times the panel's pixels (984 x 380)"}},
      {"four_times.json", Layout(100, 100, {{"background", "past_four_times.bmp"}}), {"200 x 201 pixels"}},
  };
}

TEST(HostileFiles, PanelRefusesEachInOneLine) {
  // A background of exactly four times the panel must still draw, proving that bound inclusive.
  WriteBmp("four_times.bmp", 200, 200);
  const std::string fine = WriteText("at_four_times.json", Layout(100, 100, {{"background", "four_times.bmp"}}));
  const CommandResult drawn = RunHost("panel " + fine + " -o " + ScratchPath("at_four_times.png"));
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  for (const Refused& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteText(c.name, c.layout);
    const CommandResult run = RunHost("panel " + path + " -o " + ScratchPath("refused.png"));
    // Exit code 2, one stderr line, and the layout's path as prefix.
    EXPECT_EQ(run.exit_code, 2) << run.err.substr(0, 300);
    EXPECT_EQ(Lines(run.err), 1u) << run.err.substr(0, 300);
    EXPECT_NE(run.err.find(path + ": "), std::string::npos) << run.err.substr(0, 300);
    for (const std::string& says : c.says) EXPECT_NE(run.err.find(says), std::string::npos) << run.err.substr(0, 300);
  }
}

TEST(HostileFiles, ServePanelRefusesEachInOneLine) {
  for (const Refused& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteText(c.name, c.layout);
    // Port 0 asks for any free port. A reported port of 0 means it never started listening before
    // exiting with 2.
    ServedStand served(GAUGE_HOST_COMMAND, {"--panel", path, "--port", "0"});
    EXPECT_EQ(served.port(), 0);
    EXPECT_EQ(served.Wait(), 2);
    const std::string errors = served.Errors();
    EXPECT_EQ(Lines(errors), 1u) << errors.substr(0, 300);
    for (const std::string& says : c.says) EXPECT_NE(errors.find(says), std::string::npos) << errors.substr(0, 300);
  }
}

TEST(HostileBodies, RequestBodiesNestAtMost64Deep) {
  // Each case posts to this module's endpoints under its stem.
  ServedStand served(GAUGE_HOST_COMMAND, {kClimb, "--port", "0"});
  ASSERT_NE(served.port(), 0);
  StandClient client = served.Client();
  const struct {
    std::string target, body, says;
  } cases[] = {
      {"/api/modules/Velkor_Climb/variables", R"({"65": )" + Nested(kMaxJsonDepth - 1) + "}",
       "the value of variable 65 is not a number"},
      {"/api/modules/Velkor_Climb/variables", R"({"65": )" + Nested(kMaxJsonDepth) + "}",
       "the request body nests arrays and objects more than 64 deep"},
      {"/api/frames?scale=1", R"({"Velkor_Climb": {"values": )" + Nested(kMaxJsonDepth) + "}}",
       "the request body nests arrays and objects more than 64 deep"},
      {"/api/modules/Velkor_Climb/click", Nested(30000), "the request body nests arrays and objects more than 64 deep"},
      {"/api/modules/Velkor_Climb/variables", "{\"" + std::string(60000, '7') + "\": 1}",
       "a variable id must be a decimal 32-bit integer, not \"7777"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body.substr(0, 40));
    const auto reply = client.Post(c.target, c.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 400);
    const std::string error = json::parse(reply->body).at("error");
    // rfind(says, 0) == 0 holds only when the error begins with `says`.
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << error.substr(0, 300);
    EXPECT_LT(error.size(), 200u);
  }
  // A SIGTERM stop is expected to end the server with exit code 0.
  EXPECT_EQ(served.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace gauge::test
