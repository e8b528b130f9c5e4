// The assistant's panel as a person meets it on a desktop with a window
// manager and a tray, with and without a compositing manager: the built app
// against a scripted Mac, opened with a click on its orb, typed into with the
// keyboard, read back from the screen; and its microphone held down while a
// PipeWire microphone of the test's own hears a tone.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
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
// With `headings`, large dark headings instead, across the whole width: text a person could read through glass.
class LightDesk final : public QRasterWindow {
 public:
  explicit LightDesk(bool headings = false) : headings_(headings) {}
  static QColor colour() { return QColor(226, 229, 234); }
  static constexpr const char* heading = "HARBOUR TIMETABLE";

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(QPoint(), size()), colour());
    if (!headings_) {
      for (int y = 0; y < height(); y += 6) p.fillRect(QRect(width() - 600, y, 600, 2), QColor(40, 40, 48));
      return;
    }
    QFont f = p.font();
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(30, 30, 36));
    for (int y = 120; y < height(); y += 90)
      for (int x = 20; x < width(); x += 400) p.drawText(QPoint(x, y), heading);
  }

 private:
  bool headings_;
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

// The X server's window stack as the test reads it: the root's children, bottom first.
struct WindowStack {
  xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();

  xcb_atom_t atom(const char* name) const {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  std::string text(xcb_window_t w, xcb_atom_t property) const {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                     nullptr);
    std::string out;
    if (r) out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
  }
  // An atom list property (the window manager's allowed actions, say) by the atoms' names.
  std::vector<std::string> atoms(xcb_window_t w, xcb_atom_t property) const {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    std::vector<std::string> out;
    if (r) {
      const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
      for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
        if (auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, listed[i]), nullptr)) {
          out.emplace_back(xcb_get_atom_name_name(name), size_t(xcb_get_atom_name_name_length(name)));
          std::free(name);
        }
    }
    std::free(r);
    return out;
  }
  std::vector<xcb_window_t> children(xcb_window_t w) const {
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    std::vector<xcb_window_t> out;
    if (r) out.assign(xcb_query_tree_children(r), xcb_query_tree_children(r) + xcb_query_tree_children_length(r));
    std::free(r);
    return out;
  }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
  std::vector<xcb_window_t> stack() const { return children(root()); }
  // The root's child that the pointer's presses go to where it stands (input shapes counted).
  xcb_window_t underPointer() const {
    auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root()), nullptr);
    const xcb_window_t w = r ? r->child : XCB_NONE;
    std::free(r);
    return w;
  }
  bool exists(xcb_window_t w) const {
    xcb_generic_error_t* gone = nullptr;
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &gone);
    std::free(gone);
    std::free(a);
    return a != nullptr;
  }
  bool viewable(xcb_window_t w, bool* overrideRedirect = nullptr) const {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool shows = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    if (overrideRedirect) *overrideRedirect = a && a->override_redirect;
    std::free(a);
    return shows;
  }
  QRect geometry(xcb_window_t w) const {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const QRect out = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
    std::free(g);
    return out;
  }
  // The place in the stack of the root's child that shows the window titled `title` (its frame), or -1;
  // `window` is the titled window itself.
  int titled(const std::string& title, QRect* frame = nullptr, xcb_window_t* window = nullptr) const {
    const auto all = stack();
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    for (size_t i = 0; i < all.size(); ++i) {
      if (!viewable(all[i])) continue;
      std::vector<xcb_window_t> inside = children(all[i]);
      inside.push_back(all[i]);
      for (xcb_window_t w : inside)
        if (text(w, netName) == title || text(w, XCB_ATOM_WM_NAME) == title) {
          if (frame) *frame = geometry(all[i]);
          if (window) *window = w;
          return int(i);
        }
    }
    return -1;
  }
  // The place of the assistant's panel: the app's large window that no window manager handles, or -1.
  int panel() const {
    const auto all = stack();
    for (size_t i = 0; i < all.size(); ++i) {
      bool unmanaged = false;
      if (!viewable(all[i], &unmanaged) || !unmanaged || geometry(all[i]).width() < 300) continue;
      if (text(all[i], XCB_ATOM_WM_CLASS).find("RodaziMac") != std::string::npos) return int(i);
    }
    return -1;
  }
};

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
  // The lines the recogniser reads in `area` of the screen, light on dark (the picture inverted) or dark on light.
  std::vector<corvane::AXTextItem> lines(const QRect& area, bool dark) {
    QImage picture = screen().copy(area);
    picture = picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32);
    if (!dark) picture.invertPixels();
    platform::PixelBuffer frame;
    frame.width = picture.width();
    frame.height = picture.height();
    frame.bytesPerRow = int(picture.bytesPerLine());
    frame.bytes.assign(picture.constBits(), picture.constBits() + picture.sizeInBytes());
    return corvane::TextReader::read(frame).value_or(std::vector<corvane::AXTextItem>{});
  }
  // Waits until the recogniser reads `text` in `area` of the screen (light on dark).
  bool reads(const QRect& area, const std::string& text, std::string& seen) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
      seen.clear();
      for (const auto& line : lines(area, false)) seen += line.text + "\n";
      if (seen.find(text) != std::string::npos) return true;
      pump(300ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // Where on the screen `text` stands in `area`, in either ink: its place along the line it is read in.
  std::optional<QPoint> locate(const QRect& area, const std::string& text, std::string& seen) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    do {
      seen.clear();
      for (const bool dark : {true, false})
        for (const auto& line : lines(area, dark)) {
          seen += line.text + "\n";
          const auto found = line.text.find(text);
          if (found == std::string::npos) continue;
          const double middle = (double(found) + text.size() / 2.0) / double(std::max<size_t>(1, line.text.size()));
          return area.topLeft() + QPoint(int((line.frame.x + line.frame.width * middle) * area.width()),
                                         int(line.frame.centerY() * area.height()));
        }
      pump(300ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }
  // This process on the test's X display: its screen's geometry.
  QRect startQt() {
    offscreen = false;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    qt = std::make_unique<QApplication>(argc, argv);
    return QGuiApplication::primaryScreen()->geometry();
  }
  // What the test needs and this machine lacks; empty when the test can run.
  std::string missing(std::vector<std::string> tools) const {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "a display (run under xvfb-run)";
    tools.push_back("/usr/bin/openbox");
    tools.push_back("/usr/bin/xdotool");
    if (GetParam().compositor) tools.push_back("/usr/bin/xcompmgr");
    for (const auto& tool : tools)
      if (!fs::exists(tool)) return tool;
    return {};
  }
  // The window manager, the compositor where asked for, and the light desk under every window;
  // `desktop` is its picture.
  ::testing::AssertionResult startDesktop(LightDesk& desk, const QRect& g) {
    wm = run("/usr/bin/openbox", {}, "openbox");
    if (GetParam().compositor) compositor = run("/usr/bin/xcompmgr", {}, "xcompmgr");
    desk.setFlags(Qt::FramelessWindowHint);
    desk.setGeometry(g);
    desk.create();
    desktopType(desk.winId());
    desk.show();
    if (!waitFor([&](const QImage& s) { return s.pixelColor(g.center()) == LightDesk::colour(); }, 10s))
      return ::testing::AssertionFailure() << "the desk never showed";
    desktop = shot;
    return ::testing::AssertionSuccess();
  }
  // The app as the host starts it, against `mac`.
  std::unique_ptr<corvane::e2e::ProgramRun> launch(corvane::e2e::ScriptedAgentHost& mac,
                                                   std::vector<std::string> more = {}) {
    const fs::path linkFile = home / "link.json";
    std::ofstream(linkFile) << R"({"token":"local-token","port":)" << mac.port() << R"(,"hostPid":)" << ::getpid()
                            << "}";
    std::vector<std::string> env = displayEnv();
    env.push_back("VORN_VIEWER_LOG=" + logFile.string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    for (auto& e : more) env.push_back(std::move(e));
    auto app = std::make_unique<corvane::e2e::ProgramRun>(RODAZI_MAC_PROGRAM, home, std::vector<std::string>{}, "rodazi",
                                                          env, linkFile);
    EXPECT_TRUE(app->spawned());
    return app;
  }
  // The orb's centre, once it shows in the screen's bottom-right corner.
  std::optional<QPoint> findOrb(const QRect& g) {
    const QRect corner(g.right() - 200, g.bottom() - 200, 200, 200);
    auto blue = [](QColor c) { return c.blue() > 150 && c.blue() > c.red() + 60; };
    QPoint orb;
    const bool shows = waitFor(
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
        60s);
    return shows ? std::optional(orb) : std::nullopt;
  }
  // A click on the orb opens the conversation: the card's box once its entrance is over.
  // A click that lands while the orb's window still makes its entrance (a composited desktop under
  // load) opens nothing, as for a person, who then clicks again: up to three clicks, ten seconds apart.
  std::optional<QRect> openCard(QPoint orb, const QRect& room) {
    QRect card;
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      click(orb);
      shown = waitFor(
          [&](const QImage& s) {
            card = drawnIn(s, room);
            return card.width() >= 400 && card.height() >= 300;
          },
          10s);
    }
    if (!shown) {
      save(shot, "no-card");
      return std::nullopt;
    }
    pump(1500ms);  // the card's entrance and the list's jump to its end
    shot = screen();
    return drawnIn(shot, room);
  }
  // Opens the card over headings and expects none of them to be read through its glass, by the text
  // reader or by eye.
  void expectGlassHidesHeadings(QPoint orb, const QRect& room, const std::string& what) {
    const auto opened = openCard(orb, room);
    ASSERT_TRUE(opened) << log();
    const QRect card = *opened;
    pump(1500ms);  // the backdrop is read again every second
    shot = screen();
    save(shot, what);
    // Both inks: the headings are dark on the desk, but glass could show them light.
    const QRect inside = card.adjusted(10, 10, -10, -90);
    std::string all;
    for (const bool dark : {true, false})
      for (const auto& line : lines(inside, dark)) all += line.text + "\n";
    EXPECT_EQ(all.find("HARBOUR"), std::string::npos) << "a heading behind the card reads through it:\n" << all;
    EXPECT_EQ(all.find("TIMETABLE"), std::string::npos) << "a heading behind the card reads through it:\n" << all;
    // Nor by eye: under her lines, where only glass lies over the headings, no letter's edge shows (what is
    // left of them changes by a few levels over 3 pixels at most; a letter's stroke by tens).
    int sharpest = 0;
    for (int y = card.top() + 220; y <= card.bottom() - 110; ++y)
      for (int x = card.left() + 20; x + 3 <= card.right() - 20; ++x)
        sharpest = std::max(sharpest, std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 3, y))));
    RecordProperty("glassEdge", sharpest);
    EXPECT_LE(sharpest, 10) << "the headings behind the glass show their letters";
  }
  // The centre of a dialog's default button, found by the highlight colour of its frame, below the
  // window manager's title bar.
  std::optional<QPoint> defaultButton(const QRect& frame) {
    const QImage s = screen();
    QRect box;
    for (int y = frame.top() + 30; y <= frame.bottom(); ++y)
      for (int x = frame.left(); x <= frame.right(); ++x) {
        const QColor c = s.pixelColor(x, y);
        if (c.blue() > 150 && c.blue() > c.red() + 80) box |= QRect(x, y, 1, 1);
      }
    if (box.width() < 20 || box.height() < 10) return std::nullopt;
    return box.center();
  }
  // The lines the recogniser reads in `area`, in either ink.
  std::vector<corvane::AXTextItem> bothInks(const QRect& area) {
    auto out = lines(area, true);
    for (auto& l : lines(area, false)) out.push_back(std::move(l));
    return out;
  }
  // A dialog of hers as a person meets it, an alert: no title bar of the window manager's (so no
  // minimise, no maximise, no title cut short), its title read whole inside the box, and its buttons
  // below the last line of its text (`lastWords` ends that text), not over it.
  void expectWholeDialog(const std::string& title, const std::string& lastWords, const std::string& button) {
    SCOPED_TRACE(title);
    WindowStack stack;
    QRect frame;
    xcb_window_t client = XCB_NONE;
    ASSERT_GE(stack.titled(title, &frame, &client), 0) << "no window titled so";
    // The client window fills what the window manager put around it: no title bar, no buttons.
    const QRect inside = stack.geometry(client);
    EXPECT_LE(inside.top(), 2) << "a title bar of " << inside.top() << " px";
    EXPECT_GE(inside.height(), frame.height() - 4) << "a frame around it";
    // The reader takes a capital I for a small l now and then.
    auto plain = [](std::string t) {
      std::replace(t.begin(), t.end(), 'l', 'I');
      return t;
    };
    std::string seen;
    bool whole = false;
    for (const auto& line : bothInks(frame)) {
      seen += line.text + "\n";
      whole = whole || plain(line.text).find(plain(title)) != std::string::npos;
    }
    EXPECT_TRUE(whole) << "the box does not show its title whole; read:\n" << seen;
    const QRect body = frame;
    std::optional<double> textFoot, buttonHead;
    seen.clear();
    for (const auto& line : bothInks(body)) {
      seen += line.text + "\n";
      if (line.text.find(lastWords) != std::string::npos) textFoot = line.frame.y + line.frame.height;
      if (line.text.find(button) != std::string::npos && line.text.find(lastWords) == std::string::npos)
        buttonHead = line.frame.y;
    }
    ASSERT_TRUE(textFoot) << "its text's end is not read; read:\n" << seen;
    if (button.empty()) return;  // a word too short for the reader
    ASSERT_TRUE(buttonHead) << "its button is not read; read:\n" << seen;
    EXPECT_LT(*textFoot, *buttonHead) << "its buttons stand over its text; read:\n" << seen;
  }
  // The room the panel's window may take on the right of the screen, below the tray.
  static QRect roomOf(const QRect& g) { return QRect(g.right() - 560, 30, 561, g.height() - 30); }

  // The keyboard button right of the bar's orb turns the bar to typing; `text` is typed (over what the
  // field holds when `replacing`) and sent.
  void sendTyped(const QRect& card, const std::string& text, bool replacing = false) {
    click(QPoint(card.center().x() + 36 + 14 + 27, card.bottom() - 10 - 36));
    pump(1s);
    if (replacing) xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "20", text});
    xdotool({"key", "Return"});
  }
  // The light desk, her app against a scripted Mac and its conversation opened by a click on the orb:
  // `card` is the card's box. `beforeApp`, if set, runs once the desk shows, before the app starts.
  ::testing::AssertionResult openConversation(QRect& card, const std::function<void()>& beforeApp = {}) {
    const QRect g = startQt();
    deskWindow = std::make_unique<LightDesk>();
    if (auto started = startDesktop(*deskWindow, g); !started) return started;
    if (beforeApp) beforeApp();
    scriptedMac = std::make_unique<corvane::e2e::ScriptedAgentHost>(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
    rodazi = launch(*scriptedMac);
    const auto orb = findOrb(g);
    if (!orb) return ::testing::AssertionFailure() << "no orb\n" << log();
    const auto opened = openCard(*orb, roomOf(g));
    if (!opened) return ::testing::AssertionFailure() << "no card\n" << log();
    card = *opened;
    return ::testing::AssertionSuccess();
  }

  QImage shot;
  QImage desktop;  // the screen before the app started
  std::unique_ptr<corvane::e2e::ProgramRun> wm, compositor;
  int argc = 1;
  char name[24] = "PanelScreenTests";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> qt;
  // What openConversation started, gone before Qt is.
  std::unique_ptr<LightDesk> deskWindow;
  std::unique_ptr<corvane::e2e::ScriptedAgentHost> scriptedMac;
  std::unique_ptr<corvane::e2e::ProgramRun> rodazi;
};

