// The built host on a real Linux desktop (--platform x11): on a virtual X
// server of the test's own with openbox and an xterm, a device paired with
// `tethra` lists the xterm among the windows, opens it as a tab (on a screen
// with room for the parking display) and saves its picture, types a line into
// it that the xterm's shell runs (read back from the xterm's own log file and,
// with the text reader, from the tab's picture); without room for a parking
// display, windows that cannot be opened are refused, and the host outlives
// the X server.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include <png.h>

#include "../../platform/tests/x11/X11Desktop.h"
#include "CorvaneEngine/Windows/TextReader.h"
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
using platform::x11::test::Desktop;
using platform::x11::test::eventually;
using platform::x11::test::Program;

class X11DesktopE2E : public ::testing::Test {
 protected:
  std::unique_ptr<Desktop> desktop;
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
    const std::string stem = "vx-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    ASSERT_EQ(pairingLink(), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{"--platform", "x11"},
                                        "host", std::vector<std::string>{"DISPLAY=" + desktop->display()});
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors() << hostLog();
    ASSERT_EQ(pairingLink(), 0);
    ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  }
  void TearDown() override {
    host.reset();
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
  std::string hostLog() const { return fileText(macHome / "Library" / "Logs" / "MacCorvane.log"); }
};

// A screen with room beside the owner's monitor, where the host makes its parking display.
class X11RoomyDesktopE2E : public X11DesktopE2E {
 protected:
  bool roomToPark() const override { return true; }
};

// A PNG the device saved, as BGRA; nothing when it cannot be read.
std::optional<platform::PixelBuffer> readPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_BGRA;
  platform::PixelBuffer out;
  out.width = int(image.width);
  out.height = int(image.height);
  out.bytesPerRow = out.width * 4;
  out.bytes.resize(size_t(out.bytesPerRow) * size_t(out.height));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), out.bytesPerRow, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// The text lines the text reader finds in a picture.
std::string textIn(const platform::PixelBuffer& picture) {
  std::string all;
  if (auto lines = corvane::TextReader::read(picture))
    for (const auto& line : *lines) all += line.text + "\n";
  return all;
}

TEST_F(X11RoomyDesktopE2E, ADeviceSeesOpensAndTypesIntoARealXterm) {
  const fs::path xtermLog = macHome / "xterm.log";
  // A large font: the text reader reads the line back from the picture a loaded machine's encoder leaves.
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "vorn-e2e-xterm", "-fa", "DejaVu Sans Mono", "-fs", "16",
                             "-geometry", "50x12+80+60", "-l", "-lf", xtermLog.string(), "-e", "/bin/sh"},
                            {"PS1=$ ", "HOME=" + macHome.string()});
  EXPECT_NE(hostLog().find("plataforma: a área de trabalho X11 em " + desktop->display()), std::string::npos)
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
  EXPECT_NE(hostLog().find("display virtual 1536x2048 pt"), std::string::npos) << hostLog();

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

TEST_F(X11DesktopE2E, WindowsThatCannotBeOpenedAreRefusedAndTheHostOutlivesTheServer) {
  auto tab = tethra({"tab", "123456789", "--png", (deviceHome / "none.png").string()}, "tab");
  EXPECT_NE(tab.exitCode(), 0);
  EXPECT_FALSE(fs::exists(deviceHome / "none.png"));
  // Fitting a window needs a parking display, which this desktop has none of.
  auto xterm = desktop->run({"/usr/bin/xterm", "-T", "vorn-e2e-fit"});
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
  auto fitted = tethra({"tab", windowId, "--png", (deviceHome / "fit.png").string()}, "fit");
  EXPECT_NE(fitted.exitCode(), 0);
  // The host keeps serving.
  auto connect = tethra({"connect", "--windows"}, "connect");
  EXPECT_EQ(connect.exitCode(), 0) << connect.errors();

  // The X server going away: the host says so and serves on with no windows.
  xterm.stop();
  desktop->killServer();
  EXPECT_TRUE(eventually([&] { return hostLog().find("o servidor X foi embora") != std::string::npos; }, 15s))
      << hostLog();
  auto after = tethra({"connect", "--windows"}, "after");
  EXPECT_EQ(after.exitCode(), 0) << after.errors() << hostLog();
  EXPECT_NE(after.output().find("windows: 0"), std::string::npos) << after.output();
  EXPECT_FALSE(host->ended());
}

}  // namespace x11_desktop_e2e_unit
