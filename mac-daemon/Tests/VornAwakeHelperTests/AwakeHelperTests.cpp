#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Services/AwakeHelperWire.h"
#include "VornAwakeHelper/AwakeHelper.h"
#include "VornAwakeHelper/AwakeListener.h"
#include "CorvaneCore/Services/PowerProbe.h"
#include "CorvaneCore/Services/LevelledLog.h"
#include "VornAwakeHelper/SystemPmset.h"
#include "platform/linux/ProcessRunner.h"

using namespace corvane;
namespace fs = std::filesystem;
namespace Wire = AwakeHelperWire;
using Args = std::vector<std::string>;

namespace {

struct TempRoot {
  fs::path path;
  TempRoot() {
    path = fs::temp_directory_path() / ("awake-helper-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempRoot() { fs::remove_all(path); }
  void write(const fs::path& rel, const std::string& text) const {
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel) << text;
  }
};

const Args holdArgs{"-a", "disablesleep", "1"};
const Args restoreArgs{"-a", "disablesleep", "0"};

}  // namespace

TEST(PowerProbe, KernelFolders) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // relative to sys/class
    bool onBattery;
    std::optional<int64_t> percent;
    LidThermal thermal;
  };
  const Row rows[] = {
      {"no supplies at all: a desktop", {{"power_supply/.keep", ""}}, false, std::nullopt, LidThermal::nominal},
      {"mains online with a battery",
       {{"power_supply/AC/type", "Mains\n"}, {"power_supply/AC/online", "1\n"},
        {"power_supply/BAT0/type", "Battery\n"}, {"power_supply/BAT0/capacity", "80\n"}},
       false, 80, LidThermal::nominal},
      {"mains offline, battery at 14",
       {{"power_supply/AC/type", "Mains"}, {"power_supply/AC/online", "0"},
        {"power_supply/BAT0/type", "Battery"}, {"power_supply/BAT0/capacity", "14"}},
       true, 14, LidThermal::nominal},
      {"battery without capacity: charge counters, first battery wins",
       {{"power_supply/BAT0/type", "Battery"}, {"power_supply/BAT0/charge_now", "4000"},
        {"power_supply/BAT0/charge_full", "5000"}, {"power_supply/BAT1/type", "Battery"},
        {"power_supply/BAT1/capacity", "3"}},
       true, 80, LidThermal::nominal},
      {"battery with a zero full charge and no capacity is skipped",
       {{"power_supply/BAT0/type", "Battery"}, {"power_supply/BAT0/energy_now", "10"},
        {"power_supply/BAT0/energy_full", "0"}},
       true, std::nullopt, LidThermal::nominal},
      // A wireless mouse's battery (scope "Device") is not the machine's: a desktop with one runs
      // from the wall, and a laptop's charge is its own battery's even when the mouse's is listed first.
      {"a desktop with a mouse battery",
       {{"power_supply/hid-mouse-battery/type", "Battery"}, {"power_supply/hid-mouse-battery/scope", "Device"},
        {"power_supply/hid-mouse-battery/capacity", "9"}},
       false, std::nullopt, LidThermal::nominal},
      {"a laptop on battery with a mouse battery listed first",
       {{"power_supply/hid-mouse-battery/type", "Battery"}, {"power_supply/hid-mouse-battery/scope", "Device"},
        {"power_supply/hid-mouse-battery/capacity", "9"}, {"power_supply/macsmc-battery/type", "Battery"},
        {"power_supply/macsmc-battery/scope", "System"}, {"power_supply/macsmc-battery/capacity", "64"}},
       true, 64, LidThermal::nominal},
      {"hot trip reached",
       {{"power_supply/.keep", ""}, {"thermal/thermal_zone0/temp", "91000"},
        {"thermal/thermal_zone0/trip_point_0_type", "passive"}, {"thermal/thermal_zone0/trip_point_0_temp", "80000"},
        {"thermal/thermal_zone0/trip_point_1_type", "hot"}, {"thermal/thermal_zone0/trip_point_1_temp", "90000"},
        {"thermal/thermal_zone0/trip_point_2_type", "critical"},
        {"thermal/thermal_zone0/trip_point_2_temp", "100000"}},
       false, std::nullopt, LidThermal::serious},
      {"critical trip in a second zone",
       {{"power_supply/.keep", ""}, {"thermal/thermal_zone0/temp", "40000"},
        {"thermal/thermal_zone0/trip_point_0_type", "hot"}, {"thermal/thermal_zone0/trip_point_0_temp", "90000"},
        {"thermal/thermal_zone1/temp", "105000"}, {"thermal/thermal_zone1/trip_point_0_type", "critical"},
        {"thermal/thermal_zone1/trip_point_0_temp", "100000"}},
       false, std::nullopt, LidThermal::critical},
  };
  for (const auto& r : rows) {
    TempRoot root;
    for (const auto& [file, text] : r.files) root.write(fs::path("sys/class") / file, text);
    EXPECT_EQ(vorn::PowerProbe::reading(root.path), (PowerReading{r.onBattery, r.percent, r.thermal})) << r.name;
  }
  TempRoot unreadable;  // no supply folder: on battery, charge unknown
  EXPECT_EQ(vorn::PowerProbe::providingSource(unreadable.path), std::nullopt);
  EXPECT_TRUE(vorn::PowerProbe::onBattery(unreadable.path));
}

