// The floating widget's and the assistant's arrow's windows on the offscreen platform, over the
// stand-in Mac's panels in virtual time: the notch outline, the window following its panel (shown,
// placed, scaled, transparent to input while the panel lets the mouse through), the strip painted
// dark under the notch, taps on the card's button and elsewhere, the icons' and stand-ins' corners,
// and the arrow painted at its tip, its darts fading with their shadows as one picture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <set>

#include <boost/asio/io_context.hpp>

#include "CorvaneApp/Widget/AppIcon.h"
#include "CorvaneApp/Widget/FloatingWidgetController.h"
#include "CorvaneApp/Widget/RodaziPointerOverlay.h"
#include "CorvaneApp/Widget/WidgetFrame.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneShell/ArrowView.h"
#include "CorvaneShell/FloatingWidgetView.h"
#include "CorvaneShell/PanelWindow.h"
#include "ShellFixture.h"
#include "platform/Panels.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::widgetwindowtest {

using namespace shelltest;
using namespace std::chrono_literals;

// Where a picture of what was painted is saved to be looked at: in VORN_WIDGET_SHOTS when it is set.
std::optional<QString> shotPath(const char* name) {
  const char* folder = std::getenv("VORN_WIDGET_SHOTS");
  if (!folder || !*folder) return std::nullopt;
  return QString::fromUtf8(folder) + "/" + name;
}

TEST(WidgetWindow, TheOutlineHasConcaveEarsAndRoundedLowerCorners) {
  const QPainterPath outline = FloatingWidgetView::outline(QSizeF(300, 40));
  EXPECT_TRUE(outline.contains(QPointF(150, 20)));
  EXPECT_TRUE(outline.contains(QPointF(11, 1)));  // under the top edge, inside the ear's flare
  EXPECT_FALSE(outline.contains(QPointF(1, 11)));  // beside the body, outside the ear
  EXPECT_FALSE(outline.contains(QPointF(299, 39)));
  EXPECT_FALSE(outline.contains(QPointF(13, 39)));  // the lower-left corner is rounded
  EXPECT_TRUE(outline.contains(QPointF(150, 39)));
}

TEST(WidgetWindow, PanelFramesLandOnTheDesktopScreenTopLeftAndScaled) {
  const platform::Size mac{1512, 982};
  EXPECT_EQ(PanelWindow::placed({594, 950, 324, 32}, mac, QRect(0, 0, 1512, 982)), QRect(594, 0, 324, 32));
  EXPECT_EQ(PanelWindow::placed({594, 950, 324, 32}, mac, QRect(0, 0, 3024, 1964)), QRect(1188, 0, 648, 64));
  EXPECT_EQ(PanelWindow::placed({0, 0, 100, 100}, mac, QRect(10, 20, 1512, 982)), QRect(10, 902, 100, 100));
}

struct WidgetWindowTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<platform::Screens> screens = platform::makeScreens(mac->platform().displays);
  std::shared_ptr<FloatingWidgetController> widget;
  std::unique_ptr<PanelWindow> window;
  FloatingWidgetView* view = nullptr;

  void SetUp() override {
    application();
    widget = FloatingWidgetController::make({ctx.get_executor(), mac, screens,
                                             TickingDisplayLink::maker(ctx.get_executor()),
                                             platform::makeMemoryDefaults()});
    view = new FloatingWidgetView(widget, std::make_shared<AppIcon>(mac->platform().workspace));
    window = std::make_unique<PanelWindow>(widget->panel(), screens, view);
    window->onSync = [this] { view->refresh(); };
  }
  void TearDown() override {
    window.reset();
    WidgetFrame::publish(std::nullopt);
  }
  void follow() {
    window->sync();
    settle();
  }
  // The mac's points in the offscreen screen's pixels.
  QRect expected(const platform::Rect& frame) {
    return PanelWindow::placed(frame, {1512, 982}, QGuiApplication::primaryScreen()->geometry());
  }
};

