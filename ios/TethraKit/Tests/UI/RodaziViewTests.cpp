// The conversation view drawn, offscreen: the live card of her window playing
// the tab's video through the kit's video widget (or waiting), its enlarged
// view, the frame-hitch meter measuring the display link while the
// conversation is open, and the whole view over its model: a new turn pinned
// at the top of the list, a question answered by its second option.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>

#include <boost/json.hpp>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/AgentQuestionCardView.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/AgentImageViews.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/ConsentDialog.h"
#include "TethraKitUI/HerScreenViews.h"
#include "TethraKitUI/HitchWatch.h"
#include "TethraKitUI/LiveCardWidgets.h"
#include "TethraKitUI/ResultCardViews.h"
#include "TethraKitUI/RodaziGalleryView.h"
#include "TethraKitUI/RodaziPointerView.h"
#include "TethraKitUI/LineViews.h"
#include "TethraKitUI/AppearingReplyView.h"
#include "TethraKitUI/RodaziViewWidget.h"
#include "TethraKitUI/StreamingReplyView.h"
#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/RollingText.h"
#include "TethraKitUI/TabVideoView.h"
#include "Support/CornerCheck.h"
#include "VideoStreamSets.h"
#include "platform/UserDefaults.h"

namespace tethra::ui {
namespace rodazi_view_tests {

using corvane::HostClock;
using namespace std::chrono_literals;

QString pngPath(const char* name) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

DecodedPicture solid(int64_t w, int64_t h, QColor c) {
  return uitest::solidPicture(w, h, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

HerScreen::Seen herWindowSeen(bool showing) {
  HerScreen::Seen seen;
  MirrorTab t;
  t.id = 5;
  t.windowId = 40;
  t.app = "Browser";
  t.width = 1280;
  t.height = 640;
  seen.tabs = {t};
  seen.connected = true;
  seen.activeTabId = showing ? 5 : MirrorTab::noActiveTab;
  if (showing) seen.videoSize = {128, 64};
  seen.busy = true;
  seen.busyStatus = "Reading the page";
  return seen;
}

struct LiveCard : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    HostClock::useVirtualTime();
    t0 = HostClock::now();
    renderer = VideoRenderer::make(layer, [](std::string_view) {});
    ASSERT_TRUE(renderer->configure(uitest::h264Sets(128, 64), false));
    link = corvane::QtDisplayLink::make(ctx.get_executor());
  }
  void TearDown() override { HostClock::useRealTime(); }
  // Display-link ticks for `d` of virtual time, then Qt's own events.
  // The card's dark ground, filled so a grab shows what is drawn on it.
  static void darken(QWidget& ground) {
    ground.setAutoFillBackground(true);
    QPalette dark = ground.palette();
    dark.setColor(QPalette::Window, QColor(18, 22, 30));
    ground.setPalette(dark);
  }
  void run(HostClock::duration d) {
    driver.runFor(d);
    corvane::qttest::settle();
  }

  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::shared_ptr<DecodingDisplayLayer> layer = std::make_shared<DecodingDisplayLayer>();
  std::shared_ptr<VideoRenderer> renderer;
  std::shared_ptr<corvane::QtDisplayLink> link;
  HostClock::time_point t0;
};

TEST_F(LiveCard, PlaysTheTabsVideoWhileItIsHerWindowAndWaitsOtherwise) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  card.setLook(HerScreen::CardLook::of(herWindowSeen(false), 40, false, std::nullopt));
  card.show();
  run(50ms);
  // Not the client's video: the waiting state, no video widget, the window's own proportions.
  EXPECT_TRUE(card.frame()->waiting());
  EXPECT_FALSE(card.frame()->video()->isVisible());
  EXPECT_NEAR(card.frame()->pictureRect().width() / card.frame()->pictureRect().height(), 2.0, 0.05);
  EXPECT_EQ(card.look().status, "Reading the page");

  // Her window becomes the active tab's video: its pictures are painted as they fall due.
  card.setLook(HerScreen::CardLook::of(herWindowSeen(true), 40, false, std::nullopt));
  ASSERT_TRUE(card.frame()->video()->isVisible());
  layer->presenter().offer(solid(128, 64, Qt::red), t0 + 100ms, false);
  layer->presenter().offer(solid(128, 64, QColor(0, 200, 0)), t0 + 300ms, false);
  run(10ms);
  EXPECT_TRUE(card.frame()->waiting()) << "nothing due yet";
  EXPECT_EQ(card.frame()->video()->message().toStdString(), std::string(HerScreen::waitingLine));
  run(150ms);
  EXPECT_FALSE(card.frame()->waiting());
  EXPECT_TRUE(card.frame()->video()->message().isEmpty());
  QImage shot = corvane::qttest::grab(card);
  const QRect picture = card.frame()->video()->geometry().translated(card.frame()->pos());
  // Left of the middle: her pointer, with no report yet, stands at the picture's centre.
  const QPoint sample(picture.left() + 30, picture.center().y());
  EXPECT_EQ(QColor(shot.pixel(sample)), QColor(Qt::red));
  run(200ms);
  shot = corvane::qttest::grab(card);
  EXPECT_EQ(QColor(shot.pixel(sample)), QColor(0, 200, 0)) << "the newer picture replaced it";
  EXPECT_TRUE(shot.save(pngPath("live-card-video.png")));
  // The rounded corner: the picture's corner pixel is the card's glass, not the video.
  EXPECT_NE(QColor(shot.pixel(picture.topLeft() + QPoint(1, 1))), QColor(0, 200, 0));

  // Expanded: the card says "Showing above" and plays nothing itself.
  card.setLook(HerScreen::CardLook::of(herWindowSeen(true), 40, true, std::nullopt));
  EXPECT_TRUE(card.frame()->placeholder());
  EXPECT_FALSE(card.frame()->video()->isVisible());
}

// The picture area eases into the video's proportions over a quarter second
// as her window's video starts showing; other changes of shape are at once.
TEST_F(LiveCard, ThePictureAreaEasesIntoTheVideosProportionsAsItStartsShowing) {
  HerScreenFrameView frame(renderer, link);
  frame.resize(400, 400);
  auto seen = herWindowSeen(false);  // the tab is 1280 × 640
  frame.setLook(HerScreen::FrameLook::of(seen, 40, 14));
  frame.show();
  run(50ms);
  EXPECT_DOUBLE_EQ(frame.aspect(), 2.0) << "the first look is set at once";

  seen = herWindowSeen(true);
  seen.videoSize = {1600, 1200};
  frame.setLook(HerScreen::FrameLook::of(seen, 40, 14));
  run(100ms);
  EXPECT_GT(frame.aspect(), 4.0 / 3 + 0.05);
  EXPECT_LT(frame.aspect(), 2.0 - 0.05);
  const auto mid = frame.pictureRect();
  EXPECT_NEAR(mid.width() / mid.height(), frame.aspect(), 0.02) << "the picture is placed at the eased shape";
  run(200ms);
  EXPECT_DOUBLE_EQ(frame.aspect(), 4.0 / 3);
  const auto end = frame.pictureRect();
  EXPECT_NEAR(end.width() / end.height(), 4.0 / 3, 0.01);

  // The video keeps showing at a new size: no easing.
  seen.videoSize = {1000, 500};
  frame.setLook(HerScreen::FrameLook::of(seen, 40, 14));
  EXPECT_DOUBLE_EQ(frame.aspect(), 2.0);
}

// A new status rolls in over a quarter second while the old one leaves; a card
// off the screen changes its status at once.
TEST_F(LiveCard, ANewStatusRollsInOverAQuarterSecond) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  auto seen = herWindowSeen(false);
  card.setLook(HerScreen::CardLook::of(seen, 40, false, std::nullopt));
  card.show();
  run(50ms);
  auto* line = card.statusLine();
  ASSERT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), "Reading the page");
  EXPECT_EQ(line->progress(), 1);
  EXPECT_FALSE(line->leaving());
  const QImage before = corvane::qttest::grab(*line);

  seen.busyStatus = "Typing the address";
  card.setLook(HerScreen::CardLook::of(seen, 40, false, std::nullopt));
  run(100ms);
  EXPECT_EQ(line->text(), "Typing the address");
  ASSERT_TRUE(line->leaving());
  EXPECT_EQ(*line->leaving(), "Reading the page");
  EXPECT_GT(line->progress(), 0.3);
  EXPECT_LT(line->progress(), 0.95);
  const QImage midway = corvane::qttest::grab(*line);
  run(200ms);
  EXPECT_EQ(line->progress(), 1);
  EXPECT_FALSE(line->leaving());
  const QImage after = corvane::qttest::grab(*line);
  EXPECT_NE(midway, after) << "half-way the two texts are drawn moving";
  EXPECT_NE(before, after);

  card.hide();
  seen.busyStatus = "Opening the menu";
  card.setLook(HerScreen::CardLook::of(seen, 40, false, std::nullopt));
  EXPECT_EQ(line->text(), "Opening the menu");
  EXPECT_EQ(line->progress(), 1);
  EXPECT_FALSE(line->leaving());
}

// "Take control" is a small capsule: footnote type on 12 by 7 points of
// padding, below the 14 by 8 subheadline buttons of the result cards.
TEST_F(LiveCard, TakeControlIsAFootnoteCapsule) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  card.setLook(HerScreen::CardLook::of(herWindowSeen(false), 40, false, std::nullopt));
  auto* take = static_cast<AgentCardButton*>(card.takeControlButton());
  EXPECT_EQ(take->look().style, TextStyle::footnote);
  QFont footnote = ui::font(TextStyle::footnote);
  footnote.setWeight(QFont::DemiBold);
  const QFontMetricsF fm(footnote);
  EXPECT_EQ(take->sizeHint().height(), static_cast<int>(std::ceil(7 + fm.height() + 7)));
  EXPECT_EQ(take->sizeHint().width(),
            static_cast<int>(std::ceil(12 + fm.height() + 6 + fm.horizontalAdvance("Take control") + 12)));
  AgentCardButton cardButton("Take control", "hand.raised.fill", nullptr);
  EXPECT_LT(take->sizeHint().height(), cardButton.sizeHint().height());
}

