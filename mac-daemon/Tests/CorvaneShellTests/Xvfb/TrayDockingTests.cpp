// The built host on a desktop with a system tray (Xvfb with trayer as the
// tray host): it docks its icon, the picture there is the one the painter
// makes, a device that authenticates turns the dot blue, SIGTERM ends it; on
// a desktop without a tray it says so and runs headless. A device's update
// request on that desktop: the feed and the signed archive fetched from a
// local HTTPS server, the package swapped and the new copy opened; the
// owner's own check asks in windows on the screen and installs the same way.
// Over the stand-in Mac the floating widget hangs from the screen's top centre
// while a device mirrors windows and pins its card at a click, and the
// assistant's arrow probe shows the green arrow at the stand-in's pointer.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../../RealSystem.h"
#include "../ShellFixture.h"
#include "CorvaneApp/Shell/StatusDot.h"
#include "CorvaneApp/Shell/StatusSymbol.h"
#include "CorvaneApp/UpdateFramework.h"
#include "CorvaneShell/PanelWindow.h"
#include "CorvaneShell/StatusIconPainter.h"
#include "CorvaneShell/TrayShell.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/VornCode.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "platform/ServiceDiscovery.h"
#include "platform/UserDefaults.h"
#include "Support/HttpsStandIn.h"
#include "HostScreen.h"
#include "ProgramRun.h"
#include "TlsDevice.h"

namespace corvane::traydockingtest {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

std::string text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process with the test's display; stopped by its pid.
class Child {
 public:
  Child(std::vector<std::string> args, std::vector<std::string> env, const fs::path& output) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    spawned_ = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (spawned_ && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }
  void signal(int s) { ::kill(pid_, s); }
  // The exit status once it ended within `patience`; -1 otherwise.
  int exitCode(std::chrono::seconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!status_ && std::chrono::steady_clock::now() < giveUp) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      else std::this_thread::sleep_for(20ms);
    }
    return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool spawned_ = false;
  std::optional<int> status_;
};

