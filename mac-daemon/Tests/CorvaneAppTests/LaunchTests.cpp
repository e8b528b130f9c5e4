#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "CorvaneApp/HostInstance.h"
#include "CorvaneApp/LaunchOptions.h"
#include "CorvaneApp/LaunchPlan.h"
#include "CorvaneApp/NetworkInterfaces.h"
#include "CorvaneApp/PairingLinkCommand.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "TempHome.h"

using namespace corvane;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Route = LaunchPlan::Route;

TEST(LaunchOptions, SwitchesAndFlags) {
  struct Case {
    Args args;
    std::optional<bool> loginItemOn;
    bool lab, link, updates;
  } cases[] = {
      {{"host"}, std::nullopt, false, false, false},
      {{"host", "--login-item"}, std::nullopt, false, false, false},  // no value: ignored
      {{"host", "--login-item", "on"}, true, false, false, false},
      {{"host", "--login-item", "off"}, false, false, false, false},
      {{"host", "--login-item", "yes"}, false, false, false, false},
      {{"host", "--login-item", "ON"}, false, false, false, false},
      {{"host", "--login-item", "on", "--login-item", "off"}, true, false, false, false},  // the first counts
      {{"host", "--precision-lab", "--pairing-link"}, std::nullopt, true, true, false},
      {{"host", "--check-updates"}, std::nullopt, false, false, true},
      {{"host", "--pairing-link=1", "--Check-Updates"}, std::nullopt, false, false, false},  // whole, exact arguments
  };
  for (const auto& c : cases) {
    auto o = LaunchOptions::read(c.args, {});
    EXPECT_EQ(o.arguments, c.args);
    EXPECT_EQ(o.loginItemOn, c.loginItemOn) << c.args.size();
    EXPECT_EQ(o.precisionLab, c.lab);
    EXPECT_EQ(o.pairingLink, c.link);
    EXPECT_EQ(o.checkUpdates, c.updates);
    EXPECT_EQ(o.bundleId, "com.qorm.vorn.host");
  }
  struct Flag {
    const char* value;
    bool set;
  } flags[] = {{"1", true}, {"true", false}, {"0", false}, {"", false}, {" 1", false}, {"11", false}};
  for (const auto& f : flags) {
    auto o = LaunchOptions::read({"host"}, {{"CORVANE_HEADLESS", f.value}, {"CORVANE_LOGIN_LAUNCH", f.value}});
    EXPECT_EQ(o.headless, f.set) << f.value;
    EXPECT_EQ(o.loginLaunch, f.set) << f.value;
  }
  EXPECT_EQ(LaunchOptions::read({"host"}, {}, "com.example.other").bundleId, "com.example.other");

  // The platform: the switch's value, else the variable's; nothing asked is the stand-in's default.
  struct Platform {
    Args args;
    LaunchOptions::Environment env;
    const char* platform;
  } platforms[] = {
      {{"host"}, {}, ""},
      {{"host"}, {{"VORN_PLATFORM", "x11"}}, "x11"},
      {{"host", "--platform", "x11"}, {}, "x11"},
      {{"host", "--platform", "sim"}, {{"VORN_PLATFORM", "x11"}}, "sim"},
      {{"host", "--platform"}, {{"VORN_PLATFORM", "x11"}}, "x11"},  // no value: the variable's
      {{"host", "--platform=x11"}, {}, ""},
  };
  for (const auto& c : platforms) EXPECT_EQ(LaunchOptions::read(c.args, c.env).platform, c.platform) << c.args.size();

  char a[] = "CORVANE_HEADLESS=1", b[] = "PATH=/bin:/usr/bin=x", c[] = "BROKEN", d[] = "CORVANE_HEADLESS=0";
  char* envp[] = {a, b, c, d, nullptr};
  auto env = LaunchOptions::environment(envp);
  EXPECT_EQ(env, (LaunchOptions::Environment{{"CORVANE_HEADLESS", "1"}, {"PATH", "/bin:/usr/bin=x"}}));
}

