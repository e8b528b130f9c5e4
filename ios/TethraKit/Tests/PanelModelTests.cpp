// The assistant panel and its input bar in virtual time, over fakes of the
// client session, the live voice session and the speaker: shapes, holds,
// consent, sends, calls and closing, then the bar's own pill, stage, hold
// gesture, mode steps and text row.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Panel/PanelModel.h"
#include "PanelFakes.h"
#include "TethraKit/Voice/VoiceText.h"
#include "platform/UserDefaults.h"

using namespace tethra;
using namespace std::chrono_literals;

namespace panelmodeltest {

using Shape = PanelModel::Shape;
using Phase = PanelLive::Phase;
using LiveMode = PanelLive::Mode;
using Pill = RodaziBar::PillState;

using panelfakes::FakeClient;
using panelfakes::FakeLive;

constexpr MotionPoint orbAt{700, 500};

class PanelTest : public ::testing::Test, public panelfakes::PanelReports {
 public:
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    client = std::make_shared<FakeClient>();
    live = std::make_shared<FakeLive>();
    speaker = std::make_shared<RecordingSpeaker>();
    placement = std::make_shared<RodaziMacPlacement>();
    defaults = platform::makeMemoryDefaults();
    auto cb = callbacks();
    PanelModel::Setup setup{defaults, "https://example.test/privacy", [this](std::string_view u) { opened.emplace_back(u); }};
    panel = PanelModel::make(main, client, PanelVoice{speaker, live}, placement,
                             Binding<bool>{[this] { return expanded; }, [this](bool v) { expanded = v; }}, cb, setup);
    panel->appear();
  }
  void TearDown() override {
    panel.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void allowVoice() { ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::voice, "openai", *defaults); }
  auto now() const { return corvane::HostClock::now(); }
  // Presses the orb and keeps it down until it holds.
  void hold() {
    panel->bar().press(orbAt, now());
    driver->runFor(500ms);
  }
  void lift(MotionPoint at = orbAt) {
    panel->bar().release(at, now());
    driver->poll();
  }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<FakeClient> client;
  std::shared_ptr<FakeLive> live;
  std::shared_ptr<RecordingSpeaker> speaker;
  std::shared_ptr<RodaziMacPlacement> placement;
  std::shared_ptr<platform::UserDefaults> defaults;
  std::shared_ptr<PanelModel> panel;
  bool expanded = false;
  std::vector<std::string> opened;
};

TEST(PanelSizes, EachShapeHasItsSize) {
  using S = PanelModel::Size;
  struct Case {
    Shape shape;
    double visible;
    S want;
  } cases[] = {
      {Shape::conversation, 100, {420, 96}},  {Shape::conversation, 500, {420, 468}},
      {Shape::conversation, 712, {420, 680}}, {Shape::conversation, 2000, {420, 680}},
      {Shape::listening, 100, {420, 300}},    {Shape::listening, 2000, {420, 300}},
      {Shape::orb, 900, {96, 96}},            {Shape::stage, 900, {380, 96}},
  };
  for (auto c : cases) EXPECT_EQ(PanelModel::size(c.shape, c.visible), c.want) << PanelModel::name(c.shape) << c.visible;
}

