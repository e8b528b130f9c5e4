// The assistant's panel as a person meets it on a desktop with a window
// manager and a tray, with and without a compositing manager: the built app
// against a scripted Mac, opened with a click on its orb, typed into with the
// keyboard, read back from the screen; and its microphone held down while a
// PipeWire microphone of the test's own hears a tone.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>

#include "../AppRun.h"
#include "CorvaneEngine/Windows/TextReader.h"
#include "platform/audio/PipeWireAudioEngine.h"
#include "../../../../tests/e2e/ScriptedAgentHost.h"

namespace panel_screen {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A light desktop under everything: the hardest ground for white text on glass, and where a black margin
// shows; dark stripes on its right part, which glass that blurs what lies behind it smooths out.
class LightDesk final : public QRasterWindow {
 public:
  static QColor colour() { return QColor(226, 229, 234); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(QPoint(), size()), colour());
    for (int y = 0; y < height(); y += 6) p.fillRect(QRect(width() - 600, y, 600, 2), QColor(40, 40, 48));
  }
};

double luminance(QColor c) {
  auto channel = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(QColor a, QColor b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A desktop window, which the window manager keeps below every other.
void desktopType(WId window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  };
  const xcb_atom_t desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                      &desktop);
  xcb_flush(c);
}

struct Desk {
  bool compositor;
  const char* name;
};