TEST_F(WidgetWindowTest, TheWindowFollowsItsPanelAndPaintsTheStripDark) {
  follow();
  EXPECT_FALSE(window->isVisible());
  widget->update(MirrorSummary{{"TextPad", "Browser"}, 2}, std::string("iPad"), false, {});
  driver.runFor(2s);
  follow();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), expected({594, 950, 324, 32}));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);

  // Dark inside the strip, the word in light pixels on its right.
  const QImage strip = grab(*view);
  ASSERT_FALSE(strip.isNull());
  const QColor middle = strip.pixelColor(strip.width() / 2, strip.height() / 2);
  EXPECT_LT(middle.lightness(), 60);
  EXPECT_GT(middle.alpha(), 200);
  int light = 0;
  for (int x = strip.width() * 3 / 4; x < strip.width(); ++x)
    for (int y = 0; y < strip.height(); ++y) light += strip.pixelColor(x, y).lightness() > 150;
  EXPECT_GT(light, 5);  // "2 apps"

  // While the panel lets the mouse through, so does the window.
  widget->letMouseThrough();
  follow();
  EXPECT_TRUE(window->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(window->isVisible());
  driver.runFor(2s);
  follow();
  EXPECT_FALSE(window->windowFlags() & Qt::WindowTransparentForInput);

  widget->update(MirrorSummary::none, std::nullopt, false, {});
  driver.runFor(2s);
  follow();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WidgetWindowTest, TheStripAndTheCardFadeOnTheirSpringsAndTheWordRolls) {
  // Opening: the strip comes in 0.1 s after the panel starts to grow, on the open spring.
  widget->update(MirrorSummary{{"TextPad", "Browser"}, 2}, std::string("iPad"), false, {});
  follow();
  EXPECT_EQ(view->stripOpacity(), 0);
  driver.runFor(80ms);
  follow();
  EXPECT_EQ(view->stripOpacity(), 0);
  driver.runFor(120ms);
  follow();
  const double coming = view->stripOpacity();
  EXPECT_GT(coming, 0);
  EXPECT_LT(coming, 1);
  driver.runFor(2s);
  follow();
  EXPECT_EQ(view->stripOpacity(), 1);
  EXPECT_EQ(view->cardOpacity(), 0);

  // A third app: the word rolls from "2 apps" to "3 apps" on the morph spring.
  widget->update(MirrorSummary{{"TextPad", "Browser", "Mail"}, 3}, std::string("iPad"), false, {});
  follow();
  EXPECT_EQ(view->wordRoll().from, "2 apps");
  EXPECT_EQ(view->wordRoll().to, "3 apps");
  driver.runFor(100ms);
  follow();
  EXPECT_FALSE(view->wordRoll().done(HostClock::seconds(HostClock::now().time_since_epoch())));
  if (auto out = shotPath("word-rolling.png")) grab(*view).save(*out);
  driver.runFor(2s);
  follow();
  EXPECT_TRUE(view->wordRoll().done(HostClock::seconds(HostClock::now().time_since_epoch())));

  // Pinned: the strip fades out while the card fades in, on the morph spring.
  widget->toggle();
  follow();
  driver.runFor(100ms);
  follow();
  EXPECT_GT(view->cardOpacity(), 0);
  EXPECT_LT(view->cardOpacity(), 1);
  EXPECT_LT(view->stripOpacity(), 1);
  driver.runFor(2s);
  follow();
  EXPECT_EQ(view->cardOpacity(), 1);
  EXPECT_EQ(view->stripOpacity(), 0);

  // Mirroring ends: the card fades on the close spring while the panel shrinks, then hides.
  widget->update(MirrorSummary::none, std::nullopt, false, {});
  follow();
  driver.runFor(60ms);
  follow();
  EXPECT_GT(view->cardOpacity(), 0);
  EXPECT_LT(view->cardOpacity(), 1);
  driver.runFor(2s);
  follow();
  EXPECT_EQ(view->cardOpacity(), 0);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WidgetWindowTest, TapsRunTheCardsButtonOrThePin) {
  int broughtBack = 0;
  widget->model().onBringBack = [&] { ++broughtBack; };
  widget->update(MirrorSummary{{"TextPad"}, 1}, std::nullopt, false, {});
  driver.runFor(2s);
  follow();

  // On the strip: the pin, which expands the card.
  view->tapAt(QPointF(162, 16));
  EXPECT_TRUE(widget->model().pinned());
  EXPECT_EQ(broughtBack, 0);
  driver.runFor(2s);
  follow();
  EXPECT_EQ(window->geometry(), expected({594, 762, 324, 220}));
  if (auto out = shotPath("card.png")) {
    view->resize(648, 440);
    grab(*view).save(*out);
  }
  auto buttons = view->buttonAreas();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].first.title, "Bring back");
  // As wide as the 124-point column centred in the card; 30 points above the card's foot, or lower
  // where the content above it needs the room (a title on two lines), yet inside the card.
  const QRectF bringBack = buttons[0].second;
  EXPECT_EQ(bringBack.left(), 100);
  EXPECT_EQ(bringBack.width(), 124);
  EXPECT_EQ(bringBack.height(), 30);
  EXPECT_GE(bringBack.top(), 160);
  EXPECT_LE(bringBack.bottom(), 220);
  view->tapAt(buttons[0].second.center());
  EXPECT_EQ(broughtBack, 1);
  EXPECT_TRUE(widget->model().pinned());  // the button took the tap
  view->tapAt(QPointF(2, 200));  // outside the outline: nothing
  EXPECT_TRUE(widget->model().pinned());
  view->tapAt(QPointF(162, 100));
  EXPECT_FALSE(widget->model().pinned());
}