TEST_F(LiveCard, TapsReachTheCallerAndTheFullViewClosesOnAnyTap) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  card.setLook(HerScreen::CardLook::of(herWindowSeen(true), 40, false, 220.0));
  int taps = 0, takes = 0;
  card.onTap = [&] { ++taps; };
  card.onTakeControl = [&] { ++takes; };
  card.show();
  corvane::qttest::settle();
  EXPECT_LE(card.frame()->height(), 220);
  QTest::mouseClick(card.takeControlButton(), Qt::LeftButton);
  EXPECT_EQ(takes, 1);
  EXPECT_EQ(taps, 0) << "the button keeps its tap";
  QTest::mouseClick(card.frame(), Qt::LeftButton, {}, card.frame()->rect().center());
  EXPECT_EQ(taps, 1);

  HerScreenFullView full(renderer, link);
  full.resize(400, 700);
  full.setLook(HerScreen::FullLook::of(herWindowSeen(true), 40, 80));
  int closes = 0;
  full.onClose = [&] { ++closes; };
  full.show();
  corvane::qttest::settle();
  EXPECT_EQ(full.look().status, "Reading the page");
  QTest::mouseClick(full.frame(), Qt::LeftButton, {}, full.frame()->rect().center());
  EXPECT_EQ(closes, 1);
}

// Ten seconds of the views' display link in virtual time, one refresh late: the meter's report.
TEST_F(LiveCard, TheHitchMeterMeasuresTheDisplayLinkWhileTheConversationIsOpen) {
  std::vector<std::string> lines;
  FrameHitches meter([&](std::string_view l) { lines.emplace_back(l); });
  meter.setWatching(true);
  auto watch = HitchWatch::start(meter, ctx.get_executor(), link, ctx.get_executor());
  EXPECT_TRUE(watch->following());
  EXPECT_EQ(link->holders(), 1);
  int ticks = 0;
  // One refresh comes 50 ms late: the GUI thread was held up at the 300th tick.
  auto late = link->subscribe([&](double) {
    if (++ticks == 300) HostClock::advanceBy(50ms);
  });
  meter.setActivity(FrameHitches::Activity::streaming);
  driver.runFor(10100ms);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" desenhados · 1 perdidos · pior 5"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("streaming 1×, pior 5"), std::string::npos) << lines[0];

  // Closing the conversation ends the session: the final report, and the link let go.
  meter.setWatching(false);
  driver.runFor(20ms);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("chat fechou"), std::string::npos) << lines[1];
  EXPECT_FALSE(watch->following());
  EXPECT_EQ(link->holders(), 0);
  EXPECT_FALSE(link->ticking()) << "the shared link pauses, it is not stopped for good";
  auto hold = link->hold();
  EXPECT_TRUE(link->ticking());
}


// ---- the gallery of her windows

AgentWindow galleryWindow(int64_t tab, int64_t windowId, const char* app, const char* title, int64_t w = 1600,
                          int64_t h = 1000) {
  return AgentWindow{tab, windowId, app, title, w, h};
}

AgentPointer pointerOn(int64_t tab, int64_t serial) {
  const auto m = boost::json::parse(R"({"type":"agent_pointer","tab":)" + std::to_string(tab) +
                                    R"(,"x":0.5,"y":0.5,"action":"move"})")
                     .as_object();
  return AgentPointer::fromJson(m, serial).value();
}

// A PNG of one colour.
QByteArray solidPng(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(c);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

KitImage solidImage(int w, int h, QColor c) {
  const QByteArray bytes = solidPng(w, h, c);
  return ImageCodec::standard().decode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
}

// The live card's glass (radius 22, inset half a point for its rim), the picture's waiting fill and
// the placeholder shown while expanded (radius 14), and a gallery tile (radius 12) have continuous corners.
TEST_F(LiveCard, ItsGlassItsPictureAndAGalleryTileHaveContinuousCorners) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  card.setLook(HerScreen::CardLook::of(herWindowSeen(false), 40, false, std::nullopt));
  card.show();
  run(50ms);
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(card, HerScreen::CardLook::corner, {}, 0.5)) << "the glass";
  for (bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "the placeholder" : "the waiting picture");
    card.setLook(HerScreen::CardLook::of(herWindowSeen(false), 40, expanded, std::nullopt));
    run(50ms);
    const QRectF picture = card.frame()->pictureRect();
    ASSERT_EQ(picture.topLeft(), QPointF(picture.topLeft().toPoint())) << "a corner on a whole point";
    EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*card.frame(), HerScreen::CardLook::pictureCorner,
                                                        picture.topLeft().toPoint()));
  }

  RodaziGalleryView gallery(link);
  gallery.resize(420, 700);
  gallery.show();
  GalleryLook look;
  look.windows = {galleryWindow(3, 30, "Mail", "Inbox")};
  look.thumbnails = {{3, solidImage(160, 100, QColor(220, 40, 40))}};
  gallery.setLook(look);
  run(20ms);
  ASSERT_NE(gallery.picture(3), nullptr);
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*gallery.picture(3), 12)) << "the gallery tile";
}

TEST_F(LiveCard, TheGalleryLaysHerWindowsInTwoColumnsRingsWhereSheActsAndATapPicksOne) {
  RodaziGalleryView gallery(link);
  gallery.resize(420, 700);
  std::vector<AgentWindow> picked;
  int closes = 0;
  gallery.onPick = [&](const AgentWindow& w) { picked.push_back(w); };
  gallery.onClose = [&] { ++closes; };
  gallery.show();
  GalleryLook look;
  look.windows = {galleryWindow(3, 30, "Mail", "Inbox"), galleryWindow(5, 50, "Browser", "Flights"),
                  galleryWindow(7, 70, "Numbers", "Budget")};
  look.pointers = {{3, pointerOn(3, 7)}, {5, pointerOn(5, 9)}};
  look.holding = {70};
  look.thumbnails = {{3, solidImage(160, 100, QColor(220, 40, 40))}};
  ASSERT_TRUE(look.thumbnails[3]);
  gallery.setLook(look);
  run(20ms);
  // Three windows of one shape: left, right, left.
  EXPECT_EQ(gallery.column(0), (std::vector<int64_t>{3, 7}));
  EXPECT_EQ(gallery.column(1), (std::vector<int64_t>{5}));
  EXPECT_FALSE(gallery.emptyLine()->isVisible());
  // Captions: she acts where the newest pointer is; a held window says so first.
  auto detail = [&](int64_t tab) {
    // The app's name is semibold; the line under it is not.
    for (auto* l : gallery.tile(tab)->findChildren<CardLabel*>())
      if (l->font().weight() != QFont::DemiBold) return l->cardText().toStdString();
    return std::string();
  };
  EXPECT_EQ(detail(5), "Working here");
  EXPECT_EQ(detail(7), "Holding");
  EXPECT_EQ(detail(3), "Inbox");
  EXPECT_EQ(gallery.tile(7)->accessibleName().toStdString(), "Numbers, held by Rodazi. Double tap to watch.");
  // The ring fades in over 0.25 s where she acts, and nowhere else.
  EXPECT_LT(gallery.ringOpacity(5), 0.9);
  run(300ms);
  EXPECT_EQ(gallery.ringOpacity(5), 1);
  EXPECT_EQ(gallery.ringOpacity(3), 0);
  // The picture keeps the window's proportions; the thumbnail fills it, a window without one waits on the dark.
  auto* mail = gallery.picture(3);
  ASSERT_NE(mail, nullptr);
  EXPECT_NEAR(double(mail->width()) / mail->height(), 1.6, 0.02);
  QImage shot = corvane::qttest::grab(gallery);
  // Away from her pointer, which stands at the middle.
  const QPoint mailSample = mail->mapTo(&gallery, QPoint(mail->width() / 4, mail->height() * 3 / 4));
  EXPECT_EQ(QColor(shot.pixel(mailSample)), QColor(220, 40, 40));
  auto* flights = gallery.picture(5);
  const QPoint ringAt = flights->mapTo(&gallery, QPoint(flights->width() / 2, 1));
  const QColor ring = shot.pixelColor(ringAt);
  EXPECT_GT(ring.blue(), 150) << "her blue ring: " << ring.name().toStdString();
  EXPECT_LT(ring.red(), 120);
  EXPECT_TRUE(shot.save(pngPath("gallery.png")));

  // A tap on a picture picks its window; a tap on the caption does nothing; the button closes.
  QTest::mouseClick(flights, Qt::LeftButton, {}, flights->rect().center());
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].windowId, 50);
  auto* tile = gallery.tile(5);
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, tile->height() - 4));
  EXPECT_EQ(picked.size(), 1u);
  QTest::mouseClick(gallery.closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);

  // The acting tab moves: the old ring fades out, the new one in.
  look.pointers[3] = pointerOn(3, 12);
  gallery.setLook(look);
  run(300ms);
  EXPECT_EQ(gallery.ringOpacity(3), 1);
  EXPECT_EQ(gallery.ringOpacity(5), 0);

  // No windows: the sentence alone.
  gallery.setLook(GalleryLook{});
  run(20ms);
  EXPECT_TRUE(gallery.emptyLine()->isVisible());
  EXPECT_EQ(gallery.emptyLine()->cardText().toStdString(), "She has no window open right now.");
  EXPECT_EQ(gallery.tile(3), nullptr);
}

