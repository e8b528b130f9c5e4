// The command-line device against scripted Macs that welcome it and then
// leave its requests unanswered, or answer them with nothing: a missing
// answer ends the command with the one error line that says the Mac did not
// answer in time (exit 1), while an answer that is really empty stays a
// success. Each case runs against a Mac and a HOME of its own, all at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ScriptedWebSocketHost.h"

namespace unanswered_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::e2e::ProgramRun;
using corvane::e2e::ScriptedWebSocketHost;

// The welcome of a Mac with an assistant that can update its host.
json::object welcome() {
  return {{"type", "auth_ok"},
          {"name", "Quiet Mac"},
          {"version", "1.4.1 (141)"},
          {"agent", true},
          {"capabilities", json::array{"host.update", "video.smoothResize"}}};
}

// What a Mac that answers with nothing sends for each request: empty lists and an empty desk.
std::vector<json::object> emptyAnswer(const json::object& m) {
  const auto type = ScriptedWebSocketHost::text(m, "type");
  if (type == "hello")
    return {welcome(),
            {{"type", "lock_state"}, {"locked", false}},
            {{"type", "tabs"}, {"tabs", json::array{}}},
            {{"type", "agent_history"}, {"id", "h-0"}, {"entries", json::array{}}},
            {{"type", "agent_windows"}, {"items", json::array{}}}};
  if (type == "list_apps") return {{{"type", "apps"}, {"items", json::array{}}}};
  if (type == "list_installed") return {{{"type", "installed"}, {"items", json::array{}}}};
  if (type == "list_windows") return {{{"type", "windows"}, {"windows", json::array{}}}};
  if (type == "desk") return {{{"type", "desk"}, {"items", json::array{}}}};
  if (type == "agent" && ScriptedWebSocketHost::text(m, "action") == "gallery" && m.at("on").as_bool())
    return {{{"type", "agent_windows"}, {"items", json::array{}}}};
  return {};
}

struct Case {
  std::vector<std::string> command;
  std::string asked;  // what the error line names
};

class UnansweredE2E : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("vt-unanswered-" + std::to_string(::getpid()));
  void SetUp() override { fs::remove_all(root); }
  void TearDown() override { fs::remove_all(root); }

  // One device: its own HOME paired with its own Mac.
  struct Device {
    std::unique_ptr<ScriptedWebSocketHost> mac;
    fs::path home;
    std::unique_ptr<ProgramRun> run;
  };
  Device device(std::size_t i, ScriptedWebSocketHost::Answer answer) {
    Device d;
    d.mac = std::make_unique<ScriptedWebSocketHost>(std::move(answer));
    d.home = root / std::to_string(i);
    fs::create_directories(d.home);
    const std::string link = "tethra://pair?host=127.0.0.1&port=" + std::to_string(d.mac->port()) + "&token=t0ken";
    ProgramRun paired(VORN_TETHRA_PROGRAM, d.home, {"pair", link, "--yes"}, "pair");
    EXPECT_EQ(paired.exitCode(), 0) << paired.errors();
    return d;
  }
  static std::string named(const std::vector<std::string>& command) {
    std::string out;
    for (const auto& w : command) out += (out.empty() ? "" : " ") + w;
    return out;
  }
};

TEST_F(UnansweredE2E, AMacThatWelcomesAndThenSaysNothingFailsEachCommandWithItsReason) {
  const std::vector<Case> cases{
      {{"connect"}, "its tab list"},
      {{"apps", "--running"}, "its running apps"},
      {{"apps"}, "its installed apps"},
      {{"control-center"}, "its control centre"},
      {{"control-center", "wifi", "on"}, "the state of its switches"},
      {{"desk"}, "its desktop"},
      {{"lock"}, "the lock"},
      {{"unlock"}, "its lock state"},
      {{"tap", "0.5", "0.5"}, "its tab list"},
      {{"update"}, "its host update"},
      {{"agent", "chat"}, "its assistant's conversation"},
      {{"agent", "card", "1"}, "its assistant's conversation"},
      {{"agent", "windows"}, "her window list"},
  };
  std::vector<Device> devices;
  for (std::size_t i = 0; i < cases.size(); ++i)
    devices.push_back(device(i, [](const json::object& m) -> std::vector<json::object> {
      if (ScriptedWebSocketHost::text(m, "type") == "hello") return {welcome()};
      return {};
    }));
  ASSERT_FALSE(HasFailure());
  // All at once: each waits out its own bound.
  for (std::size_t i = 0; i < cases.size(); ++i)
    devices[i].run = std::make_unique<ProgramRun>(VORN_TETHRA_PROGRAM, devices[i].home, cases[i].command, "run");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto& run = *devices[i].run;
    SCOPED_TRACE(named(cases[i].command));
    EXPECT_EQ(run.exitCode(), 1) << run.output() << run.errors();
    // The bound is 3 s and twice the link's connecting time, and then 20 s more, since these Macs' links
    // answer pings all the while.
    const auto errors = run.errors();
    const std::string head = "tethra: the Mac did not answer in ";
    const std::string tail = " s (" + cases[i].asked + ") · check that the Mac is awake and its host is running, then try again\n";
    EXPECT_EQ(errors.rfind(head, 0), 0u) << errors;
    EXPECT_TRUE(errors.size() > tail.size() && errors.ends_with(tail)) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line\n" << errors;
  }
}