TEST_P(PanelScreenTest, ThePanelIsReadableCoversNothingAroundItAndSendsTypedText) {
  if (auto lacks = missing({"/usr/bin/trayer"}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  const QRect g = startQt();

  LightDesk desk;
  ASSERT_TRUE(startDesktop(desk, g));
  // The tray in the screen's top-right corner, inside the room the panel's window may take.
  auto tray = run("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "80",
                                      "--heighttype", "pixel", "--height", "24", "--SetDockType", "false",
                                      "--SetPartialStrut", "false", "--expand", "false"},
                  "trayer");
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
  auto app = launch(mac);

  // The orb in the bottom-right corner.
  const auto orb = findOrb(g);
  save(shot, "orb");
  ASSERT_TRUE(orb) << log();
  // Everything but the orb looks as before: the window covers nothing else.
  const QRect room = roomOf(g);
  const QRect orbBox = drawnIn(shot, room);
  EXPECT_LE(orbBox.width(), 110) << "drawn beside the orb: " << orbBox.x() << "," << orbBox.y() << " "
                                 << orbBox.width() << "x" << orbBox.height();

  // The tray's icon takes a click at its place while the app runs.
  click(iconAt.center());
  for (auto end = std::chrono::steady_clock::now() + 10s; !activated && std::chrono::steady_clock::now() < end;)
    pump(50ms);
  EXPECT_GE(activated, 1) << "the tray icon got no click";

  // A click on the orb opens the conversation: a card left of and above it.
  const auto opened = openCard(*orb, room);
  ASSERT_TRUE(opened) << log();
  const QRect card = *opened;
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
  sendTyped(card, "Open the report");
  // The first message to her provider asks for the owner's consent, in front of the panel and beside it.
  WindowStack stack;
  const std::string consentTitle = "Share messages with the AI provider?";
  QRect prompt;
  auto promptShows = [&] {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end; pump(100ms))
      if (stack.titled(consentTitle, &prompt) >= 0) return true;
    return false;
  };
  ASSERT_TRUE(promptShows()) << "no consent prompt opens\n" << log();
  pump(500ms);
  save(screen(), "consent");
  // Read again once the window manager has framed and placed it.
  EXPECT_GT(stack.titled(consentTitle, &prompt), stack.panel()) << "the prompt opens under the panel";
  EXPECT_LE(prompt.right(), card.left() + 8) << "the prompt covers the panel";
  EXPECT_GE(prompt.left(), card.left() - prompt.width() - 80) << "the prompt opens away from the panel";
  EXPECT_TRUE(prompt.bottom() >= card.top() && prompt.top() <= card.bottom()) << "the prompt opens away from the panel";
  // A stray key grants nothing: a space answers its default button, Cancel, and the message stays unsent.
  xdotool({"key", "space"});
  for (auto end = std::chrono::steady_clock::now() + 5s;
       stack.titled(consentTitle) >= 0 && std::chrono::steady_clock::now() < end;)
    pump(100ms);
  EXPECT_LT(stack.titled(consentTitle), 0) << "a space did not answer the prompt";
  pump(1s);
  EXPECT_TRUE(mac.requests("say").empty()) << "a space agreed to share the message";
  // The draft stays in the text row: sent again, the prompt agrees when its agreement is clicked.
  xdotool({"key", "Return"});
  ASSERT_TRUE(promptShows()) << "no consent prompt opens again\n" << log();
  pump(500ms);
  stack.titled(consentTitle, &prompt);
  const auto allow = locate(prompt, "Allow Message Sharing", seen);
  ASSERT_TRUE(allow) << "no agreement button on the prompt; read:\n" << seen;
  click(*allow);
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
  app->kill();
}

