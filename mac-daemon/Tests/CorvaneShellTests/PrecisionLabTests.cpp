// The precision lab in Qt (offscreen): the page's controls, a tap, the two
// palettes and the window; then the lab child as the host starts it, a real
// copy of the host's executable, with the window server's end of its socket
// played by the test.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <QPalette>
#include <QPlainTextEdit>
#include <QTest>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CorvaneEngine/Input/PrecisionLabChildren.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneShell/PrecisionLabView.h"
#include "CorvaneShell/PrecisionLabWindowController.h"
#include "CorvaneShell/QtShellHost.h"
#include "CorvaneQtBase/SystemColors.h"
#include "../RealSystem.h"
#include "ShellFixture.h"
#include "platform/WindowChannel.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane::precisionlabtest {

using Ink = PrecisionLabPalette::Name;
namespace json = boost::json;
using platform::WindowChannel::Kind;

QColor pixelAt(QWidget& widget, QPoint at) { return shelltest::grab(widget).pixelColor(at); }

// A view at the window's first size, light unless told otherwise.
struct LabView {
  struct Application {
    Application() { shelltest::application(); }
  } application;
  PrecisionLabView view;
  explicit LabView(bool dark = false, QSize size = {900, 640}) {
    QPalette pal = view.palette();
    pal.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
    view.setPalette(pal);
    view.resize(size);
    view.show();
    shelltest::settle();
  }
  QWidget* at(const std::string& id) { return view.views().at(id); }
  PrecisionLabButton* button(const std::string& id) { return dynamic_cast<PrecisionLabButton*>(at(id)); }
};