TEST_F(UnansweredE2E, AnAnswerThatIsReallyEmptyIsASuccess) {
  const std::vector<Case> cases{
      {{"connect", "--windows"}, "tabs: 0\nwindows: 0\n"},
      {{"apps", "--running"}, ""},
      {{"apps"}, ""},
      {{"desk"}, ""},
      {{"agent", "windows"}, "Rodazi's windows\n"},
  };
  std::vector<Device> devices;
  for (std::size_t i = 0; i < cases.size(); ++i) devices.push_back(device(i, emptyAnswer));
  ASSERT_FALSE(HasFailure());
  for (std::size_t i = 0; i < cases.size(); ++i)
    devices[i].run = std::make_unique<ProgramRun>(VORN_TETHRA_PROGRAM, devices[i].home, cases[i].command, "run");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto& run = *devices[i].run;
    SCOPED_TRACE(named(cases[i].command));
    EXPECT_EQ(run.exitCode(), 0) << run.output() << run.errors();
    EXPECT_EQ(run.errors(), "");
    EXPECT_NE(run.output().find(cases[i].asked), std::string::npos) << run.output();
  }
}

// A Mac still at work on what it was asked (its link answers a ping all the while) is waited for
// past the first bound; one whose link has gone silent too is given up on well before it wakes.
TEST_F(UnansweredE2E, ABusyMacIsWaitedForAndAFrozenOneIsNot) {
  struct Slow {
    std::vector<std::string> command;
    const char* held;  // how the answer is held back: reading on, or not at all
    bool succeeds;
    std::string said;  // in the output when it succeeds, on standard error when not
  };
  const std::vector<Slow> cases{
      {{"apps", "--running"}, "scripted.laterMs", true, "com.apple.finder: Finder (pid 303)\n"},
      {{"desk"}, "scripted.laterMs", true, "Notes.txt"},
      {{"apps", "--running"}, "scripted.pauseMs", false, " s (its running apps) · check that the Mac is awake"},
  };
  std::vector<Device> devices;
  for (std::size_t i = 0; i < cases.size(); ++i)
    devices.push_back(device(i, [held = cases[i].held](const json::object& m) -> std::vector<json::object> {
      const auto type = ScriptedWebSocketHost::text(m, "type");
      // Past the first bound (3 s on loopback), and well before the last (20 s more).
      const json::object later{{held, 14000}};
      if (type == "list_apps")
        return {later,
                {{"type", "apps"},
                 {"items", json::array{json::object{{"bundleId", "com.apple.finder"}, {"name", "Finder"}, {"pid", 303}}}}}};
      if (type == "desk")
        return {later,
                {{"type", "desk"},
                 {"items", json::array{json::object{
                               {"name", "Notes.txt"}, {"path", "/Users/owner/Desktop/Notes.txt"}, {"kind", "file"}}}}}};
      return emptyAnswer(m);
    }));
  ASSERT_FALSE(HasFailure());
  for (std::size_t i = 0; i < cases.size(); ++i)
    devices[i].run = std::make_unique<ProgramRun>(VORN_TETHRA_PROGRAM, devices[i].home, cases[i].command, "run");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto& run = *devices[i].run;
    SCOPED_TRACE(named(cases[i].command) + " " + cases[i].held);
    EXPECT_EQ(run.exitCode(), cases[i].succeeds ? 0 : 1) << run.output() << run.errors();
    if (cases[i].succeeds) {
      EXPECT_EQ(run.errors(), "");
      EXPECT_NE(run.output().find(cases[i].said), std::string::npos) << run.output();
    } else {
      EXPECT_EQ(run.errors().rfind("tethra: the Mac did not answer in ", 0), 0u) << run.errors();
      EXPECT_NE(run.errors().find(cases[i].said), std::string::npos) << run.errors();
    }
  }
}