// The card's gallery button opens the gallery over the conversation, which
// turns the Mac's thumbnails on; a pick makes that window the card's and
// closes the gallery, which turns them off.
// A reader meets her window's card and each gallery tile as one element with the spoken label; its press
// is the tap, the card's buttons are its actions, and her pointer and the picture's insides are not there.
TEST_F(LiveCard, TheCardAndEachGalleryTileAreOneElementWhosePressIsTheTap) {
  HerScreenCardView card(renderer, link);
  card.resize(360, 300);
  const auto look = HerScreen::CardLook::of(herWindowSeen(true), 40, false, 220.0);
  card.setLook(look);
  int taps = 0, takes = 0;
  card.onTap = [&] { ++taps; };
  card.onTakeControl = [&] { ++takes; };
  RodaziGalleryView gallery(link);
  gallery.resize(420, 700);
  std::vector<int64_t> picked;
  gallery.onPick = [&](const AgentWindow& w) { picked.push_back(w.tab); };
  GalleryLook windows;
  windows.windows = {galleryWindow(3, 30, "Mail", "Inbox"), galleryWindow(7, 70, "Numbers", "Budget")};
  windows.pointers = {{3, pointerOn(3, 7)}};
  windows.holding = {70};
  gallery.setLook(windows);
  card.show();
  gallery.show();
  run(20ms);

  struct Case {
    const char* what;
    QWidget* widget;
    std::string name;
  };
  for (const Case& c : {Case{"card", &card, look.caption + ". Double tap to enlarge"},
                        Case{"held tile", gallery.tile(7), "Numbers, held by Rodazi. Double tap to watch."},
                        Case{"acting tile", gallery.tile(3), "Mail, Rodazi is working here. Double tap to watch."}}) {
    ASSERT_TRUE(c.widget) << c.what;
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(c.widget);
    ASSERT_TRUE(a11y) << c.what;
    EXPECT_EQ(a11y->text(QAccessible::Name).toStdString(), c.name) << c.what;
    EXPECT_EQ(a11y->role(), QAccessible::Button) << c.what;
    EXPECT_EQ(a11y->childCount(), 0) << c.what;
    EXPECT_EQ(a11y->child(0), nullptr) << c.what;
    ASSERT_TRUE(a11y->actionInterface()) << c.what;
  }
  QAccessibleInterface* cardA11y = QAccessible::queryAccessibleInterface(&card);
  const QStringList actions = cardA11y->actionInterface()->actionNames();
  EXPECT_TRUE(actions.contains("Take control of this window"));
  EXPECT_FALSE(actions.contains("All her windows")) << "one window: no gallery button";
  cardA11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(taps, 1);
  cardA11y->actionInterface()->doAction("Take control of this window");
  EXPECT_EQ(takes, 1);
  EXPECT_EQ(taps, 1);
  QAccessible::queryAccessibleInterface(gallery.tile(7))->actionInterface()->doAction(
      QAccessibleActionInterface::pressAction());
  EXPECT_EQ(picked, (std::vector<int64_t>{7}));

  // Her pointer is no reader's object wherever it is laid: not on the card's picture, not on a tile.
  std::vector<RodaziPointerView*> pointers;
  for (QWidget* top : {static_cast<QWidget*>(&card), static_cast<QWidget*>(&gallery)})
    for (auto* w : top->findChildren<QWidget*>())
      if (auto* p = dynamic_cast<RodaziPointerView*>(w)) pointers.push_back(p);
  ASSERT_GE(pointers.size(), 3u);
  for (auto* p : pointers) {
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(p);
    EXPECT_TRUE(a11y->state().invisible);
    EXPECT_EQ(a11y->role(), QAccessible::NoRole);
    EXPECT_EQ(a11y->childCount(), 0);
    QAccessibleInterface* holder = QAccessible::queryAccessibleInterface(p->parentWidget());
    for (int i = 0; i < holder->childCount(); ++i) EXPECT_NE(holder->child(i)->object(), p);
  }
}

TEST_F(LiveCard, TheCardsGalleryButtonOpensTheGalleryAndAPickChoosesTheCardsWindow) {
  std::vector<boost::json::object> sent;
  auto client = MirrorClient::make(ctx, ConnectionRole::main);
  client->onSendForTests([&](const boost::json::object& m) { sent.push_back(m); });
  client->handleControl(R"({"type":"tabs","items":[],"rodazi":[30,50]})");
  client->handleControl(R"({"type":"agent_windows","items":[{"tab":3,"windowId":30,"app":"Mail","title":"Inbox"},)"
                        R"({"tab":5,"windowId":50,"app":"Browser","title":"Flights"}]})");
  FrameHitches meter([](std::string_view) {});
  RodaziViewModel::Setup s;
  s.client = client;
  s.hitches = &meter;
  s.warmUp = [](const std::vector<AgentLine>&) {};
  auto model = RodaziViewModel::make(std::move(s));
  RodaziViewWidget::Setup w;
  w.model = model;
  w.main = ctx.get_executor();
  w.gui = ctx.get_executor();
  w.link = link;
  w.renderer = renderer;
  w.hitches = &meter;
  auto view = std::make_unique<RodaziViewWidget>(std::move(w));
  view->resize(420, 700);
  view->show();
  run(100ms);
  ASSERT_NE(view->card(), nullptr);
  ASSERT_TRUE(view->card()->isVisible());
  EXPECT_EQ(view->card()->look().windowId, 50) << "her newest window";
  ASSERT_TRUE(view->card()->galleryButton()->isVisible()) << "two windows: the gallery can open";
  EXPECT_FALSE(view->gallery()->isVisible());
  sent.clear();

  QTest::mouseClick(view->card()->galleryButton(), Qt::LeftButton);
  run(100ms);
  ASSERT_TRUE(view->gallery()->isVisible());
  EXPECT_LT(view->galleryOpacity(), 1) << "fading in over 0.25 s";
  EXPECT_GT(view->galleryOpacity(), 0);
  EXPECT_EQ(view->gallery()->geometry(), view->rect()) << "over the whole view";
  auto gallery = [](bool on) { return boost::json::object{{"type", "agent"}, {"action", "gallery"}, {"on", on}}; };
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), gallery(true));
  run(300ms);
  EXPECT_EQ(view->galleryOpacity(), 1);

  auto* mail = view->gallery()->picture(3);
  ASSERT_NE(mail, nullptr);
  QTest::mouseClick(mail, Qt::LeftButton, {}, mail->rect().center());
  run(100ms);
  EXPECT_EQ(view->card()->look().windowId, 30) << "the picked window is the card's";
  EXPECT_EQ(sent.back(), gallery(false));
  EXPECT_LT(view->galleryOpacity(), 1) << "fading out";
  run(300ms);
  EXPECT_FALSE(view->gallery()->isVisible());

  view.reset();
  run(10ms);
}

// A switch of a toggles card eases between off and on over 0.2 s; its words change at once.
TEST_F(LiveCard, ATogglePillEasesBetweenOffAndOn) {
  QWidget ground;
  darken(ground);
  ground.resize(100, 120);
  auto* pill = new AgentTogglePillButton(&ground, link);
  pill->setGeometry(0, 0, 100, 110);
  AgentTogglePill wifi{PendingToggles::Key::wifi, false, true};
  pill->setPill(wifi);
  ground.show();
  run(20ms);
  const QPoint disc(50 - 12, 8 + 15);
  const int offLightness = corvane::qttest::grab(ground).pixelColor(disc).lightness();
  EXPECT_LT(offLightness, 140);
  EXPECT_EQ(pill->onness(), 0);

  wifi.on = true;
  pill->setPill(wifi);
  run(100ms);
  EXPECT_GT(pill->onness(), 0.2);
  EXPECT_LT(pill->onness(), 0.8);
  const int midway = corvane::qttest::grab(ground).pixelColor(disc).lightness();
  EXPECT_GT(midway, offLightness + 20);
  EXPECT_LT(midway, 220);
  run(150ms);
  EXPECT_EQ(pill->onness(), 1);
  EXPECT_GT(corvane::qttest::grab(ground).pixelColor(disc).lightness(), 220);

  // Without a display link there is nothing to animate with: at once.
  AgentTogglePillButton still(nullptr, nullptr);
  still.setPill(wifi);
  EXPECT_EQ(still.onness(), 1);
}

// A pill's symbol is drawn at 14 points, and a pill without an action is drawn disabled.
TEST_F(LiveCard, APillsSymbolIs14PointsAndAPillWithoutAnActionLooksDisabled) {
  QWidget ground;
  darken(ground);
  ground.resize(200, 120);
  auto* live = new AgentTogglePillButton(&ground, nullptr);
  live->setGeometry(0, 0, 100, 110);
  auto* frozen = new AgentTogglePillButton(&ground, nullptr);
  frozen->setGeometry(100, 0, 100, 110);
  live->setPill(AgentTogglePill{PendingToggles::Key::wifi, false, true});
  frozen->setPill(AgentTogglePill{PendingToggles::Key::wifi, false, false});
  ground.show();
  run(20ms);
  const QImage shot = corvane::qttest::grab(ground);
  // The symbol's ink: the bright pixels over the off disc (white at 18 %).
  auto inkWidth = [](const QImage& img, QRect box, int brighter) {
    int left = box.right() + 1, right = box.left() - 1;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (img.pixelColor(x, y).lightness() > brighter) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return right >= left ? right - left + 1 : 0;
  };
  const QRect disc(50 - 15, 8, 30, 30);
  auto glyphWidth = [&](double side) {
    QImage img(30, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    corvane::SymbolGlyphs::paint(p, "wifi", QRectF(15 - side / 2, 15 - side / 2, side, side), Qt::white, 1.3);
    p.end();
    return inkWidth(img, QRect(0, 0, 30, 30), 150);
  };
  ASSERT_GT(glyphWidth(16), glyphWidth(14));
  EXPECT_EQ(inkWidth(shot, disc, 150), glyphWidth(14));
  // The frozen pill is dimmed: its name is darker than the live one's.
  auto brightest = [&](QRect box) {
    int most = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) most = std::max(most, shot.pixelColor(x, y).lightness());
    return most;
  };
  const int liveName = brightest(QRect(0, 8 + 30 + 6, 100, 14));
  const int frozenName = brightest(QRect(100, 8 + 30 + 6, 100, 14));
  EXPECT_GT(liveName, 200);
  EXPECT_LT(frozenName, liveName - 60);
}