struct TrayDocking : ::testing::Test {
  fs::path home;

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) SKIP_UNLESS_CI("no X display: these tests run under xvfb-run (scripts/test.sh)");
    if (!fs::exists("/usr/bin/trayer")) SKIP_UNLESS_CI("trayer, the tray host of these tests, is not installed");
    // The test's own Qt talks to the same display to read the screen.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    shelltest::application();
    home = fs::temp_directory_path() / ("vorn-tray-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
  }
  // A failing run keeps its home (the host's output and the pictures seen).
  void TearDown() override {
    if (!home.empty() && !HasFailure()) fs::remove_all(home);
  }
  // Where the pictures seen are saved: VORN_TRAY_SHOTS when set, else the home.
  fs::path shot(const std::string& name) const {
    const char* folder = std::getenv("VORN_TRAY_SHOTS");
    return (folder && *folder ? fs::path(folder) : home) / name;
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> env{"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                 "DISPLAY=" + std::string(std::getenv("DISPLAY"))};
    if (const char* auth = std::getenv("XAUTHORITY")) env.push_back("XAUTHORITY=" + std::string(auth));
    return env;
  }

  // Below the kernel's range for outgoing connections: a port it hands out for port 0 can be taken by
  // another test's connection before the host binds it, and the host's engine then never starts.
  static uint16_t freePort() { return e2e::freeLoopbackPort(); }

  // A fresh home's configuration on a free port (TLS on, its default).
  std::string configure(uint16_t port) {
    const std::string token = "tray-test-token-0123456789abcdef";
    const fs::path folder = home / "Library" / "Application Support" / "Vorn";
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << json::serialize(json::object{
        {"token", token}, {"host", "127.0.0.1"}, {"port", port}, {"fps", 120}, {"width", 1000}, {"quality", 0.6}});
    fs::permissions(folder / "config.json", fs::perms::owner_read | fs::perms::owner_write);
    return token;
  }

  fs::path hostLog() const { return home / "host.out"; }

  std::unique_ptr<Child> startHost(std::vector<std::string> env = {}) {
    if (env.empty()) env = environment();
    return std::make_unique<Child>(std::vector<std::string>{VORN_HOST_PROGRAM}, env, hostLog());
  }

  // Waits until the host's output holds `pattern`; answers the first match's groups (the whole match first).
  std::optional<std::vector<std::string>> waitFor(const std::string& pattern, std::chrono::seconds patience = 30s) {
    const std::regex re(pattern);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < giveUp) {
      const std::string log = text(hostLog());
      std::smatch m;
      if (std::regex_search(log, m, re)) return std::vector<std::string>(m.begin(), m.end());
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // A copy of the built package in the home whose info names `server`'s feed
  // and the key of `keys` as the one that signs its updates.
  fs::path packageFedBy(const test::HttpsStandIn& server, const Crypto::Ed25519KeyPair& keys) {
    const fs::path built = fs::path(VORN_HOST_PROGRAM).parent_path().parent_path().parent_path();
    const fs::path bundle = home / "Apps" / "Wendrel Host.app";
    fs::create_directories(bundle.parent_path());
    fs::copy(built, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::string info = text(bundle / "Contents" / "Info.plist");
    auto fill = [&](const std::string& key, const std::string& value) {
      const std::string empty = "<key>" + key + "</key>\n\t<string></string>";
      const auto at = info.find(empty);
      ASSERT_NE(at, std::string::npos) << info;
      info.replace(at, empty.size(), "<key>" + key + "</key>\n\t<string>" + value + "</string>");
    };
    fill("VornUpdateFeedURL", server.url() + "/feed.json");
    fill("VornUpdatePublicKey", Base64::encode(std::span<const uint8_t>(keys.publicKey.data(), 32)));
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::trunc) << info;
    return bundle;
  }

  // The feed of `server` announces version 0.2 (99999999), an archive signed
  // by `keys` of a package whose program notes that it was opened (in
  // $HOME/opened-new-copy); answers that program's text.
  std::string serveUpdate(test::HttpsStandIn& server, const Crypto::Ed25519KeyPair& keys) {
    const fs::path staging = home / "staging" / "Wendrel Host.app" / "Contents" / "MacOS";
    fs::create_directories(staging);
    std::ofstream(staging / "CorvaneApp") << "#!/bin/sh\necho \"$0\" > \"$HOME/opened-new-copy\"\n";
    fs::permissions(staging / "CorvaneApp", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const fs::path archive = home / "host.tar.gz";
    const std::string tar = "/bin/tar -czf '" + archive.string() + "' -C '" + (home / "staging").string() +
                            "' 'Wendrel Host.app'";
    EXPECT_EQ(std::system(tar.c_str()), 0);
    const std::string bytes = text(archive);
    const auto sig = Crypto::ed25519Sign(keys.privateKey, Crypto::view(bytes));
    EXPECT_TRUE(sig);
    if (!sig) return {};
    server.answer("GET", "/host.tar.gz", test::StandInReply{200, {}, bytes});
    server.answer("GET", "/feed.json",
                  test::StandInReply{200, {},
                                     json::serialize(json::object{
                                         {"version", "0.2"},
                                         {"build", "99999999"},
                                         {"url", server.url() + "/host.tar.gz"},
                                         {"length", static_cast<int64_t>(bytes.size())},
                                         {"signature", Base64::encode(std::span<const uint8_t>(sig->data(), 64))}})});
    return text(staging / "CorvaneApp");
  }

  // The host ended, the package at `bundle` holds the new version's program
  // (`newProgram`), which was opened, and the feed and archive were each fetched once.
  void expectInstalledAndOpened(Child& host, const fs::path& bundle, const std::string& newProgram,
                                const test::HttpsStandIn& server) {
    EXPECT_EQ(host.exitCode(30s), 0) << text(hostLog());
    EXPECT_EQ(text(bundle / "Contents" / "MacOS" / "CorvaneApp"), newProgram);
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(home / "opened-new-copy") && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(home / "opened-new-copy")) << text(hostLog());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/feed.json");
    EXPECT_EQ(requests[1].target, "/host.tar.gz");
  }

  // trayer, the tray host, on the display's top edge, once the display has its tray.
  std::unique_ptr<Child> startTray() {
    auto tray = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right",
                                                                 "--widthtype", "request", "--height", "22",
                                                                 "--SetDockType", "true"},
                                        environment(), home / "trayer.out");
    EXPECT_TRUE(tray->spawned());
    EXPECT_TRUE(trayAvailable(true)) << text(home / "trayer.out");
    return tray;
  }

  // Waits until the display has (or has no) system tray.
  static bool trayAvailable(bool wanted) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < giveUp) {
      QGuiApplication::processEvents();
      if (QSystemTrayIcon::isSystemTrayAvailable() == wanted) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// What the tray shows at `rect`, and what the painter makes of the same state
// on the same ground, painted the way the tray paints an icon into its place.
struct Comparison {
  QImage seen, expected;
  double matching = 0;  // share of pixels within a small difference
  int inked = 0;        // pixels of the expected picture clearly unlike the ground
};

Comparison compare(const QRect& rect, const StatusSymbol::Logo& logo, const StatusDot& dot) {
  Comparison c;
  c.seen = QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
               .toImage()
               .convertToFormat(QImage::Format_RGB32);
  const QColor ground = c.seen.pixelColor(0, 0);
  c.expected = QImage(rect.size(), QImage::Format_RGB32);
  c.expected.fill(ground);
  {
    QPainter p(&c.expected);
    StatusIconPainter::trayIcon(logo, dot, TrayShell::ink()).paint(&p, QRect(QPoint(0, 0), rect.size()));
  }
  int near = 0;
  for (int y = 0; y < rect.height(); ++y)
    for (int x = 0; x < rect.width(); ++x) {
      const QColor a = c.seen.pixelColor(x, y), b = c.expected.pixelColor(x, y);
      const int diff = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                 std::abs(a.blue() - b.blue())});
      near += diff <= 48;
      const int fromGround = std::max({std::abs(b.red() - ground.red()), std::abs(b.green() - ground.green()),
                                       std::abs(b.blue() - ground.blue())});
      c.inked += fromGround > 80;
    }
  c.matching = double(near) / double(rect.width() * rect.height());
  return c;
}

int bluePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      n += p.blue() > 150 && p.red() < 110 && p.blue() - p.red() > 80;
    }
  return n;
}

// What a command prints on its standard output.
std::string output(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    ::pclose(f);
  }
  return out;
}

// The largest shown window of process `pid` at least `minimum` in size (its
// X window id and place on the screen), once one is there within `patience`.
std::optional<std::pair<std::string, QRect>> windowOf(pid_t pid, QSize minimum, std::chrono::seconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < giveUp) {
    std::optional<std::pair<std::string, QRect>> best;
    std::istringstream ids(output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string id; ids >> id;) {
      const std::string shell = output("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
      auto value = [&](const std::string& key) {
        std::smatch m;
        return std::regex_search(shell, m, std::regex(key + "=(-?\\d+)")) ? std::stoi(m[1]) : -1;
      };
      const QRect at(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
      if (at.width() < minimum.width() || at.height() < minimum.height()) continue;
      if (!best || at.width() * at.height() > best->second.width() * best->second.height()) best = {{id, at}};
    }
    if (best) return best;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// The share of pixels of `a` within a small difference of `b` (0 when their sizes differ).
double likeness(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  int near = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      near += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}) <= 48;
    }
  return double(near) / double(a.width() * a.height());
}

TEST_F(TrayDocking, HostDocksItsIconTheDotTurnsBlueForADeviceAndSigtermEndsIt) {
  auto tray = startTray();
  if (HasFailure()) return;

  const uint16_t port = freePort();
  const std::string token = configure(port);
  auto host = startHost();
  ASSERT_TRUE(host->spawned());
  auto docked = waitFor(R"(bandeja: ícone em (-?\d+),(-?\d+) (\d+)×(\d+))");
  ASSERT_TRUE(docked) << text(hostLog());
  const QRect icon(std::stoi((*docked)[1]), std::stoi((*docked)[2]), std::stoi((*docked)[3]),
                   std::stoi((*docked)[4]));
  ASSERT_GE(icon.width(), 8);
  ASSERT_GE(icon.height(), 8);
  EXPECT_NE(text(hostLog()).find("ícone instalado na barra de menus"), std::string::npos);

  // The tray shows the plain logo ("free") as the painter draws it.
  StatusDot hidden;
  auto free = compare(icon, StatusSymbol::plain(), hidden);
  free.seen.save(QString::fromStdString(shot("free.png").string()));
  free.expected.save(QString::fromStdString(shot("free-expected.png").string()));
  EXPECT_GT(free.inked, 10);
  EXPECT_GT(free.matching, 0.9) << "seen at " << shot("free.png").string();
  EXPECT_EQ(bluePixels(free.seen), 0);

  // A device authenticates: one device, nothing mirrored, a blue dot.
  e2e::TlsDevice device(port);
  device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                           {"screenWidth", 1024}, {"screenHeight", 768}});
  ASSERT_TRUE(device.readType("auth_ok")) << text(hostLog());
  ASSERT_TRUE(waitFor(R"(barra de menus: open\(devices: 1\))")) << text(hostLog());
  StatusDot one;
  one.show(MenuBarState::open(1));
  // The tray repaints on its own turn of the loop.
  Comparison open;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  do {
    std::this_thread::sleep_for(100ms);
    open = compare(icon, StatusSymbol::image(MenuBarState::open(1)), one);
  } while (bluePixels(open.seen) == 0 && std::chrono::steady_clock::now() < giveUp);
  open.seen.save(QString::fromStdString(shot("open.png").string()));
  open.expected.save(QString::fromStdString(shot("open-expected.png").string()));
  EXPECT_GT(bluePixels(open.seen), 0) << "seen at " << shot("open.png").string();
  EXPECT_GT(open.matching, 0.9);
  const std::string log = text(hostLog());
  EXPECT_EQ(log.find("barra de menus: open(devices: 1)"), log.rfind("barra de menus: open(devices: 1)"));

  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(20s), 0) << text(hostLog());
  EXPECT_NE(text(hostLog()).find("encerrando (SIGTERM)"), std::string::npos);
  tray->signal(SIGTERM);
  tray->exitCode(10s);
}

