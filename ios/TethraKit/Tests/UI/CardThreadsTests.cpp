// The result cards with the client on a thread of its own, as the assistant's
// Mac app runs them: the views live on the GUI thread (this test's), the
// client on the kit's thread. While the kit's thread is held, nothing the
// views do may reach the client; every message goes out on the kit's thread;
// what the Mac reports changes the views only when the GUI thread takes it.
// Then the conversation view over a model on the kit's thread shows a live
// card and drives the Mac from it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QThread>
#include <QTest>
#include <QVBoxLayout>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "CorvaneQtBase/QtMainExecutor.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/AgentFileCards.h"
#include "TethraKitUI/ResultCardViews.h"
#include "TethraKitUI/RodaziViewWidget.h"
#include "platform/DevicePasteboards.h"
#include "platform/UserDefaults.h"
#include "KitThread.h"

namespace tethra::ui {
namespace card_threads_tests {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ::uitest::KitThread;

struct Sent {
  json::object message;
  std::thread::id thread;
};

struct CardThreads : ::testing::Test {
  void SetUp() override {
    corvane::qttest::application();
    home = fs::path(::testing::TempDir()) / ("card-threads-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    if (const char* before = std::getenv("HOME")) oldHome = before;
    ::setenv("HOME", home.c_str(), 1);
    queue = corvane::QtMainQueue::make();
    gui = corvane::QtMainExecutor(queue, kit->io);
    kit->sync([&] {
      client = MirrorClient::make(kit->io, ConnectionRole::main);
      client->onSendForTests([this](const json::object& m) {
        std::lock_guard lock(m_);
        sent.push_back({m, std::this_thread::get_id()});
      });
    });
    context.client = client;
    context.main = kit->io.get_executor();
    context.gui = gui;
    context.link = corvane::QtDisplayLink::make(gui);
    context.pasteboard = platform::makeMemoryPasteboard();
    context.defaults = platform::makeMemoryDefaults();
    context.present = [this](QDialog* d) {
      sheets.push_back(d);
      d->show();
    };
    context = context.completed();
  }
  void TearDown() override {
    window.reset();
    pump(20ms);
    // The client and what was made on the kit's context end before it does.
    context = CardContext{};
    kit->sync([&] { client.reset(); });
    queue->close();
    gui = {};
    kit.reset();
    if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
    fs::remove_all(home);
  }

  std::vector<Sent> messages() {
    std::lock_guard lock(m_);
    return sent;
  }
  bool hasSent(const json::object& m) {
    for (const auto& s : messages())
      if (s.message == m) return true;
    return false;
  }
  // A control command for the switch, whatever else it carries.
  bool hasSentSwitch(std::string_view action, bool on) {
    for (const auto& s : messages()) {
      const auto& m = s.message;
      const auto* type = m.if_contains("type");
      const auto* act = m.if_contains("action");
      const auto* value = m.if_contains("on");
      if (type && act && value && *type == "control" && act->is_string() && act->as_string() == action &&
          *value == on)
        return true;
    }
    return false;
  }
  // The GUI thread's events for a while; the kit's thread runs on its own.
  void pump(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    do {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    } while (std::chrono::steady_clock::now() < until);
  }
  template <class P>
  bool pumpUntil(P done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void report(bool wifi, bool playing) {
    json::object m{{"type", "control_center"},
                   {"wifi", {{"available", true}, {"on", wifi}}},
                   {"bluetooth", {{"available", true}, {"on", false}}},
                   {"sound", json::object{}},
                   {"appearance", {{"dark", true}}},
                   {"player", {{"title", "Clair de lune"}, {"artist", "Debussy"}, {"playing", playing}}}};
    kit->sync([&] { client->handleControl(json::serialize(m)); });
  }
  QVBoxLayout* shownWindow() {
    window = std::make_unique<QWidget>();
    window->resize(380, 400);
    return new QVBoxLayout(window.get());
  }
  static AgentCard card(std::string_view text) { return AgentCard::fromJson(json::parse(text).as_object()).value(); }
  static AgentLine cardLine(AgentCard card, int64_t id) {
    AgentLine l{id, AgentLine::Role::card, ""};
    l.card = std::move(card);
    l.at = corvane::HostClock::wallNow();
    return l;
  }
  // Every message went out on the kit's thread.
  void expectAllFromTheKit() {
    for (const auto& s : messages())
      EXPECT_EQ(s.thread, kit->id()) << "sent from another thread: " << json::serialize(s.message);
  }

  std::unique_ptr<KitThread> kit = std::make_unique<KitThread>();
  std::shared_ptr<corvane::QtMainQueue> queue;
  boost::asio::any_io_executor gui;
  std::shared_ptr<MirrorClient> client;
  std::mutex m_;
  std::vector<Sent> sent;
  CardContext context;
  std::unique_ptr<QWidget> window;
  std::vector<QPointer<QDialog>> sheets;
  fs::path home;
  std::optional<std::string> oldHome;
  const json::object wantFeed{{"type", "control_center"}, {"want", true}};
  const json::object dropFeed{{"type", "control_center"}, {"want", false}};
};

TEST_F(CardThreads, TheLiveTogglesAndMusicCardsTouchTheClientOnlyOnItsThread) {
  auto* column = shownWindow();
  const auto at = corvane::HostClock::wallNow();

  // While the kit's thread is busy the cards are made, shown and pressed: none of it may reach the client yet.
  kit->hold();
  auto* toggles = new AgentTogglesCardView(card(R"({"kind":"toggles","toggles":{"wifi":false}})"), context, true, at);
  auto* music = new AgentMusicCardView(card(R"({"kind":"music","music":{"title":"Gymnopédie","playing":false}})"),
                                       context, true, at);
  column->addWidget(toggles);
  column->addWidget(music);
  window->show();
  pump(30ms);
  auto* wifi = toggles->pills()->pill(PendingToggles::Key::wifi);
  EXPECT_FALSE(wifi->isEnabled()) << "no state of the Mac yet";
  EXPECT_EQ(music->widget()->button(AgentMusicButton::Which::playPause)->accessibleName(), "Play");
  QTest::mouseClick(music->widget()->button(AgentMusicButton::Which::playPause), Qt::LeftButton);
  pump(30ms);
  EXPECT_TRUE(messages().empty()) << "the views called the client while its thread was busy elsewhere";
  kit->release();

  // Released, the kit's thread asks for the Mac's state once and presses play.
  ASSERT_TRUE(pumpUntil([&] { return messages().size() >= 2; }));
  pump(30ms);
  const auto first = messages();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].message, wantFeed) << "one feed for both cards";
  EXPECT_EQ(first[1].message.at("type"), "control");
  expectAllFromTheKit();

