// The command-line device on a Mac's coding sessions, against a scripted Mac
// that plays the sessions' answers and live events from a JSON-lines fixture:
// the install's pushed stages, the list, a new session followed from its echo
// to its end and its real id, and a waiting approval answered by command or
// by a typed line. Then the same against the built host and the package's
// stand-in worker, and the host's refusal while the account switches the
// feature off.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Link/StoredValue.h"
#include "HostHome.h"
#include "ProgramRun.h"
#include "ScriptedCodingHost.h"
#include "TlsDevice.h"

namespace coding_session_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;
using corvane::e2e::hostLogFile;
using corvane::e2e::logShows;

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

// The built host, with the package's stand-in script and worker.
class CodingSessionHostE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-codeh-" + std::to_string(::getpid()));
  fs::path mac = root / "mac";
  fs::path vorn = mac / "Library" / "Application Support" / "Vorn";
  std::string token, link;
  uint16_t port = 0;
  std::unique_ptr<ProgramRun> host;

  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(mac);
    const auto prepared = corvane::e2e::prepareHostHome(VORN_HOST_PROGRAM, mac);
    ASSERT_TRUE(prepared.ready);
    token = prepared.token;
    port = prepared.port;
    // Only loopback: the link then names the one address this machine surely reaches.
    auto config = json::parse(corvane::e2e::fileText(corvane::e2e::hostConfigFile(mac))).as_object();
    config["host"] = "127.0.0.1";
    std::ofstream(corvane::e2e::hostConfigFile(mac), std::ios::trunc) << json::serialize(config);
  }
  void TearDown() override {
    stopHost();
    fs::remove_all(root);
  }

  // The account's switch: which native apps are off.
  void switchedOff(const std::vector<std::string>& off) {
    corvane::StoredList names;
    for (const auto& n : off) names.emplace_back(n);
    json::object prefs{{"vorn.nativeApps.off", corvane::StoredValue(names).json()},
                       {"vorn.iroh.relays", corvane::StoredValue(std::string("none")).json()}};
    fs::create_directories(mac / "Library" / "Preferences");
    std::ofstream(mac / "Library" / "Preferences" / "com.qorm.vorn.host.json", std::ios::trunc) << json::serialize(prefs);
  }
  void startHost() {
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, mac, std::vector<std::string>{}, "host");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!corvane::e2e::acceptsOnLoopback(port) && !host->ended() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(corvane::e2e::acceptsOnLoopback(port)) << host->errors();
    ProgramRun pairing(VORN_HOST_PROGRAM, mac, {"--pairing-link"}, "link");
    ASSERT_EQ(pairing.exitCode(), 0);
    link = pairing.output();
    while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
  }
  void stopHost() {
    if (!host) return;
    host->signalProgram(SIGTERM);
    host->wait(std::chrono::seconds(20));
    host.reset();
  }
  std::string hostLog() const { return corvane::e2e::fileText(hostLogFile(mac)); }
  // A paired device with a home of its own.
  fs::path device(const std::string& name) {
    const auto home = root / name;
    fs::create_directories(home);
    ProgramRun paired(VORN_TETHRA_PROGRAM, home, {"pair", link, "--yes"}, "pair");
    EXPECT_EQ(paired.exitCode(), 0) << paired.errors();
    return home;
  }
  static ProgramRun tethra(const fs::path& home, std::vector<std::string> args, const std::string& name,
                           std::optional<fs::path> in = std::nullopt) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name, {}, std::move(in));
  }
};