TEST_F(TrayDocking, WithoutATrayHostTheHostSaysSoAndRunsHeadless) {
  ASSERT_TRUE(trayAvailable(false)) << "another tray host holds this display";
  const uint16_t port = freePort();
  configure(port);
  auto host = startHost();
  ASSERT_TRUE(host->spawned());
  ASSERT_TRUE(waitFor("sem ícone na bandeja: a tela não tem bandeja do sistema")) << text(hostLog());
  ASSERT_TRUE(waitFor("ouvindo em")) << text(hostLog());
  const std::string log = text(hostLog());
  EXPECT_EQ(log.find("ícone instalado"), std::string::npos);
  EXPECT_EQ(log.find("painel pedido"), std::string::npos);
  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(20s), 0) << text(hostLog());
}

TEST_F(TrayDocking, ADisplayThatDoesNotOpenLeavesTheHostHeadless) {
  configure(freePort());
  // No X server answers on this display.
  auto host = startHost({"HOME=" + home.string(), "PATH=/usr/bin:/bin", "DISPLAY=:9871"});
  ASSERT_TRUE(host->spawned());
  ASSERT_TRUE(waitFor("sem ícone na bandeja: nenhuma tela abriu")) << text(hostLog());
  ASSERT_TRUE(waitFor("ouvindo em")) << text(hostLog());
  EXPECT_EQ(text(hostLog()).find("ícone instalado"), std::string::npos);
  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(20s), 0) << text(hostLog());
}

// The host with its onboarding finished opens no window at launch; a second
// copy's open request shows one 900 × 640 window, centred, that reads
// "Ready for your iPhone and iPad"; closed and asked for again, the same
// window comes back. A device's tab shows after the next refresh.
TEST_F(TrayDocking, ASecondCopyOpensOneCentredHostWindow) {
  auto tray = startTray();
  ASSERT_TRUE(tray->spawned());
  ASSERT_TRUE(trayAvailable(true)) << text(home / "trayer.out");

  const uint16_t port = freePort();
  const std::string token = configure(port);
  platform::openFileDefaults(home / "Library" / "Preferences", platform::hostDomain)->set("vorn.welcomeSeen", true);
  // The copies meet at a socket whose path must stay short.
  const fs::path runtime = fs::temp_directory_path() / ("vrt-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  struct Gone {
    fs::path p;
    ~Gone() { fs::remove_all(p); }
  } gone{runtime};
  auto env = environment();
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  auto host = startHost(env);
  ASSERT_TRUE(host->spawned());
  ASSERT_TRUE(waitFor("ícone instalado na barra de menus")) << text(hostLog());
  EXPECT_EQ(text(hostLog()).find("o canal de avisos não abriu"), std::string::npos);
  EXPECT_TRUE(hostscreen::windowsTitled("Wendrel Host").empty());

  auto askToOpen = [&](const char* name) {
    Child second({VORN_HOST_PROGRAM}, env, home / name);
    EXPECT_EQ(second.exitCode(30s), 0) << text(home / name);
  };
  auto shownWindow = [&]() -> std::optional<hostscreen::ShownWindow> {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < giveUp) {
      const auto shown = hostscreen::windowsTitled("Wendrel Host");
      if (shown.size() > 1) ADD_FAILURE() << shown.size() << " host windows";
      if (shown.size() == 1 && shown.front().rect.size() == QSize(900, 640)) return shown.front();
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  };
  askToOpen("second.out");
  const auto first = shownWindow();
  ASSERT_TRUE(first) << text(hostLog());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_LE((first->rect.center() - screen.center()).manhattanLength(), 4)
      << first->rect.x() << "," << first->rect.y() << " on " << screen.width() << "×" << screen.height();

  std::string seen;
  EXPECT_TRUE(hostscreen::screenShows(first->rect, "Ready for your iPhone and iPad", shot("host-ready.png"), seen))
      << seen << "seen at " << shot("host-ready.png").string();

  // Closed, then asked for again: one window again, where it was (the toolkit may give it a new X window).
  hostscreen::askToClose(first->id);
  const auto hidden = std::chrono::steady_clock::now() + 10s;
  while (!hostscreen::windowsTitled("Wendrel Host").empty() && std::chrono::steady_clock::now() < hidden)
    std::this_thread::sleep_for(100ms);
  for (const auto& w : hostscreen::windowsTitled("Wendrel Host"))
    ADD_FAILURE() << "still shown: " << w.id << " at " << w.rect.x() << "," << w.rect.y() << " " << w.rect.width()
                  << "×" << w.rect.height() << " (closed " << first->id << ")";
  askToOpen("third.out");
  const auto again = shownWindow();
  ASSERT_TRUE(again) << text(hostLog());
  EXPECT_EQ(again->rect, first->rect);

  // A device opens TextPad's window as a tab; the next refresh shows it.
  e2e::TlsDevice device(port);
  device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                           {"screenWidth", 1024}, {"screenHeight", 768}});
  ASSERT_TRUE(device.readType("auth_ok")) << text(hostLog());
  device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", 101}, {"id", "r1"}});
  bool listed = false;
  for (int read = 0; read < 10 && !listed; ++read) {
    auto tabs = device.readType("tabs");
    ASSERT_TRUE(tabs) << text(hostLog());
    listed = !tabs->at("items").as_array().empty();
  }
  ASSERT_TRUE(listed);
  // The headline changes as soon as the device connects; the tab's row comes with the refresh after the tab opened.
  EXPECT_TRUE(hostscreen::screenShows(again->rect, "TextPad", shot("host-tab.png"), seen))
      << seen << "seen at " << shot("host-tab.png").string();
  EXPECT_NE(seen.find("Your Mac is on your device"), std::string::npos) << seen;

  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(20s), 0) << text(hostLog());
  tray->signal(SIGTERM);
  tray->exitCode(10s);
}