TEST_F(PanelTest, TheFirstHoldAsksForConsentAndStartsNothing) {
  EXPECT_EQ(shapes, std::vector<Shape>{Shape::orb});  // reported once on appearing
  hold();
  EXPECT_EQ(pressesBegan, 1);
  ASSERT_TRUE(panel->aiConsent());
  EXPECT_EQ(panel->aiConsent()->kind, ThirdPartyAIConsent::Kind::voice);
  EXPECT_EQ(panel->consentPrompt().title(), "Share microphone audio with OpenAI?");
  EXPECT_FALSE(panel->holding());
  EXPECT_EQ(holdsBegan, 0);
  lift();  // the end of the hold that asked changes nothing
  EXPECT_TRUE(panel->aiConsent());
  EXPECT_TRUE(live->calls.empty());
  driver->runFor(2s);
  EXPECT_FALSE(expanded);
  // A cancelled hold while the prompt waits changes nothing either.
  panel->bar().cancelFrameChanged({600, 400, 160, 40});
  hold();
  panel->bar().move({610, 410}, now());
  lift({610, 410});
  EXPECT_TRUE(live->calls.empty());
  EXPECT_TRUE(panel->aiConsent());

  panel->consentPrompt().press(ConsentPrompt::Button::accept);
  EXPECT_EQ(defaults->text("rodazi.ai.consent.voice"), "openai");
  EXPECT_FALSE(panel->aiConsent());
  driver->runFor(1s);
  EXPECT_TRUE(live->calls.empty());  // the owner holds again
  EXPECT_EQ(speaker->stops, 0);
  EXPECT_EQ(shapes, std::vector<Shape>{Shape::orb});

  // The next hold listens at once; its release opens, then places the line.
  speaker->speaking = true;
  hold();
  EXPECT_EQ(shapes.back(), Shape::listening);
  EXPECT_EQ(holdsBegan, 1);
  EXPECT_EQ(speaker->stops, 1);
  EXPECT_EQ(live->calls, std::vector<std::string>{"beginHold"});
  lift();
  EXPECT_EQ(live->calls.back(), "endHold");
  EXPECT_EQ(shapes.back(), Shape::orb);
  driver->runFor(259ms);
  EXPECT_FALSE(expanded);
  driver->runFor(1ms);
  EXPECT_TRUE(expanded);
  EXPECT_EQ(shapes.back(), Shape::conversation);
  driver->runFor(419ms);
  EXPECT_EQ(live->calls.back(), "endHold");
  driver->runFor(1ms);
  EXPECT_EQ(live->calls.back(), "placeHeldLine(false)");
}

TEST_F(PanelTest, CancellingAHoldKeepsTheConversationClosed) {
  allowVoice();
  panel->bar().cancelFrameChanged({600, 400, 160, 40});
  hold();
  panel->bar().move({590, 385}, now());  // inside the grown area: 10 left, 15 up
  EXPECT_TRUE(panel->cancelling());
  lift({590, 385});
  EXPECT_FALSE(panel->cancelling());
  EXPECT_EQ(live->calls.back(), "cancelHold");
  driver->runFor(2s);
  EXPECT_FALSE(expanded);
  EXPECT_EQ(shapes.back(), Shape::orb);
}

TEST_F(PanelTest, ShapesFollowTheClientAndTheLiveSession) {
  client->busy();
  driver->poll();
  EXPECT_EQ(shapes.back(), Shape::stage);
  client->idle();
  driver->poll();
  EXPECT_EQ(shapes.back(), Shape::orb);
  client->busy(true);
  driver->poll();
  EXPECT_EQ(panel->shape(), Shape::stage);
  client->idle();
  live->set(Phase::listening, LiveMode::push);  // push-to-talk is no call
  driver->poll();
  EXPECT_EQ(panel->shape(), Shape::orb);
  live->set(Phase::speaking, LiveMode::free);
  driver->poll();
  EXPECT_EQ(shapes.back(), Shape::stage);
  live->set(Phase::idle, LiveMode::free);
  driver->poll();
  EXPECT_EQ(shapes, (std::vector<Shape>{Shape::orb, Shape::stage, Shape::orb, Shape::stage, Shape::orb, Shape::stage,
                                        Shape::orb}));
  // A hold while busy listens; while the conversation is open it stays the conversation.
  allowVoice();
  client->busy();
  driver->poll();
  panel->bar().cancelFrameChanged({});
  // The stage covers the orb while busy, so the bar takes no hold: hold after it closes.
  hold();
  EXPECT_FALSE(panel->holding());
  client->idle();
  driver->poll();
  hold();
  client->busy();
  driver->poll();
  EXPECT_EQ(panel->shape(), Shape::listening);
  expanded = true;
  panel->evaluate();
  EXPECT_EQ(shapes.back(), Shape::conversation);
  lift();
  EXPECT_EQ(panel->shape(), Shape::conversation);
}

