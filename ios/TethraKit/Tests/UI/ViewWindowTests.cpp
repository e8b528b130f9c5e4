// The window of tethra view, offscreen: the tab strip follows the Mac's list
// and sends activations and closes; clicks, drags, the wheel and the
// keyboard on the picture become the kit's input calls at the tab's
// coordinates; the picture area is offered as the viewport; the status line
// says the route and the video's figures, or the problem while the link is down.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/TabVideoView.h"
#include "TethraView/ViewInput.h"
#include "TethraView/ViewSession.h"
#include "TethraView/ViewWindow.h"
#include "VideoStreamSets.h"

namespace tethra::view {
namespace {

using corvane::HostClock;

struct Sent {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
};

std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

struct Window : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    renderer = VideoRenderer::make(layer, [](std::string_view) {});
    ASSERT_TRUE(renderer->configure(uitest::h264Sets(800, 400), false));
    ViewActions a;
    a.activate = [this](int64_t id) { sent.add("activate " + std::to_string(id)); };
    a.close = [this](int64_t id) { sent.add("close " + std::to_string(id)); };
    a.tap = [this](double x, double y, int64_t n) { sent.add("tap " + fixed(x) + " " + fixed(y) + " " + std::to_string(n)); };
    a.drag = [this](std::string_view p, double x, double y) { sent.add("drag " + std::string(p) + " " + fixed(x) + " " + fixed(y)); };
    a.scroll = [this](double x, double y, double dx, double dy, Phase p) {
      sent.add("scroll " + fixed(x) + " " + fixed(y) + " " + fixed(dx) + " " + fixed(dy) + " " + std::to_string(int(p)));
    };
    a.zoom = [this](double x, double y, double d, Phase p) {
      sent.add("zoom " + fixed(x) + " " + fixed(y) + " " + fixed(d) + " " + std::to_string(int(p)));
    };
    a.key = [this](const KeyAction& k) {
      std::string mods;
      for (const auto& m : k.modifiers) mods += "+" + m;
      sent.add(k.kind == KeyAction::Kind::text ? "text " + k.text : "key " + k.key + mods);
    };
    a.viewport = [this](int64_t w, int64_t h) { sent.add("viewport " + std::to_string(w) + "x" + std::to_string(h)); };
    window = std::make_unique<ViewWindow>(renderer, corvane::QtDisplayLink::make(ctx.get_executor()), a);
    window->show();
    corvane::qttest::settle();
    // A picture of the 2:1 stream fills the view's width.
    window->video().resize(800, 600);
    DecodedPicture p;
    p.width = 800;
    p.height = 400;
    p.rgba.assign(800 * 400 * 4, 200);
    layer->presenter().offer(std::move(p), HostClock::now(), true);
    window->video().refresh();
    ASSERT_TRUE(window->video().showsPicture());
    corvane::qttest::settle();
    // The resize is offered as the viewport once it has settled: wait for
    // that offer, which comes late on a loaded machine, before the test's own.
    QTRY_VERIFY_WITH_TIMEOUT(!sent.lines.empty() && sent.lines.back() == "viewport 800x600", 5000);
    sent.lines.clear();
  }

  boost::asio::io_context ctx;
  std::shared_ptr<DecodingDisplayLayer> layer = std::make_shared<DecodingDisplayLayer>();
  std::shared_ptr<VideoRenderer> renderer;
  std::unique_ptr<ViewWindow> window;
  Sent sent;
};