TEST(PrecisionLabView, ATapNamesTheControlInGreenAndFlashesIt) {
  LabView lab;
  auto* close = lab.button("tab.0.close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->accessibleName(), "Close Chat tab");
  EXPECT_EQ(close->focusPolicy(), Qt::NoFocus);
  ASSERT_NE(lab.view.status(), nullptr);
  EXPECT_EQ(lab.view.status()->fullText(), "Tap anything. The last tap shows here.");
  // A point inside the close button, over the selected tab's card face.
  const QPoint inside = close->geometry().topLeft() + QPoint(3, 8);
  EXPECT_EQ(pixelAt(lab.view, inside), PrecisionLabPalette::color(Ink::card, false));

  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(lab.view.status()->fullText(), "Last tap: Close Chat tab");
  EXPECT_EQ(lab.view.status()->palette().color(QPalette::WindowText), SystemColors::green());
  EXPECT_TRUE(close->flashing());
  EXPECT_EQ(pixelAt(lab.view, inside), PrecisionLabPalette::color(Ink::border, false));
  // The look ends by itself; the status text stays.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !close->flashing(); }, 5000));
  EXPECT_EQ(pixelAt(lab.view, inside), PrecisionLabPalette::color(Ink::card, false));
  EXPECT_EQ(lab.view.status()->fullText(), "Last tap: Close Chat tab");

  // Held down, a button shows its pressed look before its action runs.
  auto* send = lab.button("composer.send");
  const QPoint face = send->geometry().center() + QPoint(-10, -10);
  EXPECT_EQ(pixelAt(lab.view, face), PrecisionLabPalette::color(Ink::accent, false));
  send->setDown(true);
  EXPECT_EQ(pixelAt(lab.view, face), PrecisionLabPalette::color(Ink::pressed, false));
  send->setDown(false);
  EXPECT_EQ(lab.view.status()->fullText(), "Last tap: Close Chat tab");
}

TEST(PrecisionLabView, NarrowWindowsHideTheSidebarAndWideningShowsTheSameControls) {
  LabView lab;
  const std::vector<std::string> sidebar = {"sidebar", "segment.Chat", "new-chat", "nav.Projects", "starred.0",
                                            "recent.7", "profile"};
  std::map<std::string, QWidget*> before;
  for (const auto& id : sidebar) {
    before[id] = lab.at(id);
    EXPECT_TRUE(lab.at(id)->isVisible()) << id;
  }
  EXPECT_FALSE(lab.view.views().count("sidebar-toggle"));
  const auto made = lab.view.views().size();

  lab.view.resize(519, 640);
  shelltest::settle();
  for (const auto& id : sidebar) EXPECT_FALSE(lab.at(id)->isVisible()) << id;
  auto* toggle = lab.button("sidebar-toggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->geometry(), QRect(8, 8, 28, 28));
  EXPECT_EQ(lab.view.views().size(), made + 1);

  lab.view.resize(900, 640);
  shelltest::settle();
  EXPECT_FALSE(toggle->isVisible());
  for (const auto& id : sidebar) {
    EXPECT_EQ(lab.at(id), before[id]) << id;
    EXPECT_TRUE(lab.at(id)->isVisible()) << id;
  }
  EXPECT_EQ(lab.at("tab.0.close")->geometry(), QRect(418, 53, 16, 16));
  EXPECT_EQ(lab.at("composer.field")->geometry(), QRect(286, 506, 588, 46));
  auto* field = dynamic_cast<QPlainTextEdit*>(lab.at("composer.field"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->placeholderText(), "Write a message…");
  EXPECT_EQ(field->accessibleName(), "Message");

  // Shorter windows drop the sidebar's rows; the status line stays.
  lab.view.resize(900, 300);
  shelltest::settle();
  EXPECT_FALSE(lab.at("starred.0")->isVisible());
  EXPECT_FALSE(lab.at("recent.0")->isVisible());
  EXPECT_TRUE(lab.at("profile")->isVisible());
  EXPECT_TRUE(lab.view.status()->isVisible());
}

TEST(PrecisionLabView, LightAndDarkWindowsDrawTheirOwnPalette) {
  for (bool dark : {false, true}) {
    LabView lab(dark);
    EXPECT_EQ(PrecisionLabPalette::isDark(lab.view), dark);
    EXPECT_EQ(pixelAt(lab.view, {5, 300}), PrecisionLabPalette::color(Ink::sidebar, dark)) << dark;
    EXPECT_EQ(pixelAt(lab.view, {265, 300}), PrecisionLabPalette::color(Ink::background, dark)) << dark;
    const QPoint divider(400, 82);
    EXPECT_EQ(pixelAt(lab.view, divider), PrecisionLabPalette::color(Ink::border, dark)) << dark;
    auto* answer = dynamic_cast<PrecisionLabLabel*>(lab.at("answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->palette().color(QPalette::WindowText), PrecisionLabPalette::color(Ink::text, dark));
  }
  // Switching the window's colours changes the page at its next draw.
  LabView lab(false);
  QPalette pal = lab.view.palette();
  pal.setColor(QPalette::Window, QColor(20, 20, 20));
  lab.view.setPalette(pal);
  shelltest::settle();
  EXPECT_EQ(pixelAt(lab.view, {5, 300}), PrecisionLabPalette::color(Ink::sidebar, true));
  auto* caption = dynamic_cast<PrecisionLabLabel*>(lab.at("code.language"));
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->palette().color(QPalette::WindowText), PrecisionLabPalette::color(Ink::secondary, true));
}

TEST(PrecisionLabView, AnUnknownSymbolDrawsNothingAndLeavesTheRest) {
  shelltest::application();
  auto face = [](PrecisionLabButtonStyle style, std::optional<std::string> symbol, std::string text) {
    PrecisionLabElement e{"probe", style, {0, 0, 200, 60}, std::move(text), std::move(symbol), std::nullopt, "Probe"};
    PrecisionLabButton button(e);
    button.resize(200, 60);
    return shelltest::grab(button);
  };
  using S = PrecisionLabButtonStyle;
  EXPECT_FALSE(SymbolGlyphs::knows("no.such.symbol"));
  EXPECT_TRUE(SymbolGlyphs::knows("xmark"));
  EXPECT_EQ(face(S::icon, "no.such.symbol", ""), face(S::icon, std::nullopt, ""));
  EXPECT_NE(face(S::icon, "plus", ""), face(S::icon, std::nullopt, ""));
  // The card keeps its chrome and text with an unknown symbol.
  const QImage unknown = face(S::card, "no.such.symbol", "touch-targets.md");
  EXPECT_EQ(unknown, face(S::card, std::nullopt, "touch-targets.md"));
  EXPECT_NE(unknown, face(S::card, std::nullopt, ""));
  EXPECT_NE(unknown, face(S::card, "doc.text", "touch-targets.md"));
}

TEST(PrecisionLabWindow, TheWindowShowsCentredInFrontWithoutFocusAndClosesByNumber) {
  shelltest::application();
  std::vector<int64_t> closed;
  const int64_t number = PrecisionLabWindowController::show([&](int64_t n) { closed.push_back(n); });
  shelltest::settle();
  auto& all = PrecisionLabWindowController::controllers();
  ASSERT_TRUE(all.count(number));
  QWidget& window = all.at(number)->window();
  EXPECT_EQ(window.windowTitle(), "Precision Zoom Lab");
  EXPECT_EQ(window.size(), QSize(900, 640));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QPoint off = window.geometry().center() - screen->availableGeometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << off.x() << ", " << off.y();
  }
  // Resizable: the page follows the window.
  window.resize(519, 640);
  shelltest::settle();
  EXPECT_TRUE(all.at(number)->view().views().at("sidebar-toggle")->isVisible());

  EXPECT_FALSE(PrecisionLabWindowController::close(number + 1));
  EXPECT_TRUE(closed.empty());
  EXPECT_TRUE(PrecisionLabWindowController::close(number));
  EXPECT_EQ(closed, std::vector<int64_t>{number});
  EXPECT_FALSE(all.count(number));
}

// ---------------------------------------------------------------- the lab child

// Exit reports, waited for with a deadline (the children are real processes).
struct Exits {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int32_t> pids;
  std::function<void(int32_t)> handler() {
    return [this](int32_t pid) {
      std::lock_guard l(lock);
      pids.push_back(pid);
      changed.notify_all();
    };
  }
  bool waitFor(int32_t pid) {
    std::unique_lock l(lock);
    return changed.wait_for(l, std::chrono::seconds(20),
                            [&] { return std::find(pids.begin(), pids.end(), pid) != pids.end(); });
  }
  bool has(int32_t pid) {
    std::lock_guard l(lock);
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
  }
};

// Whether the process ends within the deadline (it need not be our child).
bool endsSoon(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, 20'000);
  ::close(fd);
  return ready == 1;
}

// The window server's end of a child's socket.
struct WindowServerEnd {
  int fd = -1;
  platform::WindowChannel::Decoder decoder;
  std::vector<platform::WindowChannel::Message> queue;
  ~WindowServerEnd() {
    if (fd >= 0) ::close(fd);
  }
  // The next message of this kind (others are skipped), or none at the end or after 20 s.
  std::optional<platform::WindowChannel::Message> next(Kind kind) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      for (auto it = queue.begin(); it != queue.end(); ++it)
        if (it->kind == kind) {
          auto m = std::move(*it);
          queue.erase(queue.begin(), it + 1);
          return m;
        }
      queue.clear();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      if (!platform::WindowChannel::receive(fd, decoder, queue)) return std::nullopt;
    }
  }
  // Reads to the end of the stream (the child's end); false after 20 s.
  bool drained() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[65'536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }
  // The status line's text in the next window report.
  std::optional<std::string> nextStatus() {
    auto m = next(Kind::window);
    if (!m) return std::nullopt;
    auto v = json::parse(m->body).as_object();
    for (const auto& e : v["elements"].as_array())
      if (e.as_object().at("id") == "status") return std::string(e.as_object().at("value").as_string());
    return std::string();
  }
};

std::shared_ptr<PrecisionLabChildren> book(WindowServerEnd* server) {
  PrecisionLabChildren::Options options{.executable = VORN_HOST_PROGRAM, .adoptWindow = nullptr};
  if (server) options.adoptWindow = [server](int32_t, int fd) { server->fd = fd; };
  return PrecisionLabChildren::make(std::move(options));
}

TEST(PrecisionLabChild, TheWindowServerSeesTheWindowAndItsTapsAndClosingExitsTheChild) {
  WindowServerEnd server;
  Exits exits;
  auto labs = book(&server);
  const int32_t pid = labs->spawn(exits.handler());
  ASSERT_GT(pid, 0);
  ASSERT_GE(server.fd, 0);
  EXPECT_EQ(labs->children(), std::vector<int32_t>{pid});

  auto report = server.next(Kind::window);
  ASSERT_TRUE(report) << "the child reports its window";
  auto window = json::parse(report->body).as_object();
  EXPECT_EQ(window["title"], "Precision Zoom Lab");
  EXPECT_EQ(window["width"], 900);
  EXPECT_EQ(window["height"], 640);
  bool found = false;
  for (const auto& e : window["elements"].as_array()) {
    const auto& o = e.as_object();
    if (o.at("id") != "tab.0.close") continue;
    found = true;
    EXPECT_EQ(o.at("role"), "AXButton");
    EXPECT_EQ(o.at("name"), "Close Chat tab");
    EXPECT_EQ(json::serialize(o.at("frame")), "[4.18E2,5.3E1,1.6E1,1.6E1]");
  }
  EXPECT_TRUE(found);
  auto picture = server.next(Kind::picture);
  ASSERT_TRUE(picture);
  auto pixels = platform::WindowChannel::picture(picture->body);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 900);
  EXPECT_EQ(pixels->height, 640);

  // The window follows the Mac's appearance as the window server tells it.
  auto sidebarIn = [&](bool dark) {
    const uint32_t want = PrecisionLabPalette::color(Ink::sidebar, dark).rgb() & 0xFFFFFF;
    for (int i = 0; i < 20; ++i) {
      auto shown = server.next(Kind::picture);
      if (!shown) return false;
      auto drawn = platform::WindowChannel::picture(shown->body);
      if (drawn && (drawn->pixel(5, 300) & 0xFFFFFF) == want) return true;
    }
    return false;
  };
  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::appearance, R"({"dark":true})"));
  EXPECT_TRUE(sidebarIn(true)) << "dark";
  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::appearance, R"({"dark":false})"));
  EXPECT_TRUE(sidebarIn(false)) << "light";

  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::number, R"({"window":4242})"));
  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::press, R"({"id":"tab.0.close"})"));
  EXPECT_EQ(server.nextStatus(), "Last tap: Close Chat tab");
  // A press on an id the page does not have changes nothing.
  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::press, R"({"id":"no.such.control"})"));
  // The window server fitted the window: the page lays out for its new size and tells it.
  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::resize, R"({"width":519,"height":600})"));
  std::optional<json::object> fitted;
  for (int i = 0; i < 10 && !fitted; ++i) {
    auto next = server.next(Kind::window);
    ASSERT_TRUE(next);
    auto o = json::parse(next->body).as_object();
    if (o["width"] == 519) fitted = o;
  }
  ASSERT_TRUE(fitted);
  EXPECT_EQ((*fitted)["height"], 600);
  bool toggle = false;
  for (const auto& e : (*fitted)["elements"].as_array()) toggle = toggle || e.as_object().at("id") == "sidebar-toggle";
  EXPECT_TRUE(toggle) << "below 520 the sidebar gives way to its toggle";

  // The close button: the window closes, the child exits and the host hears of it.
  ASSERT_TRUE(platform::WindowChannel::send(server.fd, Kind::close, "{}"));
  EXPECT_TRUE(server.drained()) << "the socket ends with the child";
  EXPECT_TRUE(exits.waitFor(pid));
  // The host keeps its entry until it closes the lab itself.
  EXPECT_EQ(labs->children(), std::vector<int32_t>{pid});
  labs->closeProcess(pid);
  EXPECT_TRUE(labs->children().empty());
}

