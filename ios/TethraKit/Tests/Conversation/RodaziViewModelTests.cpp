// The conversation view without a screen, over a real client in virtual time:
// the top bar's looks and status, free mode behind the owner's confirmation,
// the reset and hand-back, the opening, the warm-ups and a streamed delta
// that redraws its own row alone.
#include <gtest/gtest.h>

#include <chrono>

#include "../MirrorClientTestKit.h"
#include "../PanelFakes.h"
#include "../VoiceTestKit.h"
#include "ConversationTestKit.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Video/FrameHitches.h"
#include "TethraKit/Voice/OwnerVoice.h"

namespace tethra {
namespace rodazi_view_model_tests {

using namespace conversation_tests;
using namespace std::chrono_literals;
using Role = AgentLine::Role;
using Phase = PanelLive::Phase;
using LiveMode = PanelLive::Mode;
using Kind = TranscriptScroller::Command::Kind;

class RodaziViewModelTest : public mirrorclienttest::SendingClientTest {
 protected:
  void SetUp() override {
    SendingClientTest::SetUp();
    live = std::make_shared<panelfakes::FakeLive>();
    store = std::make_shared<voicetest::MemoryVoiceprintStore>();
    voice = std::make_shared<OwnerVoice>(store, std::make_shared<voicetest::FakeEmbedder>());
  }
  void TearDown() override {
    model.reset();
    SendingClientTest::TearDown();
  }

  std::shared_ptr<RodaziViewModel> make(bool canMinimize = true) {
    RodaziViewModel::Setup s;
    s.client = client;
    s.live = live;
    s.dismiss = [this] { ++dismissed; };
    if (canMinimize) s.minimize = [this] { ++minimized; };
    s.biometry = [this] { return biometry; };
    s.confirm = [this](std::string reason) -> boost::asio::awaitable<bool> {
      reasons.push_back(std::move(reason));
      co_return approve;
    };
    s.warmUp = [this](const std::vector<AgentLine>& lines) { warmed.push_back(lines.size()); };
    s.hitches = &hitches;
    s.ownerVoice = voice;
    s.locale = "en_US";
    model = RodaziViewModel::make(std::move(s));
    sent.clear();  // what connecting sent
    model->onChange = [this] { ++changes; };
    model->onStreamed = [this](int64_t id) { streamedLines.push_back(id); };
    model->scroller()->onCommand = [this](const TranscriptScroller::Command& c) { commands.push_back(c); };
    return model;
  }
  void show(AgentTranscript t) { client->updateTranscript(std::move(t), false); }
  void connect(std::string name = "Studio") { deliver(sm::AuthOk{.hostName = std::move(name)}); }
  // The "agent" messages the client sent, in order.
  std::vector<json::object> agentSent() const {
    std::vector<json::object> out;
    for (const auto& m : sent)
      if (m.contains("type") && m.at("type") == "agent") out.push_back(m);
    return out;
  }
  static AgentTranscript busyTurn() {
    AgentTranscript t;
    t.lines = {line(1, Role::user, "hi", 0), line(2, Role::rodazi, "hello", 1), line(3, Role::user, "open mail", 2),
               step(4, "vorn_look", 3), line(5, Role::rodazi, "Looking at **it**", 4)};
    t.nextId = 6;
    t.isBusy = true;
    return t;
  }