TEST(SystemPmset, RunsTheToolWithALimit) {
  TempRoot root;
  platform::ProcessRunner runner;
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };
  // The journal's lines: the default level, or error for the tool's failures, with the subsystem and category.
  EXPECT_EQ(corvane::LevelledLog::line("com.qorm.vorn.host.awake", "awake", corvane::LevelledLog::Level::standard,
                                       "pmset pronto"),
            "<5>com.qorm.vorn.host.awake[awake] pmset pronto");
  EXPECT_EQ(corvane::LevelledLog::line("com.qorm.vorn.host.awake", "awake", corvane::LevelledLog::Level::error,
                                       "pmset não abriu: x"),
            "<3>com.qorm.vorn.host.awake[awake] pmset não abriu: x");
  root.write("bin/tool", "#!/bin/sh\nprintf 'SleepDisabled 1 \\377\\n'\nexit 3\n");
  root.write("bin/hang", "#!/bin/sh\ntrap '' TERM\nsleep 30 & wait\n");
  fs::permissions(root.path / "bin/tool", fs::perms::owner_all);
  fs::permissions(root.path / "bin/hang", fs::perms::owner_all);
  using namespace std::chrono_literals;

  auto done = vorn::SystemPmset::run(runner, root.path / "bin/tool", {"-g"}, log, 5s);
  EXPECT_EQ(done.status, 3);
  EXPECT_EQ(done.output, "SleepDisabled 1 \xEF\xBF\xBD\n");  // invalid bytes replaced

  auto hung = vorn::SystemPmset::run(runner, root.path / "bin/hang", {"-a", "disablesleep", "1"}, log, 300ms);
  EXPECT_EQ(hung.status, -1);
  EXPECT_EQ(hung.output, "");
  auto missing = vorn::SystemPmset::run(runner, root.path / "bin/none", {"-g"}, log, 5s);
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(lines, (std::vector<std::string>{"pmset -a disablesleep 1 não respondeu em 0 s · encerrado",
                                             "pmset não abriu: No such file or directory"}));
}