TEST(PrecisionLabChild, TheHostsOwnEndsReportNoExitAndLeaveNoEntries) {
  Exits exits;
  auto labs = book(nullptr);
  // None started: both closings do nothing.
  labs->closeAll();
  labs->close(99);
  labs->closeProcess(99);

  const int32_t one = labs->spawn(exits.handler());
  ASSERT_GT(one, 0);
  labs->remember(7001, one);
  EXPECT_EQ(labs->windowIds(), (std::map<int32_t, int64_t>{{one, 7001}}));
  labs->close(7002);  // no child shows that window
  EXPECT_EQ(labs->children(), std::vector<int32_t>{one});
  labs->close(7001);
  EXPECT_TRUE(endsSoon(one));
  EXPECT_TRUE(labs->children().empty());
  EXPECT_TRUE(labs->windowIds().empty());

  std::vector<int32_t> three;
  for (int i = 0; i < 3; ++i) three.push_back(labs->spawn(exits.handler()));
  for (int32_t pid : three) ASSERT_GT(pid, 0);
  labs->remember(8000, three[0]);  // the others' windows were never found
  labs->closeProcess(three[1]);
  labs->closeAll();
  for (int32_t pid : three) EXPECT_TRUE(endsSoon(pid)) << pid;
  EXPECT_TRUE(labs->children().empty());
  EXPECT_TRUE(labs->windowIds().empty());
  // Give a wrongly kept report the time to arrive before looking.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(exits.has(one));
  for (int32_t pid : three) EXPECT_FALSE(exits.has(pid)) << pid;

  // An executable that cannot start gives no lab.
  auto broken = PrecisionLabChildren::make({.executable = "/nonexistent/CorvaneApp", .adoptWindow = nullptr});
  EXPECT_EQ(broken->spawn(exits.handler()), 0);
  EXPECT_TRUE(broken->children().empty());
  EXPECT_EQ(PrecisionLabChildren::make({})->spawn(exits.handler()), 0);
}