  std::shared_ptr<panelfakes::FakeLive> live;
  std::shared_ptr<voicetest::MemoryVoiceprintStore> store;
  std::shared_ptr<OwnerVoice> voice;
  std::vector<std::string> hitchLines;
  FrameHitches hitches{[this](std::string_view l) { hitchLines.emplace_back(l); }, [] { return 0.0; }};
  std::optional<Biometry> biometry;
  bool approve = true;
  std::vector<std::string> reasons;
  std::vector<std::size_t> warmed;
  int changes = 0, dismissed = 0, minimized = 0;
  std::vector<int64_t> streamedLines;
  std::vector<TranscriptScroller::Command> commands;
  std::shared_ptr<RodaziViewModel> model;
};

TEST_F(RodaziViewModelTest, FreeModeOnAfterTheOwnerConfirmsOffAtOnce) {
  connect();
  make();
  const auto now = corvane::HostClock::wallNow();
  EXPECT_EQ(model->freeModeButton(now), (RodaziViewModel::Button{"bolt", "Free mode for 30 minutes", false}));
  model->tapFreeMode(now);
  driver->runUntilIdle();
  EXPECT_EQ(reasons, std::vector<std::string>{"Let Rodazi act for 30 minutes without asking before each step"});
  auto agent = agentSent();
  ASSERT_EQ(agent.size(), 1u);
  EXPECT_EQ(agent[0], (json::object{{"type", "agent"}, {"action", "mode"}, {"free", true}, {"minutes", 30}}));
  // The tap changes nothing here: the switch waits for the Mac's report.
  EXPECT_FALSE(model->freeModeOn(now));
  EXPECT_EQ(model->freeModeAlert(), std::nullopt);

  // The Mac reports free mode: the switch and the status line follow.
  auto t = client->agentTranscript();
  t.freeUntil = now + 30min;
  show(t);
  EXPECT_EQ(model->freeModeButton(now), (RodaziViewModel::Button{"bolt.fill", "Turn free mode off", true}));
  EXPECT_TRUE(model->statusLine(now).starts_with("Free mode until ")) << model->statusLine(now);
  model->tapFreeMode(now);
  driver->runUntilIdle();
  agent = agentSent();
  ASSERT_EQ(agent.size(), 2u);
  EXPECT_EQ(agent[1], (json::object{{"type", "agent"}, {"action", "mode"}, {"free", false}}));
  EXPECT_EQ(reasons.size(), 1u) << "turning it off asks no confirmation";
  // An expiry in the past counts as off.
  EXPECT_EQ(model->freeModeButton(now + 31min).symbol, "bolt");
}

TEST_F(RodaziViewModelTest, ARefusedConfirmationRaisesTheAlertNamingTheBiometryAndSendsNothing) {
  make();
  approve = false;
  const auto now = corvane::HostClock::wallNow();
  model->tapFreeMode(now);
  driver->runUntilIdle();
  EXPECT_TRUE(agentSent().empty());
  auto alert = model->freeModeAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Free mode could not be confirmed");
  EXPECT_EQ(alert->message, "Confirm with your passcode to let Rodazi act without a question per action.");
  EXPECT_EQ(alert->buttons, std::vector<std::string>{"OK"});
  biometry = Biometry{Biometry::touchID};
  EXPECT_EQ(model->freeModeAlert()->message, "Confirm with Touch ID to let Rodazi act without a question per action.");
  model->closeFreeModeAlert();
  EXPECT_EQ(model->freeModeAlert(), std::nullopt);
  // Each tap while off asks on its own.
  model->tapFreeMode(now);
  model->tapFreeMode(now);
  driver->runUntilIdle();
  EXPECT_EQ(model->confirmationsAsked(), 3);
  EXPECT_EQ(reasons.size(), 3u);
}

TEST_F(RodaziViewModelTest, TheSwitchAsATaskEndsWithWhatItDidAndAViewGoneMeanwhileSendsNothing) {
  make();
  const auto now = corvane::HostClock::wallNow();
  std::vector<RodaziViewModel::FreeModeOutcome> outcomes;
  auto run = [&] {
    boost::asio::co_spawn(main, model->switchFreeMode(now),
                          [&](std::exception_ptr, RodaziViewModel::FreeModeOutcome o) { outcomes.push_back(o); });
    driver->runUntilIdle();
  };
  approve = false;
  run();
  approve = true;
  run();
  auto t = client->agentTranscript();
  t.freeUntil = now + 1min;
  show(t);
  run();
  using O = RodaziViewModel::FreeModeOutcome;
  EXPECT_EQ(outcomes, (std::vector<O>{O::refused, O::on, O::off}));
  EXPECT_EQ(agentSent().size(), 2u);

  // The owner answers after the view went away: nothing goes out.
  t.freeUntil.reset();
  show(t);
  sent.clear();
  model->tapFreeMode(now);
  model.reset();
  driver->runUntilIdle();
  EXPECT_TRUE(agentSent().empty());
}

TEST_F(RodaziViewModelTest, TheStatusLineTakesTheFirstThatHolds) {
  make();
  const auto now = corvane::HostClock::wallNow();
  auto t = busyTurn();
  t.freeUntil = now + 10min;
  show(t);
  EXPECT_EQ(model->statusLine(now), "Not connected to the Mac");
  connect();
  EXPECT_TRUE(model->statusLine(now).starts_with("Free mode until "));
  EXPECT_EQ(model->statusLine(now + 11min), "Looking at the screen…") << "busy: the running step's phrase";
  t.isBusy = false;
  show(t);
  EXPECT_EQ(model->statusLine(now + 11min), "Studio");
  connect("");
  EXPECT_EQ(model->statusLine(now + 11min), "Ready") << "a Mac without a name";
  EXPECT_EQ(model->topBarText(now + 11min),
            "Rodazi · Ready\nVoice not recorded · record it in the Rodazi app on your iPhone");
  voice->setVoiceprint(voicetest::print("p1", 0, "2026-01-05T12:00:00Z"));
  EXPECT_EQ(model->voiceLine(), "Voice recorded on your iPhone · Jan 5, 2026 · works on this Mac");
}

TEST_F(RodaziViewModelTest, TheLeadingButtonMinimizesOnlyAHandsFreeCall) {
  struct Case {
    Phase phase;
    LiveMode mode;
    bool canMinimize;
    std::string_view symbol;
  };
  for (auto c :
       {Case{Phase::listening, LiveMode::free, true, "chevron.down"},
        Case{Phase::listening, LiveMode::push, true, "xmark"}, Case{Phase::idle, LiveMode::free, true, "xmark"},
        Case{Phase::speaking, LiveMode::free, false, "xmark"}}) {
    live->set(c.phase, c.mode);
    make(c.canMinimize);
    EXPECT_EQ(model->leadingButton().symbol, c.symbol);
    dismissed = minimized = 0;
    model->tapLeading();
    EXPECT_EQ(minimized, c.symbol == "chevron.down" ? 1 : 0);
    EXPECT_EQ(dismissed, c.symbol == "xmark" ? 1 : 0);
  }
  EXPECT_EQ(model->leadingButton().label, "Close");
}

TEST_F(RodaziViewModelTest, ANewConversationAfterConfirmingAndNothingOnCancel) {
  show(busyTurn());
  make();
  model->tapNewConversation();
  auto alert = model->resetAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Start a new conversation?");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"New conversation", "Cancel"}));
  model->cancelReset();
  EXPECT_EQ(model->resetAlert(), std::nullopt);
  EXPECT_TRUE(agentSent().empty());
  model->tapNewConversation();
  model->confirmReset();
  EXPECT_EQ(model->resetAlert(), std::nullopt);
  ASSERT_EQ(agentSent().size(), 1u);
  EXPECT_EQ(agentSent()[0].at("action"), "reset");
  const auto& lines = client->agentTranscript().lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "New conversation.");
  ASSERT_EQ(model->rows().turn.size(), 1u);
  EXPECT_EQ(model->lineView(model->rows().turn[0]).look(), RodaziLineView::Look::notice);
}

TEST_F(RodaziViewModelTest, TheHandBackBarGoesAwayOnTap) {
  AgentTranscript t;
  t.lines = {line(1, Role::user, "do it", 0), line(2, Role::notice, "You took over the Mac.", 5)};
  t.nextId = 3;
  show(t);
  make();
  EXPECT_TRUE(model->showsHandBack());
  auto markdown = MarkdownCache::make();
  auto pictures = AgentImageDecoder::make();
  EXPECT_TRUE(model->plainText(corvane::HostClock::wallNow(), false, *markdown, *pictures)
                  .ends_with("You took over the Mac.   [Hand back to Rodazi]"));
  model->tapHandBack();
  EXPECT_FALSE(model->showsHandBack());
  ASSERT_EQ(agentSent().size(), 1u);
  EXPECT_EQ(agentSent()[0].at("action"), "resume");
  EXPECT_EQ(client->agentTranscript().lines.back().text, "Handed back to Rodazi.");
  // Writing after taking over hides it as well.
  t.lines.push_back(line(3, Role::user, "never mind", 9));
  show(t);
  EXPECT_FALSE(model->showsHandBack());
}

TEST_F(RodaziViewModelTest, OpeningReplacesTheLedgerRaisesTheEntranceAndShowsTheTurn) {
  show(busyTurn());
  make();
  EXPECT_EQ(model->entrance(), 0);
  const auto firstLedger = model->ledger();
  model->setOpen(true);
  EXPECT_EQ(model->entrance(), 1);
  EXPECT_NE(model->ledger(), firstLedger);
  EXPECT_TRUE(hitches.watching());
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().kind, Kind::showRow);
  EXPECT_EQ(commands.back().row, model->rows().turnId);
  EXPECT_EQ(commands.back().easeOut, std::nullopt) << "the jump to the current turn is not animated";
  EXPECT_EQ(model->scroller()->shownTurn(), model->rows().turnId);
  // Rows hand the view's ledger on.
  EXPECT_EQ(model->lineView(model->rows().turn[1]).ledger, model->ledger());
  // Closing ends the measuring and raises nothing.
  model->setOpen(false);
  EXPECT_FALSE(hitches.watching());
  EXPECT_EQ(model->entrance(), 1);
  model->setOpen(true);
  EXPECT_EQ(model->entrance(), 2);
}