// The music card's play/pause symbol swaps with the replace transition: for a moment both show,
// the old one shrinking and fading, then the new one alone.
TEST_F(LiveCard, TheMusicCardsPlaySymbolSwapsWithTheReplaceTransition) {
  QWidget ground;
  ground.resize(320, 160);
  auto* music = new AgentMusicCardWidget(&ground, link);
  music->setGeometry(0, 0, 320, 150);
  AgentMusicRow row;
  row.title = "Clair de lune";
  using Which = AgentMusicButton::Which;
  music->setLook(row, AgentLiveMusic::buttonsFor(false));
  ground.show();
  run(20ms);
  EXPECT_EQ(music->swapProgress(Which::playPause, corvane::HostClock::now()), 1) << "the first symbol shows at once";

  music->setLook(row, AgentLiveMusic::buttonsFor(true));
  run(100ms);
  const double midway = music->swapProgress(Which::playPause, corvane::HostClock::now());
  EXPECT_GT(midway, 0.2);
  EXPECT_LT(midway, 1.0);
  EXPECT_EQ(music->swapProgress(Which::previous, corvane::HostClock::now()), 1) << "an unchanged symbol stands";
  run(200ms);
  EXPECT_EQ(music->swapProgress(Which::playPause, corvane::HostClock::now()), 1);
  EXPECT_EQ(music->button(Which::playPause)->accessibleName().toStdString(), "Pause");

  // Without a display link there is nothing to animate with: at once.
  AgentMusicCardWidget still(nullptr, nullptr);
  still.setLook(row, AgentLiveMusic::buttonsFor(false));
  still.setLook(row, AgentLiveMusic::buttonsFor(true));
  EXPECT_EQ(still.swapProgress(Which::playPause, corvane::HostClock::now()), 1);
}

// "Show more" grows a long text card's body over 0.2 s with an ease-out, and "Show less" shrinks it back.
TEST_F(LiveCard, ALongTextCardUnfoldsAndFoldsWithAFifthOfASecondsEaseOut) {
  std::string body;
  for (int i = 1; i <= 60; ++i) body += "Line " + std::to_string(i) + (i < 60 ? "\n" : "");
  AgentCard c = AgentCard::fromJson(boost::json::parse(R"({"kind":"text","title":"Notes"})").as_object()).value();
  c.text = body;
  CardContext context;
  context.link = link;
  context.main = ctx.get_executor();
  context = context.completed();
  QWidget ground;
  auto* column = new QVBoxLayout(&ground);
  auto* view = new AgentTextCardView(c, context, &ground);
  column->addWidget(view);
  column->addStretch(1);
  ground.resize(360, 2400);
  ground.show();
  run(20ms);
  const int folded = view->body()->height();
  ASSERT_EQ(view->body()->shownLines(), 40);
  view->body()->setMaxLines(0);
  const int full = view->body()->heightForWidth(view->body()->width());
  view->body()->setMaxLines(AgentCardBody::foldedLines);
  ASSERT_GT(full, folded + 100);

  view->more()->click();
  run(60ms);
  EXPECT_TRUE(view->folding());
  const int early = view->body()->height();
  EXPECT_GT(early, folded);
  EXPECT_LT(early, full);
  // An ease-out: more than half the way in the first half of the time.
  run(40ms);
  EXPECT_GT(view->body()->height(), folded + (full - folded) / 2);
  run(200ms);
  EXPECT_FALSE(view->folding());
  EXPECT_EQ(view->body()->height(), full);
  EXPECT_EQ(view->body()->shownLines(), 60);

  view->more()->click();
  run(100ms);
  EXPECT_LT(view->body()->height(), full);
  EXPECT_GT(view->body()->height(), folded);
  EXPECT_EQ(view->body()->shownLines(), 60) << "the text is cut by the moving edge until it is folded";
  run(200ms);
  EXPECT_EQ(view->body()->height(), folded);
  EXPECT_EQ(view->body()->shownLines(), 40);
  EXPECT_EQ(view->more()->text(), "Show more");
}

// ---- the whole view over its model

struct ConversationView : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    HostClock::useVirtualTime();
    client = MirrorClient::make(ctx, ConnectionRole::main);
    client->onSendForTests([this](const boost::json::object& m) { sent.push_back(m); });
    link = corvane::QtDisplayLink::make(ctx.get_executor());
    RodaziViewModel::Setup s;
    s.client = client;
    s.bottomPadding = 80;
    s.hitches = &meter;
    s.warmUp = [](const std::vector<AgentLine>&) {};
    model = RodaziViewModel::make(std::move(s));
    RodaziViewWidget::Setup w;
    w.model = model;
    w.main = ctx.get_executor();
    w.gui = ctx.get_executor();
    w.link = link;
    CardContext cards;
    cards.client = client;
    cards.main = ctx.get_executor();
    cards.link = link;
    cards.defaults = defaults;
    w.cards = std::make_shared<CardContext>(cards);
    w.hitches = &meter;
    view = std::make_unique<RodaziViewWidget>(std::move(w));
    // The panel's dark glass behind it. Undoing the view's translucency leaves Qt's no-system-background
    // set, under which the ground is never painted while the filled palette still makes the view count as
    // opaque: a grab would then show whatever memory its picture was given.
    view->setAttribute(Qt::WA_TranslucentBackground, false);
    view->setAttribute(Qt::WA_NoSystemBackground, false);
    view->setAutoFillBackground(true);
    QPalette ground = view->palette();
    ground.setColor(QPalette::Window, QColor(18, 22, 30));
    view->setPalette(ground);
    view->resize(420, 640);
    view->show();
    run(50ms);
  }
  void TearDown() override {
    view.reset();
    run(10ms);
    HostClock::useRealTime();
  }
  void run(HostClock::duration d) {
    for (auto left = d; left > 0ms; left -= 10ms) {
      driver.runFor(std::min<HostClock::duration>(left, 10ms));
      corvane::qttest::settle();
    }
  }
  void event(const std::string& kind, const std::string& text, const char* extra = "") {
    boost::json::object m{{"type", "agent_event"}, {"kind", kind}, {"text", text}};
    std::string body = boost::json::serialize(m);
    if (*extra) body = body.substr(0, body.size() - 1) + "," + extra + "}";
    client->handleControl(body);
  }
  int scrollValue() const { return view->list()->verticalScrollBar()->value(); }
  int blockTop() const { return view->turnBlock()->mapTo(view->list()->widget(), QPoint(0, 0)).y(); }

  boost::asio::io_context ctx;
  corvane::VirtualTimeDriver driver{ctx};
  std::vector<std::string> hitchLines;
  FrameHitches meter{[this](std::string_view l) { hitchLines.emplace_back(l); }};
  std::vector<boost::json::object> sent;
  std::shared_ptr<MirrorClient> client;
  std::shared_ptr<corvane::QtDisplayLink> link;
  std::shared_ptr<RodaziViewModel> model;
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::unique_ptr<RodaziViewWidget> view;
};

// A conversation without lines opens on its welcome card: the empty turn's block below it, which
// fills the room above the input bar, is not pinned over it.
TEST_F(ConversationView, AnEmptyConversationOpensOnItsWelcomeCard) {
  ASSERT_TRUE(view->look().empty);
  ASSERT_GT(view->list()->verticalScrollBar()->maximum(), 0) << "the empty block makes the list scroll";
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening ? "opened again" : "first shown");
    if (opening) {
      view->hide();
      run(50ms);
      view->show();
      run(600ms);
    }
    const QWidget* card = view->emptyState();
    ASSERT_TRUE(card->isVisible());
    // Its column keeps to the leading edge, inside 20 points of padding.
    const SymbolMark* mark = nullptr;
    for (auto* child : card->findChildren<QWidget*>())
      if (!mark) mark = dynamic_cast<const SymbolMark*>(child);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->x(), 20) << "the sparkles mark sits at the card's leading edge";
    const QRect shown(card->mapTo(view->list()->viewport(), QPoint(0, 0)), card->size());
    EXPECT_TRUE(view->list()->viewport()->rect().contains(shown))
        << "the welcome card lies at " << shown.y() << ".." << shown.bottom() << " of a "
        << view->list()->viewport()->height() << " high list";
    // Nothing lies outside the room: the list's indicator shows no thumb (only the empty block's room
    // makes it scroll), nothing lighter than the ground in its column.
    auto* bar = view->list()->verticalScrollBar();
    EXPECT_TRUE(bar->property("quiet").toBool());
    const QImage shot = corvane::qttest::grab(*view);
    const QRect column(bar->mapTo(view.get(), QPoint(0, 0)), bar->size());
    int lit = 0;
    for (int y = column.top(); y <= column.bottom(); ++y)
      for (int x = column.left(); x <= column.right(); ++x)
        if (qGray(shot.pixel(x, y)) > qGray(QColor(18, 22, 30).rgb()) + 20) ++lit;
    EXPECT_EQ(lit, 0) << "a thumb shows in the scroll bar's column " << column.x() << "," << column.y();
    EXPECT_EQ(shot.pixelColor(column.center()).name().toStdString(), QColor(18, 22, 30).name().toStdString())
        << "the ground shows through the quiet bar";
  }
}

