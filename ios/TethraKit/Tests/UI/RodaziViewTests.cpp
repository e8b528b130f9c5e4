// The conversation view drawn, offscreen: the live card of her window playing
// the tab's video through the kit's video widget (or waiting), its enlarged
// view, the frame-hitch meter measuring the display link while the
// conversation is open, and the whole view over its model: a new turn pinned
// at the top of the list, a question answered by its second option.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <boost/json.hpp>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Video/DecodingDisplayLayer.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/AgentQuestionCardView.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/HerScreenViews.h"
#include "TethraKitUI/HitchWatch.h"
#include "TethraKitUI/ResultCardViews.h"
#include "TethraKitUI/RodaziViewWidget.h"
#include "TethraKitUI/TabVideoView.h"
#include "VideoStreamSets.h"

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
    w.cards = std::make_shared<CardContext>(cards);
    w.hitches = &meter;
    view = std::make_unique<RodaziViewWidget>(std::move(w));
    // The panel's dark glass behind it.
    view->setAttribute(Qt::WA_TranslucentBackground, false);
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
    const QRect shown(card->mapTo(view->list()->viewport(), QPoint(0, 0)), card->size());
    EXPECT_TRUE(view->list()->viewport()->rect().contains(shown))
        << "the welcome card lies at " << shown.y() << ".." << shown.bottom() << " of a "
        << view->list()->viewport()->height() << " high list";
  }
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

TEST_F(ConversationView, ANewConversationAsksFirstAndTheHandBackBarGoesOnItsTap) {
  ASSERT_TRUE(client->sayToAgent("Open the mail"));
  event("taken_over", "");
  run(100ms);
  ASSERT_TRUE(view->handBackBar()->isVisible());
  sent.clear();
  auto* handBack = view->handBackBar()->findChild<QAbstractButton*>();
  ASSERT_NE(handBack, nullptr);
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

}  // namespace rodazi_view_tests
}  // namespace tethra::ui