// On a busy machine the compositor reads the window stack's changes late. Here it is paused from the
// click on the consent prompt's agreement until the prompt's window is gone, then let go: the panel
// must still be drawn, her answer read in its transcript.
TEST_P(PanelScreenTest, ThePanelStaysInSightWhenThePromptClosesBeforeTheCompositorCatchesUp) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  QRect card;
  ASSERT_TRUE(openConversation(card));
  sendTyped(card, "Open the report");
  WindowStack stack;
  const std::string consentTitle = "Share messages with the AI provider?";
  for (auto end = std::chrono::steady_clock::now() + 20s;
       stack.titled(consentTitle) < 0 && std::chrono::steady_clock::now() < end;)
    pump(100ms);
  ASSERT_GE(stack.titled(consentTitle), 0) << "no consent prompt opens\n" << log();
  pump(500ms);
  QRect prompt;
  xcb_window_t promptWindow = XCB_NONE;
  stack.titled(consentTitle, &prompt, &promptWindow);
  std::string seen;
  const auto allow = locate(prompt, "Allow Message Sharing", seen);
  ASSERT_TRUE(allow) << "no agreement button on the prompt; read:\n" << seen;

  // Let go however the test ends.
  struct Paused {
    corvane::e2e::ProgramRun* compositor;
    explicit Paused(corvane::e2e::ProgramRun* c) : compositor(c) {
      if (compositor) compositor->signalProgram(SIGSTOP);
    }
    ~Paused() {
      if (compositor) compositor->signalProgram(SIGCONT);
    }
  };
  {
    const Paused paused(compositor.get());
    click(*allow);
    bool said = false;
    for (auto end = std::chrono::steady_clock::now() + 20s; !said && std::chrono::steady_clock::now() < end;
         pump(100ms))
      for (const auto& m : scriptedMac->requests("say"))
        said = said || corvane::e2e::ScriptedWebSocketHost::text(m, "text") == "Open the report";
    EXPECT_TRUE(said) << log();
    for (auto end = std::chrono::steady_clock::now() + 10s;
         stack.exists(promptWindow) && std::chrono::steady_clock::now() < end;)
      pump(100ms);
    EXPECT_FALSE(stack.exists(promptWindow)) << "the prompt's window stays";
  }
  const QRect list(card.left() + 16, card.top() + 70, card.width() - 32, card.height() - 70 - 90);
  EXPECT_TRUE(reads(list, "Preview", seen)) << "the panel is not on screen after the prompt; read:\n" << seen;
  save(screen(), "prompt-closed");
  rodazi->kill();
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
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  if (!PrivateMicrophone::available()) GTEST_SKIP() << "needs pipewire, wireplumber and their tools";
  const QRect g = startQt();
  LightDesk desk;
  ASSERT_TRUE(startDesktop(desk, g));

  PrivateMicrophone microphone;
  ASSERT_TRUE(microphone.start());
  // The owner agreed to share the microphone's audio with the voice provider before.
  fs::create_directories(home / "Library" / "Preferences");
  std::ofstream(home / "Library" / "Preferences" / "com.qorm.vorn.json")
      << R"({"rodazi.ai.consent.voice": {"text": "openai"}})";

  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  auto app = launch(mac, {microphone.environment()});

  // The orb, then a click on it: the conversation opens with its input bar.
  const auto orb = findOrb(g);
  ASSERT_TRUE(orb) << log();
  const auto opened = openCard(*orb, roomOf(g));
  ASSERT_TRUE(opened) << log();
  const QRect card = *opened;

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
  app->kill();
}