TEST_F(Window, TheTabStripFollowsTheMacsListAndSendsWhatIsClicked) {
  ViewSnapshot s;
  s.connected = true;
  s.route = "127.0.0.1 · Local network";
  s.tabs = {{3, "notes.txt", "TextEdit"}, {7, "", "Safari"}};
  s.active = 7;
  s.kbps = 4200;
  s.fps = 30;
  s.delayMs = 40;
  window->apply(s);
  auto& bar = window->tabBar();
  ASSERT_EQ(bar.count(), 2);
  EXPECT_EQ(bar.tabText(0), "notes.txt");
  EXPECT_EQ(bar.tabText(1), "Safari");  // untitled: the app's name
  EXPECT_EQ(bar.currentIndex(), 1);
  EXPECT_TRUE(sent.lines.empty());  // following the Mac sends nothing back
  EXPECT_EQ(window->statusText(),
            "Connected via 127.0.0.1 · Local network · 4200 kbit/s · 30 fps · playout delay 40 ms");

  bar.setCurrentIndex(0);
  Q_EMIT bar.tabCloseRequested(1);
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"activate 3", "close 7"}));

  // The Mac's next list names tab 3 active and has dropped 7.
  s.tabs = {{3, "notes.txt", "TextEdit"}};
  s.active = 3;
  window->apply(s);
  EXPECT_EQ(bar.count(), 1);
  EXPECT_EQ(sent.lines.size(), 2u);

  // What the view could not do as asked leads the line.
  s.note = "The Mac lists no tab 9 for this device · showing the tab in front";
  window->apply(s);
  EXPECT_EQ(window->statusText(),
            "The Mac lists no tab 9 for this device · showing the tab in front · Connected via 127.0.0.1 · Local "
            "network · 4200 kbit/s · 30 fps · playout delay 40 ms");
}

TEST_F(Window, ClicksDragsAndTheWheelLandAtTheTabsPoints) {
  auto& v = window->video();
  ASSERT_EQ(v.pictureRect(), (ui::PictureFit::Rect{0, 100, 800, 400}));
  QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(200, 200));
  QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(400, 50));  // the bar above the picture
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"tap 0.250 0.250 1"}));
  sent.lines.clear();

  QTest::mouseDClick(&v, Qt::LeftButton, {}, QPoint(600, 400));
  ASSERT_FALSE(sent.lines.empty());
  EXPECT_EQ(sent.lines.back(), "tap 0.750 0.750 2");
  sent.lines.clear();

  QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(80, 140));
  QTest::mouseMove(&v, QPoint(400, 300));
  QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(400, 300));
  ASSERT_GE(sent.lines.size(), 3u);
  EXPECT_EQ(sent.lines.front(), "drag began 0.100 0.100");
  EXPECT_EQ(sent.lines.back(), "drag ended 0.500 0.500");
  sent.lines.clear();

  auto wheel = [&](QPoint at, QPoint angle, Qt::KeyboardModifiers m) {
    QWheelEvent e(QPointF(at), v.mapToGlobal(QPointF(at)), QPoint(), angle, Qt::NoButton, m, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&v, &e);
  };
  wheel({400, 300}, {0, 120}, {});
  wheel({400, 300}, {0, 240}, {});
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"scroll 0.500 0.500 0.000 40.000 0",
                                                  "scroll 0.500 0.500 0.000 80.000 1"}));
  // Ctrl held: a zoom, which ends the scroll first.
  wheel({400, 300}, {0, -120}, Qt::ControlModifier);
  EXPECT_EQ(sent.lines[2], "scroll 0.500 0.500 0.000 0.000 2");
  EXPECT_EQ(sent.lines[3], "zoom 0.500 0.500 -0.100 0");
  // The wheel at rest ends the gesture.
  QTRY_COMPARE_WITH_TIMEOUT(sent.lines.size(), 5u, 2000);
  EXPECT_EQ(sent.lines[4], "zoom 0.500 0.500 0.000 2");
}

TEST_F(Window, KeysGoToTheMacAndThePictureAreaIsTheViewport) {
  auto& v = window->video();
  QTest::keyClicks(&v, "Hi!");
  QTest::keyClick(&v, Qt::Key_Return);
  QTest::keyClick(&v, Qt::Key_Tab);  // not a focus move: the Mac's Tab
  QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"text H", "text i", "text !", "key return", "key tab", "key c+cmd",
                                                  "key left+option+shift"}));
  EXPECT_TRUE(v.hasFocus());
  sent.lines.clear();
  window->resize(700, 500);
  QTRY_VERIFY_WITH_TIMEOUT(!sent.lines.empty(), 2000);
  const auto scale = v.devicePixelRatioF();
  EXPECT_EQ(sent.lines.back(), "viewport " + std::to_string(std::lround(v.width() * scale)) + "x" +
                                   std::to_string(std::lround(v.height() * scale)));
}

