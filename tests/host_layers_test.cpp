// The host's folders are layers: a file includes host headers only from its
// own folder and from lower layers, by their path from host/ ("machine/
// emulator.h"). A new folder must take its place in the order below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// Lowest first. Folders of one rank do not include each other.
const std::map<std::string, int> kLayerRank = {
    {"base", 0},   {"pe", 1},     {"render", 1}, {"records", 2}, {"machine", 3}, {"session", 4},
    {"driver", 5}, {"wine", 6},   {"flight", 6}, {"panel", 7},   {"live", 7},   {"serve", 8},   {"cli", 9},
};

TEST(HostLayers, EveryIncludeNamesItsFolderAndRunsDownTheLayers) {
  const fs::path host = fs::path(GAUGE_SOURCE_DIR) / "host";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int includes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(host)) {
    const fs::path file = entry.path();
    if (!entry.is_regular_file() || (file.extension() != ".h" && file.extension() != ".cpp")) continue;
    const fs::path relative = fs::relative(file, host);
    const std::string layer = relative.begin()->string();
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(kLayerRank.count(layer)) << "host/" << layer << " has no place in the layer order";
    std::ifstream in(file);
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string target = m[1];
      const size_t slash = target.find('/');
      if (slash == std::string::npos) {
        // The module records' layout and generated headers live outside host/.
        EXPECT_FALSE(fs::exists(host / layer / target)) << "line " << line_number << ": \"" << target
                                                        << "\" without its folder";
        continue;
      }
      const std::string to = target.substr(0, slash);
      if (!kLayerRank.count(to)) continue;  // not a host folder (a library's own path)
      ++includes;
      EXPECT_TRUE(to == layer || kLayerRank.at(to) < kLayerRank.at(layer))
          << "line " << line_number << ": " << layer << "/ includes " << target << ", not a lower layer";
    }
  }
  EXPECT_GT(includes, 100);
}

}  // namespace