// Her alerts are the window manager's windows, her panel is not: each opens in front of the panel, on
// screen where a person sees it, framed as a dialog with its title whole and its buttons below its
// text, and takes the click on its button. Free mode first asks for the owner's passcode, as this
// machine has no biometry: a wrong one is said so in the prompt, which takes the next try, and a
// question cancelled after wrong tries confirms nothing, which the alert says.
TEST_P(PanelScreenTest, HerAlertsStandInFrontOfThePanelAndTakeTheirClicks) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  QRect card;
  ASSERT_TRUE(openConversation(card));

  // The top bar's two buttons on the right: the bolt, then the pencil at the card's edge.
  const int barMiddle = card.top() + 8 + 27;
  const QPoint pencil(card.right() - 16 - 22, barMiddle), bolt(pencil.x() - 44 - 12, barMiddle);
  const struct {
    const char* what;
    QPoint button;
    bool passcode;  // the passcode is asked for first
    std::string title, lastWords, answer;
  } alerts[] = {
      {"reset", pencil, false, "Start a new conversation?", "stopped.", "New conversation"},
      // Its one button, "OK", is too short a word for the reader: found as the default button.
      {"free-mode", bolt, true, "Free mode could not be confirmed", "action.", ""},
  };
  WindowStack stack;
  auto waitShown = [&](const std::string& title, bool shown, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         (stack.titled(title) >= 0) != shown && std::chrono::steady_clock::now() < end;)
      pump(100ms);
    return (stack.titled(title) >= 0) == shown;
  };
  for (const auto& a : alerts) {
    SCOPED_TRACE(a.what);
    click(a.button);
    if (a.passcode) {
      const std::string asks = "Enter your passcode";
      ASSERT_TRUE(waitShown(asks, true, 20s)) << "no passcode was asked for\n" << log();
      pump(700ms);
      save(screen(), "passcode");
      EXPECT_GT(stack.titled(asks), stack.panel()) << "the passcode prompt opens under the panel";
      expectWholeDialog(asks, "step", "Cancel");
      QRect frame;
      stack.titled(asks, &frame);
      std::string seen;
      // Typed into its field, hidden, and Return answers it.
      xdotool({"type", "--delay", "20", "not the passcode"});
      pump(300ms);
      seen.clear();
      for (const auto& line : bothInks(frame)) seen += line.text + "\n";
      EXPECT_EQ(seen.find("not the"), std::string::npos) << "the typed passcode shows; read:\n" << seen;
      xdotool({"key", "Return"});
      // The owner types the next try at once, while the system still checks the first (it waits a
      // while after a wrong one): the field keeps the keyboard and takes it.
      xdotool({"type", "--delay", "20", "not it either"});
      // A wrong one is said so in the same prompt, whose field holds the next try, and Return sends
      // that; Cancel ends the question.
      const auto said = locate(frame, "Wrong passcode", seen);
      EXPECT_TRUE(said) << "the prompt does not say the passcode was wrong; read:\n" << seen;
      save(screen(), "passcode-wrong");
      EXPECT_GE(stack.titled(asks), 0) << "a wrong passcode closed the prompt";
      xdotool({"key", "Return"});
      // Checked: the line goes while it is, and comes back for this wrong one too.
      bool checking = false;
      for (auto end = std::chrono::steady_clock::now() + 10s; !checking && std::chrono::steady_clock::now() < end;) {
        seen.clear();
        for (const auto& line : bothInks(frame)) seen += line.text + "\n";
        checking = seen.find("Wrong passcode") == std::string::npos;
      }
      EXPECT_TRUE(checking) << "Return did not send the next try; read:\n" << seen;
      EXPECT_TRUE(locate(frame, "Wrong passcode", seen)) << "the next try was not checked; read:\n" << seen;
      EXPECT_GE(stack.titled(asks), 0) << "a second wrong passcode closed the prompt";
      const auto cancel = locate(frame, "Cancel", seen);
      ASSERT_TRUE(cancel) << "no Cancel on the passcode prompt; read:\n" << seen;
      click(*cancel);
      EXPECT_TRUE(waitShown(asks, false, 10s)) << "Cancel did not answer the passcode prompt";
    }
    ASSERT_TRUE(waitShown(a.title, true, 20s)) << "no alert opened\n" << log();
    pump(700ms);
    save(screen(), a.what);
    QRect frame;
    EXPECT_GT(stack.titled(a.title, &frame), stack.panel()) << "the alert opens under the panel";
    expectWholeDialog(a.title, a.lastWords, a.answer);
    std::string seen;
    const auto answer = a.answer.empty() ? defaultButton(frame) : locate(frame, a.answer, seen);
    ASSERT_TRUE(answer) << "the alert's button is not on screen; read:\n" << seen;
    click(*answer);
    EXPECT_TRUE(waitShown(a.title, false, 10s)) << "the alert's button took no click";
    // Closed, the panel is back on top of every window.
    pump(300ms);
    const auto all = stack.stack();
    EXPECT_EQ(stack.panel(), int(all.size()) - 1);
  }
  // The new conversation reached her; the wrong passcode turned nothing on, and was never written down.
  bool reset = false;
  for (auto end = std::chrono::steady_clock::now() + 10s; !reset && std::chrono::steady_clock::now() < end;
       pump(100ms))
    reset = !scriptedMac->requests("reset").empty();
  EXPECT_TRUE(reset) << "the confirmed reset never reached her\n" << log();
  EXPECT_TRUE(scriptedMac->requests("mode").empty()) << "a wrong passcode turned free mode on";
  EXPECT_NE(log().find("desbloqueio: a biometria recusou · -2 "), std::string::npos) << log();
  EXPECT_EQ(log().find("not the passcode"), std::string::npos) << "the passcode is in the log";
  EXPECT_EQ(log().find("not it either"), std::string::npos) << "the passcode is in the log";
  rodazi->kill();
}