class PanelScreenTest : public rodazi::apprun::AppRun, public ::testing::WithParamInterface<Desk> {
 protected:
  std::vector<std::string> displayEnv() const {
    std::vector<std::string> env{std::string("DISPLAY=") + std::getenv("DISPLAY")};
    if (const char* auth = std::getenv("XAUTHORITY")) env.push_back(std::string("XAUTHORITY=") + auth);
    return env;
  }
  std::unique_ptr<corvane::e2e::ProgramRun> run(const std::string& program, std::vector<std::string> args,
                                                 const std::string& name) {
    auto p = std::make_unique<corvane::e2e::ProgramRun>(program, home, std::move(args), name, displayEnv());
    EXPECT_TRUE(p->spawned()) << program;
    return p;
  }
  void xdotool(std::vector<std::string> args) {
    corvane::e2e::ProgramRun x("/usr/bin/xdotool", home, std::move(args), "xdotool", displayEnv());
    EXPECT_EQ(x.exitCode(), 0) << x.errors();
  }
  void click(QPoint at) {
    xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    // The app follows the pointer at 60 Hz before it takes presses over its orb.
    pump(150ms);
    xdotool({"click", "1"});
  }
  static void pump(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(10ms);
    }
  }
  static QImage screen() {
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  }
  // Waits up to `limit` for `check` over fresh screenshots; the last one stays in `shot`.
  bool waitFor(std::function<bool(const QImage&)> check, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      shot = screen();
      if (check(shot)) return true;
      pump(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  void save(const QImage& image, const std::string& what) {
    const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/rodazi-panel-" + what + "-" + GetParam().name + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
  }
  // The bounding box of what differs from the bare desktop in `area`.
  QRect drawnIn(const QImage& img, const QRect& area) const {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (img.pixel(x, y) != desktop.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
  }
  // Waits until the recogniser reads `text` in `area` of the screen (light on dark: the picture inverted).
  bool reads(const QRect& area, const std::string& text, std::string& seen) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
      QImage picture = screen().copy(area);
      picture = picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
      picture.invertPixels();
      platform::PixelBuffer frame;
      frame.width = picture.width();
      frame.height = picture.height();
      frame.bytesPerRow = int(picture.bytesPerLine());
      frame.bytes.assign(picture.constBits(), picture.constBits() + picture.sizeInBytes());
      seen.clear();
      if (auto lines = corvane::TextReader::read(frame))
        for (const auto& line : *lines) seen += line.text + "\n";
      if (seen.find(text) != std::string::npos) return true;
      pump(300ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  QImage shot;
  QImage desktop;  // the screen before the app started
};

TEST_P(PanelScreenTest, ThePanelIsReadableCoversNothingAroundItAndSendsTypedText) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  for (const char* tool : {"/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/xdotool"})
    if (!fs::exists(tool)) GTEST_SKIP() << "needs " << tool;
  if (GetParam().compositor && !fs::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "needs xcompmgr";
  offscreen = false;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "PanelScreenTests";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  const QRect g = QGuiApplication::primaryScreen()->geometry();

  auto wm = run("/usr/bin/openbox", {}, "openbox");
  std::unique_ptr<corvane::e2e::ProgramRun> compositor;
  if (GetParam().compositor) compositor = run("/usr/bin/xcompmgr", {}, "xcompmgr");
  // The tray in the screen's top-right corner, inside the room the panel's window may take.
  auto tray = run("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "80",
                                      "--heighttype", "pixel", "--height", "24", "--SetDockType", "false",
                                      "--SetPartialStrut", "false", "--expand", "false"},
                  "trayer");
  LightDesk desk;
  desk.setFlags(Qt::FramelessWindowHint);
  desk.setGeometry(g);
  desk.create();
  desktopType(desk.winId());
  desk.show();
  for (auto end = std::chrono::steady_clock::now() + 20s;
       !QSystemTrayIcon::isSystemTrayAvailable() && std::chrono::steady_clock::now() < end;)
    pump(50ms);
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << corvane::e2e::fileText(tray->err());
  QPixmap mark(22, 22);
  mark.fill(QColor(200, 40, 40));
  QSystemTrayIcon icon{QIcon(mark)};
  int activated = 0;
  QObject::connect(&icon, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason) { ++activated; });
  icon.show();
  // Where the tray shows the icon, found by its colour (the icon's own geometry is the tray's business).
  QRect iconAt;
  waitFor(
      [&](const QImage& s) {
        iconAt = QRect();
        for (int y = 0; y < 40; ++y)
          for (int x = g.width() - 200; x < g.width(); ++x)
            if (s.pixelColor(x, y) == QColor(200, 40, 40)) iconAt |= QRect(x, y, 1, 1);
        return iconAt.width() >= 10;
      },
      20s);
  ASSERT_GE(iconAt.width(), 10) << "trayer docked no icon";
  ASSERT_TRUE(waitFor([&](const QImage& s) { return s.pixelColor(g.center()) == LightDesk::colour(); }, 10s));
  desktop = shot;

  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  const fs::path linkFile = home / "link.json";
  std::ofstream(linkFile) << R"({"token":"local-token","port":)" << mac.port() << R"(,"hostPid":)" << ::getpid()
                          << "}";
  std::vector<std::string> env = displayEnv();
  env.push_back("VORN_VIEWER_LOG=" + logFile.string());
  env.push_back("QT_QPA_PLATFORM=xcb");
  corvane::e2e::ProgramRun app(RODAZI_MAC_PROGRAM, home, {}, "rodazi", env, linkFile);
  ASSERT_TRUE(app.spawned());

  // The orb in the bottom-right corner.
  const QRect corner(g.right() - 200, g.bottom() - 200, 200, 200);
  auto blue = [](QColor c) { return c.blue() > 150 && c.blue() > c.red() + 60; };
  QPoint orb;
  const bool orbShows = waitFor(
      [&](const QImage& s) {
        int n = 0;
        QPoint sum;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
          for (int x = corner.left(); x <= corner.right(); ++x)
            if (blue(s.pixelColor(x, y))) {
              ++n;
              sum += QPoint(x, y);
            }
        if (n < 200) return false;
        orb = sum / n;
        return true;
      },
      60s);
  save(shot, "orb");
  ASSERT_TRUE(orbShows) << log();
  // Everything but the orb looks as before: the window covers nothing else.
  const QRect room(g.right() - 560, 30, 561, g.height() - 30);
  const QRect orbBox = drawnIn(shot, room);
  EXPECT_LE(orbBox.width(), 110) << "drawn beside the orb: " << orbBox.x() << "," << orbBox.y() << " "
                                 << orbBox.width() << "x" << orbBox.height();

  // The tray's icon takes a click at its place while the app runs.
  click(iconAt.center());
  for (auto end = std::chrono::steady_clock::now() + 10s; !activated && std::chrono::steady_clock::now() < end;)
    pump(50ms);
  EXPECT_GE(activated, 1) << "the tray icon got no click";

  // A click on the orb opens the conversation: a card left of and above it.
  click(orb);
  QRect card;
  ASSERT_TRUE(waitFor(
      [&](const QImage& s) {
        card = drawnIn(s, room);
        return card.width() >= 400 && card.height() >= 300;
      },
      30s))
      << log();
  pump(1500ms);  // the card's entrance and the list's jump to its end
  shot = screen();
  card = drawnIn(shot, room);
  save(shot, "open");
  EXPECT_LE(card.width(), 424);
  EXPECT_LE(card.height(), 684);

  // Nothing outside the card's rounded shape is drawn, black or otherwise: its four corners and the
  // rest of the window's room show the desktop.
  int outside = 0;
  for (const QPoint c : {card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight()})
    for (int d = 0; d < 5; ++d) {
      const int x = c.x() == card.left() ? c.x() + d : c.x() - d;
      const int y = c.y() == card.top() ? c.y() + d : c.y() - d;
      if (shot.pixel(x, y) != desktop.pixel(x, y)) ++outside;
    }
  EXPECT_EQ(outside, 0) << "the card's corners are not the desktop's";
  for (int y = 0; y < g.height(); y += 3)
    for (int x = g.right() - 600; x <= g.right(); x += 3)
      if (!card.contains(x, y) && !iconAt.adjusted(-60, -4, 4, 4).contains(x, y) &&
          shot.pixel(x, y) != desktop.pixel(x, y))
        ++outside;
  EXPECT_EQ(outside, 0) << "the panel's window covers the desktop beside the card";

  // The transcript opens at its latest line, readable: the recogniser finds the last reply, and the
  // brightest text stands out from the list's most common colour by at least 4.5:1.
  const QRect list(card.left() + 16, card.top() + 70, card.width() - 32, card.height() - 70 - 90);
  std::string seen;
  EXPECT_TRUE(reads(list, "designer", seen)) << "the latest reply is not on screen; read:\n" << seen;
  std::map<QRgb, int> counts;
  QColor brightest = Qt::black;
  for (int y = list.top(); y <= list.bottom(); ++y)
    for (int x = list.left(); x <= list.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      ++counts[c.rgb()];
      if (luminance(c) > luminance(brightest)) brightest = c;
    }
  QColor ground;
  int most = 0;
  for (auto [rgb, n] : counts)
    if (n > most) most = n, ground = QColor(rgb);
  EXPECT_GE(contrast(brightest, ground), 4.5) << "text " << brightest.name().toStdString() << " on "
                                              << ground.name().toStdString();
  // Under the list's last line the card is one smooth ground: the stripes behind it are blurred away
  // (or covered, where nothing composes), not seen through the glass.
  int darkest = 255, lightest = 0;
  for (int y = card.bottom() - 200; y <= card.bottom() - 110; ++y)
    for (int x = card.left() + 20; x <= card.right() - 20; ++x) {
      const int grey = qGray(shot.pixel(x, y));
      darkest = std::min(darkest, grey);
      lightest = std::max(lightest, grey);
    }
  EXPECT_LE(lightest - darkest, 12) << "what lies behind the glass shows through unblurred";

  // The keyboard button right of the orb turns the bar to typing; the words typed and sent reach her.
  click(QPoint(card.center().x() + 36 + 14 + 27, card.bottom() - 10 - 36));
  pump(1s);
  xdotool({"type", "--delay", "20", "Open the report"});
  xdotool({"key", "Return"});
  // The first message to her provider asks for the owner's consent, beside the panel; Return agrees.
  QRect prompt;
  EXPECT_TRUE(waitFor(
      [&](const QImage& s) {
        prompt = drawnIn(s, QRect(0, 30, card.left() - 1, g.height() - 30));
        return prompt.width() > 100 && prompt.height() > 60;
      },
      20s))
      << "no consent prompt shows beside the panel";
  save(shot, "consent");
  xdotool({"key", "Return"});
  bool said = false;
  for (auto end = std::chrono::steady_clock::now() + 20s; !said && std::chrono::steady_clock::now() < end;) {
    for (const auto& m : mac.requests("say"))
      said = said || corvane::e2e::ScriptedWebSocketHost::text(m, "text") == "Open the report";
    pump(100ms);
  }
  EXPECT_TRUE(said) << log();
  EXPECT_TRUE(reads(list, "Preview", seen)) << "her answer is not on screen; read:\n" << seen;
  save(screen(), "typed");

  // Still, with the panel open, the tray's icon answers.
  const int before2 = activated;
  click(iconAt.center());
  for (auto end = std::chrono::steady_clock::now() + 10s;
       activated == before2 && std::chrono::steady_clock::now() < end;)
    pump(50ms);
  EXPECT_GT(activated, before2) << "the tray icon got no click with the panel open";
  app.kill();
}

// A PipeWire of the test's own on a runtime folder of its own (a session bus, pipewire and
// wireplumber), with a microphone: a loopback whose source, the only one and so the default, hears
// what plays to its sink; a tone plays there for the whole test. This process is pointed at it too.
class PrivateMicrophone {
 public:
  static constexpr const char* name = "Vorn test microphone";
  static bool available() {
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/pipewire", "/usr/bin/wireplumber", "/usr/bin/pw-loopback",
                             "/usr/bin/pw-cat"})
      if (!fs::exists(tool)) return false;
    return true;
  }
  // Under a short folder of its own: a socket's path holds at most 107 bytes.
  PrivateMicrophone() : root_(fs::temp_directory_path() / ("vorn-mic-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    for (const char* d : {"run", "state", "config", "home"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (const char* saved = std::getenv("XDG_RUNTIME_DIR")) saved_ = saved;
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  }
  ~PrivateMicrophone() {
    // Only what this test started, newest first.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) (*it)->kill();
    if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path runtime() const { return root_ / "run"; }
  std::string environment() const { return "XDG_RUNTIME_DIR=" + runtime().string(); }
  // Starts everything; the default input is the test's microphone and the tone plays into it.
  ::testing::AssertionResult start() {
    spawn("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + (root_ / "bus").string()});
    if (!eventually([&] { return fs::exists(root_ / "bus"); })) return ::testing::AssertionFailure() << "no session bus";
    spawn("/usr/bin/pipewire", {});
    if (!eventually([&] { return fs::exists(runtime() / "pipewire-0"); }))
      return ::testing::AssertionFailure() << "pipewire did not start: " << corvane::e2e::fileText(children_.back()->err());
    spawn("/usr/bin/wireplumber", {});
    spawn("/usr/bin/pw-loopback",
          {"-n", "vorn-test-microphone",
           "--capture-props=media.class=Audio/Sink node.name=vorn-test-feed audio.position=[MONO]",
           std::string("--playback-props=media.class=Audio/Source node.name=vorn-test-microphone node.description=\"") +
               name + "\" audio.position=[MONO]"});
    auto audio = platform::PipeWireAudioSystem::make();
    if (!eventually([&] { return audio->defaultCaptureDeviceName() == std::string(name); }))
      return ::testing::AssertionFailure() << "the session manager chose no test microphone";
    writeTone(root_ / "tone.wav", 60);
    spawn("/usr/bin/pw-cat", {"--playback", "--target", "vorn-test-feed", (root_ / "tone.wav").string()});
    return ::testing::AssertionSuccess();
  }

 private:
  void spawn(const std::string& program, std::vector<std::string> args) {
    children_.push_back(std::make_unique<corvane::e2e::ProgramRun>(
        program, root_ / "home", std::move(args), fs::path(program).filename().string(),
        std::vector<std::string>{environment(), "XDG_STATE_HOME=" + (root_ / "state").string(),
                                 "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "bus").string()}));
  }
  static bool eventually(const std::function<bool()>& check) {
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
      if (check()) return true;
    return false;
  }
  // A 440 Hz tone at 0.3 of full scale, 16-bit mono at 48 kHz.
  static void writeTone(const fs::path& file, int seconds) {
    const uint32_t rate = 48'000, frames = rate * uint32_t(seconds), bytes = frames * 2;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate),
        u32(rate * 2), u16(2), u16(16), out.write("data", 4), u32(bytes);
    for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t(0.3 * 32767 * std::sin(2 * M_PI * 440 * i / rate))));
  }

  fs::path root_;
  std::optional<std::string> saved_;
  std::vector<std::unique_ptr<corvane::e2e::ProgramRun>> children_;
};

TEST_P(PanelScreenTest, HoldingTheMicrophoneRecordsTheMacsMicrophoneUntilReleased) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  for (const char* tool : {"/usr/bin/openbox", "/usr/bin/xdotool"})
    if (!fs::exists(tool)) GTEST_SKIP() << "needs " << tool;
  if (GetParam().compositor && !fs::exists("/usr/bin/xcompmgr")) GTEST_SKIP() << "needs xcompmgr";
  if (!PrivateMicrophone::available()) GTEST_SKIP() << "needs pipewire, wireplumber and their tools";
  offscreen = false;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "PanelScreenTests";
  char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  auto wm = run("/usr/bin/openbox", {}, "openbox");
  std::unique_ptr<corvane::e2e::ProgramRun> compositor;
  if (GetParam().compositor) compositor = run("/usr/bin/xcompmgr", {}, "xcompmgr");
  LightDesk desk;
  desk.setFlags(Qt::FramelessWindowHint);
  desk.setGeometry(g);
  desk.create();
  desktopType(desk.winId());
  desk.show();
  ASSERT_TRUE(waitFor([&](const QImage& s) { return s.pixelColor(g.center()) == LightDesk::colour(); }, 10s));
  desktop = shot;

  PrivateMicrophone microphone;
  ASSERT_TRUE(microphone.start());
  // The owner agreed to share the microphone's audio with the voice provider before.
  fs::create_directories(home / "Library" / "Preferences");
  std::ofstream(home / "Library" / "Preferences" / "com.qorm.vorn.json")
      << R"({"rodazi.ai.consent.voice": {"text": "openai"}})";

  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  const fs::path linkFile = home / "link.json";
  std::ofstream(linkFile) << R"({"token":"local-token","port":)" << mac.port() << R"(,"hostPid":)" << ::getpid()
                          << "}";
  std::vector<std::string> env = displayEnv();
  env.push_back("VORN_VIEWER_LOG=" + logFile.string());
  env.push_back("QT_QPA_PLATFORM=xcb");
  env.push_back(microphone.environment());
  corvane::e2e::ProgramRun app(RODAZI_MAC_PROGRAM, home, {}, "rodazi", env, linkFile);
  ASSERT_TRUE(app.spawned());

  // The orb, then a click on it: the conversation opens with its input bar.
  const QRect corner(g.right() - 200, g.bottom() - 200, 200, 200);
  auto blue = [](QColor c) { return c.blue() > 150 && c.blue() > c.red() + 60; };
  QPoint orb;
  ASSERT_TRUE(waitFor(
      [&](const QImage& s) {
        int n = 0;
        QPoint sum;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
          for (int x = corner.left(); x <= corner.right(); ++x)
            if (blue(s.pixelColor(x, y))) ++n, sum += QPoint(x, y);
        if (n < 200) return false;
        orb = sum / n;
        return true;
      },
      60s))
      << log();
  const QRect room(g.right() - 560, 30, 561, g.height() - 30);
  click(orb);
  QRect card;
  ASSERT_TRUE(waitFor(
      [&](const QImage& s) {
        card = drawnIn(s, room);
        return card.width() >= 400 && card.height() >= 300;
      },
      30s))
      << log();
  pump(1500ms);
  card = drawnIn(screen(), room);

  // The bar's orb, the microphone, held for three seconds and let go.
  const QPoint mic(card.center().x(), card.bottom() - 10 - 36);
  xdotool({"mousemove", std::to_string(mic.x()), std::to_string(mic.y())});
  pump(150ms);
  xdotool({"mousedown", "1"});
  pump(3s);
  save(screen(), "holding");
  const std::string whileHeld = log();
  xdotool({"mouseup", "1"});
  std::string released;
  for (auto end = std::chrono::steady_clock::now() + 10s;
       released.empty() && std::chrono::steady_clock::now() < end;) {
    pump(100ms);
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);)
      if (auto at = line.find("voz ao vivo · soltou"); at != std::string::npos) released = line.substr(at);
  }

  // The hold opened the Mac's microphone, the PipeWire default source, in its own format...
  EXPECT_NE(whileHeld.find(std::string("voz ao vivo · microfone 3 · ") + PrivateMicrophone::name +
                           " · 48000 Hz · 1 canal(is)"),
            std::string::npos)
      << "the recorder never started:\n"
      << whileHeld;
  EXPECT_EQ(whileHeld.find("não abriu"), std::string::npos) << whileHeld;
  EXPECT_EQ(whileHeld.find("voz ao vivo · soltou"), std::string::npos) << "the hold ended before the release";
  // ...and the release ended the owner's turn with what the hold heard: the tone's level (0.3 of full
  // scale reads about 0.73), not silence.
  ASSERT_FALSE(released.empty()) << "the release ended no turn:\n" << log();
  RecordProperty("released", released);
  const auto peakAt = released.rfind("nível máximo ");
  ASSERT_NE(peakAt, std::string::npos) << released;
  EXPECT_GT(std::stod(released.substr(peakAt + std::string("nível máximo ").size())), 0.6) << released;
  app.kill();
}

INSTANTIATE_TEST_SUITE_P(Desktops, PanelScreenTest,
                         ::testing::Values(Desk{false, "plain"}, Desk{true, "composited"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace panel_screen
