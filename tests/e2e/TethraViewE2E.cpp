// `tethra view` as a person uses it, on a virtual X server of the test's own
// with openbox: against the built host on the stand-in Mac, the window shows
// the tab's picture (its middle matches the picture `tethra watch` saves of
// the same window, drawn at the view's size), a click on the text field and typed keys reach the Mac's
// window and show in the picture, resizing the window changes the
// viewport the host fits the window to, and a command's text leaves that shape as it is.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <xcb/xcb.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <thread>

#include "../../platform/tests/x11/X11Desktop.h"
#include "CorvaneCore/ThreadPriority.h"
#include "HostHome.h"
#include "ProcessThreads.h"
#include "ProgramRun.h"

// Each file keeps its names to itself: the files here build together.
namespace tethra_view_e2e_unit {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using corvane::e2e::acceptsOnLoopback;
using corvane::e2e::fileText;
using corvane::e2e::freeLoopbackPort;
using corvane::e2e::hostLogFile;
using corvane::e2e::logShows;
using corvane::e2e::ProgramRun;
using platform::x11::test::Desktop;
using platform::x11::test::eventually;

// RGB rows of a picture.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  const uint8_t* at(int x, int y) const { return px.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3; }
};

// A rectangle of the screen, as the X server holds it (24-bit, 32 bits a pixel, BGRX).
Rgb screen(const std::string& display, int x, int y, int w, int h) {
  Rgb out;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  auto* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u),
      nullptr);
  if (reply && xcb_get_image_data_length(reply) >= w * h * 4) {
    const uint8_t* data = xcb_get_image_data(reply);
    out.width = w;
    out.height = h;
    out.px.resize(std::size_t(w * h * 3));
    for (int i = 0; i < w * h; ++i) {
      out.px[std::size_t(i) * 3] = data[i * 4 + 2];
      out.px[std::size_t(i) * 3 + 1] = data[i * 4 + 1];
      out.px[std::size_t(i) * 3 + 2] = data[i * 4];
    }
  }
  std::free(reply);
  xcb_disconnect(c);
  return out;
}

Rgb readPng(const fs::path& path) {
  Rgb out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.px.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr)) return {};
  out.width = int(image.width);
  out.height = int(image.height);
  return out;
}

bool writePng(const fs::path& path, const Rgb& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.px.data(), 0, nullptr) != 0;
}

// Mean difference per channel (0 to 255) of a patch of `a` at (ax, ay) and the same size of `b` at (bx, by).
double patchDifference(const Rgb& a, int ax, int ay, const Rgb& b, int bx, int by, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = a.at(ax + x, ay + y);
      const uint8_t* q = b.at(bx + x, by + y);
      for (int k = 0; k < 3; ++k) sum += std::abs(int(p[k]) - int(q[k]));
    }
  return sum / (double(w) * h * 3);
}

// The processes that run with `home` as their HOME, by name: what a program
// started there left running.
std::string processesUnder(const fs::path& home) {
  std::string names;
  const std::string wanted = "HOME=" + home.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    bool ours = false;
    while (std::getline(environ, variable, '\0'))
      if (variable == wanted) ours = true;
    if (ours) names += fileText(entry.path() / "comm");
  }
  return names;
}

class TethraViewE2E : public ::testing::Test {
 protected:
  std::unique_ptr<Desktop> desktop;
  fs::path macHome, deviceHome;
  uint16_t port = 0;
  std::string link;
  std::unique_ptr<ProgramRun> host;