// A window of the Mac's as the owner has one open beside her panel (a `tethra view` of a tab, say): an
// ordinary window the window manager focuses, which records every key it is given.
class MacWindow final : public QRasterWindow {
 public:
  static QColor colour() { return QColor(70, 90, 160); }
  std::string typed;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour()); }
  void keyPressEvent(QKeyEvent* e) override { typed += e->text().toStdString(); }
};

// A message whose sharing the owner declines, with the keyboard or the mouse, never reaches her: its
// draft stays in the text row, in sight, and what is typed next joins it there, where the owner reads
// it before sending. The consent prompt is framed as a dialog, its title whole and its buttons below
// its text. A window of the Mac's, which had the keyboard before her panel opened and which the window
// manager would hand it back to as the prompt goes, gets none of the keys meant for her row.
TEST_P(PanelScreenTest, ADeclinedMessageNeverReachesHerAndItsDraftStaysInSight) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  QRect card;
  // Made once Qt runs, gone before it.
  std::unique_ptr<MacWindow> macWindow;
  ASSERT_TRUE(openConversation(card, [&] {
    macWindow = std::make_unique<MacWindow>();
    MacWindow& mac = *macWindow;
    mac.setTitle("Notes.txt");
    mac.setGeometry(QRect(60, 160, 520, 420));
    mac.show();
    ASSERT_TRUE(waitFor([&](const QImage& s) { return s.pixelColor(QPoint(320, 370)) == MacWindow::colour(); }, 10s))
        << "the Mac's window never showed";
    click(QPoint(320, 370));
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !mac.isActive() && std::chrono::steady_clock::now() < end;)
      pump(50ms);
    ASSERT_TRUE(mac.isActive()) << "the window manager did not focus the Mac's window";
    xdotool({"type", "--delay", "20", "ok"});
    for (auto end = std::chrono::steady_clock::now() + 5s; mac.typed != "ok" && std::chrono::steady_clock::now() < end;)
      pump(50ms);
    ASSERT_EQ(mac.typed, "ok") << "the Mac's window does not take keys";
    mac.typed.clear();
  }));
  ASSERT_TRUE(macWindow);
  sendTyped(card, "hello there");
  WindowStack stack;
  const std::string consentTitle = "Share messages with the AI provider?";
  auto waitShown = [&](bool shown, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         (stack.titled(consentTitle) >= 0) != shown && std::chrono::steady_clock::now() < end;)
      pump(100ms);
    return (stack.titled(consentTitle) >= 0) == shown;
  };
  ASSERT_TRUE(waitShown(true, 20s)) << "no consent prompt opens\n" << log();
  pump(700ms);
  save(screen(), "consent-whole");
  expectWholeDialog(consentTitle, "process.", "Allow Message Sharing");
  // Cancelled either way, with the keyboard (Return answers its default button, Cancel) or with the
  // mouse on Cancel, the message stays unsent, its draft in sight, and the text row takes keys again:
  // what is typed joins the draft and Return sends it, which asks again.
  const QRect row(card.left() + 10, card.bottom() - 90, card.width() - 20, 90);
  std::string seen;
  std::string draft = "hello there";
  const struct {
    const char* way;
    bool mouse;
    std::string typed;
    std::string shows;  // the row's line that holds what was typed (the draft wraps at its width)
  } cancels[] = {{"the keyboard", false, " and more", "hello there and more"},
                 {"the mouse", true, " by mouse", "by mouse"}};
  for (const auto& c : cancels) {
    SCOPED_TRACE(c.way);
    if (c.mouse) {
      QRect prompt;
      stack.titled(consentTitle, &prompt);
      const auto cancel = locate(prompt, "Cancel", seen);
      ASSERT_TRUE(cancel) << "no Cancel on the prompt; read:\n" << seen;
      click(*cancel);
    } else {
      xdotool({"key", "Return"});
    }
    // The owner types on as soon as the prompt is gone from the screen.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         stack.titled(consentTitle) >= 0 && std::chrono::steady_clock::now() < end;)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_LT(stack.titled(consentTitle), 0) << c.way << " did not answer the prompt";
    xdotool({"type", "--delay", "20", c.typed});
    draft += c.typed;
    pump(1s);
    EXPECT_TRUE(scriptedMac->requests("say").empty()) << "the declined message reached her";
    EXPECT_TRUE(reads(row, c.shows, seen)) << "the typed words are not in sight after a cancel with " << c.way
                                           << "; read:\n" << seen;
    EXPECT_EQ(macWindow->typed, "") << "keys meant for her row reached the Mac's window after a cancel with " << c.way;
    save(screen(), std::string("declined-typed-on-") + (c.mouse ? "mouse" : "keyboard"));
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitShown(true, 20s)) << "Return after a cancel with " << c.way << " sent nothing\n" << log();
    pump(700ms);
  }
  QRect prompt;
  stack.titled(consentTitle, &prompt);
  const auto allow = locate(prompt, "Allow Message Sharing", seen);
  ASSERT_TRUE(allow) << "no agreement button on the prompt; read:\n" << seen;
  click(*allow);
  std::vector<std::string> said;
  for (auto end = std::chrono::steady_clock::now() + 20s; said.empty() && std::chrono::steady_clock::now() < end;
       pump(100ms)) {
    said.clear();
    for (const auto& m : scriptedMac->requests("say")) said.push_back(corvane::e2e::ScriptedWebSocketHost::text(m, "text"));
  }
  EXPECT_EQ(said, std::vector<std::string>{draft}) << log();
  pump(300ms);
  EXPECT_EQ(macWindow->typed, "") << "keys meant for her row reached the Mac's window";
  rodazi->kill();
}