// A host that said it restarts: one line, without the causes and remedies of a Mac asleep or gone.
TEST_F(Window, AHostThatIsRestartingIsSaidInOneLine) {
  ViewSnapshot s;
  s.problem = std::string(ViewSession::hostRestarting);
  s.connecting = true;
  window->apply(s);
  EXPECT_EQ(window->statusText(),
            "Not connected · The Mac's host is restarting · the view comes back once it is running again · trying "
            "again…");
  const auto card = window->shownCard();
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->causes.empty());
  EXPECT_EQ(card->next, "The Mac's host is restarting · the view comes back once it is running again");
}

TEST_F(Window, WhileTheLinkIsDownTheProblemShows) {
  ViewSnapshot s;
  s.problem = "What might be wrong\n- Your Mac may be asleep\n  Wake it.\n  Or open its lid.\n- The host may have stopped\n"
              "  Start it again.\n  [Restart Wendrel Host] tethra rescue --restart\n"
              "connection refused · check that the Mac is awake";
  window->apply(s);
  EXPECT_EQ(window->statusText(), "Not connected · connection refused · check that the Mac is awake");
  // The card sets its heading, each cause with its detail and remedy, and what to do apart.
  const auto card = window->shownCard();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->heading, "What might be wrong");
  EXPECT_EQ(card->causes, (std::vector<ProblemCard::Cause>{
                              {"Your Mac may be asleep", "Wake it. Or open its lid.", ""},
                              {"The host may have stopped", "Start it again.", "[Restart Wendrel Host] tethra rescue --restart"}}));
  EXPECT_EQ(card->next, "connection refused · check that the Mac is awake");
  s.connecting = true;
  window->apply(s);
  EXPECT_EQ(window->statusText(), "Not connected · connection refused · check that the Mac is awake · trying again…");
  // Back on the Mac, the card goes.
  s = ViewSnapshot{};
  s.connected = true;
  s.route = "127.0.0.1 · Local network";
  window->apply(s);
  EXPECT_FALSE(window->shownCard());
  // Connected to a Mac that holds no tab for this device (one that restarted, say): the way to open one shows.
  // The command it names is one that runs as shown: `tab` takes the file its first picture goes to.
  EXPECT_NE(window->video().message().toStdString().find("No tab is open on the Mac for this device\nOpen a window "
                                                         "as a tab with tethra tab <windowId> --png FILE "
                                                         "(tethra connect --windows lists them)"),
            std::string::npos)
      << window->video().message().toStdString();
}

// Every line of the card shows whole: the last one, set apart by the style sheet's padding and margin,
// keeps the foot of its letters at every width.
TEST_F(Window, TheProblemCardShowsItsLastLineWhole) {
  ViewSnapshot s;
  s.problem = "What might be wrong\n- Your Mac is asleep or turned off\n  Wake it or turn it on.\n"
              "Connection refused · check that the Mac is awake and its host is running, then try again · the Mac is "
              "this machine: start its host with scripts/run-host.sh";
  for (const int width : {1024, 700, 460}) {
    SCOPED_TRACE(width);
    window->resize(width, 720);
    window->apply(s);
    corvane::qttest::settle();
    auto* card = window->findChild<QFrame*>("problemCard");
    ASSERT_TRUE(card);
    const auto labels = card->findChildren<QLabel*>();
    ASSERT_FALSE(labels.empty());
    for (auto* label : labels) {
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_GE(label->height(), label->heightForWidth(label->width()));
      EXPECT_LE(label->geometry().bottom(), card->contentsRect().bottom());
    }
  }
}