// A copy of the package, naming a local feed and the key that signs its
// archives; a device asks for the update; the host fetches and checks it,
// swaps the package and opens the new copy, then ends.
#ifdef VORN_TETHRA_PROGRAM
// The middle of the screen, where the pairing window centres its sphere, as a
// grey picture row by row from the top: what a camera held over it sees.
std::vector<uint8_t> graySphere(int& side) {
  auto* screen = QGuiApplication::primaryScreen();
  side = 440;
  const QPoint c = screen->geometry().center();
  const QImage shot = screen->grabWindow(0, c.x() - side / 2, c.y() - side / 2, side, side)
                          .toImage()
                          .convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y)
    std::copy_n(shot.constScanLine(y), side, pixels.begin() + static_cast<std::ptrdiff_t>(y) * side);
  return pixels;
}

int greenPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      n += p.green() > 150 && p.green() > p.red() + 60 && p.green() > p.blue() + 40;
    }
  return n;
}

// The pair ids the folder registry's records announce now.
std::vector<std::string> announcedPairIds(const fs::path& folder) {
  std::vector<std::string> ids;
  for (const auto& record : platform::FolderServiceRegistry(folder).records())
    if (auto it = record.txt.find("pid"); it != record.txt.end()) ids.push_back(it->second);
  return ids;
}

