#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "CorvaneApp/ProcessEntry.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

struct Entry : ::testing::Test {
  fs::path folder;
  std::ostringstream out, err;
  ProcessEntry::Hooks hooks;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> heard;

  void SetUp() override {
    // Short, so the notice socket sits beside the lock.
    folder = fs::temp_directory_path() / ("vorn-e-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    hooks.folder = folder;
  }
  void TearDown() override { fs::remove_all(folder); }

  ProcessEntry start(std::vector<std::string> args, const LaunchOptions::Environment& env = {}) {
    args.insert(args.begin(), "/opt/vorn/CorvaneApp");
    return ProcessEntry::start(args, env, hooks, out, err);
  }
  std::unique_ptr<platform::NoticeListener> listen(const HostInstance& running) {
    auto heardAs = [this](const char* what) {
      return [this, what] {
        std::lock_guard lock(m);
        heard.push_back(what);
        cv.notify_all();
      };
    };
    return running.listen({heardAs("dashboard"), heardAs("updates")});
  }
  bool hear(std::size_t count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return heard.size() >= count; });
  }
};

}  // namespace

TEST_F(Entry, TheFirstCopyRunsTheHostAndLaterCopiesHandOverTheirRequests) {
  auto first = start({});
  ASSERT_FALSE(first.exitStatus);
  EXPECT_EQ(first.plan.route, LaunchPlan::Route::runHost);
  ASSERT_TRUE(first.instance) << "the running host holds the claim";
  auto listener = listen(*first.instance);
  ASSERT_TRUE(listener);

  auto second = start({"--check-updates"});
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_FALSE(second.instance);
  auto loginLaunch = start({}, {{"CORVANE_LOGIN_LAUNCH", "1"}});
  EXPECT_EQ(loginLaunch.exitStatus, 0);
  EXPECT_EQ(loginLaunch.plan.route, LaunchPlan::Route::exitQuietly);
  auto third = start({});
  EXPECT_EQ(third.exitStatus, 0);
  // Notices arrive in order: the login launch posted nothing between the two.
  ASSERT_TRUE(hear(2));
  EXPECT_EQ(heard, (std::vector<std::string>{"updates", "dashboard"}));
  EXPECT_EQ(out.str(), "");

  // Headless copies take no claim and start alongside the running host.
  auto headless = start({}, {{"CORVANE_HEADLESS", "1"}});
  EXPECT_FALSE(headless.exitStatus);
  EXPECT_FALSE(headless.instance);
}

// A later copy says who runs, where its settings are and on which port, and
// what became of its request; one that nobody hears fails.
TEST_F(Entry, ALaterCopySaysWhichHostRunsAndFailsWhenItDoesNotAnswer) {
  auto first = start({});
  ASSERT_TRUE(first.instance);
  {
    std::ofstream config(folder / "config.json");
    config << R"({"token":"t","host":"auto","port":4931,"fps":30,"width":1280,"quality":0.7})";
  }
  const std::string holder = "(pid " + std::to_string(::getpid()) + ")";
  struct Case {
    bool listening;
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {true, {}, 0, "asked it to show its window · devices reach it with the link that --pairing-link prints"},
      {true, {"--check-updates"}, 0, "asked it to check for updates"},
      {false, {}, 1, "it did not answer; quit it before starting another"},
  };
  for (const auto& c : cases) {
    err.str("");
    auto listener = c.listening ? listen(*first.instance) : nullptr;
    auto later = start(c.args);
    const auto said = err.str();
    EXPECT_EQ(later.exitStatus, c.status) << said;
    EXPECT_EQ(said.rfind("a host already runs for this user, ", 0), 0u) << said;
    EXPECT_NE(said.find(holder), std::string::npos) << "the claim's holder is named\n" << said;
    EXPECT_NE(said.find("with its settings in " + folder.string() + ", on port 4931"), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
  EXPECT_EQ(out.str(), "");
}

// A FIFO in the settings' place leaves the port out of the line, at once: the later copy never
// waits for a writer (one held in its read is let go by a writer the test opens).
TEST_F(Entry, ALaterCopyFindingAFifoForItsSettingsSaysSoWithoutTheirPort) {
  auto first = start({});
  ASSERT_TRUE(first.instance);
  auto listener = listen(*first.instance);
  const auto config = folder / "config.json";
  fs::remove(config);
  ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
  auto later = std::async(std::launch::async, [&] { return start({}).exitStatus; });
  const bool answered = later.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int fd = ::open(config.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(answered) << "the later copy waited for a writer";
  EXPECT_EQ(later.get(), 0);
  const auto said = err.str();
  EXPECT_EQ(said.rfind("a host already runs for this user, ", 0), 0u) << said;
  EXPECT_EQ(said.find("on port"), std::string::npos) << said;
}

TEST_F(Entry, UpdateHandOverEndsThisCopyAndReleasesTheClaim) {
  int calls = 0;
  bool handOver = true;
  hooks.updateHandOver = [&] {
    ++calls;
    return handOver;
  };
  auto headless = start({}, {{"CORVANE_HEADLESS", "1"}});
  auto login = start({}, {{"CORVANE_LOGIN_LAUNCH", "1"}});
  EXPECT_EQ(calls, 0) << "neither a headless host nor a login launch hands over";
  EXPECT_FALSE(headless.exitStatus);
  ASSERT_TRUE(login.instance);
  login.instance.reset();

  auto handed = start({});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(handed.exitStatus, 0);
  EXPECT_FALSE(handed.instance);
  handOver = false;
  auto stays = start({});
  EXPECT_FALSE(stays.exitStatus);
  EXPECT_TRUE(stays.instance);
}

TEST_F(Entry, LoginItemCommand) {
  struct Case {
    std::vector<std::string> args;
    std::function<platform::Result<std::string>(bool)> hook;
    std::string printed;
    int status;
    std::optional<bool> asked;
  } cases[] = {
      {{"--login-item", "on"}, nullptr, "item de login falhou: login items are not available on this system\n", 1,
       std::nullopt},
      {{"--login-item", "on"}, [](bool) { return platform::Result<std::string>(std::string("on")); },
       "item de login: on\n", 0, true},
      {{"--login-item", "yes"}, [](bool) { return platform::Result<std::string>(std::string("off")); },
       "item de login: off\n", 0, false},
      {{"--login-item", "off"},
       [](bool) { return platform::Result<std::string>(platform::PlatformError{"LoginItem", 2, "refused"}); },
       "item de login falhou: refused\n", 1, false},
  };
  for (auto& c : cases) {
    std::optional<bool> asked;
    hooks.loginItem = c.hook ? std::function<platform::Result<std::string>(bool)>([&](bool on) {
      asked = on;
      return c.hook(on);
    })
                             : nullptr;
    out.str("");
    auto e = start(c.args);
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(e.exitStatus, c.status);
    EXPECT_EQ(asked, c.asked);
    EXPECT_FALSE(e.instance) << "a one-shot command takes no claim";
  }
}

TEST_F(Entry, PrecisionLabWinsOverEverything) {
  auto missing = start({"--precision-lab", "--pairing-link"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(err.str(), std::string(ProcessEntry::noPrecisionLab) + "\n");
  EXPECT_EQ(out.str(), "");
  hooks.precisionLab = [] { return 0; };
  EXPECT_EQ(start({"--pairing-link", "--precision-lab"}).exitStatus, 0);
  EXPECT_EQ(out.str(), "") << "no pairing link was printed";
}