TEST_F(PanelTest, TheBarFollowsTheAssistantWhileTheConversationIsOpen) {
  expanded = true;
  panel->evaluate();
  ASSERT_EQ(panel->bar().pillState(), RodaziBar::PillState::microphone);
  // The open conversation fixes the shape; the bar still shows the work, the question and the end of it.
  client->busy();
  driver->poll();
  EXPECT_EQ(panel->bar().pillState(), RodaziBar::PillState::working);
  EXPECT_EQ(panel->bar().stageWords(), "Reading mail");
  client->busy(true);
  driver->poll();
  EXPECT_EQ(panel->bar().stageWords(), "Waiting for your answer");
  client->idle();
  driver->poll();
  EXPECT_EQ(panel->bar().pillState(), RodaziBar::PillState::microphone);
  EXPECT_EQ(shapes.back(), Shape::conversation);
}

TEST_F(PanelTest, AHoldInTheOpenConversationDoesNotReportItsStart) {
  allowVoice();
  expanded = true;
  panel->evaluate();
  hold();
  EXPECT_TRUE(panel->holding());
  EXPECT_EQ(holdsBegan, 0);
  EXPECT_EQ(panel->shape(), Shape::conversation);
}

TEST_F(PanelTest, PressFeedbackSqueezesOnlyTheClosedIdleOrb) {
  placement->setPressing(true);
  EXPECT_DOUBLE_EQ(panel->squeeze().target(), 0.8);
  driver->runFor(250ms);
  const double mid = panel->squeeze().value(now());
  EXPECT_LT(mid, 0.9);
  EXPECT_DOUBLE_EQ(panel->barInputs().pressScale, mid);
  placement->setPressing(false);
  EXPECT_DOUBLE_EQ(panel->squeeze().target(), 1);
  EXPECT_DOUBLE_EQ(panel->squeeze().value(now()), mid);  // the spring starts from what shows
  EXPECT_EQ(panel->squeeze().motion(), PanelModel::released);
  driver->runFor(5s);

  expanded = true;
  panel->evaluate();
  Animated<double> before = panel->squeeze();
  placement->setPressing(true);
  placement->setPressing(false);  // already at 1: no animation
  EXPECT_DOUBLE_EQ(panel->squeeze().target(), 1);
  EXPECT_EQ(panel->squeeze().motion(), before.motion());
  placement->setPressing(false);  // an equal write notifies nobody
  EXPECT_EQ(panel->squeeze().motion(), before.motion());
}

TEST_F(PanelTest, SendingTrimsAsksPerProviderAndKeepsChangedDrafts) {
  panel->setDraft("   ");
  panel->bar().submitField();
  EXPECT_FALSE(panel->aiConsent());  // nothing to send, no prompt
  client->provider = std::optional<std::string>("anthropic");
  int prompts = 0;
  for (const char* provider : {"anthropic", "deepseek", "anthropic"}) {
    client->provider = std::optional<std::string>(provider);
    panel->setDraft(std::string("  hi ") + provider + "  ");
    panel->send();
    ASSERT_TRUE(panel->aiConsent()) << provider;
    ++prompts;
    EXPECT_EQ(*panel->consentPrompt().message(), ThirdPartyAIConsent::message(ThirdPartyAIConsent::Kind::messages, provider));
    panel->consentPrompt().press(ConsentPrompt::Button::accept);
    EXPECT_EQ(client->said.back(), std::string("hi ") + provider);
    EXPECT_EQ(panel->draft(), "");
  }
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(defaults->text("rodazi.ai.consent.messages"), "anthropic");

  panel->setDraft("  hi  ");  // consent already given: sent at once
  panel->bar().submitField();
  EXPECT_FALSE(panel->aiConsent());
  EXPECT_EQ(client->said.back(), "hi");
  EXPECT_EQ(panel->draft(), "");

  client->sayAnswers = false;  // refused: the draft stays
  panel->setDraft("again");
  panel->send();
  EXPECT_EQ(panel->draft(), "again");

  client->sayAnswers = true;
  client->provider = std::optional<std::string>("kimi");
  panel->setDraft("first");
  panel->send();
  panel->setDraft("first, then more");
  panel->consentPrompt().press(ConsentPrompt::Button::accept);
  EXPECT_EQ(client->said.back(), "first");
  EXPECT_EQ(panel->draft(), "first, then more");

  client->provider = std::optional<std::string>("minimax");
  const auto count = client->said.size();
  panel->send();
  panel->consentPrompt().press(ConsentPrompt::Button::cancel);  // declining keeps the draft
  EXPECT_EQ(client->said.size(), count);
  EXPECT_EQ(panel->draft(), "first, then more");
  panel->send();
  panel->consentPrompt().press(ConsentPrompt::Button::privacyPolicy);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/privacy"});
  EXPECT_FALSE(panel->aiConsent());
  EXPECT_EQ(client->said.size(), count);
}

