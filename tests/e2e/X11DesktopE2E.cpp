// The built host on a real Linux desktop (--platform x11): on a virtual X
// server of the test's own with openbox and an xterm, a device paired with
// `tethra` lists the xterm among the windows, opens it as a tab (on a screen
// with room for the parking display) and saves its picture, types a line into
// it that the xterm's shell runs (read back from the xterm's own log file and,
// with the text reader, from the tab's picture); without room for a parking
// display, an xterm is fitted where it stands, copies its selection on
// Command-C and goes back on close; a window that is gone is refused, and the
// host outlives the X server.
// With an accessibility bus, a Qt app of ours is read through its tree: its
// menus, a menu command, text into its field; with room to park as well, its
// window moves onto the parking display when its tab opens and back when the
// tab closes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include <png.h>

#include "../../platform/tests/x11/AccessibilityBus.h"
#include "../../platform/tests/x11/X11Desktop.h"
#include "SavedPictures.h"
#include "platform/x11/AtspiAccessibility.h"
#include "HostHome.h"
#include "ProgramRun.h"

// Each file keeps its names to itself: the files here build together.
namespace x11_desktop_e2e_unit {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using corvane::e2e::acceptsOnLoopback;
using corvane::e2e::fileText;
using corvane::e2e::freeLoopbackPort;
using corvane::e2e::ProgramRun;
using corvane::e2e::hostLogFile;
using corvane::e2e::logShows;
using platform::x11::test::AccessibilityBus;
using platform::x11::test::Desktop;
using platform::x11::test::eventually;
using platform::x11::test::Program;

class X11DesktopE2E : public ::testing::Test {
 protected:
  // Whether the desktop has an accessibility bus (the host reads apps' trees).
  bool accessibility = false;
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<AccessibilityBus> bus;
  fs::path macHome, deviceHome;
  uint16_t port = 0;
  std::string link;
  std::unique_ptr<ProgramRun> host;

  // Whether the screen has room beside the owner's monitor for a parking display.
  virtual bool roomToPark() const { return false; }

  void SetUp() override {
    std::string why;
    desktop = Desktop::start(true, &why, roomToPark());
    if (!desktop) SKIP_UNLESS_CI("no virtual desktop: " + why);
    if (!fs::exists("/usr/bin/xterm")) SKIP_UNLESS_CI("xterm is not installed");
    std::vector<std::string> env{"DISPLAY=" + desktop->display()};
    if (accessibility) {
      bus = AccessibilityBus::start(*desktop, &why);
      if (!bus) SKIP_UNLESS_CI("no accessibility bus: " + why);
      env = bus->env(*desktop);
    }
    const std::string stem = "vx-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    ASSERT_EQ(pairingLink(), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{"--platform", "x11"},
                                        "host", env);
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors() << hostLog();
    ASSERT_EQ(pairingLink(), 0);
    ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  }
  void TearDown() override {
    host.reset();
    bus.reset();
    desktop.reset();
    if (!HasFailure()) {
      fs::remove_all(macHome);
      fs::remove_all(deviceHome);
    }
  }

  int pairingLink() { return corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, macHome, link); }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, deviceHome, std::move(args), name);
  }
  std::string hostLog() const { return fileText(hostLogFile(macHome)); }
};

// A screen with room beside the owner's monitor, where the host makes its parking display.
class X11RoomyDesktopE2E : public X11DesktopE2E {
 protected:
  bool roomToPark() const override { return true; }
};

using corvane::e2e::readPng;
using corvane::e2e::textIn;