// A Mac draws every app's icon the first time it is asked for its running apps
// (a device that keeps no icons asks for all of them), which takes a busy Mac
// seconds: a list that comes later than a plain answer's 3 s is waited for.
TEST_F(UnansweredE2E, RunningAppsThatTakeTheMacSecondsToDrawAreWaitedFor) {
  auto d = device(0, [](const json::object& m) -> std::vector<json::object> {
    if (ScriptedWebSocketHost::text(m, "type") != "list_apps") return emptyAnswer(m);
    json::object notes{{"bundleId", "com.example.Notes"}, {"name", "Notes"}, {"pid", 42}};
    return {{{"scripted.pauseMs", 4500}}, {{"type", "apps"}, {"items", json::array{notes}}}};
  });
  ASSERT_FALSE(HasFailure());
  ProgramRun run(VORN_TETHRA_PROGRAM, d.home, {"apps", "--running"}, "run");
  EXPECT_EQ(run.exitCode(), 0) << run.output() << run.errors();
  EXPECT_EQ(run.errors(), "");
  EXPECT_EQ(run.output(), "sent {\"type\":\"list_apps\",\"have\":[]}\ncom.example.Notes: Notes (pid 42)\n");
}

// A dialog waited for that never shows is no silence of the Mac: it answered all along, and the
// line says that no such dialog came.
TEST_F(UnansweredE2E, ADialogThatNeverShowsIsNamedAsNotComing) {
  auto d = device(0, emptyAnswer);
  ASSERT_FALSE(HasFailure());
  ProgramRun run(VORN_TETHRA_PROGRAM, d.home, {"dialogs", "--wait", "Save Changes"}, "run");
  EXPECT_EQ(run.exitCode(), 1) << run.output() << run.errors();
  EXPECT_EQ(run.errors(), "tethra: no dialog titled “Save Changes” came from the Mac within 5 s\n");
}

// A Mac that reads a tab's new scale and leaves the tab as it was (its window
// did not take the new width) sends nothing for it, while its link answers
// every ping: `scale` says that no picture at the scale came, not that the Mac
// did not answer.
TEST_F(UnansweredE2E, AScaleTheMacReadsAndLeavesIsSaidAsSuch) {
  const json::object notes{{"id", 1},         {"app", "Notes"},      {"title", "Shopping list"},
                           {"width", 1206},   {"height", 2450},      {"windowId", 101},
                           {"adapted", true}, {"scale", 2},          {"bundleId", "com.example.Notes"}};
  auto d = device(0, [&](const json::object& m) -> std::vector<json::object> {
    const auto type = ScriptedWebSocketHost::text(m, "type");
    if (type == "hello")
      return {welcome(),
              {{"type", "lock_state"}, {"locked", false}},
              {{"type", "tabs"}, {"active", 1}, {"items", json::array{notes}}},
              {{"type", "agent_windows"}, {"items", json::array{}}}};
    // The tab comes forward for this link; its pictures would follow.
    if (type == "tab" && ScriptedWebSocketHost::text(m, "action") == "activate")
      return {{{"type", "meta"}, {"tab", 1}, {"width", 1206}, {"height", 2450}}};
    if (type == "list_apps")
      return {{{"type", "apps"},
               {"items", json::array{json::object{{"bundleId", "com.example.Notes"}, {"name", "Notes"}, {"pid", 42}}}}}};
    // The viewport and the scale are read and left.
    return emptyAnswer(m);
  });
  ASSERT_FALSE(HasFailure());
  ProgramRun run(VORN_TETHRA_PROGRAM, d.home, {"scale", "3", "--tab", "1"}, "run");
  // The tab's fit waits 10 s for its pictures, the scale 10 s and then 20 s more while pings come back.
  ASSERT_TRUE(run.wait(std::chrono::seconds(90)));
  EXPECT_EQ(run.exitCode(), 1) << run.output() << run.errors();
  EXPECT_NE(run.output().find(R"("action":"scale","tabId":1,"scale":3)"), std::string::npos) << run.output();
  const auto errors = run.errors();
  const std::string head = "tethra: no picture of tab 1 at scale 3 came in ";
  const std::string tail =
      " s, though the Mac's link answered all along: the Mac read the request and left the tab as it was (a window "
      "that does not take the new width keeps its scale) · try another scale, or tethra tab close 1 and tethra tab "
      "101 --png FILE to open it afresh\n";
  EXPECT_EQ(errors.rfind(head, 0), 0u) << errors;
  EXPECT_TRUE(errors.size() > tail.size() && errors.ends_with(tail)) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

}  // namespace unanswered_e2e