TEST_F(PanelTest, HandsFreeCallsAskThenStartAndEscapeMinimizesThem) {
  expanded = true;
  panel->evaluate();
  panel->bar().refresh();
  panel->bar().press(orbAt, now());  // a tap on the orb of the open conversation
  lift();
  ASSERT_TRUE(panel->aiConsent());
  EXPECT_EQ(panel->aiConsent()->mode, RodaziLive::Mode::free);
  EXPECT_EQ(panel->consentPrompt().message(), ThirdPartyAIConsent::message(ThirdPartyAIConsent::Kind::voice, "openai"));
  panel->consentPrompt().press(ConsentPrompt::Button::accept);
  driver->poll();
  EXPECT_EQ(live->calls, std::vector<std::string>{"start(free)"});  // a call starts right after agreeing
  EXPECT_EQ(speaker->stops, 0);
  EXPECT_TRUE(panel->inCall());

  speaker->speaking = true;
  panel->escape();  // in a call: minimize, the call goes on
  EXPECT_FALSE(expanded);
  EXPECT_EQ(live->calls.size(), 1u);
  EXPECT_EQ(speaker->stops, 0);
  driver->poll();
  EXPECT_EQ(shapes.back(), Shape::stage);
  panel->tapBar();  // the panel's tap opens the conversation during a call
  EXPECT_TRUE(expanded);
  panel->bar().tapStageButton();  // the stage button of a call ends it
  EXPECT_EQ(live->calls.back(), "stop");
  driver->poll();
  panel->escape();  // no call: collapse stops speech and the session
  EXPECT_FALSE(expanded);
  EXPECT_EQ(speaker->stops, 1);
  EXPECT_EQ(live->calls.back(), "stop");
  panel->escape();  // closed: nothing
  panel->tapBar();  // no call: the panel's tap does nothing
  EXPECT_FALSE(expanded);
}

TEST_F(PanelTest, TypingOpensTheConversationAndFocusReportsChangesOnly) {
  EXPECT_TRUE(focusReports.empty());
  expanded = true;  // the keyboard button shows in the open conversation
  panel->evaluate();
  panel->bar().refresh();
  panel->bar().tapKeyboardButton();
  EXPECT_EQ(keyboardWishes, 1);
  EXPECT_EQ(panel->mode(), RodaziBar::Mode::text);
  EXPECT_TRUE(panel->bar().showsField());
  driver->runFor(380ms);
  EXPECT_TRUE(panel->fieldFocused());
  EXPECT_EQ(focusReports, std::vector<bool>{true});
  panel->collapse();
  EXPECT_EQ(focusReports, (std::vector<bool>{true, false}));
  EXPECT_EQ(panel->mode(), RodaziBar::Mode::voice);
  EXPECT_FALSE(expanded);
  panel->barFrameChanged({1, 2, 3, 4});
  panel->barFrameChanged({1, 2, 3, 4});
  EXPECT_EQ(frames.size(), 1u);
}

TEST_F(PanelTest, PlacementWritesAnnounceOnlyChangesAndTheLiftAnimates) {
  int announced = 0;
  auto watch = placement->registrar()->observe("lift", [&](std::string_view, ObservationRegistrar::Phase p) {
    if (p == ObservationRegistrar::Phase::didSet) ++announced;
  });
  placement->setLift(0);
  EXPECT_EQ(announced, 0);
  EXPECT_FALSE(panel->lift().motion());
  placement->setLift(70);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(panel->lift().motion(), PanelModel::lifting);
  EXPECT_DOUBLE_EQ(panel->lift().value(now()), 0);
  driver->runFor(5s);
  EXPECT_DOUBLE_EQ(panel->lift().value(now()), 70);
  placement->setConversationHeight(540);
  EXPECT_DOUBLE_EQ(panel->conversationCardHeight(), 540);
  client->mirroring = true;
  EXPECT_TRUE(panel->orbPaused());
  EXPECT_DOUBLE_EQ(panel->barSpacing(), 8);
  EXPECT_FALSE(panel->barWidth());
  // The host's pointer reports reach the shared gaze with the wall clock's reference time.
  RodaziMacGaze::look({12, 34}, true);
  EXPECT_EQ(TouchGaze::shared().gaze().to, (MotionPoint{12, 34}));
  EXPECT_TRUE(TouchGaze::shared().gaze().down);
  EXPECT_NEAR(*TouchGaze::shared().gaze().pressedAt, corvane::referenceSeconds(corvane::HostClock::wallNow()), 1e-6);
  RodaziMacGaze::look({12, 34}, false);
}