// A view that measures no hitches (the assistant's Mac app) holds the link only to draw, and no
// "quadros" line is written.
TEST_F(ConversationView, AViewThatMeasuresNoHitchesWritesNoFrameLines) {
  // The fixture's measuring view ends its session first.
  view->hide();
  run(50ms);
  view.reset();
  run(50ms);
  hitchLines.clear();
  RodaziViewWidget::Setup w;
  w.model = model;
  w.main = ctx.get_executor();
  w.gui = ctx.get_executor();
  w.link = link;
  w.hitches = &meter;
  w.measuresHitches = false;
  view = std::make_unique<RodaziViewWidget>(std::move(w));
  view->resize(420, 640);
  view->show();
  run(50ms);
  ASSERT_TRUE(view->look().open);
  EXPECT_FALSE(view->measuring());
  run(10500ms);
  view->hide();
  run(50ms);
  EXPECT_FALSE(view->look().open);
  for (const auto& l : hitchLines) EXPECT_EQ(l.find("quadros"), std::string::npos) << l;
}

// The welcome card (radius 22, 24 points below the top of its room) and the hand-back bar (radius 18)
// lie on glass with continuous corners, inset half a point for its rim.
TEST_F(ConversationView, TheWelcomeCardAndTheHandBackBarHaveContinuousCorners) {
  ASSERT_TRUE(view->emptyState()->isVisible());
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*view->emptyState(), 22, QPoint(0, 24), 0.5))
      << "the welcome card";
  ASSERT_TRUE(client->sayToAgent("Open the mail"));
  event("taken_over", "");
  run(1500ms);
  ASSERT_TRUE(view->handBackBar()->isVisible());
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*view->handBackBar(), 18, {}, 0.5)) << "the hand-back bar";
}

TEST_F(ConversationView, ANewTurnIsPinnedAtTheTopOfTheList) {
  EXPECT_TRUE(view->look().open);
  EXPECT_TRUE(view->look().empty);
  EXPECT_TRUE(view->measuring()) << "open: the display link is measured";

  ASSERT_TRUE(client->sayToAgent("Find the invoice from March"));
  std::string longReply;
  for (int i = 0; i < 30; ++i) longReply += "Line " + std::to_string(i) + " of what she found.\n\n";
  event("reply", longReply);
  event("done", "");
  run(600ms);
  ASSERT_FALSE(view->look().empty);

  // The owner's next message: the list fades, and 0.26 s later the new turn's block sits at the top.
  ASSERT_TRUE(client->sayToAgent("Now send it to Ana"));
  run(100ms);
  EXPECT_EQ(view->look().blockOpacity, 0) << "the new block waits, transparent";
  run(300ms);
  EXPECT_EQ(view->look().blockOpacity, 1);
  EXPECT_FALSE(view->look().historyVisible);
  EXPECT_GT(blockTop(), 0) << "the history lies above the block";
  EXPECT_EQ(scrollValue(), blockTop());
  EXPECT_FALSE(view->list()->verticalScrollBar()->property("quiet").toBool()) << "the history above has no thumb";
  // The block fills the room above the input bar: 640 less the bar, 12 and 80 + 8.
  const double viewport = view->list()->viewport()->height();
  EXPECT_NEAR(view->look().blockMinimum, viewport - 12 - 88, 1);
  EXPECT_GE(view->turnBlock()->height(), int(viewport - 12 - 88));
  const QImage shot = corvane::qttest::grab(*view);
  EXPECT_TRUE(shot.save(pngPath("conversation-new-turn.png")));

  // Hidden: the conversation closes and the meter's session ends with its report.
  view->hide();
  run(50ms);
  EXPECT_FALSE(view->look().open);
  EXPECT_FALSE(view->measuring());
  ASSERT_FALSE(hitchLines.empty());
  EXPECT_NE(hitchLines.back().find("chat fechou"), std::string::npos) << hitchLines.back();
}

// The list's own eased moves (following a turn that outgrew the room) count for the hitch meter as
// scrolling while they run, like a scroll by hand, and the meter is idle again once they rest.
TEST_F(ConversationView, TheListsOwnEasedScrollCountsAsScrollingForTheHitchMeter) {
  ASSERT_TRUE(client->sayToAgent("Find the invoice from March"));
  run(600ms);
  int scrollingFrames = 0;
  auto watch = link->subscribe([&](double) {
    if (meter.scrolling()) ++scrollingFrames;
  });
  std::string longReply;
  for (int i = 0; i < 30; ++i) longReply += "Line " + std::to_string(i) + " of what she found.\n\n";
  event("reply", longReply);
  run(600ms);
  auto* bar = view->list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(scrollValue(), bar->maximum()) << "the list followed the turn to its end";
  EXPECT_GT(scrollingFrames, 0) << "the follow's frames were counted as scrolling";
  EXPECT_FALSE(meter.scrolling()) << "and the meter is idle once the move rests";
}

// The owner's words and the reply keep 4 points of padding before the 32-point room at the trailing edge.
TEST_F(ConversationView, RowsKeepTheirPaddingBeforeTheTrailingRoom) {
  ASSERT_TRUE(client->sayToAgent("Find the invoice"));
  event("reply", "Found it");
  event("done", "");
  run(600ms);
  auto* list = view->list()->widget();
  for (const char* words : {"Find the invoice", "Found it"}) {
    SCOPED_TRACE(words);
    QWidget* text = nullptr;
    for (auto* w : list->findChildren<QWidget*>()) {
      auto* l = qobject_cast<QLabel*>(w);
      if (l && l->text().contains(words) && l->isVisible()) text = l;
    }
    ASSERT_NE(text, nullptr);
    QWidget* line = text;
    while (line->parentWidget() && line->parentWidget() != list) line = line->parentWidget();
    const int right = text->mapTo(line, QPoint(text->width(), 0)).x();
    EXPECT_GE(line->width() - right, 4 + int(RodaziLineView::trailingRoom));
  }
}

// A settled reply keeps its markdown (strong, emphasis, code, links) and its text can be selected.
TEST_F(ConversationView, ASettledReplyKeepsItsMarkdownAndItsTextCanBeSelected) {
  ASSERT_TRUE(client->sayToAgent("Find the invoice"));
  event("step", "Searching the mail");
  event("reply", "Found **it**: see `inv-7.pdf` or [the page](https://example.com/a?b=1&c=2) and [this](javascript:x)");
  event("done", "");
  run(600ms);
  auto* list = view->list()->widget();
  const auto replies = list->findChildren<QLabel*>("replyText");
  ASSERT_EQ(replies.size(), 1) << [&] {
    std::string all;
    for (auto* l : replies) all += l->text().toStdString() + (l->isVisible() ? " (shown)\n" : " (hidden)\n");
    return all;
  }();
  QLabel* reply = replies.front();
  EXPECT_EQ(reply->textFormat(), Qt::RichText);
  const std::string html = reply->text().toStdString();
  EXPECT_NE(html.find("<b>it</b>"), std::string::npos) << html;
  EXPECT_NE(html.find("inv-7.pdf</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"https://example.com/a?b=1&amp;c=2\""), std::string::npos) << html;
  EXPECT_NE(html.find(">the page</a>"), std::string::npos) << html;
  EXPECT_EQ(html.find("javascript"), std::string::npos) << "an address that may not be followed is no link";
  QTextDocument shown;
  shown.setHtml(reply->text());
  EXPECT_EQ(shown.toPlainText().toStdString(), "Found it: see inv-7.pdf or the page and this");
  EXPECT_TRUE(reply->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(reply->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_TRUE(reply->textInteractionFlags() & Qt::LinksAccessibleByMouse);

  const QImage shot = corvane::qttest::grab(*view);
  EXPECT_TRUE(shot.save(pngPath("conversation-markdown.png")));
}

// A thought folds under its header (the chevron, "Thought" and the preview), whose name says what a
// tap does; a tap unfolds it into its markdown as the chevron turns a quarter, and Space on the
// header folds it again.
// The widgets of one class below `root` (those classes declare no meta-object of their own, so
// findChildren would take every widget for one).
template <class T>
std::vector<T*> widgetsBelow(QWidget* root) {
  std::vector<T*> out;
  for (auto* w : root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w); t && w->isVisibleTo(root)) out.push_back(t);
  return out;
}

// A reply that arrives whole is one appearing text over the whole line, not split at its blank lines:
// every paragraph fades in together, and once revealed the text shows in its selectable label. So does a
// settled reply, over its markdown.
TEST_F(ConversationView, AReplyThatArrivesWholeFadesInAsOneTextThenShowsItsSelectableLabel) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> events;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"settled", {{"reply", "Found **it**.\n\nDone."}, {"done", ""}}, "Found it.\n\nDone."},
      {"whole", {{"reply", "First part.\n\nSecond part."}}, "First part.\n\nSecond part."},
  };
  // One turn after the other in one conversation: each reply is a new line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client->sayToAgent("Tell me"));
    for (const auto& [kind, text] : c.events) event(kind, text);
    run(60ms);
    auto* list = view->list()->widget();
    EXPECT_TRUE(widgetsBelow<StreamingReplyView>(list).empty()) << "no paragraph split";
    // The earlier case's rows may still be fading out.
    std::vector<AppearingReplyView*> replies;
    for (auto* r : widgetsBelow<AppearingReplyView>(list))
      if (markdownString(r->shown()).toStdString() == c.shown) replies.push_back(r);
    ASSERT_EQ(replies.size(), 1u);
    auto* reply = replies.front();
    EXPECT_EQ(reply->model().offset(), 0);
    const auto now = HostClock::now();
    EXPECT_TRUE(reply->fading(now)) << reply->model().plainText(now);
    EXPECT_LT(reply->model().revealed(now), double(reply->model().count()));
    EXPECT_FALSE(reply->label()->isVisible()) << "the fade draws in the label's place";
    EXPECT_TRUE(corvane::qttest::grab(*view).save(pngPath(c.name == std::string("whole") ? "reply-fading.png" : "reply-settled-fading.png")));
    run(600ms);
    EXPECT_FALSE(reply->fading(HostClock::now()));
    EXPECT_TRUE(reply->label()->isVisible());
    EXPECT_TRUE(reply->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
  }
  EXPECT_TRUE(corvane::qttest::grab(*view).save(pngPath("reply-revealed.png")));
}