// The card as drawn: its content stands in the 124-point column of the
// 164-point frame centred in the card, however wide the card; every app tile
// draws its app's icon, not one flat colour; and the tiles keep clear of the
// button below them, for one row of tiles and for two.
TEST_F(WidgetWindowTest, TheCardKeepsItsColumnAndItsTilesKeepClearOfTheButton) {
  struct Case {
    const char* name;
    std::vector<std::string> apps;
  } cases[] = {
      {"one row", {"TextPad", "Browser"}},
      {"two rows", {"TextPad", "Browser", "Settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    widget->update(MirrorSummary{c.apps, int64_t(c.apps.size())}, std::string("Ana's iPad"), false, {});
    driver.runFor(2s);
    follow();
    if (!widget->model().pinned()) widget->toggle();
    driver.runFor(3s);
    follow();
    ASSERT_EQ(view->cardOpacity(), 1);
    const QSizeF panel(widget->panel()->frame().width, widget->panel()->frame().height);
    view->resize(int(panel.width()), int(panel.height()));
    const QImage card = grab(*view).convertToFormat(QImage::Format_ARGB32);
    if (auto out = shotPath((std::string("card-") + std::to_string(c.apps.size()) + ".png").c_str())) card.save(*out);
    const auto buttons = view->buttonAreas();
    ASSERT_EQ(buttons.size(), 1u);
    const QRectF button = buttons[0].second;

    // The button is as wide as the column, which is centred in the panel.
    EXPECT_EQ(button.width(), WidgetLook::columnWidth - 2 * WidgetLook::columnMargin);
    EXPECT_EQ(button.left(), (panel.width() - WidgetLook::columnWidth) / 2 + WidgetLook::columnMargin);

    // What differs from the plain backing at the same height, far right of the content.
    const double sx = card.width() / panel.width(), sy = card.height() / panel.height();
    auto drawn = [&](double x, double y) {
      const QColor here = card.pixelColor(int(x * sx), int(y * sy));
      const QColor plain = card.pixelColor(int((panel.width() - 26) * sx), int(y * sy));
      return std::abs(here.red() - plain.red()) + std::abs(here.green() - plain.green()) +
                 std::abs(here.blue() - plain.blue()) > 30;
    };
    // The first tile: an icon of several colours, not one flat square.
    std::set<QRgb> colours;
    bool tileSeen = false;
    for (double y = 0; y < button.top(); y += 0.5)
      for (double x = button.left(); x < button.left() + WidgetLook::tileSide; x += 0.5)
        if (drawn(x, y) && y > 60) {
          tileSeen = true;
          colours.insert(card.pixel(int(x * sx), int(y * sy)) & 0xF0F0F0);
        }
    EXPECT_TRUE(tileSeen);
    EXPECT_GT(colours.size(), 6u) << "the tile is one flat colour";
    // Nothing of the tiles in the 10 points above the button: every pixel row wholly inside them.
    for (int row = int(std::ceil((button.top() - 10) * sy)); row < int(button.top() * sy); ++row)
      for (double x = button.left(); x < button.left() + 2 * WidgetLook::tileStep; x += 0.5)
        EXPECT_FALSE(drawn(x, row / sy)) << "a tile runs into the button at " << x << "," << row / sy;
    EXPECT_LE(button.bottom(), panel.height()) << "the button stays inside the card";
  }
}

// The strip's word keeps at least the least gap (the notch's width) after the icons: with three
// icons beside a notch it starts after the gap, cut short at its end when it does not fit, and
// nothing of it is drawn over the notch.
TEST_F(WidgetWindowTest, TheStripsWordKeepsTheGapOverTheNotch) {
  struct Case {
    const char* name;
    std::vector<std::string> apps;
    bool rodazi;
  } cases[] = {
      {"one app", {"TextPad"}, false},
      {"three apps", {"TextPad", "Browser", "Settings"}, false},
      {"the assistant and two apps", {"TextPad", "Browser", "Settings"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    widget->update(MirrorSummary{c.apps, int64_t(c.apps.size())}, std::string("iPad"), c.rodazi, {});
    driver.runFor(2s);
    follow();
    ASSERT_EQ(view->stripOpacity(), 1);
    const auto look = WidgetLook::of(widget->model());
    const double notch = widget->model().notchWidth.get();
    ASSERT_GT(notch, 0);
    EXPECT_EQ(look.stripGap, notch);
    const QSizeF panel(widget->panel()->frame().width, widget->panel()->frame().height);
    const double x0 = (panel.width() - look.foldedWidth) / 2;
    const std::size_t icons = look.stripApps.size() + (c.rodazi ? 1 : 0);
    const double groupEnd = x0 + 24 + (c.rodazi ? 12 : 0) + double(look.stripApps.size()) * 18 + double(icons - 1) * 4;
    const QRectF word = view->stripWordBox(look);
    EXPECT_DOUBLE_EQ(word.left(), groupEnd + notch);
    EXPECT_DOUBLE_EQ(word.right(), x0 + look.foldedWidth - 24);
    // Drawn: between the icons and the word's box every column is the bare ground of its row.
    constexpr int scale = 4;
    view->resize(int(panel.width()) * scale, int(panel.height()) * scale);
    const QImage strip = grab(*view);
    for (int y = 2 * scale; y < int(look.foldedHeight - 2) * scale; ++y) {
      const QRgb ground = strip.pixel(int((groupEnd + 4) * scale), y);
      for (int x = int((groupEnd + 4) * scale); x < int(word.left() * scale) - 1; ++x)
        ASSERT_EQ(strip.pixel(x, y), ground) << "drawn over the notch at " << x / scale << "," << y / scale;
    }
  }
}

// The card's buttons are capsules eased into their long sides: drawn ten times its size, the top
// edge where a circular end would meet it still shows the ground beside the button.
TEST_F(WidgetWindowTest, TheCardsButtonsAreContinuousCapsules) {
  widget->update(MirrorSummary{{"TextPad"}, 1}, std::nullopt, false, {});
  driver.runFor(2s);
  follow();
  widget->toggle();
  driver.runFor(3s);
  follow();
  ASSERT_EQ(view->cardOpacity(), 1);
  const auto buttons = view->buttonAreas();
  ASSERT_EQ(buttons.size(), 1u);
  const QRectF b = buttons[0].second;
  const QSizeF panel(widget->panel()->frame().width, widget->panel()->frame().height);
  constexpr int scale = 10;
  view->resize(int(panel.width()) * scale, int(panel.height()) * scale);
  const QImage card = grab(*view);
  const int row = int(b.top() * scale);
  const double radius = b.height() / 2;
  const QRgb ground = card.pixel(int((b.left() - 4) * scale), row);
  EXPECT_EQ(card.pixel(int((b.left() + radius) * scale), row), ground) << "a circular end";
  EXPECT_NE(card.pixel(int((b.left() + 1.7 * radius) * scale), row), ground) << "the capsule's top edge";
}

TEST_F(WidgetWindowTest, TheCardsButtonsAreNamedAndDescribedForAssistiveTechnology) {
  widget->update(MirrorSummary{{"TextPad"}, 1}, std::nullopt, true, {});
  widget->setWaiting(true);
  driver.runFor(2s);
  follow();
  EXPECT_TRUE(view->accessibleButtons().empty());  // the strip: no buttons show
  widget->toggle();
  driver.runFor(2s);
  follow();
  auto buttons = view->accessibleButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->accessibleName(), "Continue now");
  EXPECT_EQ(buttons[0]->accessibleDescription(), "Rodazi goes on at once, without waiting");
  EXPECT_EQ(buttons[1]->accessibleName(), "Dismiss Rodazi");
  EXPECT_EQ(buttons[1]->accessibleDescription(), "Stops Rodazi and gives the Mac back to you");
  EXPECT_TRUE(buttons[0]->testAttribute(Qt::WA_TransparentForMouseEvents));  // the painted card takes taps

  // The assistant no longer waits: one button, "Take over", which has no hint on these systems.
  widget->setWaiting(false);
  driver.runFor(2s);
  follow();
  buttons = view->accessibleButtons();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->accessibleName(), "Take over");
  EXPECT_TRUE(buttons[0]->accessibleDescription().isEmpty());
}

// An app's icon is stretched over the strip's 18-point square uncut, and cut to an 11.25-point
// continuous corner in the grid's 50-point tile; without one, the grey stand-in has its own
// continuous corners: 4 points in the strip, 11.5 in the grid. Painted 40 times its size, a pixel
// tells the corners apart.
TEST(WidgetIcons, IconsAndTheirStandInsTakeTheirOwnCorners) {
  application();
  constexpr double scale = 40;
  QImage square(120, 120, QImage::Format_ARGB32);
  square.fill(QColor(200, 30, 30));
  struct Case {
    const char* name;
    FloatingWidgetView::IconPlace place;
    bool icon;
    QPoint pixel;  // in the 40-times picture, from the box's top left
    bool inked;
  } cases[] = {
      // 0.3 points in from the corner: an uncut icon covers it, a 4-point corner does not.
      {"strip icon", FloatingWidgetView::IconPlace::strip, true, {12, 12}, true},
      {"strip stand-in", FloatingWidgetView::IconPlace::strip, false, {12, 12}, false},
      // 3.34 points in on the diagonal: inside an 11.25-point corner, outside an 11.5-point one.
      {"grid icon", FloatingWidgetView::IconPlace::grid, true, {133, 133}, true},
      {"grid stand-in", FloatingWidgetView::IconPlace::grid, false, {133, 133}, false},
      {"grid stand-in inside", FloatingWidgetView::IconPlace::grid, false, {400, 400}, true},
      // Where a circular corner meets the top edge the continuous one has already left it; past its
      // easing (1.7 radii along) the edge is drawn.
      {"strip stand-in edge", FloatingWidgetView::IconPlace::strip, false, {160, 0}, false},
      {"strip stand-in edge past", FloatingWidgetView::IconPlace::strip, false, {272, 0}, true},
      {"grid icon edge", FloatingWidgetView::IconPlace::grid, true, {450, 0}, false},
      {"grid icon edge past", FloatingWidgetView::IconPlace::grid, true, {765, 0}, true},
      {"grid stand-in edge", FloatingWidgetView::IconPlace::grid, false, {460, 0}, false},
      {"grid stand-in edge past", FloatingWidgetView::IconPlace::grid, false, {782, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole 50-point tile at 40 times its size.
    QImage picture(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.scale(scale, scale);
      const double side = c.place == FloatingWidgetView::IconPlace::strip ? WidgetLook::stripIcon : WidgetLook::tileSide;
      FloatingWidgetView::paintIcon(p, c.icon ? square : QImage(), QRectF(0, 0, side, side), c.place);
    }
    const int alpha = qAlpha(picture.pixel(c.pixel));
    if (c.inked) EXPECT_GT(alpha, 20) << alpha;
    else EXPECT_EQ(alpha, 0);
  }
}

TEST(ArrowWindow, TheArrowIsPaintedAtItsTipInItsColour) {
  application();
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  auto mac = platform::sim::SimMac::withDefaultScene(ctx);
  auto screens = platform::makeScreens(mac->platform().displays);
  auto overlay = RodaziPointerOverlay::make(
      {ctx.get_executor(), mac, screens, TickingDisplayLink::maker(ctx.get_executor(), RodaziPointerOverlay::tickEvery),
       nullptr, nullptr});
  auto* view = new ArrowView(overlay);
  PanelWindow window(overlay->panel(), screens, view);
  window.onSync = [view] { view->refresh(); };
  overlay->show({500, 400, AgentPointerAction::click, "TextPad", 0, PointerFacingSide::left});
  driver.runFor(100ms);
  window.sync();
  settle();
  ASSERT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowFlags() & Qt::WindowTransparentForInput);
  view->resize(220, 96);
  const QImage arrow = grab(*view);
  if (auto out = shotPath("arrow.png")) arrow.scaled(660, 288).save(*out);
  // The dart's body lies to the lower right of the tip, green for the click.
  int green = 0;
  for (int x = 110; x < 130; ++x)
    for (int y = 26; y < 46; ++y) {
      const QColor c = arrow.pixelColor(x, y);
      green += c.green() > 150 && c.red() < 120 && c.alpha() > 200;
    }
  EXPECT_GT(green, 10);
  EXPECT_EQ(arrow.pixelColor(10, 90).alpha(), 0);  // clear away from it
}

// Half-way through a turn both darts show at half strength, each with its shadow as one picture:
// inside the darts the desktop shows through twice halved, and no shadow darkens it.
TEST(ArrowWindow, ATurningDartFadesWithItsShadowAsOnePictureAndTheLabelHasItsShadow) {
  application();
  constexpr int scale = 4;
  QImage picture(220 * scale, 96 * scale, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  RodaziPointerOverlay::Pose pose;
  pose.turn = 0.5;
  pose.swing = 0.5;
  pose.tone = PointerTone::Color::click;
  {
    QPainter p(&picture);
    ArrowView::paintPose(p, pose, QSizeF(picture.size()));
  }
  if (auto out = shotPath("arrow-turning.png")) picture.save(*out);
  ASSERT_DOUBLE_EQ(PointerMotion::crossing(0.5), 0.5);
  // Both darts hang straight down from the tip half-way through: 17 points below it lies inside both.
  const QColor shown = picture.pixelColor((110) * scale, (26 + 17) * scale);
  const QColor green = ArrowView::toneColor(PointerTone::Color::click);
  const auto mixed = [&](int dart) { return int(std::lround(0.25 * 255 + 0.75 * dart)); };
  EXPECT_NEAR(shown.red(), mixed(green.red()), 8);
  EXPECT_NEAR(shown.green(), mixed(green.green()), 8);
  EXPECT_NEAR(shown.blue(), mixed(green.blue()), 8);

  // The label lies under the pill's shadow too: below its letters the pill darkens a little.
  int shaded = 0;
  // Inside the pill, which hangs 36 points below the tip half-way through its swing, about 63 wide.
  for (int y = (26 + 36 + 4) * scale; y < (26 + 36 + 20) * scale; ++y)
    for (int x = 88 * scale; x < 132 * scale; ++x) {
      const QColor c = picture.pixelColor(x, y);
      // The pill's own green, made darker, not the white letters nor the desktop beside the pill.
      if (c.green() < green.green() - 12 && c.green() > 60 && c.green() > c.red() + 40) ++shaded;
    }
  EXPECT_GT(shaded, 50) << shaded;
}

}  // namespace corvane::widgetwindowtest