TEST(LaunchPlan, WhatTheProcessDoes) {
  struct Case {
    Args args;
    LaunchOptions::Environment env;
    bool another;
    Route route;
    int asked;  // times the instance check ran
    std::string notice;
  } cases[] = {
      {{"h", "--precision-lab", "--pairing-link"}, {}, true, Route::precisionLab, 0, ""},
      {{"h", "--pairing-link", "--login-item", "on"}, {}, true, Route::loginItem, 0, ""},
      {{"h", "--login-item", "--pairing-link"}, {}, true, Route::loginItem, 0, ""},  // value "--pairing-link"
      {{"h", "--pairing-link", "--login-item"}, {}, true, Route::pairingLink, 0, ""},
      {{"h", "--login-item"}, {}, false, Route::runHost, 1, ""},
      {{"h"}, {}, true, Route::handToRunningCopy, 1, "com.qorm.vorn.openDashboard"},
      {{"h", "--check-updates"}, {}, true, Route::handToRunningCopy, 1, "com.qorm.vorn.checkUpdates"},
      {{"h", "--check-updates"}, {{"CORVANE_LOGIN_LAUNCH", "1"}}, true, Route::exitQuietly, 1, ""},
      {{"h"}, {{"CORVANE_HEADLESS", "1"}}, true, Route::runHost, 0, ""},
      {{"h"}, {{"CORVANE_HEADLESS", "true"}}, true, Route::handToRunningCopy, 1, "com.qorm.vorn.openDashboard"},
      {{"h"}, {}, false, Route::runHost, 1, ""},
  };
  for (const auto& c : cases) {
    int asked = 0;
    auto plan = LaunchPlan::decide(LaunchOptions::read(c.args, c.env), [&] {
      ++asked;
      return c.another;
    });
    EXPECT_EQ(plan.route, c.route) << c.args.size() << " " << c.another;
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(plan.notice, c.notice);
  }

  auto on = LaunchPlan::decide(LaunchOptions::read({"h", "--login-item", "on"}, {}), nullptr);
  EXPECT_TRUE(on.loginItemOn);
  auto off = LaunchPlan::decide(LaunchOptions::read({"h", "--login-item", "yes"}, {}), nullptr);
  EXPECT_FALSE(off.loginItemOn);

  struct Host {
    LaunchOptions::Environment env;
    bool updateHandOver;
  } hosts[] = {{{}, true}, {{{"CORVANE_HEADLESS", "1"}}, false}, {{{"CORVANE_LOGIN_LAUNCH", "1"}}, false}};
  for (const auto& h : hosts) {
    auto plan = LaunchPlan::decide(LaunchOptions::read({"h", "--check-updates"}, h.env), [] { return false; });
    EXPECT_EQ(plan.route, Route::runHost);
    EXPECT_EQ(plan.updateHandOver, h.updateHandOver);
    EXPECT_TRUE(plan.checkUpdatesAfterLaunch);
  }

  EXPECT_EQ(LaunchPlan::loginItemChanged("on"), "item de login: on");
  EXPECT_EQ(LaunchPlan::loginItemFailed("no agent"), "item de login falhou: no agent");
}

struct HostInstanceFolder : TempHome {
  // A home deep enough that a socket beside the lock would pass the 108-byte
  // limit of local socket paths, whatever the temporary folder and pid.
  std::filesystem::path base;
  void SetUp() override {
    TempHome::SetUp();
    base = home;
    home = base / std::string(100, 'd');
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    home = base;
    TempHome::TearDown();
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got;
  void note(const std::string& what) {
    std::lock_guard lock(m);
    got.push_back(what);
    cv.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= count; });
  }
};