// A reply still streaming when the conversation is opened again takes the new ledger: its line is older
// than the opening, so it shows whole at once however it grows.
TEST_F(ConversationView, AStreamingReplyTakesTheNewLedgerWhenTheViewOpensAgain) {
  ASSERT_TRUE(client->sayToAgent("Tell me"));
  event("delta", "Let me look");
  run(600ms);
  auto* list = view->list()->widget();
  const auto streaming = widgetsBelow<StreamingReplyView>(list);
  ASSERT_EQ(streaming.size(), 1u);
  EXPECT_FALSE(streaming.front()->model().growing().plain());
  view->hide();
  run(50ms);
  view->show();
  run(50ms);
  event("delta", " at the files");
  run(20ms);
  const auto replies = widgetsBelow<StreamingReplyView>(list);
  ASSERT_EQ(replies.size(), 1u);
  const auto& growing = replies.front()->model().growing();
  EXPECT_TRUE(growing.plain()) << growing.plainText(HostClock::now());
  EXPECT_EQ(growing.text(), "Let me look at the files");
}

// A reply still streaming can be selected by dragging across it and copied.
TEST_F(ConversationView, AStreamingReplyCanBeSelectedAndCopied) {
  ASSERT_TRUE(client->sayToAgent("Find the invoice"));
  event("delta", "Found the invoice from March.\n\nIt is in the Mail folder");
  run(2000ms);
  const auto streaming = widgetsBelow<StreamingReplyView>(view->list()->widget());
  ASSERT_EQ(streaming.size(), 1u) << "the reply is still streaming";
  StreamingReplyView* reply = streaming.front();
  EXPECT_TRUE(reply->selectedText().isEmpty());
  const int y = QFontMetrics(StreamingReplyView::textFont()).height() / 2;
  QTest::mousePress(reply, Qt::LeftButton, {}, QPoint(0, y));
  QMouseEvent drag(QEvent::MouseMove, QPointF(reply->width() - 1, y), reply->mapToGlobal(QPointF(reply->width() - 1, y)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(reply, &drag);
  QTest::mouseRelease(reply, Qt::LeftButton, {}, QPoint(reply->width() - 1, y));
  EXPECT_EQ(reply->selectedText(), "Found the invoice from March.");
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(reply, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Found the invoice from March.");
  QTest::keyClick(reply, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(reply->selectedText().startsWith("Found the invoice from March.\n\nIt is"))
      << reply->selectedText().toStdString();
}

TEST_F(ConversationView, AThoughtFoldsUnderItsChevronAndUnfoldsIntoItsMarkdown) {
  AgentLine line;
  line.id = 40;
  line.role = AgentLine::Role::rodazi;
  line.isThought = true;
  line.text = "\n\n  **Plan**: look in *March*  \nthen the rest";
  auto markdown = MarkdownCache::make();
  ThoughtRowView row(line, markdown->rendered(line.text), link);
  row.resize(360, 140);
  row.show();
  run(20ms);
  EXPECT_EQ(row.header()->accessibleName().toStdString(), "Show the thought");
  EXPECT_EQ(row.chevronTurn(), 0);
  EXPECT_FALSE(row.body()->isVisible());
  ASSERT_TRUE(row.preview()->isVisible());
  EXPECT_EQ(static_cast<CardLabel*>(row.preview())->cardText().toStdString(), "**Plan**: look in *March*");

  QTest::mouseClick(row.header(), Qt::LeftButton, {}, QPoint(row.header()->width() - 4, row.header()->height() / 2));
  run(100ms);
  EXPECT_GT(row.chevronTurn(), 0) << "the chevron turns over the fold's 0.2 s";
  EXPECT_LT(row.chevronTurn(), 1);
  run(300ms);
  EXPECT_EQ(row.chevronTurn(), 1);
  EXPECT_EQ(row.header()->accessibleName().toStdString(), "Hide the thought");
  EXPECT_TRUE(row.body()->isVisible());
  EXPECT_FALSE(row.preview()->isVisible());
  const std::string body = row.body()->text().toStdString();
  EXPECT_NE(body.find("<b>Plan</b>"), std::string::npos) << body;
  EXPECT_NE(body.find("<i>March</i>"), std::string::npos) << body;
  EXPECT_TRUE(row.body()->textInteractionFlags() & Qt::TextSelectableByMouse);
  // On the panel's dark glass, at the height the list gives it.
  row.setAutoFillBackground(true);
  QPalette ground = row.palette();
  ground.setColor(QPalette::Window, QColor(18, 22, 30));
  row.setPalette(ground);
  row.resize(360, row.heightForWidth(360) > 0 ? row.heightForWidth(360) : row.sizeHint().height());
  corvane::qttest::settle();
  const QImage shot = corvane::qttest::grab(row);
  EXPECT_TRUE(shot.save(pngPath("thought-unfolded.png")));

  QTest::keyClick(row.header(), Qt::Key_Space);
  run(300ms);
  EXPECT_EQ(row.chevronTurn(), 0);
  EXPECT_EQ(row.header()->accessibleName().toStdString(), "Show the thought");
  EXPECT_FALSE(row.body()->isVisible());

  // A reader meets the header as one button named by what its press does, and its press folds too.
  QAccessibleInterface* header = QAccessible::queryAccessibleInterface(row.header());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->role(), QAccessible::Button);
  EXPECT_EQ(header->text(QAccessible::Name), "Show the thought");
  EXPECT_EQ(header->childCount(), 0) << "the chevron, the word and the preview are not read one by one";
  ASSERT_TRUE(header->actionInterface());
  header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  run(300ms);
  EXPECT_EQ(header->text(QAccessible::Name), "Hide the thought");
  EXPECT_TRUE(row.body()->isVisible());
}

// The top bar's voice line is one line: the spacers around the names give way
// to their least, and the line is cut at its tail, not at its last word break.
TEST_F(ConversationView, TheVoiceLineTakesTheBarsRoomAndIsCutAtItsTail) {
  const QString whole = QString::fromStdString(view->look().voiceLine);
  ASSERT_TRUE(whole.startsWith("Voice not recorded \u00b7 record it in the Rodazi app")) << whole.toStdString();
  CardLabel* voice = nullptr;
  for (auto* l : view->findChildren<CardLabel*>())
    if (l->cardText() == whole) voice = l;
  ASSERT_NE(voice, nullptr);
  // 420 less the bar's padding (16 + 16), three 44-point buttons, five gaps of 12 and two spacers of 8.
  EXPECT_NEAR(voice->width(), 420 - 32 - 3 * 44 - 5 * 12 - 2 * 8, 2);
  const QString shown = voice->text();
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\u2026"))) << shown.toStdString();
  EXPECT_LE(voice->fontMetrics().horizontalAdvance(shown), voice->width());
  EXPECT_TRUE(shown.startsWith("Voice not recorded \u00b7 record it")) << shown.toStdString();
  EXPECT_EQ(voice->shownLines(), 1);
  const QImage narrow = corvane::qttest::grab(*view);
  EXPECT_TRUE(narrow.save(pngPath("conversation-top-bar-420.png")));

  // With room enough the whole line shows.
  view->resize(760, 640);
  run(50ms);
  EXPECT_EQ(voice->text(), whole);
  EXPECT_EQ(voice->shownLines(), 1);
}

TEST_F(ConversationView, TheSecondOptionOfAQuestionAnswersIt) {
  ASSERT_TRUE(client->sayToAgent("Book a table"));
  event("question", "Which day?", R"("id":"q1","options":["Friday","Saturday"])");
  run(100ms);
  const auto& lines = client->agentTranscript().lines;
  ASSERT_EQ(lines.back().role, AgentLine::Role::question);
  auto* row = view->row("line-" + std::to_string(lines.back().id));
  ASSERT_NE(row, nullptr);
  auto* card = row->findChild<AgentQuestionCardView*>();
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->optionRects().size(), 2u);
  // The options are plain buttons on glass: the pointer over one changes neither the card nor the cursor.
  const QImage before = corvane::qttest::grab(*card);
  QTest::mouseMove(card, card->optionRects()[0].center().toPoint());
  run(20ms);
  EXPECT_EQ(corvane::qttest::grab(*card), before);
  EXPECT_EQ(card->cursor().shape(), Qt::ArrowCursor);
  sent.clear();
  QTest::mouseClick(card, Qt::LeftButton, {}, card->optionRects()[1].center().toPoint());
  run(50ms);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (boost::json::object{{"type", "agent"}, {"action", "answer"}, {"id", "q1"}, {"text", "Saturday"}}));
}

// Whether a structured card's suggestions may be sent is decided with the rows: the newest answer's chips
// are on, and they go off once the owner starts another turn.
TEST_F(ConversationView, AStructuredCardsChipsGoOffWhenANewerTurnBegins) {
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "pick", HostClock::wallNow()},
             AgentLine{2, AgentLine::Role::card, "", HostClock::wallNow()}};
  t.lines[1].card = AgentCard{};
  t.lines[1].card->kind = AgentCard::Kind::view;
  t.lines[1].card->blocks = R"([{"type":"lead","text":"Two picks."},{"type":"suggestions","items":[{"text":"Cheaper"}]}])";
  t.nextId = 3;
  client->adoptTranscript(t, false);
  run(100ms);
  auto chip = [&]() -> QAbstractButton* {
    auto* row = view->row("line-2");
    if (!row) return nullptr;
    for (auto* child : row->findChildren<QWidget*>())
      if (auto* page = dynamic_cast<AgentViewCardView*>(child); page && !page->chips().empty()) return page->chips()[0];
    return static_cast<QAbstractButton*>(nullptr);
  };
  ASSERT_NE(chip(), nullptr);
  EXPECT_TRUE(chip()->isEnabled());
  ASSERT_TRUE(client->sayToAgent("something else"));
  run(100ms);
  ASSERT_NE(chip(), nullptr);
  EXPECT_FALSE(chip()->isEnabled()) << "an older answer's chips lead nowhere";
}