TEST_F(X11RoomyDesktopE2E, ADeviceSeesOpensAndTypesIntoARealXterm) {
  const fs::path xtermLog = macHome / "xterm.log";
  // A large font: the text reader reads the line back from the picture a loaded machine's encoder leaves.
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "vorn-e2e-xterm", "-fa", "DejaVu Sans Mono", "-fs", "16",
                             "-geometry", "50x12+80+60", "-l", "-lf", xtermLog.string(), "-e", "/bin/sh"},
                            {"PS1=$ ", "HOME=" + macHome.string()});
  EXPECT_TRUE(logShows(hostLogFile(macHome), "plataforma: a área de trabalho X11 em " + desktop->display()))
      << hostLog();

  // The xterm is among the windows the device is offered.
  std::string windowId;
  const std::regex listed("window ([0-9]+): xterm — vorn-e2e-xterm");
  ASSERT_TRUE(eventually(
      [&] {
        auto connect = tethra({"connect", "--windows"}, "connect");
        if (connect.exitCode() != 0) return false;
        std::smatch m;
        const std::string out = connect.output();
        if (!std::regex_search(out, m, listed)) return false;
        windowId = m[1];
        return true;
      },
      30s))
      << hostLog();

  // Opened as a tab, by way of the parking display the host makes beside the owner's monitor.
  const fs::path first = deviceHome / "xterm-first.png";
  auto tab = tethra({"tab", windowId, "--png", first.string()}, "tab");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors() << hostLog();
  EXPECT_GT(fs::file_size(first), 1000u);
  EXPECT_TRUE(logShows(hostLogFile(macHome), "display virtual 1536x2048 pt")) << hostLog();

  // A line typed on the device runs in the xterm's shell.
  const std::string word = "vorn-" + std::to_string(10000 + std::random_device{}() % 90000);
  auto text = tethra({"text", "echo " + word, "--window", windowId}, "text");
  ASSERT_EQ(text.exitCode(), 0) << text.errors() << hostLog();
  std::smatch opened;
  const std::string said = text.output();
  ASSERT_TRUE(std::regex_search(said, opened, std::regex("\ntab ([0-9]+)\n"))) << said;
  const std::string tabId = opened[1];
  auto key = tethra({"key", "return", "--tab", tabId}, "key");
  ASSERT_EQ(key.exitCode(), 0) << key.errors();
  // The shell's answer is the word on a line of its own, after the echoed command line.
  EXPECT_TRUE(eventually([&] { return fileText(xtermLog).find("\n" + word) != std::string::npos; }, 15s))
      << fileText(xtermLog) << "\n" << hostLog();

  // And the device sees it: the text reader finds the command and its answer in the tab's picture.
  const fs::path png = deviceHome / "xterm.png";
  std::string read;
  EXPECT_TRUE(eventually(
      [&] {
        auto watch = tethra({"watch", tabId, "--seconds", "2", "--png", png.string()}, "watch");
        if (watch.exitCode() != 0 || watch.output().find("decoded ") == std::string::npos) return false;
        auto picture = readPng(png);
        if (!picture) return false;
        read = textIn(*picture);
        // "echo vorn-N" on the command line, then "vorn-N" on a line of its own.
        return read.find("echo " + word) != std::string::npos &&
               std::regex_search(read, std::regex("(^|\n)\\W*" + word + "\\W*\n"));
      },
      30s))
      << "read: " << read << hostLog();
}

// Windows as the X server gives them now, read over a connection of the test's own.
class ServerFrames {
 public:
  explicit ServerFrames(const std::string& display) {
    x_ = platform::x11::X11Connection::open(loop_.context().get_executor(), display, &why_);
    if (x_) windows_.emplace(x_);
  }
  bool open() const { return windows_.has_value(); }
  const std::string& why() const { return why_; }
  std::optional<platform::x11::XWindow> window(platform::WindowNumber number) { return windows_->window(number); }
  platform::Rect frame(platform::WindowNumber number) {
    auto w = window(number);
    return w ? w->bounds : platform::Rect{};
  }

 private:
  platform::x11::test::Loop loop_;
  std::string why_;
  std::shared_ptr<platform::x11::X11Connection> x_;
  std::optional<platform::x11::X11Windows> windows_;
};

// The pid of a running process whose command line is `line`, 0 when none is.
pid_t processRunning(const std::string& line) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string args = fileText(entry.path() / "cmdline");
    std::replace(args.begin(), args.end(), '\0', ' ');
    if (!args.empty() && args.back() == ' ') args.pop_back();
    if (args == line) return pid_t(std::stoi(name));
  }
  return 0;
}