  void SetUp() override {
    std::string why;
    desktop = Desktop::start(true, &why);
    if (!desktop) SKIP_UNLESS_CI("no virtual desktop: " + why);
    if (!fs::exists("/usr/bin/xdotool")) SKIP_UNLESS_CI("xdotool is not installed");
    const std::string stem = "tv-" + std::to_string(::getpid());
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    ASSERT_EQ(pairingLink(), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{}, "host");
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
  std::string xdotool(std::vector<std::string> args) {
    static int n = 0;
    ProgramRun run("/usr/bin/xdotool", deviceHome, std::move(args), "xdotool" + std::to_string(++n),
                   {"DISPLAY=" + desktop->display()});
    run.exitCode();
    return run.output();
  }
  // The view's window (the first the X server names "tethra view"), once it is there; empty when the
  // view ends first or none shows within 20 s.
  std::string viewWindow(ProgramRun& view) {
    std::string window;
    eventually(
        [&] {
          window = xdotool({"search", "--name", "^tethra view$"});
          return !window.empty() || view.ended();
        },
        20s);
    return window.substr(0, window.find('\n'));
  }
  // Alt+F4 as a person presses it: the window is brought to the front, then the keys go through the
  // keyboard (XTEST) to the window manager, whose binding closes the window it has in front. (Chained
  // after the activation in one xdotool run, the keys would go straight to the window as synthetic
  // events whenever the X focus had not yet reached it, and the view would pass them to the Mac.)
  // On a loaded machine a press within moments of the window's showing can still reach the view
  // before the window manager takes the keys: the Mac then logs the key, and the person presses again.
  // The view's end is waited for up to `within` in all.
  std::optional<int> closeWithAltF4(ProgramRun& view, const std::string& window, std::chrono::seconds within) {
    const auto countPassed = [&] { return corvane::e2e::occurrences(hostLog(), "tecla f4 com [option]"); };
    const auto before = countPassed();
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "alt+F4"});
    if (auto ended = view.wait(5s)) return ended;
    if (countPassed() > before) {
      xdotool({"windowactivate", "--sync", window});
      xdotool({"key", "alt+F4"});
    }
    return view.wait(within - 5s);
  }
  std::string hostLog() const { return fileText(hostLogFile(macHome)); }
  std::string deviceLog() const { return fileText(deviceHome / "Library" / "Logs" / "VornViewer.log"); }
  // How often the device's log holds `line`: the commands before a view write the same log.
  int deviceLogCount(const std::string& line) const { return int(corvane::e2e::occurrences(deviceLog(), line)); }

  // A picture area the view offered the host as its viewport (from the device's log).
  struct Area {
    int seq = 0, width = 0, height = 0;
  };
  // The view's picture area once it has settled at `width`: its newest offer (after `after`) has that
  // width, the host fitted the tab's window to it, the stream at that size has come, and no newer
  // offer followed within a second. Nothing when that does not happen within 30 s.
  std::optional<Area> settledArea(int width, int after = 0) {
    static const std::regex offer(R"(viewport seq=([0-9]+) · \{"width":([0-9]+),"height":([0-9]+)\})");
    std::optional<Area> seen;
    const bool settled = eventually(
        [&] {
          const std::string log = deviceLog();
          std::optional<Area> newest;
          std::size_t offeredAt = 0;
          for (std::sregex_iterator it(log.begin(), log.end(), offer), end; it != end; ++it) {
            newest = Area{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])};
            offeredAt = std::size_t(it->position());
          }
          if (!newest || newest->seq <= after || newest->width != width) return false;
          // "vídeo · troca de tamanho 1024x666 → 600x766 · sem flush": the stream at that width, its
          // height the area's to the Mac's rounding of the window's points (2 px).
          static const std::regex change(" → ([0-9]+)x([0-9]+) · ");
          bool sized = false;
          for (std::sregex_iterator it(log.begin() + std::ptrdiff_t(offeredAt), log.end(), change), end; it != end; ++it)
            sized = sized || (std::stoi((*it)[1]) == newest->width && std::abs(std::stoi((*it)[2]) - newest->height) <= 2);
          if (!sized ||
              hostLog().find("viewport " + std::to_string(newest->seq) + " pronto") == std::string::npos)
            return false;
          if (seen && seen->seq == newest->seq) return true;
          seen = newest;
          std::this_thread::sleep_for(1s);
          return false;
        },
        30s);
    return settled ? seen : std::nullopt;
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(const std::string& window) {
    Geometry g;
    const std::string shell = xdotool({"getwindowgeometry", "--shell", window});
    std::smatch m;
    if (std::regex_search(shell, m, std::regex("X=(-?[0-9]+)"))) g.x = std::stoi(m[1]);
    if (std::regex_search(shell, m, std::regex("Y=(-?[0-9]+)"))) g.y = std::stoi(m[1]);
    if (std::regex_search(shell, m, std::regex("WIDTH=([0-9]+)"))) g.width = std::stoi(m[1]);
    if (std::regex_search(shell, m, std::regex("HEIGHT=([0-9]+)"))) g.height = std::stoi(m[1]);
    return g;
  }
};

