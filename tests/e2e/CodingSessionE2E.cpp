// The command-line device on a Mac's coding sessions, against a scripted Mac
// that plays the sessions' answers and live events from a JSON-lines fixture:
// the install's pushed stages, the list, a new session followed from its echo
// to its end and its real id, and a waiting approval answered by command or
// by a typed line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ScriptedCodingHost.h"

namespace coding_session_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;

class CodingSessionE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-code-" + std::to_string(::getpid()));
  fs::path home = root / "home";

  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(root); }

  static fs::path fixture(const std::string& name) { return fs::path(VORN_SOURCE_DIR) / "tests/e2e/fixtures" / name; }
  fs::path input(const std::string& name, const std::string& text) {
    auto path = root / name;
    std::ofstream(path) << text;
    return path;
  }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name, std::optional<fs::path> in = std::nullopt) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name, {}, std::move(in));
  }
  void pair(uint16_t port) {
    const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(port) + "&token=t0ken";
    ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  }
  static std::vector<json::object> actions(const corvane::e2e::ScriptedCodingHost& mac, const std::string& action) {
    std::vector<json::object> out;
    for (const auto& r : mac.requests())
      if (r.at("action") == action.c_str()) out.push_back(r);
    return out;
  }
};

// The output's lines in order, each found after the one before.
void expectInOrder(const std::string& output, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << output;
    at = found + line.size();
  }
}

TEST_F(CodingSessionE2E, ANewSessionIsFollowedFromItsEchoToTheRealSession) {
  corvane::e2e::ScriptedCodingHost mac(fixture("coding-new.jsonl"));
  pair(mac.port());
  auto installed = tethra({"code", "install"}, "install");
  ASSERT_EQ(installed.exitCode(), 0) << installed.errors();
  EXPECT_EQ(installed.output(), "installing · download\ninstalling · npm install\nready\n");
  auto listed = tethra({"code", "list"}, "list");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  expectInOrder(listed.output(), {"Sessions\n", "  s-old  Earlier work · p\n"});

  auto started = tethra({"code", "new", "~/p", "hi", "--follow"}, "new", input("empty", ""));
  ASSERT_EQ(started.exitCode(), 0) << started.errors();
  expectInOrder(started.output(), {"you: hi\n", "claude: Hello there\n", "  [Read] README.md\n", "done\n",
                                   "session s-new · New session\n"});
  EXPECT_EQ(started.output().find("Hello thereHello"), std::string::npos) << "streamed text shown twice";
  const auto says = actions(mac, "say");
  ASSERT_EQ(says.size(), 1u);
  EXPECT_FALSE(says[0].contains("session"));
  EXPECT_FALSE(says[0].contains("mode"));
  EXPECT_EQ(says[0].at("cwd"), "~/p");
  const auto opens = actions(mac, "open");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].at("session"), "s-new");
}

TEST_F(CodingSessionE2E, AWaitingApprovalIsAnsweredByCommandOrByTypedText) {
  const struct {
    const char* typed;
    const char* decision;
    std::optional<std::string> message;
    const char* reply;
  } cases[] = {
      {"/approve\n", "allow", std::nullopt, "claude: Removed the build folder."},
      {"not now\n", "deny", "not now", "claude: Leaving it as it is."},
  };
  for (const auto& c : cases) {
    home = root / c.decision;  // a device of its own for each way of answering
    fs::create_directories(home);
    corvane::e2e::ScriptedCodingHost mac(fixture("coding-approval.jsonl"));
    pair(mac.port());
    auto run = tethra({"code", "new", "~/p", "clean up", "--mode", "plan", "--follow"}, "approval", input("typed", c.typed));
    ASSERT_EQ(run.exitCode(), 0) << run.errors();
    expectInOrder(run.output(), {"approval perm-1: [Remove the build folder]: rm -rf build", c.reply, "done\n",
                                 "session s-2 · New session\n"});
    const auto answers = actions(mac, "answer");
    ASSERT_EQ(answers.size(), 1u) << c.typed;
    EXPECT_EQ(answers[0].at("request"), "perm-1");
    EXPECT_EQ(answers[0].at("decision"), c.decision);
    if (c.message) EXPECT_EQ(answers[0].at("message"), c.message->c_str());
    else EXPECT_FALSE(answers[0].contains("message"));
    EXPECT_FALSE(answers[0].contains("answers"));
    ASSERT_EQ(actions(mac, "say").size(), 1u);
    EXPECT_EQ(actions(mac, "say")[0].at("mode"), "plan");
  }
}

}  // namespace coding_session_e2e