// Holding the orb before the owner agreed to share the microphone asks first: the prompt opens in
// front of the panel, whole on the screen beside the orb, and the hold that asked is over (its
// "Drag to cancel" target gone) without another click.
TEST_P(PanelScreenTest, TheMicrophonesConsentOpensInSightAndEndsTheHoldThatAsked) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  const QRect g = startQt();
  LightDesk desk;
  ASSERT_TRUE(startDesktop(desk, g));
  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  auto app = launch(mac);
  const auto orb = findOrb(g);
  ASSERT_TRUE(orb) << log();

  xdotool({"mousemove", std::to_string(orb->x()), std::to_string(orb->y())});
  pump(150ms);
  xdotool({"mousedown", "1"});
  const std::string title = "Share microphone audio with OpenAI?";
  WindowStack stack;
  QRect prompt;
  for (auto end = std::chrono::steady_clock::now() + 20s;
       stack.titled(title, &prompt) < 0 && std::chrono::steady_clock::now() < end;)
    pump(100ms);
  ASSERT_GE(stack.titled(title), 0) << "no consent prompt opened for the hold\n" << log();
  pump(700ms);
  shot = screen();
  save(shot, "microphone-consent");
  xdotool({"mouseup", "1"});
  EXPECT_GT(stack.titled(title, &prompt), stack.panel()) << "the prompt opens under the panel";
  EXPECT_TRUE(g.contains(prompt)) << "the prompt is not whole on the screen: " << prompt.x() << "," << prompt.y() << " "
                                  << prompt.width() << "x" << prompt.height();
  EXPECT_LT(prompt.right(), orb->x()) << "the prompt covers the orb";
  // Left of the orb, where the hold's cancel target stands, only the desk shows once the hold is over.
  pump(1s);
  shot = screen();
  save(shot, "microphone-consent-released");
  int drawn = 0;
  for (int y = orb->y() - 25; y <= orb->y() + 25; ++y)
    for (int x = orb->x() - 320; x <= orb->x() - 50; ++x)
      if (!prompt.adjusted(-4, -4, 4, 4).contains(x, y) && shot.pixel(x, y) != desktop.pixel(x, y)) ++drawn;
  EXPECT_LT(drawn, 20) << "the hold's cancel target still shows after the release";
  // Its default button, Cancel, takes the click and grants nothing.
  const auto cancel = defaultButton(prompt);
  ASSERT_TRUE(cancel) << "no default button on the prompt";
  click(*cancel);
  for (auto end = std::chrono::steady_clock::now() + 10s;
       stack.titled(title) >= 0 && std::chrono::steady_clock::now() < end;)
    pump(100ms);
  EXPECT_LT(stack.titled(title), 0) << "the prompt's Cancel took no click";
  app->kill();
}