TEST_F(TethraViewE2E, ShowsTheTabTakesClicksAndKeysAndOffersItsSizeAsTheViewport) {
  // The device opens TextPad's window as its tab; the tab waits for it on the Mac.
  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "first.png").string()}, "tab").exitCode(), 0) << hostLog();

  ProgramRun view(VORN_TETHRA_PROGRAM, deviceHome, {"view"}, "view", {"DISPLAY=" + desktop->display()});
  const std::string window = viewWindow(view);
  ASSERT_FALSE(window.empty()) << view.errors();
  // Its picture area is the device's screen: the host fits the tab's window to it. The area can
  // change more than once at the start: on a loaded machine the tab strip fills in after the first
  // offer, which then comes again for the smaller area.
  const auto g = geometry(window);
  ASSERT_GT(g.width, 0);
  const auto firstArea = settledArea(g.width);
  ASSERT_TRUE(firstArea) << deviceLog() << hostLog();
  const int areaW = firstArea->width, areaH = firstArea->height;
  EXPECT_EQ(areaW, g.width);  // the picture spans the window's width; the tab strip and status line take height
  EXPECT_LT(areaH, g.height);
  // The video area sits between the tab strip and the status line; its top is where the picture starts.
  const Rgb shot = screen(desktop->display(), g.x, g.y, g.width, g.height);
  ASSERT_EQ(shot.width, g.width);

  // A click on the text field, then typing: the Mac's window shows the text.
  const int fieldX = g.x + areaW / 4, fieldY = g.y + (g.height - areaH) / 2 + areaH / 4;
  xdotool({"mousemove", std::to_string(fieldX), std::to_string(fieldY), "click", "1"});
  ASSERT_TRUE(logShows(hostLogFile(macHome), "toque · aba 1", 10s)) << hostLog();
  xdotool({"type", "--delay", "60", "WWWW MMMM WWWW"});
  xdotool({"key", "Return"});
  xdotool({"type", "--delay", "60", "MMMM WWWW MMMM"});
  // The text goes to the Mac and comes back in the picture, however long that takes here.
  int changed = 0;
  eventually(
      [&] {
        const Rgb typed = screen(desktop->display(), g.x, g.y, g.width, g.height);
        if (typed.width != g.width) return false;
        changed = 0;
        for (int y = 0; y < g.height; ++y)
          for (int x = 0; x < g.width; ++x)
            if (std::abs(int(shot.at(x, y)[0]) - int(typed.at(x, y)[0])) > 60) ++changed;
        return changed > 150;
      },
      20s);
  EXPECT_GT(changed, 150) << "the typed lines did not show in the window";

  // Resizing the window offers a new viewport, and the host fits the tab's window to it.
  xdotool({"windowsize", window, "600", "820"});
  ASSERT_TRUE(eventually([&] { return geometry(window).width == 600; }, 10s));
  const auto small = geometry(window);
  const auto resized = settledArea(small.width, firstArea->seq);
  ASSERT_TRUE(resized) << deviceLog() << hostLog();
  EXPECT_EQ(resized->width, small.width);
  EXPECT_GT(resized->height, areaH);
  // A command acts on the tab while the view shows it: it types into the tab as the view shows it
  // and fits nothing to the phone's area, so the view keeps its shape; a watch then plays and saves
  // the same pictures the view shows.
  const auto fitsBefore = corvane::e2e::occurrences(hostLog(), "viewport proporção");
  auto typed = tethra({"text", " FROMCLI", "--tab", "1"}, "text");
  ASSERT_EQ(typed.exitCode(), 0) << typed.errors();
  EXPECT_NE(typed.output().find("\"text\":\" FROMCLI\""), std::string::npos) << typed.output();
  EXPECT_EQ(typed.output().find("\"type\":\"viewport\""), std::string::npos) << typed.output();
  const fs::path png = deviceHome / "watch.png";
  auto watch = tethra({"watch", "1", "--seconds", "3", "--png", png.string()}, "watch");
  ASSERT_EQ(watch.exitCode(), 0) << watch.errors() << watch.output() << hostLog();
  EXPECT_EQ(corvane::e2e::occurrences(hostLog(), "viewport proporção"), fitsBefore) << hostLog();
  EXPECT_NE(watch.output().find("decoded " + std::to_string(resized->width) + "x"), std::string::npos)
      << watch.output() << hostLog();
  const Rgb saved = readPng(png);
  ASSERT_EQ(saved.width, resized->width);
  EXPECT_LE(std::abs(saved.height - resized->height), 2);
  // The saved picture at the size the view draws it (the largest that fits its area), averaged.
  const double fit = std::min(double(resized->width) / saved.width, double(resized->height) / saved.height);
  Rgb drawn;
  drawn.width = int(saved.width * fit);
  drawn.height = int(saved.height * fit);
  drawn.px.resize(std::size_t(drawn.width) * std::size_t(drawn.height) * 3);
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x) {
      const int x0 = int(x / fit), x1 = std::max(x0 + 1, int((x + 1) / fit));
      const int y0 = int(y / fit), y1 = std::max(y0 + 1, int((y + 1) / fit));
      for (int k = 0; k < 3; ++k) {
        int sum = 0, n = 0;
        for (int sy = y0; sy < std::min(y1, saved.height); ++sy)
          for (int sx = x0; sx < std::min(x1, saved.width); ++sx) sum += saved.at(sx, sy)[k], ++n;
        drawn.px[(std::size_t(y) * std::size_t(drawn.width) + std::size_t(x)) * 3 + std::size_t(k)] = uint8_t(sum / std::max(n, 1));
      }
    }
  // The pictures the window shows from here on, until two in a row are the same: on a loaded
  // machine the Mac's window may still redraw at its new size.
  std::vector<Rgb> narrow;
  const auto lookedUntil = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < lookedUntil) {
    std::this_thread::sleep_for(500ms);
    narrow.push_back(screen(desktop->display(), small.x, small.y, small.width, small.height));
    if (narrow.size() >= 2 && narrow.back().px == narrow[narrow.size() - 2].px) break;
  }
  // The picture stands centred across the window's width; find the row where it starts and compare
  // the middle half of it with the saved picture as the view draws it.
  const int pw = drawn.width / 2, ph = drawn.height / 2, px = drawn.width / 4, py = drawn.height / 4;
  const int centred = (small.width - drawn.width) / 2;
  double best = 1e9;
  std::size_t bestShot = 0;
  for (std::size_t i = 0; i < narrow.size(); ++i)
    for (int top = 0; top + drawn.height <= narrow[i].height; ++top)
      for (int left = std::max(0, centred - 3); left + drawn.width <= narrow[i].width && left <= centred + 3; ++left) {
        const double d = patchDifference(narrow[i], left + px, top + py, drawn, px, py, pw, ph);
        if (d < best) best = d, bestShot = i;
      }
  EXPECT_LT(best, 12.0) << "the window's picture does not match the tab's; the closest of " << narrow.size()
                        << " window pictures is " << (deviceHome / "closest.png") << ", the tab's " << png;
  if (best >= 12.0 && !narrow.empty()) {
    writePng(deviceHome / "closest.png", narrow[bestShot]);
    writePng(deviceHome / "drawn.png", drawn);
  }

  // The view shapes the tab once more (its window a little wider), then ends with its window.
  xdotool({"windowsize", window, "640", "820"});
  ASSERT_TRUE(eventually([&] { return geometry(window).width == 640; }, 10s));
  ASSERT_TRUE(settledArea(640, resized->seq)) << deviceLog() << hostLog();
  // Closed as a person closes it: the window manager's Alt+F4.
  const auto ended = closeWithAltF4(view, window, 15s);
  ASSERT_TRUE(ended.has_value()) << "the view did not end with its window";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0)
      << (WIFSIGNALED(*ended) ? "signal " + std::to_string(WTERMSIG(*ended)) : "exit " + std::to_string(WEXITSTATUS(*ended)))
      << "\n" << view.errors() << deviceLog();
  // What the view left at its own shape plays at the phone's area again.
  auto after = tethra({"watch", "1", "--seconds", "2"}, "watch-after");
  ASSERT_EQ(after.exitCode(), 0) << after.errors() << after.output() << hostLog();
  EXPECT_NE(after.output().find("decoded 1206x2450\n"), std::string::npos) << after.output() << hostLog();

  // The view started no session bus of its own that would outlive it (none runs here).
  EXPECT_EQ(processesUnder(deviceHome), "");
  // The tab the view left at its own shape opens on the phone's area again.
  auto refit = tethra({"tab", "101", "--png", (deviceHome / "after.png").string()}, "tab-after");
  ASSERT_EQ(refit.exitCode(), 0) << refit.errors();
  EXPECT_NE(refit.output().find("saved 1206x2450 to "), std::string::npos) << refit.output() << hostLog();

  // The host going away: the window stays, tries again round after round, and plays on when the host is back.
  const auto linked = [&] {
    const auto log = deviceLog();
    int n = 0;
    for (auto at = log.find("conectou via"); at != std::string::npos; at = log.find("conectou via", at + 1)) ++n;
    return n;
  };
  ProgramRun again(VORN_TETHRA_PROGRAM, deviceHome, {"view"}, "again", {"DISPLAY=" + desktop->display()});
  const int before = linked();
  ASSERT_TRUE(eventually([&] { return linked() > before || again.ended(); }, 20s)) << again.errors();
  host->kill();
  ASSERT_TRUE(eventually([&] { return deviceLog().find("rodada(s) sem conexão") != std::string::npos; }, 30s))
      << deviceLog();
  EXPECT_FALSE(again.ended()) << again.errors();
  const int lost = linked();
  host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{}, "host2");
  EXPECT_TRUE(eventually([&] { return linked() > lost || again.ended(); }, 40s)) << deviceLog() << hostLog();
  EXPECT_FALSE(again.ended()) << again.errors();
}