TEST_F(PanelTest, DelayedStepsOfAGonePanelDoNothing) {
  allowVoice();
  hold();
  lift();
  panel.reset();
  driver->runFor(2s);
  EXPECT_FALSE(expanded);
  EXPECT_EQ(live->calls.back(), "endHold");
}

// ---- the bar on its own

class BarTest : public ::testing::Test {
 public:
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    live = std::make_shared<FakeLive>();
    BarModel::Actions a;
    auto note = [this](std::string name) { return [this, name] { events.push_back(name); }; };
    a.onOpen = note("open");
    a.onHoldBegan = note("holdBegan");
    a.onHoldEnded = note("holdEnded");
    a.onHoldCancelled = note("holdCancelled");
    a.onCancelHover = [this](bool over) { events.push_back(over ? "hover(true)" : "hover(false)"); };
    a.onPressBegan = note("pressBegan");
    a.onTextMode = note("textMode");
    a.onSend = note("send");
    a.onStop = note("stop");
    a.onLive = note("live");
    a.onEndLive = note("endLive");
    bar = BarModel::make(
        main, [this] { return in; }, live,
        Binding<RodaziBar::Mode>{[this] { return mode; }, [this](RodaziBar::Mode m) { mode = m; }},
        Binding<std::string>{[this] { return draft; }, [this](std::string d) { draft = std::move(d); }},
        Binding<bool>{[this] { return focus; }, [this](bool f) { focus = f; }}, a);
    bar->appear();
    driver->runUntilIdle();
  }
  void TearDown() override {
    bar.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  auto now() const { return corvane::HostClock::now(); }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<FakeLive> live;
  std::shared_ptr<BarModel> bar;
  BarModel::Inputs in{.connected = true, .orbSize = 72.0, .holdAfter = 0.5};
  RodaziBar::Mode mode = RodaziBar::Mode::voice;
  std::string draft;
  bool focus = false;
  std::vector<std::string> events;
};