TEST_F(HostInstanceFolder, ASecondCopyHandsItsRequestToTheRunningOne) {
  const fs::path folder = HostInstance::defaultFolder();
  EXPECT_EQ(folder, home / "Library/Application Support/Vorn");
  EXPECT_EQ(HostInstance::noticePath("/home/o/Vorn"), fs::path("/home/o/Vorn/host.notices"));
  // This scratch home is too deep for a local socket beside the lock: the
  // runtime folder takes the socket.
  ASSERT_GE((folder / "host.notices").native().size(), 108u);
  const fs::path runtime = fs::temp_directory_path() / ("vorn-rt-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  std::optional<std::string> previousRuntime;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR")) previousRuntime = r;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(HostInstance::noticePath(folder).parent_path(), runtime);
  EXPECT_NE(HostInstance::noticePath(folder), HostInstance::noticePath(folder / "other"));
  auto running = HostInstance::claim(folder);
  ASSERT_TRUE(running);
  EXPECT_FALSE(HostInstance::ask(folder, LaunchPlan::openDashboardNotice)) << "nobody listens yet: lost";
  auto listener = running->listen({[this] { note("dashboard"); }, [this] { note("updates"); }});
  ASSERT_TRUE(listener);

  // A second copy started with --check-updates.
  std::optional<HostInstance> second;
  auto plan = LaunchPlan::decide(LaunchOptions::read({"h", "--check-updates"}, {}), [&] {
    second = HostInstance::claim(folder);
    return !second;
  });
  ASSERT_EQ(plan.route, Route::handToRunningCopy);
  EXPECT_TRUE(HostInstance::ask(folder, plan.notice));
  // Names other than the two requests are ignored; the dashboard request follows.
  EXPECT_TRUE(HostInstance::ask(folder, "com.qorm.vorn.quit"));
  EXPECT_TRUE(HostInstance::ask(folder, LaunchPlan::openDashboardNotice));
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(got, (std::vector<std::string>{"updates", "dashboard"}));

  listener.reset();
  running.reset();
  // With the first copy gone, the next one becomes the host.
  EXPECT_TRUE(HostInstance::claim(folder));

  if (previousRuntime) ::setenv("XDG_RUNTIME_DIR", previousRuntime->c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(runtime);
}

namespace {
struct PairingLinkRun : TempHome {
  std::ostringstream out, err;
  int fingerprintCalls = 0;
  fs::path fingerprintFolder;
  // What the announcement probe answers; unset leaves the probe out.
  std::optional<bool> announced = false;
  int run(const AppConfig::Environment& env = {}) {
    PairingLinkCommand::AnnouncementProbe probe;
    if (announced) probe = [this] { return *announced; };
    return PairingLinkCommand::run(
        env,
        [this](const fs::path& folder) -> std::optional<std::string> {
          ++fingerprintCalls;
          fingerprintFolder = folder;
          return std::string(64, 'a');
        },
        probe, out, err);
  }
  std::vector<std::string> linkHosts() {
    auto parsed = PairingLink::parse(out.str().substr(0, out.str().size() - 1));
    out.str("");
    return parsed ? parsed->hosts : std::vector<std::string>{};
  }
};
}  // namespace