// A tab the Mac does not list for the device: the view says so, on standard
// error and in its status line, and shows the tab in front.
// `tethra tab close` closes the tab an open view of the same device shows, as the view's own close
// button does: the device's links hold its tabs together, and its close from either lets it go.
TEST_F(TethraViewE2E, ACommandClosesTheTabTheViewShows) {
  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "first.png").string()}, "tab").exitCode(), 0) << hostLog();
  // The command's own first picture is in the log already: the view's is the next one.
  const int pictures = deviceLogCount("primeiro quadro · aba 1");
  ProgramRun view(VORN_TETHRA_PROGRAM, deviceHome, {"view"}, "view", {"DISPLAY=" + desktop->display()});
  ASSERT_TRUE(eventually([&] { return deviceLogCount("primeiro quadro · aba 1") > pictures || view.ended(); }, 30s))
      << view.errors() << deviceLog();
  ASSERT_FALSE(view.ended()) << view.errors();
  auto closed = tethra({"tab", "close", "1"}, "close");
  ASSERT_EQ(closed.exitCode(), 0) << closed.errors() << hostLog();
  EXPECT_EQ(closed.output(), "closed tab 1\n");
  auto listed = tethra({"connect"}, "listed");
  ASSERT_EQ(listed.exitCode(), 0) << listed.errors();
  EXPECT_NE(listed.output().find("\ntabs: 0\n"), std::string::npos) << listed.output() << hostLog();
  // The view stays open, with nothing to show of the device's.
  EXPECT_FALSE(view.ended()) << view.errors();
  const std::string window = viewWindow(view);
  ASSERT_FALSE(window.empty()) << view.errors();
  const auto ended = closeWithAltF4(view, window, 15s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << view.errors();
}