  // The Mac reports on the kit's thread; the drawn pills change only when the GUI thread takes the new look.
  report(false, true);
  EXPECT_FALSE(wifi->isEnabled()) << "the kit's thread changed a view";
  EXPECT_EQ(music->widget()->button(AgentMusicButton::Which::playPause)->accessibleName(), "Play");
  ASSERT_TRUE(pumpUntil([&] { return wifi->isEnabled(); }));
  EXPECT_FALSE(wifi->pill().on);
  ASSERT_TRUE(pumpUntil([&] {
    return music->widget()->button(AgentMusicButton::Which::playPause)->accessibleName() == "Pause";
  }));

  // A tap flips the pill at once (the pending value comes back from the kit) and sends the command there.
  QTest::mouseClick(wifi, Qt::LeftButton, {}, wifi->rect().center());
  ASSERT_TRUE(pumpUntil([&] { return wifi->pill().on; }));
  EXPECT_TRUE(hasSentSwitch("wifi", true));

  // Hidden, the cards give the feed back, on the kit's thread.
  window->hide();
  ASSERT_TRUE(pumpUntil([&] { return hasSent(dropFeed); }));
  expectAllFromTheKit();
  // Gone while the kit still has their models: nothing is left to tell.
  delete toggles;
  delete music;
  report(true, false);
  pump(30ms);
}

TEST_F(CardThreads, AFileOpensInASheetOfTheGuiThreadAndASuggestionGoesOutOnTheKits) {
  // A file the Mac sent before, whole in the shelf.
  const auto dir = home / "Library/Caches/shelf/f1";
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "hello\n";
  AgentCard file;
  file.kind = AgentCard::Kind::file;
  file.id = "f1";
  file.name = "notes.txt";

  AgentCard view;
  view.kind = AgentCard::Kind::view;
  view.blocks = R"([{"type":"lead","text":"Two picks."},{"type":"suggestions","items":[{"text":"Cheaper"}]}])";
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "pick"}, cardLine(view, 2)};
  t.nextId = 3;
  bool live = false;
  kit->sync([&] {
    client->adoptTranscript(t, false);
    live = AgentCardRules::suggestionsLive(client->agentTranscript(), 2);
  });
  ASSERT_TRUE(live);
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::messages, std::nullopt, *context.defaults);

  auto* column = shownWindow();
  auto* fileView = new AgentCardView(cardLine(file, 3), context, {});
  auto* viewCard = new AgentCardView(cardLine(view, 2), context, {false, true});
  column->addWidget(fileView);
  column->addWidget(viewCard);
  window->show();
  pump(20ms);

  auto* fileCard = dynamic_cast<AgentFileCard*>(fileView->content());
  ASSERT_NE(fileCard, nullptr);
  fileCard->openButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !sheets.empty(); }));
  ASSERT_TRUE(sheets[0]);
  EXPECT_EQ(sheets[0]->thread(), QThread::currentThread()) << "the sheet was made off the GUI thread";
  EXPECT_EQ(sheets[0]->windowTitle(), "notes.txt");
  EXPECT_FALSE(fileCard->spinner()->isVisible());

  auto* page = dynamic_cast<AgentViewCardView*>(viewCard->content());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->chips().size(), 1u);
  ASSERT_TRUE(page->chips()[0]->isEnabled());
  page->chips()[0]->click();
  ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }));
  EXPECT_EQ(viewCard->consentDialog(), nullptr) << "consent was on record";
  const auto out = messages();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(json::serialize(out[0].message).find("Cheaper"), std::string::npos) << json::serialize(out[0].message);
  expectAllFromTheKit();
}