TEST_F(TrayDocking, APairRequestOpensThePairingWindowWhoseCodeTethraReadsAndTypes) {
  auto tray = startTray();
  if (HasFailure()) return;

  const uint16_t port = freePort();
  configure(port);
  platform::openFileDefaults(home / "Library" / "Preferences", platform::hostDomain)->set("vorn.welcomeSeen", true);
  const fs::path registry = home / "registry";
  fs::create_directories(registry);
  auto env = environment();
  env.push_back("VORN_SERVICE_REGISTRY=" + registry.string());
  auto host = startHost(env);
  ASSERT_TRUE(host->spawned());
  ASSERT_TRUE(waitFor(R"(bandeja: ícone em )")) << text(hostLog());

  // A new device on the network asks to pair: the window opens with a code.
  {
    e2e::TlsDevice asking(port);
    asking.send(json::object{{"type", "pair_request"}, {"device", "iPhone"}});
    ASSERT_TRUE(waitFor("pareamento pelo código: janela de pareamento aberta")) << text(hostLog());
  }
  ASSERT_TRUE(waitFor("pareamento pelo código: janela aberta por 120 s")) << text(hostLog());

  // What the screen shows, averaged over a few seconds as a camera would, reads back to the announced code.
  std::this_thread::sleep_for(500ms);
  int side = 0;
  auto first = graySphere(side);
  VornCodeStack stack(side, side, 20);
  stack.add(first);
  for (int i = 1; i < 20; ++i) {
    std::this_thread::sleep_for(370ms);
    stack.add(graySphere(side));
  }
  const auto mean = stack.average();
  QImage(mean.data(), side, side, side, QImage::Format_Grayscale8)
      .save(QString::fromStdString(shot("pairing-averaged.png").string()));
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot("pairing-waiting.png").string()));
  const auto read = VornCode::decode(mean, side, side);
  ASSERT_TRUE(read) << "seen at " << shot("pairing-averaged.png").string();
  const VornPairingSecret secret(*read);
  EXPECT_EQ(announcedPairIds(registry), std::vector<std::string>{secret.pairId()});
  EXPECT_EQ(text(hostLog()).find(secret.manualCode()), std::string::npos) << "the code never reaches the log";

  const fs::path device = home / "device";
  fs::create_directories(device);
  const std::vector<std::string> deviceEnv{"HOME=" + device.string(), "PATH=/usr/bin:/bin",
                                           "VORN_SERVICE_REGISTRY=" + registry.string()};
  // A mistyped code is refused by the kit; the window keeps waiting.
  {
    Child typo({VORN_TETHRA_PROGRAM, "pair-code", "7ZZZ-ZZZZ-Z!"}, deviceEnv, home / "typo.out");
    EXPECT_EQ(typo.exitCode(30s), 2);
    EXPECT_NE(text(home / "typo.out").find("tethra: not a pairing code"), std::string::npos) << text(home / "typo.out");
    EXPECT_EQ(text(hostLog()).find("aparelho pareado"), std::string::npos);
  }

  // The typed code pairs, and the Mac is saved under its name.
  Child pairing({VORN_TETHRA_PROGRAM, "pair-code", secret.manualCode()}, deviceEnv, home / "pair.out");
  EXPECT_EQ(pairing.exitCode(60s), 0) << text(home / "pair.out") << text(hostLog());
  EXPECT_NE(text(home / "pair.out").find("paired with "), std::string::npos) << text(home / "pair.out");
  ASSERT_TRUE(waitFor("pareamento pelo código: aparelho pareado")) << text(hostLog());

  // The window confirms with the green check; the announcement no longer carries a pair id.
  int green = 0;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  QImage paired;
  do {
    std::this_thread::sleep_for(300ms);
    paired = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    green = greenPixels(paired);
  } while (green < 400 && std::chrono::steady_clock::now() < giveUp);
  paired.save(QString::fromStdString(shot("pairing-paired.png").string()));
  EXPECT_GE(green, 400) << "seen at " << shot("pairing-paired.png").string();
  const auto withdrawn = std::chrono::steady_clock::now() + 10s;
  while (!announcedPairIds(registry).empty() && std::chrono::steady_clock::now() < withdrawn)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(announcedPairIds(registry).empty());

  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(20s), 0) << text(hostLog());
  tray->signal(SIGTERM);
  tray->exitCode(10s);
}
#endif


TEST_F(TrayDocking, ADevicesUpdateIsFetchedCheckedAndInstalledAndTheNewCopyOpened) {
  auto tray = startTray();
  if (HasFailure()) return;

  test::HttpsStandIn server;
  const auto keys = Crypto::ed25519Generate();
  const fs::path bundle = packageFedBy(server, keys);
  const std::string newProgram = serveUpdate(server, keys);
  if (HasFatalFailure()) return;

  const uint16_t port = freePort();
  const std::string token = configure(port);
  auto env = environment();
  // The host trusts the local server's authority as it trusts the system's.
  env.push_back("SSL_CERT_FILE=" + server.authorityFile().string());
  Child host({(bundle / "Contents" / "MacOS" / "CorvaneApp").string()}, env, hostLog());
  ASSERT_TRUE(host.spawned());
  ASSERT_TRUE(waitFor("ícone instalado na barra de menus")) << text(hostLog());

  e2e::TlsDevice device(port);
  device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                           {"screenWidth", 1024}, {"screenHeight", 768}});
  ASSERT_TRUE(device.readType("auth_ok")) << text(hostLog());
  device.send(json::object{{"type", "host_update"}});
  std::vector<json::object> states;
  while (auto state = device.readType("host_update_state")) {
    states.push_back(*state);
    const auto phase = state->at("state").as_string();
    if (phase == "installing" || phase == "failed" || phase == "current") break;
  }
  ASSERT_GE(states.size(), 3u) << text(hostLog());
  EXPECT_EQ(states.front().at("state").as_string(), "checking");
  EXPECT_EQ(states.back().at("state").as_string(), "installing") << json::serialize(states.back());
  // Downloading from 0 to the whole, never backwards.
  double last = -1;
  int downloading = 0;
  for (const auto& s : states) {
    if (s.at("state").as_string() != "downloading") continue;
    ++downloading;
    EXPECT_EQ(s.at("to").as_string(), "0.2 (99999999)");
    const double progress = s.at("progress").to_number<double>();
    EXPECT_GE(progress, last);
    last = progress;
  }
  EXPECT_GE(downloading, 2);
  EXPECT_EQ(last, 1.0);

  // The host ends; the package now holds the new version, whose program was opened.
  expectInstalledAndOpened(host, bundle, newProgram, server);
  tray->signal(SIGTERM);
  tray->exitCode(10s);
}

