// gauge-host as a command: what info, run and click print for the built
// modules, and every kind of bad input: one line on stderr naming the
// problem and exit code 2, never a crash or a hang.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cli_in_process.h"
#include "host_test_support.h"

namespace {

using namespace gauge::test;
using gauge::ErrorKind;


// A copy of the airspeed module with `patch` applied.
std::string PatchedAirspeed(const std::string& name, const std::function<void(std::vector<uint8_t>&)>& patch) {
  // Fails the test early if the module read is too small to hold the PE headers patched below. The
  // patched copy goes to a scratch file, and its path comes back shell-quoted, ready to join into
  // a command line.
  std::vector<uint8_t> bytes = ReadBytes(ShippedModule("Ostrel_Airspeed"));
  EXPECT_GT(bytes.size(), 4096u);
  patch(bytes);
  const std::string path = ScratchPath(name);
  WriteBytes(path, bytes);
  return ShellQuote(path);
}

// args is a function, so each case writes its scratch file only when its test runs, not when the
// table is built. PrintTo makes gtest show the case name instead of the struct's bytes.
struct BadInput {
  const char* name;
  std::function<std::string()> args;  // the command line after "gauge-host"
  const char* message;                // a part of the one line on stderr
  std::optional<ErrorKind> kind;      // of the error the command ends with (none: main's own usage line)
  friend void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }
};