// The Mac app's conversation: its model on the kit's thread, the view here, the newest toggles card live.
TEST_F(CardThreads, TheConversationShowsALiveCardOverAModelOnTheKitsThread) {
  FrameHitches meter{[](std::string_view) {}};
  std::shared_ptr<RodaziViewModel> model;
  AgentTranscript t;
  t.lines = {AgentLine{1, AgentLine::Role::user, "wifi?"},
             cardLine(card(R"({"kind":"toggles","toggles":{"wifi":true}})"), 2)};
  t.nextId = 3;
  kit->sync([&] {
    client->adoptTranscript(t, false);
    model = ::uitest::macAppConversation(client, meter);
  });
  RodaziViewWidget::Setup w;
  w.model = model;
  w.main = kit->io.get_executor();
  w.gui = gui;
  w.link = context.link;
  w.cards = std::make_shared<CardContext>(context);
  w.hitches = &meter;
  auto view = std::make_unique<RodaziViewWidget>(std::move(w));
  view->resize(420, 640);
  view->show();
  AgentTogglesCardView* toggles = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* w : view->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<AgentTogglesCardView*>(w)) toggles = c;
    return toggles != nullptr;
  })) << "no toggles card drawn";
  EXPECT_TRUE(toggles->isLive()) << "the newest toggles card is the live one";
  ASSERT_TRUE(pumpUntil([&] { return hasSent(wantFeed); }));
  report(false, false);
  auto* wifi = toggles->pills()->pill(PendingToggles::Key::wifi);
  ASSERT_TRUE(pumpUntil([&] { return wifi->isEnabled() && !wifi->pill().on; })) << "the Mac's value, not the card's";
  QTest::mouseClick(wifi, Qt::LeftButton, {}, wifi->rect().center());
  ASSERT_TRUE(pumpUntil([&] { return hasSentSwitch("wifi", true); }));
  expectAllFromTheKit();
  view.reset();
  pump(20ms);
  kit->sync([&] { model.reset(); });
  kit->sync([] {});
}

}  // namespace card_threads_tests
}  // namespace tethra::ui