// The owner's "Check for updates…" on the desktop: the host asks in windows
// of its own, the update found and then ready to install, each on the screen
// as the shell draws that question (compared with the test's own drawing of
// it on the same display); Return takes each window's default button, and the
// update is fetched, installed and the new copy opened.
TEST_F(TrayDocking, CheckForUpdatesAsksInWindowsOnTheDesktopAndInstalls) {
  if (!fs::exists("/usr/bin/xdotool")) SKIP_UNLESS_CI("xdotool, which finds and answers the windows, is not installed");
  auto tray = startTray();
  if (HasFailure()) return;

  test::HttpsStandIn server;
  const auto keys = Crypto::ed25519Generate();
  const fs::path bundle = packageFedBy(server, keys);
  const std::string newProgram = serveUpdate(server, keys);
  if (HasFatalFailure()) return;
  configure(freePort());
  platform::openFileDefaults(home / "Library" / "Preferences", platform::hostDomain)->set("vorn.welcomeSeen", true);
  auto env = environment();
  env.push_back("SSL_CERT_FILE=" + server.authorityFile().string());
  // As the menu's item does, through a second start of the program.
  Child host({(bundle / "Contents" / "MacOS" / "CorvaneApp").string(), "--check-updates"}, env, hostLog());
  ASSERT_TRUE(host.spawned());
  ASSERT_TRUE(waitFor("ícone instalado na barra de menus")) << text(hostLog());

  // Each question as the shell draws it, on this display with the same fonts and style.
  TrayShell drawn(nullptr);
  auto expected = [&](const UpdateQuestion& question) {
    drawn.askUpdate(question, nullptr);
    shelltest::settle();
    QImage picture = drawn.updateQuestion()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    drawn.withdrawUpdateQuestion();
    shelltest::settle();
    return picture;
  };
  auto answerWithReturn = [&](const std::string& name, const UpdateQuestion& question) {
    SCOPED_TRACE(name);
    auto window = windowOf(host.pid(), QSize(200, 80), 30s);
    ASSERT_TRUE(window) << text(hostLog());
    const QRect at = window->second;
    const QImage want = expected(question);
    QImage seen;
    double like = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    do {  // the window paints on its own turn after it shows
      std::this_thread::sleep_for(200ms);
      seen = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                 .toImage()
                 .convertToFormat(QImage::Format_RGB32);
      like = likeness(seen, want);
    } while (like < 0.97 && std::chrono::steady_clock::now() < giveUp);
    seen.save(QString::fromStdString(shot(name + ".png").string()));
    want.save(QString::fromStdString(shot(name + "-expected.png").string()));
    EXPECT_EQ(seen.size(), want.size());
    EXPECT_GE(like, 0.97) << "seen at " << shot(name + ".png").string();
    output("xdotool windowfocus --sync " + window->first + " key Return");
    // The window goes once answered.
    const auto gone = std::chrono::steady_clock::now() + 10s;
    while (output("xdotool search --onlyvisible --pid " + std::to_string(host.pid()) + " 2>/dev/null")
                   .find(window->first) != std::string::npos &&
           std::chrono::steady_clock::now() < gone)
      std::this_thread::sleep_for(100ms);
  };
  UpdateItem item;
  item.displayVersion = "0.2";
  item.build = "99999999";
  answerWithReturn("update-found", RecordingUpdateInterface::foundQuestion(item));
  if (HasFatalFailure()) return;
  answerWithReturn("update-ready", RecordingUpdateInterface::readyQuestion());
  if (HasFatalFailure()) return;

  expectInstalledAndOpened(host, bundle, newProgram, server);
  tray->signal(SIGTERM);
  tray->exitCode(10s);
}

// Pixels of `rect` on the screen that pass `test`.
int screenPixels(const QRect& rect, const std::function<bool(const QColor&)>& test) {
  const QImage seen = QGuiApplication::primaryScreen()
                          ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < seen.height(); ++y)
    for (int x = 0; x < seen.width(); ++x) n += test(seen.pixelColor(x, y));
  return n;
}