// Each row must end in exit code 2 with one stderr line. The PE patches use standard header
// offsets: the optional-header magic, the characteristics' DLL flag, section-header fields, and
// data directories. For HostileFixture, the value given to variable 1 selects which misbehaviour
// the row meets.
const BadInput kBadInputs[] = {
    {"missing file", [] { return "run " + ShellQuote(ScratchPath("no-such.gau")); }, "no-such.gau: No such file or directory",
     ErrorKind::kFile},
    {"not a PE file",
     [] {
       // 300 bytes of 'a' carry no PE signature at all, so this is rejected before any header is
       // read.
       const std::string path = ScratchPath("text.gau");
       WriteBytes(path, std::vector<uint8_t>(300, 'a'));
       return "info " + ShellQuote(path);
     },
     "not a PE file", ErrorKind::kFormat},
    {"empty file",
     [] {
       // A zero-byte file must give the same "not a PE file" answer, not a truncation message.
       const std::string path = ScratchPath("empty.gau");
       WriteBytes(path, {});
       return "run " + ShellQuote(path);
     },
     "not a PE file", ErrorKind::kFormat},
    {"64-bit PE",
     [] { return "run " + PatchedAirspeed("pe64.gau", [](auto& b) { b[PeOffsets(b).magic()] = 0x0B, b[PeOffsets(b).magic() + 1] = 0x02; }); },
     "64-bit PE", ErrorKind::kFormat},
    {"an executable, not a DLL",
     [] { return "run " + PatchedAirspeed("exe.gau", [](auto& b) { b[PeOffsets(b).characteristics() + 1] &= ~0x20; }); },
     "not a DLL", ErrorKind::kFormat},
    {"truncated in the headers",
     [] { return "info " + PatchedAirspeed("short.gau", [](auto& b) { b.resize(PeOffsets(b).section(1)); }); },
     "truncated file: headers", ErrorKind::kFormat},
    {"truncated in a section",
     [] { return "info " + PatchedAirspeed("cut.gau", [](auto& b) { b.resize(b.size() / 2); }); },
     "truncated file: section", ErrorKind::kFormat},
    {"section outside the image",
     [] {
       // Offset 12 in a section header is its virtual address. Moving section 1 to 0x7FFF0000
       // places it beyond the image.
       return "info " + PatchedAirspeed("outside.gau", [](auto& b) { PutWord(b, PeOffsets(b).section(1) + 12, 0x7FFF0000); });
     },
     "outside the image", ErrorKind::kFormat},
    {"image size beyond reason",
     [] { return "info " + PatchedAirspeed("huge.gau", [](auto& b) { PutWord(b, PeOffsets(b).size_of_image(), 0xFFFFF000); }); },
     "image size", ErrorKind::kFormat},
    {"relocation block of a bad size",
     [] {
       // Directory 5 is the base relocation table. Its RVA is mapped to a file offset through the
       // section that holds it (virtual address at +12, virtual size at +8, raw data pointer at
       // +20). The first block's size field, 4 bytes into the block, is then set to 3, below the
       // 8-byte block header.
       return "info " + PatchedAirspeed("reloc.gau", [](auto& b) {
         const PeOffsets o(b);
         const uint32_t reloc_rva = Word(b, o.directory(5));
         for (int i = 0; i < 16; ++i) {  // find the section holding the table, patch its first block size
           const size_t s = o.section(i);
           const uint32_t va = Word(b, s + 12), size = Word(b, s + 8);
           if (reloc_rva >= va && reloc_rva < va + size) {
             PutWord(b, Word(b, s + 20) + (reloc_rva - va) + 4, 3);
             return;
           }
         }
         // Reached only if none of the first 16 section headers holds the table's RVA.
         ADD_FAILURE() << "no relocation section";
       });
     },
     "relocation block", ErrorKind::kFormat},
    {"a DLL without the two exports",
     [] {
       // Directory 0 is the export table. Zeroing its RVA and size leaves the module exporting
       // nothing.
       return "info " + PatchedAirspeed("noexports.gau", [](auto& b) {
         PutWord(b, PeOffsets(b).directory(0), 0);
         PutWord(b, PeOffsets(b).directory(0) + 4, 0);
       });
     },
     "does not export Linkage and ImportTable", ErrorKind::kLoad},
    {"an import the host has no stub for", [] { return "run " + ShellQuote(FixtureModule("FixtureStrayImport")); },
     "KERNEL32.dll!Beep, which the host does not provide", ErrorKind::kLoad},
    {"an unsupported service slot", [] { return "run " + ShellQuote(FixtureModule("HostileFixture")) + " --set 1=2"; },
     "module called unsupported service 5", ErrorKind::kUnsupportedService},
    {"a run-away value function", [] { return "run " + ShellQuote(FixtureModule("HostileFixture")) + " --set 1=1"; },
     "ran away", ErrorKind::kRunaway},
    {"a read of unmapped memory", [] { return "run " + ShellQuote(FixtureModule("HostileFixture")) + " --set 1=3"; },
     "read unmapped memory at 0x00000010", ErrorKind::kMemoryFault},
    {"an invalid instruction", [] { return "run " + ShellQuote(FixtureModule("HostileFixture")) + " --set 1=4"; },
     "invalid instruction", ErrorKind::kCpuException},
    {"a mouse function that leaves its arguments", [] { return "click " + ShellQuote(FixtureModule("HostileFixture")) + " 1 1"; },
     "stack off by -8 bytes", ErrorKind::kCallingConvention},
    {"a mouse function that leaves the x87 stack", [] { return "click " + ShellQuote(FixtureModule("HostileFixture")) + " 9 1"; },
     "x87 stack unbalanced", ErrorKind::kCallingConvention},
    {"a value function that leaves the x87 control word changed",
     [] { return "run " + ShellQuote(FixtureModule("HostileFixture")) + " --set 1=6"; },
     "left the x87 control word at 0x0F7F instead of restoring the host's 0x027F", ErrorKind::kCallingConvention},
    {"a string callback that overruns its buffer", [] { return "run " + ShellQuote(FixtureModule("FrameFixture")) + " --set 6=9"; },
     "wrote outside its text buffer", ErrorKind::kGuardBytes},
    {"no file named", [] { return std::string("run"); }, "usage: gauge-host run FILE.gau", ErrorKind::kUsage},
    {"unknown subcommand", [] { return std::string("fly"); }, "unknown command 'fly'", ErrorKind::kUsage},
    {"bad --set", [] { return "run " + ShellQuote(ShippedModule("Ostrel_Airspeed")) + " --set 61"; }, "ID=VALUE", ErrorKind::kUsage},
    {"bad --cycles", [] { return "run " + ShellQuote(ShippedModule("Ostrel_Airspeed")) + " --cycles many"; },
     "not a whole decimal number: 'many'", ErrorKind::kUsage},
    {"bad click coordinate", [] { return "click " + ShellQuote(ShippedModule("Ostrel_Airspeed")) + " 1 y"; },
     "not a whole decimal number: 'y'", ErrorKind::kUsage},
};

class BadInputCase : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputCase, GetsOneLineExitCode2AndItsKind) {
  const BadInput& c = GetParam();
  // The arguments are built once, so RunHost and CommandErrorKind run against the same scratch
  // files.
  const std::string args = c.args();
  const CommandResult r = RunHost(args);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  ASSERT_FALSE(r.err.empty());
  // The first newline must be the last character: exactly one line, and it ends with a newline.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Checks the error's kind apart from its text, so a right message with the wrong kind still
  // fails.
  EXPECT_EQ(gauge::test::CommandErrorKind(args), c.kind) << r.err;
}