// A window of its own colour, for one opened under the panel's window.
class ColourWindow final : public QRasterWindow {
 public:
  static QColor colour() { return QColor(60, 170, 90); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour()); }
};

// A window the owner opens in the screen's corner after the orb showed stands under the panel's
// window, and shows everywhere the orb does not stand: the panel's window is far larger than the orb,
// and must hide nothing of what lies under the rest of its rectangle.
TEST_P(PanelScreenTest, AWindowOpenedUnderThePanelShowsAroundTheOrb) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  const QRect g = startQt();
  LightDesk desk;
  ASSERT_TRUE(startDesktop(desk, g));
  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  auto app = launch(mac);
  const auto orb = findOrb(g);
  ASSERT_TRUE(orb) << log();
  pump(500ms);

  ColourWindow under;
  under.setGeometry(QRect(g.right() - 420, g.bottom() - 420, 400, 400));
  under.show();
  // Inside the panel's window and the new one, far from the orb.
  const QPoint beside(g.right() - 300, g.bottom() - 300);
  const bool shows = waitFor([&](const QImage& s) { return s.pixelColor(beside) == ColourWindow::colour(); }, 10s);
  save(shot, "window-under");
  // The new window is below the panel's: the orb still stands over it.
  WindowStack stack;
  const int panel = stack.panel();
  ASSERT_GE(panel, 0) << "no panel window";
  const auto all = stack.stack();
  const auto frame = std::find_if(all.begin(), all.end(), [&](xcb_window_t w) {
    for (xcb_window_t child : stack.children(w))
      if (child == xcb_window_t(under.winId())) return true;
    return w == xcb_window_t(under.winId());
  });
  ASSERT_NE(frame, all.end());
  EXPECT_LT(frame - all.begin(), panel) << "the new window opened above the panel's";
  EXPECT_TRUE(shows) << "under the panel's window the screen shows " << shot.pixelColor(beside).name().toStdString()
                     << ", not the window there";
  EXPECT_TRUE(findOrb(g)) << "the orb no longer shows over the new window";
  app->kill();
}

