#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The core library is the bottom of the tree: the platform layer, the engine and
// the programs build on it, so none of its files may reach up into them.
TEST(CoreLayering, NoCoreFileIncludesAHeaderOfALayerAboveIt) {
  const std::filesystem::path core = std::filesystem::path(VORN_SOURCE_DIR) / "mac-daemon/Sources/CorvaneCore";
  ASSERT_TRUE(std::filesystem::is_directory(core)) << core;
  const std::vector<std::string> above = {"\"platform/", "\"CorvaneEngine/", "\"CorvaneApp/", "\"TethraKit/",
                                          "<platform/"};
  int files = 0;
  std::vector<std::string> offending;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(core)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.find("#include") == std::string::npos) continue;
      for (const auto& prefix : above)
        if (line.find(prefix) != std::string::npos)
          offending.push_back(std::filesystem::relative(entry.path(), core).string() + ":" + std::to_string(number) +
                              ": " + line);
    }
  }
  EXPECT_GT(files, 100) << "the core's sources were not found where the check looks";
  EXPECT_TRUE(offending.empty()) << [&] {
    std::string all;
    for (const auto& o : offending) all += o + "\n";
    return all;
  }();
}
