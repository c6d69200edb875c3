// Every input the PE loader's fuzz target ever failed on (kept in
// tests/fuzz/regressions/), replayed in the normal build through the same
// info path and through `gauge-host info` itself, as text and as JSON: each
// one loads or is refused with one line on stderr and exit code 2. The
// fuzzer's seeds, the shipped modules, load. The text readers' seeds and
// failures (tests/fuzz/text_seeds/, text_regressions/) likewise, through
// the same readers and through `gauge-host flight` and `panel`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "host_test_support.h"
#include "info_path.h"
#include "text_path.h"

namespace gauge::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The files of tests/fuzz/FOLDER for each folder named.
std::vector<std::string> Kept(std::initializer_list<const char*> folders) {
  std::vector<std::string> cases;
  for (const char* folder : folders) {
    const fs::path dir = fs::path(GAUGE_SOURCE_DIR) / "tests/fuzz" / folder;
    if (fs::exists(dir))
      for (const auto& entry : fs::directory_iterator(dir)) cases.push_back(entry.path().string());
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Runs gauge-host `args`: it succeeds, or is refused with exit code 2 and one line.
void ExpectCleanRun(const std::string& args) {
  const fs::path errors = fs::temp_directory_path() / ("fuzz-regression-" + std::to_string(::getpid()));
  const std::string command = std::string(GAUGE_HOST_COMMAND) + " " + args + " >/dev/null 2>" + errors.string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << args << " did not exit normally";
  const std::vector<uint8_t> text = FileBytes(errors);
  fs::remove(errors);
  if (WEXITSTATUS(status) == 0) return;
  EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << std::string(text.begin(), text.end()).substr(0, 300);
}

class FuzzRegression : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, LoadsOrIsRefusedCleanly) {
  EXPECT_NO_THROW(fuzz::RunInfoPath(FileBytes(GetParam())));
  for (const char* format : {"", " --json"}) ExpectCleanRun("info '" + GetParam() + "'" + format);
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzRegression, ::testing::ValuesIn(Kept({"regressions"})), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

class TextFuzzRegression : public ::testing::TestWithParam<std::string> {};

TEST_P(TextFuzzRegression, IsReadOrRefusedCleanly) {
  const std::vector<uint8_t> bytes = FileBytes(GetParam());
  EXPECT_NO_THROW(fuzz::RunTextReaders(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  ExpectCleanRun("flight '" + GetParam() + "'");
  ExpectCleanRun("panel '" + GetParam() + "' -o " + (fs::temp_directory_path() / "fuzz-regression.png").string());
}

INSTANTIATE_TEST_SUITE_P(Kept, TextFuzzRegression, ::testing::ValuesIn(Kept({"text_seeds", "text_regressions"})),
                         TestName);

TEST(FuzzSeeds, ShippedModulesLoadThroughTheInfoPath) {
  for (const std::string& module : ShippedModules())
    EXPECT_TRUE(fuzz::RunInfoPath(FileBytes(ShippedModule(module)))) << module;
}

}  // namespace
}  // namespace gauge::test