TEST_F(RodaziViewModelTest, RowsFollowTheTranscriptAndTheWork) {
  show(busyTurn());
  make();
  const auto& rows = model->rows();
  EXPECT_EQ(rows.cut, 3u);
  ASSERT_EQ(rows.turn.size(), 2u);
  auto markdown = MarkdownCache::make();
  // The last line is drawn unsettled while she works, and typed as it comes.
  auto reply = model->lineView(rows.turn[1]);
  EXPECT_FALSE(reply.settled);
  EXPECT_EQ(reply.reply(*markdown).kind, RodaziLineView::Reply::Kind::verbatim);
  // A reply after the steps: no activity is live, so the capsule says what she does.
  EXPECT_EQ(model->thinkingRow(), (ThinkingRow{"Looking at the screen…"}));
  // Idle: settled, as markdown.
  auto t = busyTurn();
  t.isBusy = false;
  show(t);
  reply = model->lineView(model->rows().turn[1]);
  EXPECT_TRUE(reply.settled);
  EXPECT_EQ(reply.reply(*markdown).kind, RodaziLineView::Reply::Kind::markdown);
  // The voice session speaking counts as working too.
  live->set(Phase::speaking, LiveMode::free);
  EXPECT_FALSE(model->lineView(model->rows().turn[1]).settled);
  // Busy with only the owner's words: the capsule with the bar's status.
  AgentTranscript asked;
  asked.lines = {line(1, Role::user, "hi", 0)};
  asked.nextId = 2;
  asked.isBusy = true;
  show(asked);
  EXPECT_EQ(model->thinkingRow(), (ThinkingRow{"Thinking…"}));
}