// The host's desktop closes a lab window it shows itself when no child shows that number.
TEST(PrecisionLabChild, ClosingByWindowReachesTheHostsOwnLabWindowOnlyWhenNoChildShowsIt) {
  shelltest::application();
  QtShellHost shell("PrecisionLabTests");
  Exits exits;
  auto labs = PrecisionLabChildren::make({.executable = VORN_HOST_PROGRAM,
                                          .adoptWindow = nullptr,
                                          .closeShown = [&shell](int64_t id) { return shell.closeLabWindow(id); }});
  std::vector<int64_t> closed;
  const int64_t number = PrecisionLabWindowController::show([&](int64_t n) { closed.push_back(n); });
  shelltest::settle();
  const int32_t child = labs->spawn(exits.handler());
  ASSERT_GT(child, 0);
  labs->remember(number + 1, child);

  labs->close(number);
  EXPECT_EQ(closed, std::vector<int64_t>{number});
  EXPECT_FALSE(PrecisionLabWindowController::controllers().count(number));
  EXPECT_EQ(labs->children(), std::vector<int32_t>{child});
  labs->close(number);  // nothing left under that number
  EXPECT_EQ(closed, std::vector<int64_t>{number});

  labs->close(number + 1);
  EXPECT_TRUE(endsSoon(child));
  EXPECT_TRUE(labs->children().empty());
  EXPECT_EQ(closed, std::vector<int64_t>{number});
  EXPECT_FALSE(shell.closeLabWindow(number));
}