// A pointer already resting where the orb appears (where it clicked the orb before the app started
// again) clicks it without moving: the press reaches the orb's window, and the conversation opens.
TEST_P(PanelScreenTest, TheOrbTakesTheClickOfAPointerThatRestedWhereItAppears) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  const QRect g = startQt();
  LightDesk desk;
  ASSERT_TRUE(startDesktop(desk, g));
  // The orb's centre stands 60 pixels from the screen's right and bottom edges.
  const QPoint resting(g.right() - 59, g.bottom() - 59);
  xdotool({"mousemove", std::to_string(resting.x()), std::to_string(resting.y())});
  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  auto app = launch(mac);
  const auto orb = findOrb(g);
  ASSERT_TRUE(orb) << log();
  ASSERT_LE((*orb - resting).manhattanLength(), 12) << "the orb stands elsewhere: " << orb->x() << "," << orb->y();
  pump(500ms);
  // The window the X server hands the pointer's presses to is the panel's.
  WindowStack stack;
  const int panel = stack.panel();
  ASSERT_GE(panel, 0) << "no panel window";
  EXPECT_EQ(stack.underPointer(), stack.stack()[size_t(panel)]) << "the orb's window takes no press under the resting pointer";
  xdotool({"click", "1"});
  QRect card;
  EXPECT_TRUE(waitFor(
      [&](const QImage& s) {
        card = drawnIn(s, roomOf(g));
        return card.width() >= 400 && card.height() >= 300;
      },
      10s))
      << "a click on the orb under the resting pointer opened no card\n"
      << log();
  pump(1500ms);  // the card's entrance
  save(screen(), "resting-pointer");
  app->kill();
}

// Her conversation's glass over windows with large headings: where the desktop composes what lies
// behind is blurred past reading, where it does not the glass is opaque; either way no heading can be
// read through the card, while the same headings beside it can.
TEST_P(PanelScreenTest, NoHeadingBehindTheCardCanBeReadThroughItsGlass) {
  if (auto lacks = missing({}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  const QRect g = startQt();
  LightDesk desk(true);
  ASSERT_TRUE(startDesktop(desk, g));
  std::string seen;
  ASSERT_TRUE(locate(QRect(0, 60, 500, 300), "HARBOUR", seen)) << "the headings cannot be read at all; read:\n" << seen;
  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  auto app = launch(mac);
  const auto orb = findOrb(g);
  ASSERT_TRUE(orb) << log();
  expectGlassHidesHeadings(*orb, roomOf(g), "headings");
  app->kill();
}

// The same of an ordinary window under the card: a terminal, whose text (drawn through RENDER) marks
// the spare fourth byte of its pixels, which must not reach the glass as translucency.
TEST_P(PanelScreenTest, NoHeadingOfAWindowBehindTheCardCanBeReadThroughItsGlass) {
  if (auto lacks = missing({"/usr/bin/xterm"}); !lacks.empty()) GTEST_SKIP() << "needs " << lacks;
  const QRect g = startQt();
  LightDesk desk;
  ASSERT_TRUE(startDesktop(desk, g));
  // A terminal printing the headings, as a person would have one open.
  auto terminal = run("/usr/bin/xterm",
                      {"-geometry", "40x24+" + std::to_string(g.right() - 700) + "+" + std::to_string(g.top() + 80),
                       "-fa", "DejaVu Sans Mono:bold", "-fs", "20", "-bg", "white", "-fg", "black", "-e", "sh", "-c",
                       "for n in $(seq 22); do echo HARBOUR TIMETABLE $n; done; exec sleep 600"},
                      "xterm");
  std::string seen;
  ASSERT_TRUE(locate(QRect(g.right() - 720, g.top() + 80, 640, 400), "TIMETABLE", seen))
      << "the window's headings cannot be read at all; read:\n" << seen;
  pump(500ms);
  desktop = screen();  // the card is found against the screen with the window on it
  corvane::e2e::ScriptedAgentHost mac(fs::path(RODAZI_FIXTURES) / "panel-turns.jsonl");
  auto app = launch(mac);
  const auto orb = findOrb(g);
  ASSERT_TRUE(orb) << log();
  expectGlassHidesHeadings(*orb, roomOf(g), "window-headings");
  app->kill();
}

INSTANTIATE_TEST_SUITE_P(Desktops, PanelScreenTest,
                         ::testing::Values(Desk{false, "plain"}, Desk{true, "composited"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace panel_screen