TEST_F(RodaziViewModelTest, WarmsUpWhenFirstShownAndWhenTheLineCountChanges) {
  show(busyTurn());
  make();
  model->appear();
  model->appear();
  EXPECT_EQ(warmed, std::vector<std::size_t>{5});
  auto t = busyTurn();
  t.isBusy = false;  // same lines: no warm-up
  show(t);
  EXPECT_EQ(warmed.size(), 1u);
  t.lines.push_back(line(6, Role::notice, "Stopped.", 9));
  show(t);
  EXPECT_EQ(warmed, (std::vector<std::size_t>{5, 6}));
}

TEST_F(RodaziViewModelTest, BusyChangesTheHitchMetersActivity) {
  make();
  show(busyTurn());
  EXPECT_EQ(hitches.activity(), FrameHitches::Activity::streaming);
  auto t = busyTurn();
  t.isBusy = false;
  show(t);
  EXPECT_EQ(hitches.activity(), FrameHitches::Activity::idle);
}

TEST_F(RodaziViewModelTest, AStreamedDeltaRedrawsOnlyItsOwnRow) {
  show(busyTurn());
  make();
  // A new reply starts streaming: the rows are worked out again.
  client->receive(
      AgentEvent{AgentEvent::Kind::delta, std::string("First"), std::nullopt, std::nullopt, {}, std::nullopt});
  const auto streaming = client->agentTranscript().streamingLineId;
  ASSERT_TRUE(streaming);
  const auto* row = model->rowOfLine(*streaming);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->streamed);
  const int before = changes;
  const auto rowsBefore = model->rows().turn.size();
  client->receive(
      AgentEvent{AgentEvent::Kind::delta, std::string(" piece"), std::nullopt, std::nullopt, {}, std::nullopt});
  EXPECT_EQ(changes, before) << "nothing but the streaming row redraws";
  EXPECT_EQ(streamedLines, std::vector<int64_t>{*streaming});
  EXPECT_EQ(model->rows().turn.size(), rowsBefore);
  auto view = model->lineView(*model->rowOfLine(*streaming));
  auto markdown = MarkdownCache::make();
  EXPECT_EQ(view.reply(*markdown).kind, RodaziLineView::Reply::Kind::streaming);
  EXPECT_EQ(view.reply(*markdown).text, "First piece");
  EXPECT_EQ(view.streamed, &client->streamed());
}