TEST_F(BarTest, PillStagesAndTheirWords) {
  const RodaziBarStatus idle, busy{true, false, "Reading mail"}, asks{true, true, "Waiting for your answer"},
      question{false, true, "x"};
  struct Case {
    const char* name;
    RodaziBarStatus status;
    Phase phase;
    LiveMode liveMode;
    bool liveHolding;
    Pill pill;
    std::string text;
    std::string_view button;
  } cases[] = {
      {"idle", idle, Phase::idle, LiveMode::push, false, Pill::microphone, "", "xmark"},
      {"busy", busy, Phase::idle, LiveMode::push, false, Pill::working, "Reading mail", "stop.fill"},
      {"busy with a question", asks, Phase::idle, LiveMode::push, false, Pill::working, "Waiting for your answer",
       "stop.fill"},
      {"question only", question, Phase::idle, LiveMode::push, false, Pill::question, "Waiting for your answer",
       "questionmark"},
      {"busy while the session holds", busy, Phase::listening, LiveMode::push, true, Pill::microphone, "", "xmark"},
      {"call connecting", busy, Phase::connecting, LiveMode::free, false, Pill::live, "Connecting\u2026", "xmark"},
      {"call listening", idle, Phase::listening, LiveMode::free, false, Pill::live, "Listening", "xmark"},
      {"call thinking", idle, Phase::thinking, LiveMode::free, false, Pill::live, "Thinking\u2026", "xmark"},
      {"call speaking", idle, Phase::speaking, LiveMode::free, false, Pill::live, "Speaking", "xmark"},
      {"call asking", busy, Phase::asking, LiveMode::free, false, Pill::live, "Reading mail", "xmark"},
      {"push session thinking", idle, Phase::thinking, LiveMode::push, false, Pill::microphone, "", "xmark"},
  };
  for (const auto& c : cases) {
    in.status = c.status;
    live->set(c.phase, c.liveMode);
    live->holding_ = c.liveHolding;
    bar->refresh();
    EXPECT_EQ(bar->pillState(), c.pill) << c.name;
    EXPECT_EQ(bar->stageText(), c.text) << c.name;
    EXPECT_EQ(bar->stageButton().symbol, c.button) << c.name;
    EXPECT_EQ(bar->glassHidden(), c.pill == Pill::microphone) << c.name;
  }
  // The last words stay while the stage closes.
  EXPECT_EQ(bar->stageText(), "");
  EXPECT_EQ(bar->stageWords(), "Reading mail");
  EXPECT_EQ(bar->heldStageText(), "Reading mail");
  // A held session lights the glow and the orb listens.
  live->set(Phase::listening, LiveMode::push);
  live->holding_ = true;
  live->level_ = 0.5f;
  EXPECT_TRUE(bar->glowActive());
  EXPECT_DOUBLE_EQ(bar->glowOpacity(), 0.775);
  EXPECT_DOUBLE_EQ(bar->glowBlur(), 27);
  EXPECT_EQ(bar->glowScale(), (MotionPoint{1.04, 1.225}));
  EXPECT_TRUE(bar->orbListening());
  EXPECT_DOUBLE_EQ(bar->orbScale(), 1.14);
  EXPECT_EQ(bar->orbLabel(), "Listening; release to send");
  live->holding_ = false;
  live->set(Phase::idle, LiveMode::push);
  EXPECT_DOUBLE_EQ(bar->glowOpacity(), 0);
  // The orb's activity.
  in.status = busy;
  bar->refresh();
  EXPECT_EQ(bar->orbActivity(), OrbActivity::thinking);
  in.connected = false;
  bar->refresh();
  EXPECT_EQ(bar->orbActivity(), OrbActivity::asleep);
  in.connected = true;
  in.status = idle;
  live->set(Phase::speaking, LiveMode::push);
  bar->refresh();
  EXPECT_EQ(bar->orbActivity(), OrbActivity::speaking);
  EXPECT_TRUE(bar->glowActive());
}

TEST_F(BarTest, StageGeometry) {
  struct Case {
    const char* name;
    std::optional<double> orbSize, available;
    bool chatOpen, sideButtons;
    double measured, ends, limit, width;
  } cases[] = {
      {"open, side buttons, orb 76", std::nullopt, 400.0, true, true, 300, 146, 118, 264},
      {"open, orb 72", 72.0, 400.0, true, true, 300, 142, 122, 264},
      {"no width given", 72.0, std::nullopt, false, false, 300, 142, 190, 332},
      {"short words", 72.0, std::nullopt, false, false, 20, 142, 190, 202},
      {"before any measurement", 72.0, std::nullopt, false, false, 0, 142, 190, 202},
      {"narrow: at least 60", 72.0, 150.0, true, true, 300, 142, 60, 202},
      {"wide: at most 190", 72.0, 900.0, false, false, 500, 142, 190, 332},
  };
  for (const auto& c : cases) {
    in.orbSize = c.orbSize;
    in.availableWidth = c.available;
    in.chatOpen = c.chatOpen;
    in.sideButtons = c.sideButtons;
    bar->refresh();
    bar->stageWordsMeasured(c.measured - 0.4);  // rounded up to a whole point
    EXPECT_DOUBLE_EQ(bar->stageEnds(), c.ends) << c.name;
    EXPECT_DOUBLE_EQ(bar->stageTextLimit(), c.limit) << c.name;
    EXPECT_DOUBLE_EQ(bar->stageWidth(), c.width) << c.name;
  }
  // A call hides the side buttons, so their reserve goes too.
  in.orbSize = std::nullopt;
  in.availableWidth = 400.0;
  in.chatOpen = in.sideButtons = true;
  live->set(Phase::listening, LiveMode::free);
  bar->refresh();
  EXPECT_FALSE(bar->showsSideButtons());
  EXPECT_DOUBLE_EQ(bar->stageTextLimit(), 190);
  EXPECT_DOUBLE_EQ(bar->stageOffset(), bar->stageWidth() * 0.5 - 15 - 23);
}