// What a program prints, run on the desktop to its end.
std::string outputOf(Desktop& desktop, const std::string& command, const fs::path& scratch) {
  fs::remove(scratch);
  auto run = desktop.run({"/bin/sh", "-c", command + " > '" + scratch.string() + "' 2>/dev/null"});
  int status = 0;
  ::waitpid(run.pid(), &status, 0);
  return fileText(scratch);
}

// An ordinary desktop: one screen the size of its one monitor, with no room
// for a virtual display and a server that does not let the screen grow. A
// window without an accessibility tree (an xterm) opens as a tab all the
// same: fitted to the phone's shape where it stands, its picture at its own
// pixels, the device told that there was no virtual display; typed lines run
// in it, Command-C copies its selection without interrupting what runs, and
// closing the tab puts it back.
TEST_F(X11DesktopE2E, AnXtermOnAScreenWithNoRoomOpensFittedAndGoesBackOnClose) {
  const fs::path xtermLog = macHome / "fit.log";
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "vorn-e2e-fit", "-geometry", "60x12+80+60", "-l", "-lf",
                             xtermLog.string(), "-e", "/bin/sh"},
                            {"PS1=$ ", "HOME=" + macHome.string()});
  std::string windowId, seen;
  ASSERT_TRUE(eventually(
      [&] {
        auto connect = tethra({"connect", "--windows"}, "connect");
        if (connect.exitCode() != 0) return false;
        std::smatch m;
        seen = connect.output() + connect.errors();
        if (!std::regex_search(seen, m, std::regex("window ([0-9]+): xterm — vorn-e2e-fit"))) return false;
        windowId = m[1];
        return true;
      },
      30s))
      << seen << hostLog();
  ServerFrames windows(desktop->display());
  ASSERT_TRUE(windows.open()) << windows.why();
  const auto number = platform::WindowNumber(std::stoull(windowId));
  auto frame = [&] { return windows.frame(number); };
  platform::Rect before;
  ASSERT_TRUE(eventually([&] { return (before = frame()).width > 0; }));
  ASSERT_GT(before.width, before.height) << "a 60x12 xterm is wider than tall";

  const fs::path png = deviceHome / "fit.png";
  auto tab = tethra({"tab", windowId, "--png", png.string()}, "fit");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors() << hostLog();
  EXPECT_NE(tab.output().find("the Mac had no virtual display for it: the window was fitted on the Mac's own screen"),
            std::string::npos)
      << tab.output();
  EXPECT_TRUE(logShows(hostLogFile(macHome), "sem display virtual · a janela fica no monitor do dono")) << hostLog();
  // Fitted to the phone where it stands: taller than wide, on the owner's monitor.
  platform::Rect there;
  EXPECT_TRUE(eventually(
      [&] {
        there = frame();
        return there.height > there.width && there.x >= 0 && there.y >= 0 && there.maxX() <= Desktop::width &&
               there.maxY() <= Desktop::height;
      },
      10s))
      << there.x << "," << there.y << " " << there.width << "x" << there.height << "\n" << hostLog();
  // The picture is the window at its own pixels, never blown up.
  auto picture = readPng(png);
  ASSERT_TRUE(picture);
  const platform::Rect now = frame();
  EXPECT_LE(picture->width, now.width) << picture->width << "x" << picture->height;
  EXPECT_LE(picture->height, now.height) << picture->width << "x" << picture->height;
  EXPECT_GE(picture->width, now.width / 2) << "the picture is of the window";

  // A line typed on the device runs in its shell.
  auto text = tethra({"text", "echo ok | rev", "--window", windowId}, "text");
  ASSERT_EQ(text.exitCode(), 0) << text.errors() << hostLog();
  std::smatch opened;
  const std::string said = text.output();
  ASSERT_TRUE(std::regex_search(said, opened, std::regex("\ntab ([0-9]+)\n"))) << said;
  const std::string tabId = opened[1];
  auto enter = tethra({"key", "return", "--tab", tabId}, "enter");
  ASSERT_EQ(enter.exitCode(), 0) << enter.errors();
  EXPECT_TRUE(eventually([&] { return fileText(xtermLog).find("\nko") != std::string::npos; }, 15s))
      << fileText(xtermLog) << "\n" << hostLog();

  // Command-C while a command runs: the xterm's selection goes onto the clipboard, the command runs on.
  const std::string sleeper = "sleep " + std::to_string(400 + std::random_device{}() % 500);
  ASSERT_EQ(tethra({"text", sleeper + "; echo slept", "--tab", tabId}, "sleep").exitCode(), 0);
  ASSERT_EQ(tethra({"key", "return", "--tab", tabId}, "run").exitCode(), 0);
  pid_t sleeping = 0;
  ASSERT_TRUE(eventually([&] { return (sleeping = processRunning(sleeper)) != 0; }, 15s)) << fileText(xtermLog);
  // The owner selects the first line (the typed command) with a triple click.
  auto select = desktop->run({"/usr/bin/xdotool", "mousemove", "--window", windowId, "30", "8", "click", "--repeat",
                              "3", "--delay", "80", "1"});
  ::waitpid(select.pid(), nullptr, 0);
  const fs::path scratch = deviceHome / "clip.txt";
  ASSERT_TRUE(eventually(
      [&] {
        return outputOf(*desktop, "/usr/bin/xclip -o -selection primary", scratch).find("echo ok") !=
               std::string::npos;
      },
      10s))
      << "the triple click selected no line";
  auto copy = tethra({"key", "c", "--mod", "cmd", "--tab", tabId}, "copy");
  ASSERT_EQ(copy.exitCode(), 0) << copy.errors();
  std::string copied;
  EXPECT_TRUE(eventually(
      [&] {
        copied = outputOf(*desktop, "/usr/bin/xclip -o -selection clipboard", scratch);
        return copied.find("echo ok | rev") != std::string::npos;
      },
      10s))
      << "clipboard: " << copied << "\n" << hostLog();
  EXPECT_EQ(processRunning(sleeper), sleeping) << "Command-C interrupted " << sleeper;
  EXPECT_EQ(fileText(xtermLog).find("\nslept"), std::string::npos) << fileText(xtermLog);
  ::kill(sleeping, SIGTERM);

  // Closing the tab gives the window back where it stood, at its own size.
  auto closed = tethra({"tab", "close", tabId}, "close");
  ASSERT_EQ(closed.exitCode(), 0) << closed.output() << closed.errors() << hostLog();
  platform::Rect back;
  EXPECT_TRUE(eventually(
      [&] {
        back = frame();
        return std::abs(back.x - before.x) <= 2 && std::abs(back.y - before.y) <= 2 &&
               std::abs(back.width - before.width) <= 2 && std::abs(back.height - before.height) <= 2;
      },
      10s))
      << back.x << "," << back.y << " " << back.width << "x" << back.height << " (was " << before.x << ","
      << before.y << " " << before.width << "x" << before.height << ")\n" << hostLog();
}