TEST_F(PairingLinkRun, PrintsTheLinkWithTheFingerprintUnlessTlsIsOff) {
  write(AppConfig::fileURL(),
        R"({"token":"corvane-ABCDEFGHJKLMNPQRSTUVWXYZ","host":"10.1.2.3","port":4900,"fps":120,"width":1000,)"
        R"("quality":0.6,"macId":"0E8A3B52-1C1D-4F55-9E37-2B2A6C4D1E0F"})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fingerprintCalls, 1);
  EXPECT_EQ(fingerprintFolder, home / "Library/Application Support/Vorn/tls");
  auto expected = PairingLink::url(std::vector<std::string>{"10.1.2.3"}, 4900, "corvane-ABCDEFGHJKLMNPQRSTUVWXYZ",
                                   std::string(64, 'a'));
  ASSERT_TRUE(expected);
  EXPECT_EQ(out.str(), *expected + "\n");
  EXPECT_EQ(err.str(), "");

  out.str("");
  write(AppConfig::fileURL(),
        R"({"token":"corvane-ABCDEFGHJKLMNPQRSTUVWXYZ","host":"10.1.2.3","port":4900,"fps":120,"width":1000,)"
        R"("quality":0.6,"macId":"0E8A3B52-1C1D-4F55-9E37-2B2A6C4D1E0F","tls":false})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fingerprintCalls, 1) << "TLS off: no fingerprint is looked up";
  auto parsed = PairingLink::parse(out.str().substr(0, out.str().size() - 1));
  ASSERT_TRUE(parsed) << out.str();
  EXPECT_EQ(parsed->host, "10.1.2.3");
  EXPECT_EQ(parsed->port, 4900);
  EXPECT_FALSE(parsed->fingerprint);
}

TEST_F(PairingLinkRun, AFreshHomeGetsItsConfigurationAndALink) {
  EXPECT_EQ(run(), 0);
  auto loaded = AppConfig::load({}, nullptr);
  ASSERT_TRUE(loaded.ok());
  auto parsed = PairingLink::parse(out.str().substr(0, out.str().size() - 1));
  ASSERT_TRUE(parsed) << out.str();
  EXPECT_EQ(parsed->token, loaded.value().token);
  EXPECT_EQ(parsed->port, 4820);
}

TEST_F(PairingLinkRun, TheLocalNameIsOfferedOnlyWhereTheAnnouncementCanBeRegistered) {
  const auto localName = NetworkInterfaces::bonjourHostName();
  ASSERT_TRUE(localName) << "this machine has a host name";
  ASSERT_EQ(run(), 0);  // a fresh home listens everywhere
  const auto unannounced = linkHosts();
  ASSERT_FALSE(unannounced.empty());
  EXPECT_EQ(std::count(unannounced.begin(), unannounced.end(), *localName), 0);

  announced.reset();  // no probe at all: nothing can announce
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(linkHosts(), unannounced);

  announced = true;
  ASSERT_EQ(run(), 0);
  // The reachable addresses keep their order ahead of the name; where there are
  // none, loopback still comes last, behind the name.
  auto expected = unannounced;
  const bool onlyLoopback = unannounced == std::vector<std::string>{"127.0.0.1"};
  expected.insert(onlyLoopback ? expected.begin() : expected.end(), *localName);
  EXPECT_EQ(linkHosts(), expected);
}

TEST_F(PairingLinkRun, ABadConfigurationFailsWithItsError) {
  write(AppConfig::fileURL(), R"({"token":"t","host":"auto","fps":120,"width":1000,"quality":0.6})");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(out.str(), "config inválida: " + AppConfig::fileURL().string() + ": key \"port\" is missing\n");

  out.str("");
  EXPECT_EQ(run({{"CORVANE_TOKEN", "short"}}), 1);
  EXPECT_EQ(out.str(), "config inválida: tokenTooShort\n");
  EXPECT_EQ(fingerprintCalls, 0);
}

TEST_F(PairingLinkRun, LoadLogLinesGoToStandardError) {
  write(AppConfig::fileURL(),
        R"({"token":"corvane-ABCDEFGHJKLMNPQRSTUVWXYZ","host":"10.1.2.3","port":4900,"fps":60,"width":1000,)"
        R"("quality":0.6,"macId":"0E8A3B52-1C1D-4F55-9E37-2B2A6C4D1E0F"})");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err.str(), "fps 60 gravado pelo default antigo · agora 120, o aparelho decide o teto\n");
}

namespace {
// A /proc of one process, `pid`, listening on `port` with the environment `environ`.
fs::path fakeProc(const fs::path& at, pid_t pid, uint16_t port, const std::string& name, const std::string& environ) {
  fs::create_directories(at / "net");
  char local[32];
  std::snprintf(local, sizeof local, "00000000:%04X", port);
  std::ofstream(at / "net" / "tcp") << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                       "timeout inode\n   0: "
                                    << local << " 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
                                                "4242 1 0000000000000000 100 0 0 10 0\n";
  std::ofstream(at / "net" / "tcp6") << "  sl  local_address\n";
  const auto process = at / std::to_string(pid);
  fs::create_directories(process / "fd");
  fs::create_symlink("socket:[4242]", process / "fd" / "3");
  std::ofstream(process / "comm") << name << "\n";
  std::ofstream(process / "environ", std::ios::binary) << environ;
  return at;
}
}  // namespace

// Where the port stands, read from /proc: the listener, its name and the HOME it was started with.
TEST_F(PairingLinkRun, ThePortsHolderAndItsHomeAreReadFromProc) {
  using namespace std::string_literals;
  const auto proc = fakeProc(home / "proc", 412, 4820, "CorvaneApp", "PATH=/bin\0HOME=/home/a\0LANG=C\0"s);
  const auto stand = PairingLinkCommand::readPort(4820, proc);
  EXPECT_TRUE(stand.listened);
  ASSERT_TRUE(stand.holder);
  EXPECT_EQ(stand.holder->text(), "CorvaneApp (pid 412)");
  EXPECT_EQ(stand.home, fs::path("/home/a"));
  const auto quiet = PairingLinkCommand::readPort(4821, proc);
  EXPECT_FALSE(quiet.listened);
  EXPECT_FALSE(quiet.holder);
}

// The link is printed either way; standard error says when the host of this
// HOME is not the one on the port, and who is.
TEST_F(PairingLinkRun, SaysWhenNoHostOfThisHomeHoldsThePort) {
  using Stand = PairingLinkCommand::PortStand;
  const auto folder = home / "Library/Application Support/Vorn";
  const auto config = folder / "config.json";
  const std::string noHost = "no host runs for HOME " + home.string();
  struct Case {
    const char* what;
    Stand stand;
    std::string line;  // empty: none
  } cases[] = {
      {"its own host", Stand{true, ResourceHolder{412, "CorvaneApp"}, home}, ""},
      {"its own host, the HOME with a trailing slash", Stand{true, ResourceHolder{412, "CorvaneApp"}, home / ""}, ""},
      {"nothing", Stand{}, noHost + ": nothing listens on port 4820 · start the host under this HOME "
                                    "(scripts/run-host.sh) before a device pairs with this link\n"},
      {"another HOME's host", Stand{true, ResourceHolder{77, "CorvaneApp"}, fs::path("/home/a")},
       noHost + ": port 4820 is held by CorvaneApp (pid 77), the host of HOME /home/a · this link is not its link: "
                "print that one with HOME=/home/a scripts/run-host.sh --pairing-link\n"},
      {"another program", Stand{true, ResourceHolder{78, "nc"}, home},
       noHost + ": port 4820 is held by nc (pid 78) · this link's host cannot serve there: end that process or change "
                "\"port\" in " + config.string() + "\n"},
      {"another user's", Stand{true, std::nullopt, std::nullopt},
       noHost + ": port 4820 is held by a process this user cannot see · this link's host cannot serve there; change "
                "\"port\" in " + config.string() + ", or print the link where that process runs\n"},
  };
  // The first run writes the configuration, and says so.
  std::optional<uint16_t> asked;
  ASSERT_EQ(PairingLinkCommand::run({}, nullptr, nullptr, out, err, [&](uint16_t port) {
              asked = port;
              return Stand{};
            }),
            0);
  EXPECT_EQ(asked, 4820);
  EXPECT_TRUE(PairingLink::parse(out.str().substr(0, out.str().size() - 1))) << out.str();
  EXPECT_EQ(err.str(), noHost + " (its settings, token and certificate were made just now in " + folder.string() +
                           "): nothing listens on port 4820 · start the host under this HOME (scripts/run-host.sh) "
                           "before a device pairs with this link\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    out.str("");
    err.str("");
    EXPECT_EQ(PairingLinkCommand::run({}, nullptr, nullptr, out, err, [&](uint16_t) { return c.stand; }), 0);
    EXPECT_FALSE(out.str().empty());
    EXPECT_EQ(err.str(), c.line);
  }
}