TEST_F(BarTest, HoldsSlideToCancelAndSwallowTheirTap) {
  bar->cancelFrameChanged({600, 400, 160, 40});
  struct Case {
    const char* name;
    std::vector<MotionPoint> moves;
    std::vector<std::string> want;
  } cases[] = {
      {"released far away sends", {{100, 100}, {2000, 1500}}, {"pressBegan", "holdBegan", "hover(false)", "holdEnded"}},
      {"released over the grown area cancels",
       {{577, 385}},
       {"pressBegan", "holdBegan", "hover(true)", "hover(false)", "holdCancelled"}},
      {"off the target again sends",
       {{770, 430}, {785, 430}},
       {"pressBegan", "holdBegan", "hover(true)", "hover(false)", "hover(false)", "holdEnded"}},
      {"just outside the grown area", {{575, 390}, {700, 383}}, {"pressBegan", "holdBegan", "hover(false)", "holdEnded"}},
  };
  for (const auto& c : cases) {
    events.clear();
    bar->press(orbAt, now());
    driver->runFor(499ms);
    EXPECT_FALSE(bar->holding()) << c.name;
    EXPECT_DOUBLE_EQ(bar->orbScale(), 0.96) << c.name;
    driver->runFor(1ms);
    EXPECT_TRUE(bar->holding()) << c.name;
    for (auto p : c.moves) bar->move(p, now());
    bar->release(c.moves.back(), now());
    EXPECT_EQ(events, c.want) << c.name;  // the tap after the hold is ignored
    EXPECT_FALSE(bar->pressed() || bar->holding() || bar->overCancel()) << c.name;
    driver->runFor(1s);
  }
  // A lift before 0.5 s is a tap: it opens the closed conversation, or starts a call in the open one.
  events.clear();
  bar->press(orbAt, now());
  driver->runFor(499ms);
  bar->release(orbAt, now());
  in.chatOpen = true;
  bar->refresh();
  bar->press(orbAt, now());
  bar->release(orbAt, now());
  EXPECT_EQ(events, (std::vector<std::string>{"pressBegan", "open", "pressBegan", "live"}));
  // A press that strays 1000 points before it holds neither holds nor taps.
  events.clear();
  bar->press({0, 0}, now());
  bar->move({1000.5, 0}, now());
  driver->runFor(1s);
  bar->release({0, 0}, now());
  EXPECT_EQ(events, std::vector<std::string>{"pressBegan"});
  EXPECT_FALSE(bar->pressed());
  // The stage covers the orb: no presses while it is open.
  events.clear();
  in.chatOpen = false;
  in.status = {true, false, "Working"};
  bar->refresh();
  bar->press(orbAt, now());
  driver->runFor(1s);
  bar->release(orbAt, now());
  EXPECT_TRUE(events.empty());
  bar->tapStageWords();
  bar->tapStageButton();
  EXPECT_EQ(events, (std::vector<std::string>{"open", "stop"}));
}

TEST_F(BarTest, JustHeldClearsAfterAShortWhile) {
  bar->press(orbAt, now());
  driver->runFor(500ms);
  // The pointer ends away from the orb: the release produces no tap of its own.
  bar->move({2000, 2000}, now());
  EXPECT_TRUE(bar->justHeld());
  bar->release({2000, 2000}, now());
  EXPECT_FALSE(bar->justHeld());  // the tap of the same release took it
  bar->press(orbAt, now());
  driver->runFor(500ms);
  bar->release(orbAt, now());
  events.clear();
  driver->runFor(299ms);
  bar->press(orbAt, now());
  bar->release(orbAt, now());
  EXPECT_EQ(events, (std::vector<std::string>{"pressBegan", "open"}));
}