// Each instance is named after its case's name, so a failure names the bad input.
INSTANTIATE_TEST_SUITE_P(HostCommand, BadInputCase, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return TestName(info.param.name); });

TEST(HostCommand, RunPrintsResultsBitExactAndEveryCall) {
  // Variable 61 is set to 100 and the module is run for two cycles.
  const CommandResult r = RunHost("run " + ShellQuote(ShippedModule("Ostrel_Airspeed")) + " --set 61=100 --cycles 2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  size_t values = 0;
  // Steps one past each find, so every occurrence is counted. Two cycles must print the needle's
  // line twice, with the same bits both times.
  for (size_t at = 0; (at = r.out.find("element[1] (needle): needle angle 270 degrees clockwise from 3 o'clock (bits 0x4070E00000000000)", at)) != std::string::npos; ++at)
    ++values;
  EXPECT_EQ(values, 2u) << r.out;
  // Every listed lifecycle call must appear in the printed call log.
  for (const char* call : {"InstallElements", "InstallMouseAreas", "RegisterMouseAreas", "InitializeElements",
                           "UpdateElements", "GenerateElements", "DrawElements", "UnregisterMouseAreas", "KillElements"})
    EXPECT_NE(r.out.find(call), std::string::npos) << call;
}

TEST(HostCommand, RunJsonCarriesPhasesCallsAndBits) {
  // Two FrameFixture variables are set so that the JSON carries a string result and a numeric
  // result with its bits.
  const CommandResult r = RunHost("run " + ShellQuote(FixtureModule("FrameFixture")) + " --set 6=2 --set 7=1 --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // JSON output must start as an array.
  EXPECT_EQ(r.out.front(), '[');
  for (const char* part : {"\"phase\":\"cycle 1\"", "\"name\":\"ReadVariable\"", "\"text\":\"xx\"",
                           "\"bits\":\"0x3FF0000000000000\"", "\"phase\":\"kill\""})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
}

TEST(HostCommand, InfoPrintsTheRecordTree) {
  // The text form prints the gauge's records, mouse-area list and bitmaps of the airspeed module.
  const CommandResult r = RunHost("info " + ShellQuote(ShippedModule("Ostrel_Airspeed")));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* part : {"gauge \"Ostrel Airspeed Gauge\"", "version 610, default_size 276",
                           "top element: static image, bitmap 200, position (0, 0)",
                           "element[1] (needle): needle, bitmap 300, position (138, 138), origin (54, 9)",
                           "failures (key, action): (6, 1), (3, 1)", "variable ids: 61", "[0] parent", "[2] end of list",
                           "200: 276 x 276, 8 bits per pixel, language 1033", "300: 179 x 19"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  // The JSON form is checked on FrameFixture, which carries the sprite, font and calibration
  // records the airspeed module lacks.
  const CommandResult json = RunHost("info " + ShellQuote(FixtureModule("FrameFixture")) + " --json");
  ASSERT_EQ(json.exit_code, 0) << json.err;
  for (const char* part : {"\"gauge_name\":\"Frame Fixture\"", "\"kind\":\"sprite\"", "\"font_face\":\"Courier New\"",
                           "\"calibration\":[{\"point\":{\"x\":15,\"y\":8},\"value\":0.0}", "\"type\":\"child\""})
    EXPECT_NE(json.out.find(part), std::string::npos) << part << " in " << json.out;
}

TEST(HostCommand, ClickPrintsTheEventOrThatNothingWasHit) {
  // (3, 4) falls in FrameFixture's mouse areas[1], whose event and parameter are printed.
  const CommandResult hit = RunHost("click " + ShellQuote(FixtureModule("FrameFixture")) + " 3 4");
  ASSERT_EQ(hit.exit_code, 0) << hit.err;
  EXPECT_NE(hit.out.find("hit mouse areas[1]"), std::string::npos) << hit.out;
  EXPECT_NE(hit.out.find("event 0x1234, parameter 0x0"), std::string::npos) << hit.out;
  // (138, 138) is in no click area of the airspeed module. The whole output must be the single
  // miss line, with no event sent.
  const CommandResult miss = RunHost("click " + ShellQuote(ShippedModule("Ostrel_Airspeed")) + " 138 138");
  ASSERT_EQ(miss.exit_code, 0) << miss.err;
  EXPECT_EQ(miss.out, "(138, 138): no click area there, nothing sent\n");
}

}  // namespace
