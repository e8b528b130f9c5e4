#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/linux/LidState.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for /proc/acpi/button/lid: one folder per lid with its state file.
fs::path lidFolder(const std::map<std::string, std::string>& states) {
  static int n = 0;
  auto d = fs::temp_directory_path() / ("vorn-lid-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::remove_all(d);
  fs::create_directories(d);
  for (const auto& [lid, text] : states) {
    fs::create_directories(d / lid);
    std::ofstream(d / lid / "state") << text;
  }
  return d;
}

}  // namespace

TEST(LidState, ClosedOnlyWhenALidSaysSo) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> lids;
    bool closed;
  } cases[] = {
      {"no lid", {}, false},
      {"open", {{"LID0", "state:      open\n"}}, false},
      {"closed", {{"LID0", "state:      closed\n"}}, true},
      {"closed without a line end", {{"LID", "state: closed"}}, true},
      {"one of two closed", {{"LID0", "state:      open\n"}, {"LID1", "state:      closed\n"}}, true},
      {"empty state file", {{"LID0", ""}}, false},
      {"another shape", {{"LID0", "closed\n"}}, false},
      {"a word that is not closed", {{"LID0", "state:      closing\n"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = lidFolder(c.lids);
    EXPECT_EQ(platform::lidClosedAt(d), c.closed);
    fs::remove_all(d);
  }
  EXPECT_FALSE(platform::lidClosedAt(fs::temp_directory_path() / "vorn-no-such-lid-folder"));
  // A lid folder without its state file reads as open.
  auto d = lidFolder({});
  fs::create_directories(d / "LID0");
  EXPECT_FALSE(platform::lidClosedAt(d));
  fs::remove_all(d);
}