TEST(PrecisionLabChild, AChildEndsWithStatusZeroWhenItsParentEndsOrIsGone) {
  // Orphans come to this test process, so their end can be read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  platform::ProcessRequest shell;
  shell.executable = "/bin/sh";
  shell.arguments = {"-c", "\"$0\" --precision-lab & echo $!; sleep 1", VORN_HOST_PROGRAM};
  auto parent = platform::ChildProcess::start(shell, {.input = false, .output = true, .errors = false});
  ASSERT_TRUE(parent);
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto more = parent->read();
    if (more.empty()) break;
    line += more;
  }
  const pid_t lab = static_cast<pid_t>(std::stol(line));
  EXPECT_TRUE(parent->wait().succeeded());
  int status = -1;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(lab, &status, 0)) < 0 && errno == EINTR) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, lab);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A lab child without a parent (the first process of its own process
  // namespace, whose parent lies outside it) ends at once with 0.
  platform::ProcessRequest alone;
  alone.executable = "/usr/bin/unshare";
  alone.arguments = {"--user", "--pid", "--fork", VORN_HOST_PROGRAM, "--precision-lab"};
  alone.limit = std::chrono::seconds(20);
  platform::ProcessRunner runner;
  auto result = runner.run(alone);
  if (result.end == platform::ProcessResult::End::exited && result.status == 1 &&
      system("/usr/bin/unshare --user --pid --fork true 2>/dev/null") != 0)
    SKIP_UNLESS_CI("this machine refuses user and process namespaces");
  EXPECT_TRUE(result.succeeded()) << result.status;
  EXPECT_FALSE(result.timedOut);
}

}  // namespace corvane::precisionlabtest