// The stand-in Mac's points on this display.
QRect onDisplay(const platform::Rect& macFrame) {
  return PanelWindow::placed(macFrame, {1512, 982}, QGuiApplication::primaryScreen()->geometry());
}

// Waits until the window titled `title` stands at `rect`.
bool windowAt(const std::string& title, const QRect& rect, std::chrono::seconds patience = 15s) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < giveUp) {
    for (const auto& w : hostscreen::windowsTitled(title))
      if (w.rect == rect) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(TrayDocking, TheArrowProbeShowsTheGreenArrowAndTwoTabsHangTheWidgetUnderTheNotch) {
  auto tray = startTray();
  if (HasFailure()) return;
  const uint16_t port = freePort();
  const std::string token = configure(port);
  fs::create_directories(home / "Library" / "Preferences");
  std::ofstream(home / "Library" / "Preferences" / "com.qorm.vorn.host.json") << R"({"VornArrowProbe":{"flag":true}})";
  auto host = startHost();
  ASSERT_TRUE(host->spawned());
  ASSERT_TRUE(waitFor("prova da seta: em 2 s, no meio da tela principal \\(756,491\\) por 8 s")) << text(hostLog());

  // After its click the arrow is green, its dart below and right of the stand-in's pointer (756, 491).
  ASSERT_TRUE(waitFor("prova da seta: clique", 20s)) << text(hostLog());
  const QRect tip = onDisplay({756, 982 - 491 - 20, 20, 20});
  const auto green = [](const QColor& c) { return c.green() > 150 && c.red() < 120 && c.blue() < 140; };
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  int seen = 0;
  while ((seen = screenPixels(tip, green)) < 10 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(50ms);
  EXPECT_GE(seen, 10) << text(hostLog());

  // The probe keeps its arrow up for 8 s; the widget at the foot of the screen is tried meanwhile,
  // away from the arrow in the middle.
  // A device opens two windows as tabs: the strip under the 180 x 32 notch, dark, with the word "2 apps".
  e2e::TlsDevice device(port);
  device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                           {"screenWidth", 1024}, {"screenHeight", 768}});
  ASSERT_TRUE(device.readType("auth_ok")) << text(hostLog());
  for (int64_t window : {101, 102}) {
    device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", window}, {"adapt", false}});
    bool listed = false;
    for (int read = 0; read < 8 && !listed; ++read) {
      auto tabs = device.readType("tabs");
      ASSERT_TRUE(tabs) << text(hostLog());
      for (const auto& t : tabs->at("items").as_array()) listed |= t.at("windowId").as_int64() == window;
    }
    ASSERT_TRUE(listed) << window;
  }
  const QRect strip = onDisplay({594, 950, 324, 32});
  ASSERT_TRUE(windowAt("Vorn", strip)) << text(hostLog());
  std::this_thread::sleep_for(300ms);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot("widget-strip.png").string()));
  const auto light = [](const QColor& c) { return c.lightness() > 150; };
  EXPECT_GT(screenPixels(strip.adjusted(strip.width() * 3 / 4, 0, 0, 0), light), 5);  // the word
  EXPECT_EQ(screenPixels(QRect(strip.center().x() - 20, strip.top() + 4, 40, 20), light), 0);  // over the notch

  // A click on it pins the card open, its "Bring back" button in light text near its foot.
  const QPoint at = strip.center();
  output("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  const QRect card = onDisplay({594, 762, 324, 220});
  ASSERT_TRUE(windowAt("Vorn", card)) << text(hostLog());
  std::this_thread::sleep_for(300ms);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot("widget-card.png").string()));
  EXPECT_GT(screenPixels(onDisplay({594 + 100, 762 + 30, 124, 30}), light), 20);
  EXPECT_TRUE(text(home / "Library" / "Preferences" / "com.qorm.vorn.host.json").find("\"vorn.widget.pinned\"") !=
              std::string::npos);

  // Then the arrow leaves at the probe's end.
  ASSERT_TRUE(waitFor("prova da seta: fim", 20s)) << text(hostLog());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(screenPixels(tip, green), 0);
  EXPECT_EQ(text(hostLog()).find("seta da Rodazi na tela em ("), text(hostLog()).rfind("seta da Rodazi na tela em ("));

  host->signal(SIGTERM);
  EXPECT_EQ(host->exitCode(20s), 0) << text(hostLog());
  tray->signal(SIGTERM);
  tray->exitCode(10s);
}

}  // namespace corvane::traydockingtest