TEST_F(RodaziViewModelTest, APictureTapOpensTheSheetAndAnOptionAnswers) {
  auto t = busyTurn();
  auto picture = line(6, Role::image, "the inbox", 5);
  picture.image = SharedBytes(png(4, 3));
  auto question = line(7, Role::question, "Which mail?", 6);
  question.questionId = "q7";
  question.options = {"First", "Second"};
  t.lines.push_back(picture);
  t.lines.push_back(question);
  t.nextId = 8;
  show(t);
  make();
  const auto& turn = model->rows().turn;
  auto pictureRow = model->lineView(turn[turn.size() - 2]);
  pictureRow.onImageTap();
  ASSERT_TRUE(model->viewing());
  EXPECT_EQ(model->viewing()->id, 6);
  model->closePicture();
  EXPECT_FALSE(model->viewing());
  auto questionRow = model->lineView(turn.back());
  EXPECT_TRUE(questionRow.questionOpen);
  questionRow.question().choose("Second");
  ASSERT_EQ(agentSent().size(), 1u);
  EXPECT_EQ(agentSent()[0], (json::object{{"type", "agent"}, {"action", "answer"}, {"id", "q7"}, {"text", "Second"}}));
}

TEST_F(RodaziViewModelTest, AnEmptyTranscriptShowsTheEmptyState) {
  make();
  EXPECT_TRUE(model->showsEmptyState());
  auto pictures = AgentImageDecoder::make();
  auto markdown = MarkdownCache::make();
  EXPECT_EQ(model->plainText(corvane::HostClock::wallNow(), true, *markdown, *pictures),
            "Rodazi · Not connected to the Mac\n"
            "Voice not recorded · record it in the Rodazi app on your iPhone\n"
            "✦ Ask Rodazi for something on the Mac.\n"
            "She works inside the apps, shows you what she sees, and asks before anything sensitive. Hold the "
            "microphone to talk, or tap the keyboard to type.");
  EXPECT_EQ(model->rows().turnId, "turn-0");
  EXPECT_EQ(model->bottomRoom().room, 88);
}

TEST_F(RodaziViewModelTest, HerWindowIsTheChosenOneWhileSheWorksInItElseHerNewest) {
  make();
  model->setOpen(true);
  EXPECT_EQ(model->herWindow(), std::nullopt);
  model->setGalleryShown(true);
  EXPECT_FALSE(model->galleryShown()) << "nothing to show without her windows";
  deliver(R"({"type":"tabs","items":[],"rodazi":[40,12,31]})");
  ASSERT_EQ(client->rodaziWindowIds(), (std::set<int64_t>{12, 31, 40}));
  EXPECT_EQ(model->herWindow(), 40);
  model->setGalleryShown(true);
  EXPECT_TRUE(model->galleryShown());
  model->pickWindow(12);
  EXPECT_EQ(model->herWindow(), 12);
  EXPECT_FALSE(model->galleryShown()) << "picking closes the gallery";
  model->setHerScreenExpanded(true);
  EXPECT_TRUE(model->herScreenExpanded());
  // The chosen window is no longer hers: her newest; none at all clears the overlays.
  deliver(R"({"type":"tabs","items":[],"rodazi":[31]})");
  EXPECT_EQ(model->herWindow(), 31);
  EXPECT_TRUE(model->herScreenExpanded());
  deliver(R"({"type":"tabs","items":[],"rodazi":[]})");
  EXPECT_EQ(model->herWindow(), std::nullopt);
  EXPECT_FALSE(model->herScreenExpanded());
  // Closing clears them too.
  deliver(R"({"type":"tabs","items":[],"rodazi":[31]})");
  model->setHerScreenExpanded(true);
  model->setOpen(false);
  EXPECT_FALSE(model->herScreenExpanded());
}

}  // namespace rodazi_view_model_tests
}  // namespace tethra