// The view showing a tab: its threads, as the kernel shows them, hold the levels docs/threads.md
// gives, each thread a row names at its nice value and every other one at the program's own.
TEST_F(TethraViewE2E, ItsThreadsRunAtTheLevelsOfTheThreadsPage) {
  const auto rows = corvane::e2e::pageThreads(fs::path(VORN_SOURCE_DIR) / "docs" / "threads.md", "`tethra view`");
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "first.png").string()}, "tab").exitCode(), 0) << hostLog();
  // The command's own first picture is in the log already: the view's is the next one.
  const int pictures = deviceLogCount("primeiro quadro · aba 1");
  ProgramRun view(VORN_TETHRA_PROGRAM, deviceHome, {"view"}, "view", {"DISPLAY=" + desktop->display()});
  ASSERT_TRUE(eventually([&] { return deviceLogCount("primeiro quadro · aba 1") > pictures || view.ended(); }, 30s))
      << view.errors() << deviceLog();
  ASSERT_FALSE(view.ended()) << view.errors();
  const char* always[] = {"vorn.kit.acks", "internet-path", "vorn.viewer.log"};
  auto threads = corvane::e2e::threadsOnceThey(
      view.pid(),
      [&](const std::vector<corvane::e2e::ProcessThread>& seen) {
        for (const char* name : always)
          if (corvane::e2e::nicesOf(seen, name).empty()) return false;
        return true;
      },
      20s);
  for (const char* name : always)
    EXPECT_FALSE(corvane::e2e::nicesOf(threads, name).empty()) << name << ": " << corvane::e2e::describe(threads);
  EXPECT_TRUE(std::any_of(threads.begin(), threads.end(), [](const auto& t) { return t.name.starts_with("vorn.link."); }))
      << corvane::e2e::describe(threads);
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(view.pid()));
  for (const auto& d : corvane::e2e::differences(threads, rows, own, corvane::ThreadPriority::mayRaise(), true))
    ADD_FAILURE() << d;
  view.signalProgram(SIGKILL);
  view.wait(15s);
}