// A reason without a card is only the line of what to do.
TEST(ViewProblemCard, AReasonAloneIsTheNextStep) {
  const auto card = ProblemCard::read("The link to the Mac was lost · check that the Mac is awake\n");
  EXPECT_TRUE(card.heading.empty());
  EXPECT_TRUE(card.causes.empty());
  EXPECT_EQ(card.next, "The link to the Mac was lost · check that the Mac is awake");
}

// In a narrow window the status line is cut with "…" and keeps its whole text for its tooltip.
TEST_F(Window, ANarrowWindowElidesTheStatusLine) {
  ViewSnapshot s;
  s.connected = true;
  s.active = 1;
  s.route = "192.168.178.100 · Local network";
  s.kbps = 4200;
  s.fps = 30;
  s.delayMs = 40;
  window->apply(s);
  window->resize(260, 400);
  corvane::qttest::settle();
  const auto whole = window->statusText();
  const auto shown = window->shownStatusText();
  EXPECT_TRUE(whole.startsWith("Connected via 192.168.178.100")) << whole.toStdString();
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
  EXPECT_LT(shown.size(), whole.size());
  EXPECT_TRUE(whole.startsWith(shown.left(shown.size() - 1))) << shown.toStdString();
  window->resize(1400, 500);
  corvane::qttest::settle();
  EXPECT_EQ(window->shownStatusText(), whole);
}

TEST(ViewInput, KeysAndWheelStepsByWhatTheyAreTyped) {
  using K = KeyAction::Kind;
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::optional<KeyAction> want;
  };
  const std::vector<Case> cases{
      {Qt::Key_A, {}, "a", KeyAction{K::text, "a", {}, {}}},
      {Qt::Key_A, Qt::ShiftModifier, "A", KeyAction{K::text, "A", {}, {}}},
      {Qt::Key_Eacute, {}, "é", KeyAction{K::text, "é", {}, {}}},
      {Qt::Key_Space, {}, " ", KeyAction{K::text, " ", {}, {}}},
      {Qt::Key_Space, Qt::MetaModifier, " ", KeyAction{K::key, {}, "space", {"ctrl"}}},
      {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "\x13", KeyAction{K::key, {}, "s", {"cmd", "shift"}}},
      {Qt::Key_Equal, Qt::ControlModifier, "=", KeyAction{K::key, {}, "=", {"cmd"}}},
      {Qt::Key_Backspace, {}, "\b", KeyAction{K::key, {}, "delete", {}}},
      {Qt::Key_Delete, {}, "", KeyAction{K::key, {}, "forwarddelete", {}}},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", KeyAction{K::key, {}, "tab", {"shift"}}},
      {Qt::Key_F5, Qt::AltModifier, "", KeyAction{K::key, {}, "f5", {"option"}}},
      {Qt::Key_PageDown, {}, "", KeyAction{K::key, {}, "pagedown", {}}},
      {Qt::Key_Shift, Qt::ShiftModifier, "", std::nullopt},
      {Qt::Key_Control, Qt::ControlModifier, "", std::nullopt},
      {Qt::Key_Eacute, Qt::ControlModifier, "é", std::nullopt},  // no key of that name on the Mac
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(keyAction(c.key, c.mods, c.text), c.want);
  }
  EXPECT_EQ(wheelAction(0, 120, 0, 0, {}), (WheelAction{false, 0, 40, 0}));
  EXPECT_EQ(wheelAction(-60, 0, 0, 0, {}), (WheelAction{false, -20, 0, 0}));
  EXPECT_EQ(wheelAction(0, 120, 3, -7, {}), (WheelAction{false, 3, -7, 0}));  // a touchpad's own travel
  EXPECT_EQ(wheelAction(0, 240, 0, 0, Qt::ControlModifier), (WheelAction{true, 0, 0, 0.2}));
  EXPECT_FALSE(wheelAction(120, 0, 0, 0, Qt::ControlModifier));
  EXPECT_FALSE(wheelAction(0, 0, 0, 0, {}));
}

}  // namespace
}  // namespace tethra::view