TEST(AwakeListener, SettingsFileMustBeTheHelpersOwn) {
  TempRoot root;
  auto file = root.path / "settings.json";
  root.write("settings.json", R"({"uid":501,"host":"/opt/host"})");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(vorn::readAwakeSettings(file), (AwakeHelperSettings{501, "/opt/host"}));
  fs::permissions(file, fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(vorn::readAwakeSettings(file), std::nullopt);  // someone else could choose the caller
  fs::permissions(file, fs::perms::group_write, fs::perm_options::remove);
  fs::create_symlink(file, root.path / "link.json");
  EXPECT_EQ(vorn::readAwakeSettings(root.path / "link.json"), std::nullopt);
  root.write("settings.json", R"({"uid":501})");
  EXPECT_EQ(vorn::readAwakeSettings(file), std::nullopt);
}

// The daemon's parts on a recording power tool in virtual time: the watch, the
// lease, the host going away, a leftover marker and termination.
TEST(AwakeHelper, ServiceCasesInVirtualTime) {
  enum class Act { hold, release, gone, term };
  struct Step {
    double at;  // seconds after start-up
    Act act;
  };
  struct Row {
    const char* name{};
    std::optional<std::string> marker{};  // left by a previous run
    bool restoreFails{};
    std::vector<Step> steps{};
    double runUntil{};
    std::vector<Args> runs{};
    bool holding{};
    bool markerAfter{};
    std::optional<int> exitStatus{};
    int pauses{};
  };
  const Row rows[] = {
      {"two holds 30 s apart", {}, false, {{1, Act::hold}, {31, Act::hold}}, 60, {{"-g"}, holdArgs}, true, true},
      {"release without a hold", {}, false, {{1, Act::release}}, 10, {}, false, false},
      {"hold then release", {}, false, {{1, Act::hold}, {5, Act::release}}, 10, {{"-g"}, holdArgs, restoreArgs},
       false, false},
      {"no renewal: lapsed at the first watch 120 s on", {}, false, {{1, Act::hold}}, 134, {{"-g"}, holdArgs}, true,
       true},
      {"no renewal: lapsed by 135 s", {}, false, {{1, Act::hold}}, 135, {{"-g"}, holdArgs, restoreArgs}, false,
       false},
      {"the host going away keeps the hold", {}, false, {{1, Act::hold}, {2, Act::gone}}, 100, {{"-g"}, holdArgs},
       true, true},
      {"leftover with sleep disabled before", R"({"previous":true})", false, {}, 1, {}, false, false},
      {"leftover with sleep enabled before", R"({"previous":false})", false, {}, 1, {restoreArgs}, false, false},
      {"termination while the tool keeps failing", {}, true, {{1, Act::hold}, {3, Act::term}}, 5,
       {{"-g"}, holdArgs, restoreArgs, restoreArgs, restoreArgs}, false, true, 0, 2},
      {"termination without a hold", {}, false, {{3, Act::term}}, 5, {}, false, false, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempRoot root;
    boost::asio::io_context ctx;
    VirtualTimeDriver driver(ctx);
    std::vector<Args> runs;
    LidAwakeSystem system{[&](const Args& a) {
                            runs.push_back(a);
                            if (a == Args{"-g"}) return LidAwakeSystem::Run{0, "SleepDisabled 0\n"};
                            return LidAwakeSystem::Run{a == restoreArgs && r.restoreFails ? 1 : 0, ""};
                          },
                          [] { return PowerReading{false, 100, LidThermal::nominal}; },
                          [] { return HostClock::seconds(HostClock::now().time_since_epoch()); },
                          Wire::markerPath(root.path)};
    if (r.marker) ASSERT_FALSE(Files::writeAtomically(Wire::markerPath(root.path), *r.marker));
    std::optional<int> exitStatus;
    int pauses = 0;
    vorn::AwakeHelper helper(ctx, root.path, system,
                             {[](const std::string&) {}, [&] { ++pauses; }, [&](int s) { exitStatus = s; }});
    const auto start = HostClock::now();
    ASSERT_TRUE(helper.start());
    for (const auto& step : r.steps) {
      driver.runFor(start + HostClock::fromSeconds(step.at) - HostClock::now());
      switch (step.act) {
        case Act::hold: EXPECT_TRUE(helper.service().hold().held); break;
        case Act::release: helper.service().release("o host soltou"); break;
        case Act::gone: helper.service().hostGone(); break;
        case Act::term:
          ::raise(SIGTERM);
          // The signal reaches the context through the helper's own pipe.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          driver.poll();
          break;
      }
    }
    driver.runFor(start + HostClock::fromSeconds(r.runUntil) - HostClock::now());
    EXPECT_EQ(runs, r.runs);
    EXPECT_EQ(helper.service().state().holding, r.holding);
    EXPECT_EQ(fs::exists(Wire::markerPath(root.path)), r.markerAfter);
    EXPECT_EQ(exitStatus, r.exitStatus);
    EXPECT_EQ(pauses, r.pauses);
  }
}

// The watch keeps its 15 s cadence from start-up behind a tool that takes 10 s
// for every restore it refuses: the retries run at 15, 30 and 45 s, not 15, 40.
TEST(AwakeHelper, TheWatchKeepsItsCadenceBehindASlowTool) {
  TempRoot root;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  const auto start = HostClock::now();
  std::vector<double> restores;  // seconds after start-up at which each restore began
  bool slow = true;
  LidAwakeSystem system{[&](const Args& a) {
                          if (a == Args{"-g"}) return LidAwakeSystem::Run{0, "SleepDisabled 0\n"};
                          if (a != restoreArgs) return LidAwakeSystem::Run{0, ""};
                          restores.push_back(HostClock::seconds(HostClock::now() - start));
                          if (slow) HostClock::advanceBy(HostClock::fromSeconds(10));
                          return LidAwakeSystem::Run{1, ""};
                        },
                        [] { return PowerReading{false, 100, LidThermal::nominal}; },
                        [] { return HostClock::seconds(HostClock::now().time_since_epoch()); },
                        Wire::markerPath(root.path)};
  vorn::AwakeHelper helper(ctx, root.path, system, {[](const std::string&) {}, [] {}, [](int) {}});
  ASSERT_TRUE(helper.start());
  driver.runFor(HostClock::fromSeconds(1));
  ASSERT_TRUE(helper.service().hold().held);
  helper.service().release("o host soltou");  // refused: owed to the watch, 10 s on
  driver.runFor(start + HostClock::fromSeconds(50) - HostClock::now());
  EXPECT_EQ(restores, (std::vector<double>{1, 15, 30, 45}));
  // Ticks missed while the context was held up are not made up: those due at
  // 60, 75 and 90 come as one at 95, and the next keeps to the grid, at 105.
  slow = false;
  HostClock::advanceBy(start + HostClock::fromSeconds(95) - HostClock::now());
  driver.runFor(start + HostClock::fromSeconds(110) - HostClock::now());
  EXPECT_EQ(restores, (std::vector<double>{1, 15, 30, 45, 95, 105}));
}

// A client that finds the socket's name connects: the name appears only once
// the socket listens. Each round races a client that connects the moment the
// name exists against the helper's start.
TEST(AwakeListener, TheSocketIsListeningOnceItsNameExists) {
  for (int round = 0; round < 1000; ++round) {
    TempRoot root;
    boost::asio::io_context ctx;
    LidAwakeSystem system{[](const Args&) { return LidAwakeSystem::Run{0, "SleepDisabled 0\n"}; },
                          [] { return PowerReading{false, 100, LidThermal::nominal}; },
                          [] { return HostClock::seconds(HostClock::now().time_since_epoch()); },
                          Wire::markerPath(root.path)};
    vorn::AwakeHelper helper(ctx, root.path, system, {[](const std::string&) {}, [] {}, [](int) {}});
    const auto path = Wire::socketPath(root.path);
    int connected = -2, error = 0;
    std::thread client([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
      }
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      error = errno;
      ::close(fd);
    });
    const bool started = helper.start();
    client.join();
    ASSERT_TRUE(started);
    ASSERT_EQ(connected, 0) << "round " << round << ": " << std::strerror(error);
  }
}

// The built helper on a temporary root with the stand-in power tool.
namespace {

struct RunningHelper {
  TempRoot& root;
  pid_t pid = -1;
  fs::path logFile;

  RunningHelper(TempRoot& r, const std::string& host) : root(r), logFile(r.path / "helper.log") {
    fs::create_directories(root.path / "usr/bin");
    fs::create_directories(root.path / "var/db");
    fs::create_directories(root.path / "sys/class/power_supply");
    fs::create_symlink(VORN_PMSET_STANDIN, root.path / "usr/bin/pmset");
    AwakeHelperSettings settings{static_cast<int64_t>(::getuid()), host};
    EXPECT_FALSE(Files::writeAtomically(Wire::settingsPath(root.path), boost::json::serialize(settings.json())));
    pid = ::fork();
    if (pid == 0) {
      int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      ::execl(VORN_AWAKE_HELPER, VORN_AWAKE_HELPER, "--root", root.path.c_str(), nullptr);
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(Wire::socketPath(root.path)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~RunningHelper() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  int terminate() {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() const { return Files::read(logFile).value_or(""); }
  std::string toolJournal() const { return Files::read(root.path / "var/db/pmset.log").value_or(""); }
  std::string toolState() const { return Files::read(root.path / "var/db/pmset.json").value_or(""); }
};

struct Client {
  int fd = -1;
  explicit Client(const fs::path& socket) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket;
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() { ::close(fd); }
  // The reply line, empty when the helper closed the connection.
  std::string call(AwakeCall c) {
    auto line = Wire::callLine(c);
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    char ch = 0;
    while (::recv(fd, &ch, 1, 0) == 1) {
      reply += ch;
      if (ch == '\n') break;
    }
    return reply;
  }
};

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

}  // namespace

TEST(AwakeHelperProgram, AllowedPeerHoldsAndReleases) {
  TempRoot root;
  RunningHelper helper(root, self());
  auto mode = fs::status(Wire::socketPath(root.path)).permissions();
  EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::group_write);
  Client client(Wire::socketPath(root.path));
  EXPECT_EQ(client.call(AwakeCall::hold), "{\"held\":true}\n");
  EXPECT_EQ(helper.toolState(), "{\"SleepDisabled\":1}");
  EXPECT_EQ(Files::read(Wire::markerPath(root.path)), "{\"previous\":false}");
  EXPECT_EQ(client.call(AwakeCall::hold), "{\"held\":true}\n");
  EXPECT_EQ(helper.toolJournal(), "-g\n-a disablesleep 1\n");
  EXPECT_EQ(client.call(AwakeCall::release), "{}\n");
  EXPECT_EQ(helper.toolState(), "{\"SleepDisabled\":0}");
  EXPECT_FALSE(fs::exists(Wire::markerPath(root.path)));
  EXPECT_EQ(client.call(AwakeCall::hold), "{\"held\":true}\n");
  EXPECT_EQ(helper.terminate(), 0);  // gives sleep back on the way out
  EXPECT_EQ(helper.toolState(), "{\"SleepDisabled\":0}");
  EXPECT_FALSE(fs::exists(Wire::markerPath(root.path)));
}

// The helper runs on its main thread alone, at the nice value it was started
// with: no queue of it names a level, and none runs beside the main one,
// holding or not.
TEST(AwakeHelperProgram, RunsOnItsMainThreadAloneAtItsOwnNiceValue) {
  TempRoot root;
  RunningHelper helper(root, self());
  const auto threads = [&] {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(helper.pid) + "/task")) {
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      std::getline(comm, name);
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(entry.path().filename().string())));
      out.emplace_back(name, errno == 0 ? nice : 99);
    }
    return out;
  };
  const int own = ::getpriority(PRIO_PROCESS, 0);  // the child's, inherited from this process
  const std::vector<std::pair<std::string, int>> alone{{"VornAwakeHelper", own}};
  EXPECT_EQ(threads(), alone);
  Client client(Wire::socketPath(root.path));
  EXPECT_EQ(client.call(AwakeCall::hold), "{\"held\":true}\n");
  EXPECT_EQ(threads(), alone) << "a hold and its tool runs start no thread";
  EXPECT_EQ(helper.terminate(), 0);
}

TEST(AwakeHelperProgram, OtherProgramsNeverReachHold) {
  TempRoot root;
  RunningHelper helper(root, "/bin/true");
  Client client(Wire::socketPath(root.path));
  EXPECT_EQ(client.call(AwakeCall::hold), "");
  EXPECT_EQ(helper.toolJournal(), "");
  EXPECT_NE(helper.log().find("conexão recusada · programa " + self() + " não autorizado"), std::string::npos)
      << helper.log();
}

TEST(AwakeHelperProgram, HangingToolIsKilledAtTheLimit) {
  TempRoot root;
  RunningHelper helper(root, self());
  root.write("var/db/pmset.json", R"({"SleepDisabled":0,"hang":true})");
  Client client(Wire::socketPath(root.path));
  EXPECT_EQ(client.call(AwakeCall::hold), "{\"held\":false,\"reason\":\"refused\"}\n");
  EXPECT_NE(helper.log().find("pmset -g não respondeu em 10 s · encerrado"), std::string::npos) << helper.log();
  EXPECT_FALSE(fs::exists(Wire::markerPath(root.path)));
}