TEST_F(TethraViewE2E, AViewOfATabTheMacDoesNotListSaysSo) {
  ASSERT_EQ(tethra({"tab", "101", "--png", (deviceHome / "first.png").string()}, "tab").exitCode(), 0) << hostLog();
  const int pictures = deviceLogCount("primeiro quadro · aba 1");
  ProgramRun view(VORN_TETHRA_PROGRAM, deviceHome, {"view", "9"}, "view9", {"DISPLAY=" + desktop->display()});
  ASSERT_TRUE(eventually(
      [&] { return view.errors().find("the Mac lists no tab 9 for this device") != std::string::npos || view.ended(); },
      30s))
      << view.errors() << deviceLog();
  EXPECT_NE(view.errors().find(
                "tethra: the Mac lists no tab 9 for this device · the view shows the tab in front; tethra connect lists "
                "its tabs\n"),
            std::string::npos)
      << view.errors();
  const std::string window = viewWindow(view);
  ASSERT_FALSE(window.empty()) << view.errors();
  // The tab in front plays on: the view's own first picture of it, after the command's.
  EXPECT_TRUE(eventually([&] { return deviceLogCount("primeiro quadro · aba 1") > pictures || view.ended(); }, 20s))
      << deviceLog();
  ASSERT_FALSE(view.ended()) << view.errors();
  const auto ended = closeWithAltF4(view, window, 15s);
  // What the view, the device and the window stack said, should Alt+F4 not end it.
  ASSERT_TRUE(ended.has_value()) << view.errors() << deviceLog()
                                 << xdotool({"search", "--name", "^tethra view$"})
                                 << xdotool({"getactivewindow", "getwindowname"});
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << view.errors();
}

}  // namespace tethra_view_e2e_unit