TEST_F(X11DesktopE2E, WindowsThatAreGoneAreRefusedAndTheHostOutlivesTheServer) {
  auto tab = tethra({"tab", "123456789", "--png", (deviceHome / "none.png").string()}, "tab");
  // The refusal comes with its reason, and the device stops waiting for a picture on it.
  EXPECT_NE(tab.exitCode(), 0);
  EXPECT_NE(tab.errors().find("the Mac has no window 123456789 · tethra connect --windows lists its windows"),
            std::string::npos)
      << tab.errors();
  EXPECT_FALSE(fs::exists(deviceHome / "none.png"));
  // The host keeps serving.
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "vorn-e2e-gone"});
  auto connect = tethra({"connect", "--windows"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();

  // The X server going away: the host says so and serves on with no windows.
  xterm.stop();
  desktop->killServer();
  EXPECT_TRUE(logShows(hostLogFile(macHome), "o servidor X foi embora", 15s))
      << hostLog();
  auto after = tethra({"connect", "--windows"}, "after");
  EXPECT_EQ(after.exitCode(), 0) << after.errors() << hostLog();
  EXPECT_NE(after.output().find("windows: 0"), std::string::npos) << after.output();
  EXPECT_FALSE(host->ended());
}

#ifdef VORN_AX_TEST_APP
// A real Qt app read through its accessibility tree: its menu bar reaches the
// device, a menu command quits it, and text typed on the device lands in the
// field tapped, with the caret's place.
class X11AppsE2E : public X11DesktopE2E {
 protected:
  void SetUp() override {
    accessibility = true;
    X11DesktopE2E::SetUp();
  }
  Program qtApp(const std::string& caption) {
    auto env = bus->env(*desktop);
    env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    return Program({VORN_AX_TEST_APP, "--caption", caption, "--x", "120", "--y", "90"}, env);
  }
  // The window id the device is offered for the window titled `caption`.
  std::string windowOf(const std::string& caption) {
    std::string windowId, seen;
    const std::regex listed("window ([0-9]+): [^\n]* — " + caption);
    eventually(
        [&] {
          auto connect = tethra({"connect", "--windows"}, "connect");
          if (connect.exitCode() != 0) return false;
          std::smatch m;
          seen = connect.output();
          if (!std::regex_search(seen, m, listed)) return false;
          windowId = m[1];
          return true;
        },
        30s);
    EXPECT_FALSE(windowId.empty()) << seen << hostLog();
    return windowId;
  }
};

TEST_F(X11AppsE2E, TheDeviceListsAQtAppsMenusAndQuitsItFromTheMenu) {
  auto app = qtApp("Menus App");
  const std::string windowId = windowOf("Menus App");
  ASSERT_FALSE(windowId.empty());
  std::string listing;
  ASSERT_TRUE(eventually(
      [&] {
        auto menus = tethra({"menus", "--window", windowId}, "menus");
        // The run ends before its output is read.
        const bool ran = menus.exitCode() == 0;
        listing = menus.output() + menus.errors();
        return ran && listing.find("Quit") != std::string::npos;
      },
      20s))
      << listing << hostLog();
  // The menu bar's menus in order, with their items.
  const auto file = listing.find("\nFile\n"), edit = listing.find("\nEdit\n");
  EXPECT_NE(file, std::string::npos) << listing;
  EXPECT_NE(edit, std::string::npos) << listing;
  EXPECT_LT(file, edit) << listing;
  for (const char* item : {"Open…", "Recent", "Quit", "Undo", "Redo"})
    EXPECT_NE(listing.find(item), std::string::npos) << item << " in " << listing;

  // Quit asks first; with --yes it runs and the app ends.
  auto asked = tethra({"menu", "--window", windowId, "File", "Quit"}, "ask");
  EXPECT_NE(asked.exitCode(), 0) << asked.output();
  EXPECT_TRUE(::waitpid(app.pid(), nullptr, WNOHANG) == 0) << "the app quit without --yes";
  auto quit = tethra({"menu", "--window", windowId, "File", "Quit", "--yes"}, "quit");
  EXPECT_EQ(quit.exitCode(), 0) << quit.output() << quit.errors() << hostLog();
  EXPECT_TRUE(eventually([&] { return ::waitpid(app.pid(), nullptr, WNOHANG) == app.pid(); }, 15s))
      << "File > Quit did not end the app\n" << hostLog();
}

TEST_F(X11AppsE2E, TextTypedOnTheDeviceLandsInTheTappedFieldAndTheCaretIsReported) {
  auto app = qtApp("Text App");
  const std::string windowId = windowOf("Text App");
  ASSERT_FALSE(windowId.empty());
  // Where the field is, read through the same binding in this process.
  platform::x11::test::Loop loop;
  std::string why;
  auto x = platform::x11::X11Connection::open(loop.context().get_executor(), desktop->display(), &why);
  ASSERT_TRUE(x) << why;
  auto windows = std::make_shared<platform::x11::X11Windows>(x);
  auto ax = platform::x11::makeAtspiAccessibility(loop.context().get_executor(), windows, {}, &why);
  ASSERT_TRUE(ax) << why;
  const auto pid = platform::Pid(app.pid());
  std::optional<platform::AXElement> field;
  std::optional<platform::Rect> fieldFrame;
  platform::AXElement window;
  ASSERT_TRUE(eventually(
      [&] {
        auto list = ax->copyAttributeValue(ax->applicationElement(pid), platform::AX::windows);
        auto* ws = std::get_if<std::vector<platform::AXElement>>(&list.value);
        if (!ws || ws->empty()) return false;
        window = ws->front();
        using Elements = std::vector<platform::AXElement>;
        auto kids = ax->copyAttributeValue(window, platform::AX::children);
        auto* groups = std::get_if<Elements>(&kids.value);
        for (const auto& group : groups ? *groups : Elements{}) {
          auto inner = ax->copyAttributeValue(group, platform::AX::children);
          auto* controls = std::get_if<Elements>(&inner.value);
          for (const auto& c : controls ? *controls : Elements{}) {
            auto d = ax->copyAttributeValue(c, platform::AX::description);
            if (auto* name = std::get_if<std::string>(&d.value); name && *name == "Name") field = c;
          }
        }
        if (field)
          if (auto f = ax->copyAttributeValue(*field, platform::AX::frame); f.ok())
            fieldFrame = std::get<platform::Rect>(f.value);
        return fieldFrame.has_value();
      },
      20s));
  const auto number = ax->windowNumber(window);
  auto frame = windows->window(number);
  ASSERT_TRUE(frame);
  // A tap on the field (a place is a fraction of the tab's picture), then text from the device.
  const std::string tx = std::to_string((fieldFrame->midX() - frame->bounds.x) / frame->bounds.width);
  const std::string ty = std::to_string((fieldFrame->midY() - frame->bounds.y) / frame->bounds.height);
  auto tap = tethra({"tap", tx, ty, "--window", windowId}, "tap");
  ASSERT_EQ(tap.exitCode(), 0) << tap.errors() << hostLog();
  auto text = tethra({"text", "hello vorn", "--window", windowId}, "text");
  ASSERT_EQ(text.exitCode(), 0) << text.errors() << hostLog();
  EXPECT_TRUE(eventually(
      [&] {
        auto v = ax->copyAttributeValue(*field, platform::AX::value);
        auto* typed = std::get_if<std::string>(&v.value);
        return typed && *typed == "hello vorn";
      },
      15s))
      << hostLog();
  // A double tap on the field's text answers where the caret stands.
  auto caret = tethra({"tap", tx, ty, "--clicks", "2", "--window", windowId}, "caret");
  ASSERT_EQ(caret.exitCode(), 0) << caret.errors();
  std::smatch m;
  const std::string said = caret.output();
  ASSERT_TRUE(std::regex_search(said, m, std::regex("caret: ([0-9]+)\\+([0-9]+)"))) << said << hostLog();
  EXPECT_LE(std::stoi(m[1]), 10);
  EXPECT_LE(std::stoi(m[1]) + std::stoi(m[2]), 10);
}
// A screen with room for the parking display, and an accessibility bus: a
// Qt app's window is moved onto the parking display and fitted to the
// device when its tab opens, and given back its place when the tab closes.
class X11RoomyAppsE2E : public X11AppsE2E {
 protected:
  bool roomToPark() const override { return true; }
};

// Width over height.
double aspectOf(double width, double height) { return height > 0 ? width / height : 0; }

TEST_F(X11RoomyAppsE2E, AnOpenedTabParksItsWindowBesideTheOwnersMonitorAndClosingItGivesTheWindowBack) {
  auto app = qtApp("Parked App");
  const std::string windowId = windowOf("Parked App");
  ASSERT_FALSE(windowId.empty());
  ServerFrames windows(desktop->display());
  ASSERT_TRUE(windows.open()) << windows.why();
  const auto number = platform::WindowNumber(std::stoull(windowId));
  auto frame = [&] { return windows.frame(number); };
  platform::Rect before;
  ASSERT_TRUE(eventually([&] { return (before = frame()).width > 0; }));
  ASSERT_LT(before.maxX(), Desktop::width) << "the app starts on the owner's monitor";

  // Opened as a tab: the window moves onto the parking display beside the owner's monitor, in the device's shape.
  const fs::path parked = deviceHome / "parked.png";
  auto tab = tethra({"tab", windowId, "--png", parked.string()}, "tab");
  ASSERT_EQ(tab.exitCode(), 0) << tab.output() << tab.errors() << hostLog();
  platform::Rect there;
  EXPECT_TRUE(eventually(
      [&] {
        there = frame();
        return there.x >= Desktop::width && there.maxX() <= Desktop::roomyWidth && there.height > there.width;
      },
      10s))
      << there.x << "," << there.y << " " << there.width << "x" << there.height << "\n" << hostLog();
  EXPECT_TRUE(logShows(hostLogFile(macHome), "display virtual 1536x2048 pt · HiDPI indisponível (1x)"))
      << hostLog();
  auto picture = readPng(parked);
  ASSERT_TRUE(picture);
  EXPECT_NEAR(aspectOf(picture->width, picture->height), aspectOf(there.width, there.height), 0.05)
      << picture->width << "x" << picture->height;

  // A second window's tab, while the app's tab is kept for the device: the picture saved is the xterm's own.
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "vorn-e2e-beside", "-geometry", "60x12+700+500"});
  const std::string xtermId = windowOf("vorn-e2e-beside");
  ASSERT_FALSE(xtermId.empty());
  const fs::path beside = deviceHome / "beside.png";
  auto second = tethra({"tab", xtermId, "--png", beside.string()}, "second");
  ASSERT_EQ(second.exitCode(), 0) << second.output() << second.errors() << hostLog();
  auto xtermFrame = windows.window(platform::WindowNumber(std::stoull(xtermId)));
  auto besidePicture = readPng(beside);
  ASSERT_TRUE(xtermFrame && besidePicture);
  EXPECT_NEAR(aspectOf(besidePicture->width, besidePicture->height),
              aspectOf(xtermFrame->bounds.width, xtermFrame->bounds.height), 0.05)
      << besidePicture->width << "x" << besidePicture->height;

  // Closing the app's tab gives its window back where it stood, at its own size.
  auto connect = tethra({"connect"}, "connect");
  ASSERT_EQ(connect.exitCode(), 0) << connect.errors();
  std::smatch listed;
  const std::string tabs = connect.output();
  ASSERT_TRUE(std::regex_search(tabs, listed, std::regex("tab ([0-9]+)[^\n]*: Parked App"))) << tabs;
  auto closed = tethra({"tab", "close", listed[1]}, "close");
  ASSERT_EQ(closed.exitCode(), 0) << closed.output() << closed.errors() << hostLog();
  EXPECT_EQ(closed.output(), "closed tab " + std::string(listed[1]) + "\n");
  platform::Rect back;
  EXPECT_TRUE(eventually(
      [&] {
        back = frame();
        return std::abs(back.x - before.x) <= 2 && std::abs(back.y - before.y) <= 2 &&
               std::abs(back.width - before.width) <= 2 && std::abs(back.height - before.height) <= 2;
      },
      10s))
      << back.x << "," << back.y << " " << back.width << "x" << back.height << " (was " << before.x << ","
      << before.y << " " << before.width << "x" << before.height << ")\n" << hostLog();
  // A tab that is not the device's is refused with a line that says so.
  auto again = tethra({"tab", "close", listed[1]}, "again");
  EXPECT_EQ(again.exitCode(), 1);
  EXPECT_NE(again.errors().find("lists no tab " + std::string(listed[1])), std::string::npos) << again.errors();
}
#endif

}  // namespace x11_desktop_e2e_unit