// The card keeps its place while its chips go off: a consent prompt raised before the assistant started
// again stays up, and allowing it records the consent without sending the stale suggestion.
TEST_F(ConversationView, AConsentPromptOutlivesItsChipsGoingOff) {
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "pick", HostClock::wallNow()},
             AgentLine{2, AgentLine::Role::card, "", HostClock::wallNow()}};
  t.lines[1].card = AgentCard{};
  t.lines[1].card->kind = AgentCard::Kind::view;
  t.lines[1].card->blocks = R"([{"type":"suggestions","items":[{"text":"Cheaper"}]}])";
  t.nextId = 3;
  client->adoptTranscript(t, false);
  run(100ms);
  auto cardView = [&]() -> AgentCardView* {
    auto* row = view->row("line-2");
    if (!row) return nullptr;
    for (auto* child : row->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<AgentCardView*>(child)) return c;
    return nullptr;
  };
  ASSERT_NE(cardView(), nullptr);
  auto* page = dynamic_cast<AgentViewCardView*>(cardView()->content());
  ASSERT_NE(page, nullptr);
  page->chips()[0]->click();
  run(50ms);
  QPointer<ConsentDialog> prompt = cardView()->consentDialog();
  ASSERT_NE(prompt, nullptr);
  AgentCardView* before = cardView();
  client->resumeAgent();  // the assistant is busy again: the answer's chips go off
  run(100ms);
  ASSERT_EQ(cardView(), before) << "the card view stays where it is";
  ASSERT_FALSE(page->chips()[0]->isEnabled());
  EXPECT_EQ(page->chips()[0]->accessibleDescription(), "Available after she finishes");
  ASSERT_NE(prompt, nullptr) << "the owner's prompt is still up";
  sent.clear();
  prompt->button(ConsentPrompt::Button::accept)->click();
  run(50ms);
  EXPECT_FALSE(ThirdPartyAIConsent::needs(ThirdPartyAIConsent::Kind::messages, std::nullopt, *defaults));
  for (const auto& m : sent) EXPECT_NE(m.if_contains("action") ? m.at("action").as_string() : "", "say");
}

TEST_F(ConversationView, ANewConversationAsksFirstAndTheHandBackBarGoesOnItsTap) {
  ASSERT_TRUE(client->sayToAgent("Open the mail"));
  event("taken_over", "");
  run(100ms);
  ASSERT_TRUE(view->handBackBar()->isVisible());
  sent.clear();
  auto* handBack = view->handBackBar()->findChild<QAbstractButton*>();
  ASSERT_NE(handBack, nullptr);
  // The hand-back button is the small capsule: footnote type, 12 points each side, 7 above and below.
  auto* capsule = dynamic_cast<AgentCardButton*>(handBack);
  ASSERT_NE(capsule, nullptr);
  EXPECT_EQ(capsule->look().style, TextStyle::footnote);
  EXPECT_EQ(capsule->look().padX, 12);
  EXPECT_EQ(capsule->look().padY, 7);
  EXPECT_LT(capsule->sizeHint().height(), AgentCardButtonLabel::size(handBack->text(), "").height());
  QTest::mouseClick(handBack, Qt::LeftButton);
  run(50ms);
  EXPECT_FALSE(view->handBackBar()->isVisible()) << "handed back: the bar goes at once";
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (boost::json::object{{"type", "agent"}, {"action", "resume"}}));

  // The pencil asks first; "Cancel" sends nothing, "New conversation" resets.
  QTest::mouseClick(view->newConversationButton(), Qt::LeftButton);
  run(50ms);
  ASSERT_NE(view->alert(), nullptr);
  EXPECT_EQ(view->alert()->text().toStdString(), "Start a new conversation?");
  sent.clear();
  auto button = [&](const char* text) -> QAbstractButton* {
    for (auto* b : view->alert()->buttons())
      if (b->text() == text) return b;
    return nullptr;
  };
  ASSERT_NE(button("Cancel"), nullptr);
  button("Cancel")->click();
  run(50ms);
  EXPECT_EQ(view->alert(), nullptr);
  EXPECT_TRUE(sent.empty());
  QTest::mouseClick(view->newConversationButton(), Qt::LeftButton);
  run(50ms);
  ASSERT_NE(view->alert(), nullptr);
  ASSERT_NE(button("New conversation"), nullptr);
  button("New conversation")->click();
  run(50ms);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (boost::json::object{{"type", "agent"}, {"action", "reset"}}));
  const auto& lines = client->agentTranscript().lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "New conversation.");
  ASSERT_NE(view->row("line-" + std::to_string(lines[0].id)), nullptr) << "the notice is drawn";
}


// ---- the list's motion and its pictures, in virtual time

// A PNG of one colour, base64 for an "image" event.
std::string pngBase64(int w, int h, QColor c) { return solidPng(w, h, c).toBase64().toStdString(); }

// How many pixels of `area` stand out from the ground behind the view.
int drawnPixels(const QImage& shot, QRect area) {
  const QColor ground(18, 22, 30);
  int n = 0;
  area = area.intersected(shot.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      const int diff = std::max({std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                                 std::abs(c.blue() - ground.blue())});
      if (diff > 40) ++n;
    }
  return n;
}

TEST_F(ConversationView, ARowArrivesOnItsSpringAndTheBusyCapsuleLeavesByFading) {
  ASSERT_TRUE(client->sayToAgent("Find the invoice"));
  run(10ms);
  // Busy with nothing streaming: the capsule arrives, small, low and faint.
  ASSERT_TRUE(view->look().thinking.has_value());
  auto capsule = view->thinkingPose();
  EXPECT_LT(capsule.opacity, 0.6);
  EXPECT_LT(capsule.scale, 0.99);
  EXPECT_GT(capsule.offset, 1);
  run(1500ms);
  EXPECT_TRUE(view->thinkingPose().identity());

  event("reply", "Found it: invoice 2031.");
  event("done", "");
  run(10ms);
  const auto id = "line-" + std::to_string(client->agentTranscript().lines.back().id);
  ASSERT_NE(view->row(id), nullptr);
  const auto early = view->poseOf(id);
  EXPECT_LT(early.opacity, 0.6) << "the reply fades in";
  EXPECT_GE(early.scale, TranscriptMotion::insertScale);
  EXPECT_LT(early.scale, 0.99) << "from 94 % of its size";
  EXPECT_GT(early.offset, 1) << "rising from below";
  EXPECT_TRUE(view->row(id)->graphicsEffect()->isEnabled());
  // The capsule went when the reply came: it fades where it stood, then hides.
  EXPECT_FALSE(view->look().thinking.has_value());
  EXPECT_TRUE(view->thinkingRow()->isVisible());
  EXPECT_LT(view->thinkingPose().opacity, 1);
  EXPECT_TRUE(view->animating());

  run(200ms);
  const auto middle = view->poseOf(id);
  EXPECT_GT(middle.opacity, early.opacity);
  EXPECT_LT(middle.offset, early.offset);
  run(1500ms);
  EXPECT_TRUE(view->poseOf(id).identity());
  EXPECT_FALSE(view->row(id)->graphicsEffect()->isEnabled()) << "in place it is drawn untouched";
  EXPECT_FALSE(view->thinkingRow()->isVisible());
  EXPECT_FALSE(view->animating());
}

// A new step's words roll into the busy capsule over a quarter of a second, easing out: the old words
// rise out and fade as the new ones rise in. The capsule's first words show at once.
TEST_F(ConversationView, TheBusyCapsulesWordsRollInWhenTheyChange) {
  const auto at = HostClock::wallNow();
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "open mail", at}};
  t.nextId = 2;
  t.isBusy = true;
  client->adoptTranscript(t, false);
  run(1500ms);
  ASSERT_TRUE(view->look().thinking.has_value());
  const auto first = QString::fromStdString(view->look().thinking->text);
  auto* words = view->thinkingText();
  EXPECT_EQ(words->cardText(), first);
  EXPECT_FALSE(words->rolling(HostClock::now())) << "the capsule's first words are not rolled in";

  t.lines.push_back(AgentLine{2, AgentLine::Role::step, "vorn_look", at});
  t.lines.push_back(AgentLine{3, AgentLine::Role::rodazi, "Looking at it", at});
  t.nextId = 4;
  client->adoptTranscript(t, false);
  run(10ms);
  ASSERT_TRUE(view->look().thinking.has_value());
  const auto second = QString::fromStdString(view->look().thinking->text);
  ASSERT_NE(second, first);
  EXPECT_EQ(words->cardText(), second);
  EXPECT_TRUE(words->rolling(HostClock::now()));
  EXPECT_EQ(words->outgoing(), first);
  EXPECT_TRUE(view->animating());
  const double early = words->progress(HostClock::now());
  run(100ms);
  const double middle = words->progress(HostClock::now());
  EXPECT_GT(middle, early);
  // Easing out: past the halfway mark well before half the time.
  EXPECT_GT(middle, 0.5);
  EXPECT_LT(middle, 1.0);
  // Mid-roll the capsule draws both texts, the old one fading above the new one.
  ASSERT_TRUE(corvane::qttest::grab(*view->thinkingRow()).save(pngPath("busy-capsule-rolling.png")));
  run(200ms);
  EXPECT_FALSE(words->rolling(HostClock::now()));
  EXPECT_DOUBLE_EQ(words->progress(HostClock::now()), 1.0);
}