TEST_F(BarTest, ModeAndFocusStepsSettleAfterADelay) {
  EXPECT_FALSE(bar->fieldMounted());
  mode = RodaziBar::Mode::text;
  bar->refresh();
  EXPECT_TRUE(bar->fieldMounted());
  EXPECT_TRUE(bar->showsField());
  EXPECT_EQ(bar->pillState(), Pill::text);
  driver->runFor(379ms);
  EXPECT_FALSE(focus);
  driver->runFor(1ms);
  EXPECT_TRUE(focus);

  // A change back within the delay makes the pending step a no-op.
  mode = RodaziBar::Mode::voice;
  bar->refresh();
  EXPECT_FALSE(bar->showsField());
  EXPECT_TRUE(bar->fieldMounted());
  driver->runFor(100ms);
  mode = RodaziBar::Mode::text;
  bar->refresh();
  driver->runFor(280ms);  // the voice step's time: it finds text and does nothing
  EXPECT_TRUE(bar->fieldMounted());
  EXPECT_TRUE(focus);
  driver->runFor(1s);

  // Losing focus in text mode returns to voice; so does the assistant becoming busy.
  focus = false;
  bar->refresh();
  EXPECT_EQ(mode, RodaziBar::Mode::voice);
  driver->runFor(380ms);
  EXPECT_FALSE(bar->fieldMounted());
  mode = RodaziBar::Mode::text;
  bar->refresh();
  driver->runFor(380ms);
  ASSERT_TRUE(focus);
  in.status = {true, false, "Reading mail"};
  bar->refresh();
  EXPECT_FALSE(focus);
  EXPECT_EQ(mode, RodaziBar::Mode::voice);
  driver->runFor(380ms);
  EXPECT_EQ(bar->pillState(), Pill::working);  // the working stage is back

  in.chatOpen = in.sideButtons = true;
  in.status = {};
  bar->refresh();
  EXPECT_EQ(bar->keyboardButton().label, "Type instead");
  bar->tapKeyboardButton();
  EXPECT_EQ(events.back(), "textMode");
  mode = RodaziBar::Mode::text;
  bar->refresh();
  EXPECT_EQ(bar->keyboardButton().symbol, "mic.fill");
  bar->press(orbAt, now());  // the text row covers the orb
  driver->runFor(1s);
  EXPECT_FALSE(bar->holding());
  EXPECT_EQ(events.back(), "textMode");
  bar->tapKeyboardButton();
  EXPECT_EQ(mode, RodaziBar::Mode::voice);
}

TEST(BarTextRow, FieldAndButtonsFollowTheStatus) {
  const PanelTint blue{"systemBlue", 1};
  struct Case {
    const char* name;
    RodaziBarStatus status;
    bool canSend;
    std::string placeholder;
    bool enabled, stop;
    double opacity;
    PanelTint glass;
  } cases[] = {
      {"idle with text", {}, true, "Ask Rodazi\u2026", true, false, 1, blue},
      {"idle, blank draft", {}, false, "Ask Rodazi\u2026", true, false, 0.45, RodaziBar::sendTint},
      {"busy", {true, false, "Reading mail"}, false, "Reading mail", false, true, 0.45, RodaziBar::sendTint},
      {"question", {true, true, "Waiting for your answer"}, true, "Answer Rodazi", true, true, 1, blue},
  };
  for (const auto& c : cases) {
    TextRowModel row{c.status, 60, c.canSend, blue};
    EXPECT_EQ(row.placeholder(), c.placeholder) << c.name;
    EXPECT_EQ(row.fieldEnabled(), c.enabled) << c.name;
    EXPECT_EQ(row.showsStop(), c.stop) << c.name;
    EXPECT_EQ(row.sendEnabled(), c.canSend) << c.name;
    EXPECT_DOUBLE_EQ(row.sendOpacity(), c.opacity) << c.name;
    EXPECT_EQ(row.sendGlass(), c.glass) << c.name;
  }
  EXPECT_EQ((TextRowModel{{}, 60, true, std::nullopt}.sendGlass()), RodaziBar::sendTint);
}

TEST_F(BarTest, ReturnSendsEvenABlankDraftAndTheHostDecides) {
  draft = "   ";
  EXPECT_FALSE(bar->textRow().canSend);
  bar->submitField();
  EXPECT_EQ(events, std::vector<std::string>{"send"});
  draft = "hi";
  EXPECT_TRUE(bar->textRow().canSend);
  in.connected = false;
  bar->refresh();
  EXPECT_FALSE(bar->textRow().canSend);
}

}  // namespace panelmodeltest
