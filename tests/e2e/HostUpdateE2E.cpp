// The command-line device follows a host's self-update against a scripted
// Mac: asked once per build, the download's progress as it comes, then the
// Mac's relaunch with its new version; and an old host that cannot update.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ScriptedWebSocketHost.h"

namespace host_update_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;
using corvane::e2e::ScriptedWebSocketHost;

class HostUpdateE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-update-" + std::to_string(::getpid()));
  fs::path home = root / "home";

  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(root); }

  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name);
  }
  void pair(uint16_t port) {
    const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(port) + "&token=t0ken";
    ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  }
};

// The download's progress and the install arrive in one burst right after the
// welcome, before the connect round returns: each is printed all the same.
TEST_F(HostUpdateE2E, TheDownloadIsFollowedThroughTheRelaunchToTheNewVersion) {
  std::atomic<int> asks{0};
  ScriptedWebSocketHost mac([&](const json::object& m) -> std::vector<json::object> {
    const auto type = ScriptedWebSocketHost::text(m, "type");
    if (type == "hello") {
      // Until it was asked to update the Mac is at 1.4.1; after its relaunch at 1.4.2.
      const bool relaunched = asks.load() > 0;
      return {{{"type", "auth_ok"},
               {"name", "Scripted Mac"},
               {"version", relaunched ? "1.4.2 (142)" : "1.4.1 (141)"},
               {"capabilities", json::array{"host.update"}}}};
    }
    if (type != "host_update") return {};
    ++asks;
    // The download's progress, then the install; the Mac then restarts and the link drops.
    return {{{"type", "host_update_state"}, {"state", "downloading"}, {"to", "1.4.2 (142)"}, {"progress", 0.42}},
            {{"type", "host_update_state"}, {"state", "installing"}, {"to", "1.4.2 (142)"}},
            ScriptedWebSocketHost::hangUp()};
  });
  pair(mac.port());
  auto followed = tethra({"update", "--follow"}, "update");
  EXPECT_EQ(followed.exitCode(), 0) << followed.errors();
  const auto out = followed.output();
  const auto progress = out.find("Updating your Mac\u2026 42 %\n");
  const auto installing = out.find("Updating your Mac\u2026\n");
  const auto updated = out.find("Mac updated to 1.4.2\n");
  EXPECT_NE(progress, std::string::npos) << out;
  EXPECT_NE(installing, std::string::npos) << out;
  EXPECT_NE(updated, std::string::npos) << out;
  EXPECT_LT(progress, updated);
  EXPECT_EQ(asks.load(), 1);
  // Asked once for this build: the next run asks nothing.
  auto again = tethra({"update"}, "again");
  EXPECT_EQ(again.exitCode(), 0) << again.errors();
  EXPECT_EQ(asks.load(), 1);
}

TEST_F(HostUpdateE2E, AHostThatCannotUpdateOnRequestIsNamed) {
  ScriptedWebSocketHost mac([&](const json::object& m) -> std::vector<json::object> {
    if (ScriptedWebSocketHost::text(m, "type") != "hello") return {};
    return {{{"type", "auth_ok"}, {"name", "Old Mac"}, {"version", "1.0 (100)"}}};
  });
  pair(mac.port());
  auto asked = tethra({"update"}, "update");
  EXPECT_EQ(asked.exitCode(), 1);
  EXPECT_EQ(asked.output(), "Update Wendrel Host on the Mac\n");
}

}  // namespace host_update_e2e