TEST_F(ConversationView, ARowThatLeavesFadesOutAndTheOthersGlideToTheirPlaces) {
  AgentTranscript t;
  const auto at = HostClock::wallNow();
  t.lines = {AgentLine{1, AgentLine::Role::user, "first", at}, AgentLine{2, AgentLine::Role::notice, "Note one.", at},
             AgentLine{3, AgentLine::Role::notice, "Note two.", at}};
  t.nextId = 4;
  client->adoptTranscript(t, false);
  run(1500ms);
  ASSERT_NE(view->row("line-3"), nullptr);

  // The conversation without its middle line: the notice fades out, the last one glides up on the spring.
  t.lines.erase(t.lines.begin() + 1);
  client->adoptTranscript(t, false);
  run(10ms);
  EXPECT_EQ(view->row("line-2"), nullptr);
  EXPECT_EQ(view->leavingRows(), 1u);
  const auto leaving = view->poseOf("line-2");
  EXPECT_LT(leaving.opacity, 1);
  EXPECT_GT(leaving.opacity, 0);
  EXPECT_EQ(leaving.scale, 1) << "a row leaves by fading alone";
  const auto glide = view->poseOf("line-3");
  EXPECT_GT(glide.offset, 5) << "drawn near where it stood, below its new place";
  run(1500ms);
  EXPECT_EQ(view->leavingRows(), 0u);
  EXPECT_TRUE(view->poseOf("line-3").identity());
}

TEST_F(ConversationView, OpeningAgainTheBarDropsInAndTheRowsReenterTheLastFirst) {
  AgentTranscript t;
  const auto at = HostClock::wallNow() - std::chrono::hours(1);
  t.lines = {AgentLine{1, AgentLine::Role::user, "Sort my files", at}};
  for (int64_t i = 2; i <= 6; ++i) t.lines.push_back(AgentLine{i, AgentLine::Role::notice, "Step " + std::to_string(i), at});
  t.nextId = 7;
  client->adoptTranscript(t, false);
  run(1500ms);
  ASSERT_FALSE(view->animating());
  const QImage before = corvane::qttest::grab(*view);
  const QRect bar = view->topBar()->geometry();
  ASSERT_GT(drawnPixels(before, bar), 200) << "the bar is drawn";

  view->hide();
  run(50ms);
  view->show();
  run(30ms);
  // At once: the bar is 14 points above its place and invisible; each row waits its turn, the last first.
  const auto barPose = view->topBarPose();
  EXPECT_LT(barPose.offset, -10);
  EXPECT_LT(barPose.opacity, 0.2);
  // Drawn over the ground into a fresh picture: a window shown again a moment ago grabs unreliably.
  QImage reentering(view->size(), QImage::Format_ARGB32);
  reentering.fill(QColor(18, 22, 30));
  view->render(&reentering);
  EXPECT_TRUE(reentering.save(pngPath("conversation-reentering.png")));
  EXPECT_LT(drawnPixels(reentering, bar), 50) << "the bar is not drawn yet";
  EXPECT_GT(view->poseOf("line-6").opacity, 0) << "the last line starts at once";
  EXPECT_EQ(view->poseOf("line-3").opacity, 0) << "three from the end: 0.105 s later";
  EXPECT_NEAR(view->poseOf("line-3").offset, Entrance::rowFrom, 0.01);
  run(100ms);
  EXPECT_GT(view->poseOf("line-6").opacity, view->poseOf("line-3").opacity);
  run(1500ms);
  for (const char* id : {"line-2", "line-3", "line-6"}) EXPECT_TRUE(view->poseOf(id).identity()) << id;
  EXPECT_TRUE(view->topBarPose().identity());
  QImage settled(view->size(), QImage::Format_ARGB32);
  settled.fill(QColor(18, 22, 30));
  view->render(&settled);
  EXPECT_GT(drawnPixels(settled, bar), 200);
}

TEST_F(ConversationView, TheTurnsBlockFadesOutAndInAroundANewTurn) {
  ASSERT_TRUE(client->sayToAgent("Find the invoice"));
  event("reply", "Here it is.");
  event("done", "");
  run(1000ms);
  ASSERT_EQ(view->blockOpacity(), 1);
  ASSERT_TRUE(client->sayToAgent("Send it"));
  run(120ms);
  EXPECT_EQ(view->look().blockOpacity, 0);
  EXPECT_GT(view->blockOpacity(), 0) << "fading out over 0.25 s, not at once";
  EXPECT_LT(view->blockOpacity(), 1);
  run(200ms);
  EXPECT_EQ(view->look().blockOpacity, 1) << "pinned after 0.26 s";
  EXPECT_LT(view->blockOpacity(), 1) << "fading in";
  run(400ms);
  EXPECT_EQ(view->blockOpacity(), 1);
}

TEST_F(ConversationView, APictureLineShowsItsPictureAndATapOpensTheViewer) {
  ASSERT_TRUE(client->sayToAgent("Show me the screen"));
  event("image", "The Finder window", (R"("image":")" + pngBase64(640, 400, QColor(220, 40, 40)) + "\"").c_str());
  event("image", "", R"("image":"bm90IGEgcGljdHVyZQ==")");
  run(1500ms);
  const auto& lines = client->agentTranscript().lines;
  ASSERT_GE(lines.size(), 3u);
  auto* row = view->row("line-" + std::to_string(lines[lines.size() - 2].id));
  ASSERT_NE(row, nullptr);
  auto* bubble = row->findChild<AgentImageBubbleView*>();
  ASSERT_NE(bubble, nullptr);
  ASSERT_TRUE(bubble->picture()->isVisible());
  EXPECT_FALSE(bubble->missingNote()->isVisible());
  EXPECT_EQ(bubble->picture()->accessibleName().toStdString(), "The Finder window");
  EXPECT_EQ(bubble->caption()->cardText().toStdString(), "The Finder window");
  // At most 320 points wide, in the picture's proportions.
  EXPECT_EQ(bubble->picture()->height(), 200);
  const QImage shot = corvane::qttest::grab(*bubble->picture());
  EXPECT_EQ(QColor(shot.pixel(160, 100)), QColor(220, 40, 40));
  EXPECT_NE(QColor(shot.pixel(0, 0)), QColor(220, 40, 40)) << "the corners are rounded off";
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*bubble->picture(), AgentImageBubble::cornerRadius))
      << "the picture's clip and its rim";
  if (shot.width() > 330) EXPECT_NE(QColor(shot.pixel(330, 100)), QColor(220, 40, 40)) << "nothing past 320 points";

  // Bytes that are no picture: the note, and no caption for an empty text.
  auto* broken = view->row("line-" + std::to_string(lines.back().id))->findChild<AgentImageBubbleView*>();
  ASSERT_NE(broken, nullptr);
  EXPECT_FALSE(broken->picture()->isVisible());
  EXPECT_TRUE(broken->missingNote()->isVisible());
  EXPECT_FALSE(broken->caption()->isVisible());

  // For a reader the picture is one button named by the line's words.
  QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(bubble->picture());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->role(), QAccessible::Button);
  EXPECT_EQ(picture->text(QAccessible::Name), "The Finder window");
  EXPECT_EQ(picture->childCount(), 0);
  ASSERT_TRUE(picture->actionInterface());
  EXPECT_TRUE(picture->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

  // A tap opens the viewer: the picture at one point per pixel, titled with the line's words.
  EXPECT_EQ(view->pictureSheet(), nullptr);
  QTest::mouseClick(bubble->picture(), Qt::LeftButton, {}, QPoint(100, 100));
  run(50ms);
  ASSERT_NE(view->pictureSheet(), nullptr);
  EXPECT_EQ(view->pictureSheet()->windowTitle().toStdString(), "The Finder window");
  EXPECT_EQ(view->pictureSheet()->picture()->size(), QSize(640, 400));
  EXPECT_EQ(view->pictureSheet()->picture()->pixmap().toImage().pixelColor(5, 5), QColor(220, 40, 40));
  ASSERT_TRUE(model->viewing().has_value());
  QTest::mouseClick(static_cast<QAbstractButton*>(view->pictureSheet()->doneButton()), Qt::LeftButton);
  run(50ms);
  EXPECT_EQ(view->pictureSheet(), nullptr);
  EXPECT_FALSE(model->viewing().has_value()) << "\"Done\" lets go of the line";
  // A tap on the picture's empty side does nothing.
  QTest::mouseClick(bubble->picture(), Qt::LeftButton, {}, QPoint(360, 100));
  run(50ms);
  EXPECT_EQ(view->pictureSheet(), nullptr);
}

}  // namespace rodazi_view_tests
}  // namespace tethra::ui