TEST_F(CodingSessionHostE2E, DevicesInstallTheStandInWorkerAndFollowANewSession) {
  switchedOff({});
  // The install waits a moment first, so a second device comes while it runs.
  fs::create_directories(vorn / "Agent");
  std::ofstream(vorn / "Agent" / "standin-faults") << "pause=5\n";
  startHost();
  const auto phone = device("phone"), tablet = device("tablet");

  auto status = tethra(phone, {"code", "status"}, "status");
  ASSERT_EQ(status.exitCode(), 0) << status.errors();
  EXPECT_EQ(status.output(), "coding sessions: not installed\n");

  ProgramRun first = tethra(phone, {"code", "install"}, "install");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ProgramRun second = tethra(tablet, {"code", "install"}, "install");
  ASSERT_EQ(first.exitCode(), 0) << first.errors();
  ASSERT_EQ(second.exitCode(), 0) << second.errors();
  const std::string stages = "installing · uv\ninstalling · python\ninstalling · sdk\nready\n";
  EXPECT_EQ(first.output(), stages);
  EXPECT_EQ(second.output(), stages) << "the second device joins the same install";
  ASSERT_TRUE(logShows(hostLogFile(mac), "Ridirir · instalando")) << hostLog();
  EXPECT_EQ(corvane::e2e::occurrences(hostLog(), "Ridirir · instalando"), 1u) << "one install";

  auto empty = tethra(phone, {"code", "list"}, "list0");
  ASSERT_EQ(empty.exitCode(), 0) << empty.errors();
  EXPECT_EQ(empty.output(), "no coding sessions\n");

  fs::create_directories(mac / "p");
  const auto quiet = root / "stdin";
  std::ofstream(quiet) << "";
  auto started = tethra(phone, {"code", "new", (mac / "p").string(), "hi", "--follow"}, "new", quiet);
  ASSERT_EQ(started.exitCode(), 0) << started.errors();
  expectInOrder(started.output(), {"you: hi\n", "claude: Stand-in reply to: hi\n", "done\n", "session s"});
  const auto out = started.output();
  const auto at = out.rfind("session s");
  const auto session = out.substr(at + 8, out.find(' ', at + 8) - (at + 8));
  EXPECT_EQ(out.find("session draft"), std::string::npos) << out;

  auto listed = tethra(tablet, {"code", "list"}, "list1");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("  " + session + "  hi · p"), std::string::npos) << listed.output();

  // A device that has the session open hears once that its record changed, after the settle.
  corvane::e2e::TlsDevice viewer(port);
  viewer.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"deviceId", "dev-code"},
                           {"protocol", 4}, {"screenWidth", 1024}, {"screenHeight", 768}});
  ASSERT_TRUE(viewer.readType("auth_ok"));
  viewer.send(json::object{{"type", "ridirir"}, {"action", "open"}, {"session", session}, {"id", "e2e-1"}});
  const auto page = viewer.readType("ridirir");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->at("ok"), true) << json::serialize(*page);
  EXPECT_EQ(page->at("total"), 2);
  EXPECT_FALSE(page->contains("file"));
  EXPECT_FALSE(page->contains("record"));
  const auto record = vorn / "Agent" / "tools" / "ridirir" / "sessions" / (session + ".json");
  ASSERT_TRUE(fs::exists(record));
  const auto written = corvane::e2e::fileText(record);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the watch is taken on the host's own queue
  std::ofstream(record, std::ios::trunc) << written;
  const auto changed = viewer.readType("ridirir_changed");
  ASSERT_TRUE(changed) << hostLog();
  EXPECT_EQ(changed->at("session"), session.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  viewer.send(json::object{{"type", "ridirir"}, {"action", "setup"}, {"id", "e2e-2"}});
  int more = 0;
  for (;;) {
    auto m = viewer.read();
    ASSERT_TRUE(m);
    const auto type = m->at("type").as_string();
    if (type == "ridirir_changed") ++more;
    if (type == "ridirir" && m->at("id") == "e2e-2") {
      EXPECT_EQ(m->at("state"), "ready");
      break;
    }
  }
  EXPECT_EQ(more, 0) << "one change, one message";
}

TEST_F(CodingSessionHostE2E, SwitchedOffTheHostRefusesCodingRequests) {
  switchedOff({"ridirir"});
  startHost();
  const auto phone = device("phone");
  auto listed = tethra(phone, {"code", "list"}, "list");
  EXPECT_NE(listed.exitCode(), 0);
  EXPECT_NE(listed.errors().find("Ridirir is turned off for this account."), std::string::npos) << listed.errors();
  EXPECT_TRUE(logShows(hostLogFile(mac), "Ridirir · desligado para esta conta · pedido recusado")) << hostLog();
}

}  // namespace coding_session_e2e
