// The road between the owner's devices and the assistant's worker, over a fake
// worker in virtual time: two devices (one of which may hide her), her own
// connection and the companion; what each of them receives, what the worker
// reads, what the history keeps and when the application is asked for a push.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <unistd.h>

#include "../Agent/AgentRunnerFixture.h"
#include "../Agent/FakeAgentWorker.h"
#include "../Sessions/SessionFixture.h"
#include "CorvaneCore/Agent/AgentContextNotes.h"
#include "CorvaneCore/Agent/AgentHandBack.h"
#include "CorvaneCore/Support/AgentAwayNote.h"
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/PresenceKeeper.h"
#include "CorvaneEngine/Sessions/SetupState.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Video/VideoDelivery.h"
#include "platform/OwnerVoiceprintKeychain.h"

namespace corvane::test {
namespace agent_relay_test {

constexpr ViewerId phone = 1, ipad = 2, her = 3;

// The Mac's control center as a card reads it: Wi-Fi on, Bluetooth off, dark, a song playing.
class StillControlCenter final : public ControlCenterReading {
 public:
  int reads = 0;
  boost::asio::awaitable<ControlCenterInfo> snapshot(std::optional<std::string>) override {
    ++reads;
    ControlCenterInfo info;
    info.wifi.on = true;
    info.bluetooth.on = false;
    info.dark = true;
    info.player.app = "Music";
    info.player.title = "Aguas de Marco";
    info.player.artist = "Elis";
    info.player.artwork = "aGVsbG8=";
    info.player.playing = true;
    co_return info;
  }
  boost::asio::awaitable<std::optional<std::string>> perform(ControlAction) override { co_return std::nullopt; }
};

// The Mac's keychain item and its erased id, in memory; a save can be made to fail.
class MemoryVoiceprints final : public platform::OwnerVoiceprintKeeping {
 public:
  std::optional<OwnerVoiceprint> print;
  std::optional<std::string> erased;
  bool saves = true;
  std::optional<OwnerVoiceprint> load() const override { return print; }
  bool save(const OwnerVoiceprint& p) override {
    if (saves) print = p;
    return saves;
  }
  void remove() override { print.reset(); }
  std::optional<std::string> erasedId() const override { return erased; }
  void setErasedId(std::optional<std::string> id) override { erased = std::move(id); }
};

OwnerVoiceprint samplePrint(std::string id, std::optional<std::string> device = std::nullopt) {
  OwnerVoiceprint p;
  p.id = std::move(id);
  p.anchor.assign(OwnerVoiceprint::dimension, 0.25);
  p.current.assign(OwnerVoiceprint::dimension, 0.5);
  p.learned = 3;
  p.created = "2026-12-01T10:00:00Z";
  p.device = std::move(device);
  return p;
}

class AgentRelayTest : public SessionTest {
 protected:
  std::shared_ptr<FakeAgentWorker> worker = std::make_shared<FakeAgentWorker>();
  std::shared_ptr<StillControlCenter> controlCenter = std::make_shared<StillControlCenter>();
  std::vector<std::pair<AgentEventKind, std::optional<std::string>>> pushes;
  std::vector<IslandEvent> islands;
  std::shared_ptr<MemoryVoiceprints> voiceprints = std::make_shared<MemoryVoiceprints>();
  std::vector<std::optional<OwnerVoiceprint>> told;
  std::optional<std::filesystem::path> modeFile;
  std::optional<std::filesystem::path> historyFile;
  std::vector<AgentMode> modes;

  void SetUp() override { build(true); }

  void build(bool withWorker) {
    Engine::Collaborators c;
    // Each engine gets a channel of its own, so that what a test reads is this engine's.
    channel = std::make_shared<SessionChannel>();
    c.server = channel;
    c.sleepAssertions = assertions;
    if (withWorker) c.assistant.agentWorker = worker;
    c.tabs.controlCenter = controlCenter;
    c.assistant.voiceprints = voiceprints;
    c.agentModeFile = modeFile;
    c.agentHistoryFile = historyFile;
    engine.reset();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
    engine->callbacks().onUnattendedAgentEvent = [this](AgentEventKind kind, const std::optional<std::string>& text) {
      pushes.emplace_back(kind, text);
    };
    engine->callbacks().onAgentIslandEvent = [this](const IslandEvent& event) { islands.push_back(event); };
    engine->callbacks().onVoiceprint = [this](const std::optional<OwnerVoiceprint>& p) { told.push_back(p); };
    engine->callbacks().onAgentMode = [this](const AgentMode& mode) { modes.push_back(mode); };
    connect(phone, "iPhone", std::nullopt, "phone-1");
    connect(ipad, "iPad", std::nullopt, "ipad-1");
    connectAgent(her);
  }

  AgentIntegration& agent() { return *engine->component<AgentIntegration>(); }
  std::vector<std::string> eventsTo(ViewerId id) const {
    std::vector<std::string> out;
    for (const auto& o : of(id, "agent_event")) {
      std::string line = textOf(o, "kind");
      if (o.contains("text")) line += " " + textOf(o, "text");
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> historyKinds() {
    std::vector<std::string> out;
    for (const auto& e : engine->agentHistory().get().entries) out.push_back(e.kind);
    return out;
  }
  void addWindowTab(int64_t tabId, int64_t windowId, std::string app, std::string title, ViewerId holder) {
    Tab::Fixed f;
    f.id = tabId;
    WindowInfo w;
    w.id = windowId;
    w.pid = 500;
    w.app = std::move(app);
    w.title = std::move(title);
    f.info = w;
    auto tab = std::make_shared<Tab>(std::move(f), Tab::State{});
    auto& tabs = *engine->component<WindowTabs>();
    tabs.appendTab(tab);
    tabs.ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tabId, holder); });
  }
};

TEST_F(AgentRelayTest, WithoutAWorkerOnlyTheAskerHearsSheIsNotSetUp) {
  build(false);
  say(phone, client::AgentSay{"hello"});
  say(phone, client::AgentResume{});
  EXPECT_EQ(eventsTo(phone), (std::vector<std::string>{"error Rodazi is not set up on this Mac",
                                                       "error Rodazi is not set up on this Mac"}));
  EXPECT_TRUE(eventsTo(ipad).empty());
  EXPECT_TRUE(historyKinds().empty());
  EXPECT_FALSE(engine->hasAgentWorker());
}

TEST_F(AgentRelayTest, ATypedRequestIsRecordedMirroredAndHandedToTheWorker) {
  say(phone, client::AgentSay{"hello"});
  ASSERT_EQ(worker->runs, (std::vector<std::string>{"hello"}));
  EXPECT_TRUE(logged("Rodazi: pedido de iPhone · hello"));
  EXPECT_TRUE(eventsTo(phone).empty());
  EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"said hello"}));
  EXPECT_TRUE(eventsTo(her).empty());
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"say"}));

  // The turn unfolds on every device, her own connection included; only kept kinds enter the history.
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::step, "vorn_click");
  worker->report(AgentEventKind::delta, "Hel");
  worker->report(AgentEventKind::reply, "You said hello");
  worker->report(AgentEventKind::done);
  const std::vector<std::string> turn{"accepted", "step vorn_click", "delta Hel", "reply You said hello", "done"};
  EXPECT_EQ(eventsTo(phone), turn);
  EXPECT_EQ(eventsTo(her), turn);
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"say", "step", "reply", "done"}));
  // People are connected and in the app: nothing is pushed.
  EXPECT_TRUE(pushes.empty());
}

TEST_F(AgentRelayTest, ASpokenRequestIsRecordedAsAskedAndTheLogSaysSo) {
  const std::string longText(100, 'a');
  say(ipad, client::AgentSay{longText, true});
  EXPECT_TRUE(logged("Rodazi: pedido da voz de iPad · " + std::string(80, 'a')));
  EXPECT_EQ(eventsTo(phone), (std::vector<std::string>{"asked " + longText}));
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"asked"}));
}

TEST_F(AgentRelayTest, NotesWrapTheRequestInnermostFirstAndATakeOverNoteIsUsedOnce) {
  addWindowTab(7, 701, "TextPad", "Draft.txt", phone);
  AgentTakeoverNote takeover;
  takeover.apps = {"Mail", "Notes"};
  takeover.at = HostClock::wallNow();
  agent().setAgentTakeoverNote(takeover);
  // The owner leaves the app on every device: the away note goes outermost.
  auto* presence = engine->component<PresenceKeeper>();
  presence->presence(phone, false);
  presence->presence(ipad, false);

  say(phone, client::AgentSay{"fix it", false, 701});
  const AgentWindowNote window("TextPad", "Draft.txt", 701, false);
  ASSERT_EQ(worker->runs.size(), 1u);
  EXPECT_EQ(worker->runs[0], AgentAwayNote::prefixing(takeover.prefixing(window.prefixing("fix it"))));
  EXPECT_TRUE(logged("Rodazi: a mensagem leva a janela que o dono olhava · TextPad"));
  EXPECT_TRUE(logged("Rodazi: a mensagem leva a nota de que o dono assumiu Mail, Notes"));

  // The next request carries no take-over note; a window nobody shows carries no window note.
  presence->presence(phone, true);
  say(phone, client::AgentSay{"again", false, 999});
  EXPECT_EQ(worker->runs.at(1), "again");
}

TEST_F(AgentRelayTest, HerOwnTabsAreNotedAsHers) {
  addWindowTab(8, 801, "Maps", "Lisboa", her);
  say(phone, client::AgentSay{"where", false, 801});
  EXPECT_TRUE(logged("Rodazi: a mensagem leva a janela que o dono olhava · Maps (já é dela)"));
  EXPECT_EQ(worker->runs.at(0), AgentWindowNote("Maps", "Lisboa", 801, true).prefixing("where"));
}

TEST_F(AgentRelayTest, ADeviceThatHidesHerGetsNothingAndIsRefused) {
  agent().setRodaziHiddenDevices({"ipad-1"});
  EXPECT_TRUE(logged("Vorn Cloud: Rodazi escondida em 1 aparelho(s)"));
  // Every device hears the setup state again; her own connection does not.
  EXPECT_EQ(of(phone, "rodazi_setup").size(), 1u);
  EXPECT_EQ(of(ipad, "rodazi_setup").size(), 1u);
  EXPECT_TRUE(of(her, "rodazi_setup").empty());
  const auto sentBefore = sentCount();
  agent().setRodaziHiddenDevices({"ipad-1"});  // the same set changes nothing
  EXPECT_EQ(sentCount(), sentBefore);
  EXPECT_EQ(loggedCount("Vorn Cloud: Rodazi escondida em 1 aparelho(s)"), 1u);

  say(ipad, client::AgentSay{"hello"});
  EXPECT_TRUE(worker->runs.empty());
  EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"error Rodazi is turned off for this device"}));

  say(phone, client::AgentSay{"hello"});
  worker->report(AgentEventKind::reply, "hi");
  EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"error Rodazi is turned off for this device"}));
  EXPECT_EQ(eventsTo(her), (std::vector<std::string>{"reply hi"}));

  // A stop still reaches the worker from a hidden device.
  worker->running = true;
  say(ipad, client::AgentStop{});
  EXPECT_EQ(worker->calls, (std::vector<std::string>{"stop"}));
}

TEST_F(AgentRelayTest, UnattendedEventsArePushedWhenNobodyWatches) {
  struct Row {
    const char* what;
    bool people, away;
    AgentEventKind kind;
    bool pushed;
  };
  const Row rows[] = {
      {"reply, owner in the app", true, false, AgentEventKind::reply, false},
      {"reply, owner away", true, true, AgentEventKind::reply, true},
      {"question, nobody connected", false, false, AgentEventKind::question, true},
      {"image, owner away", true, true, AgentEventKind::image, true},
      {"error, nobody connected", false, false, AgentEventKind::error, true},
      {"taken over, owner away", true, true, AgentEventKind::takenOver, true},
      {"step, nobody connected", false, false, AgentEventKind::step, false},
      {"done, owner away", true, true, AgentEventKind::done, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    pushes.clear();
    build(true);
    if (!row.people) {
      channel->close(phone);
      channel->close(ipad);
    }
    if (row.away) {
      engine->component<PresenceKeeper>()->presence(phone, false);
      engine->component<PresenceKeeper>()->presence(ipad, false);
    }
    agent().broadcastAgentEvent(row.kind, std::string("t"));
    EXPECT_EQ(pushes.size(), row.pushed ? 1u : 0u);
    if (row.pushed && !pushes.empty()) EXPECT_EQ(pushes[0].first, row.kind);
  }
}

TEST_F(AgentRelayTest, AnEndingEventForgetsHerPointers) {
  auto& input = *engine->component<ViewerInput>();
  input.agentPointerAt.set({{4, ViewerInput::Fraction{0.5, 0.5}}});
  agent().broadcastAgentEvent(AgentEventKind::step, std::string("x"));
  EXPECT_EQ(input.agentPointerAt.get().size(), 1u);
  agent().broadcastAgentEvent(AgentEventKind::done, std::nullopt);
  EXPECT_TRUE(input.agentPointerAt.get().empty());
}

TEST_F(AgentRelayTest, AVoiceNoteWithoutATurnBecomesASpokenRequest) {
  say(phone, client::AgentAdd{"and milk"});
  EXPECT_TRUE(logged("Rodazi: recado da voz sem tarefa em andamento · vai como pedido"));
  EXPECT_EQ(worker->runs, (std::vector<std::string>{"and milk"}));
  EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"asked and milk"}));

  // Within a turn the worker takes it; the other devices see it asked.
  worker->takesAdd = true;
  say(phone, client::AgentAdd{"and eggs"});
  EXPECT_TRUE(logged("Rodazi: recado da voz de iPhone no meio da tarefa · and eggs"));
  EXPECT_EQ(worker->runs.size(), 1u);
  EXPECT_EQ(eventsTo(ipad).back(), "asked and eggs");
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"asked", "asked"}));
}

TEST_F(AgentRelayTest, AStopWithoutATurnBringsTheAskerUpToDate) {
  say(phone, client::AgentStop{});
  EXPECT_EQ(eventsTo(phone), (std::vector<std::string>{"stopped", "done"}));
  EXPECT_TRUE(eventsTo(ipad).empty());
  EXPECT_TRUE(logged("Rodazi: parada pedida sem turno em andamento · iPhone posto em dia"));

  // With a turn running, the worker's own events follow.
  worker->running = true;
  say(ipad, client::AgentStop{});
  EXPECT_TRUE(eventsTo(ipad).empty());
}

TEST_F(AgentRelayTest, HerOwnConnectionCannotCommandHer) {
  say(her, client::AgentSay{"hello"});
  say(her, client::AgentStop{});
  EXPECT_TRUE(worker->runs.empty());
  EXPECT_TRUE(worker->calls.empty());
  EXPECT_TRUE(logged("Rodazi: agent say vindo da conexão dela · recusado (só o dono manda)"));
}

TEST_F(AgentRelayTest, TheHandBackResumesTheWorkerAndDropsTheTakeOverNote) {
  agent().setAgentTakeoverNote(AgentTakeoverNote{{"Mail"}, HostClock::wallNow()});
  say(phone, client::AgentResume{});
  EXPECT_TRUE(logged("Rodazi: iPhone devolveu o Mac"));
  EXPECT_EQ(worker->calls, (std::vector<std::string>{"resume"}));
  EXPECT_FALSE(agent().takeAgentTakeoverNote());
  worker->report(AgentEventKind::reply, "continuing");
  EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"reply continuing"}));
}

TEST_F(AgentRelayTest, HerQuestionReachesTheDevicesAndOnlyTheFirstAnswerReachesHer) {
  say(her, client::AgentAsk{"q-1", "Which file?", {"A", "B"}});
  EXPECT_TRUE(logged("Rodazi pergunta: Which file?"));
  const auto asked = of(phone, "agent_event");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(textOf(asked[0], "kind"), "question");
  EXPECT_EQ(textOf(asked[0], "id"), "q-1");
  EXPECT_EQ(asked[0].at("options").as_array().size(), 2u);

  say(phone, client::AgentAnswer{"q-1", "A"});
  say(ipad, client::AgentAnswer{"q-1", "B"});
  const auto answers = of(her, "agent_answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(boost::json::serialize(answers[0]).find("\"A\""), std::string::npos);
  EXPECT_TRUE(logged("resposta repetida de iPad · a primeira já valeu"));
  EXPECT_EQ(eventsTo(ipad).back(), "answered A");
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"question", "answered"}));

  // The engine's own questions never reach her.
  say(phone, client::AgentAnswer{"unlock-1234", "yes"});
  say(phone, client::AgentAnswer{"permission-1234", "yes"});
  EXPECT_EQ(of(her, "agent_answer").size(), 1u);
}

TEST_F(AgentRelayTest, AnAnswerWithoutHerConnectionIsOnlyLogged) {
  // Her link closed and its departure forgot her.
  channel->close(her);
  core().removeViewer(her);
  say(phone, client::AgentAnswer{"q-2", "A"});
  EXPECT_TRUE(logged("resposta para a Rodazi sem conexão de agente"));
  EXPECT_TRUE(eventsTo(ipad).empty());
}

TEST_F(AgentRelayTest, HerOwnReportsFromADeviceChangeNothing) {
  say(phone, client::AgentAsk{"q-1", "Which?", {}});
  say(phone, client::AgentProgress{"vorn_click", "Save"});
  say(phone, client::AgentAttach{"shot", "aGVsbG8="});
  say(phone, client::AgentCardRefused{"view"});
  EXPECT_TRUE(eventsTo(ipad).empty());
  EXPECT_TRUE(historyKinds().empty());
  EXPECT_EQ(lines.size(), 0u);
}

TEST_F(AgentRelayTest, HerProgressBecomesAStepAndHerPictureIsKept) {
  say(her, client::AgentProgress{"vorn_click", "Save"});
  say(her, client::AgentProgress{"vorn_status", ""});
  say(her, client::AgentAttach{"the chart", "aGVsbG8="});
  EXPECT_EQ(eventsTo(phone),
            (std::vector<std::string>{"step vorn_click · Save", "step vorn_status", "image the chart"}));
  EXPECT_EQ(textOf(of(phone, "agent_event").back(), "image"), "aGVsbG8=");
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"image"}));
  say(her, client::AgentCardRefused{std::string(50, 'k')});
  EXPECT_TRUE(logged("cartão recusado · " + std::string(40, 'k') +
                     " · campos faltando, ou blocos vazios ou acima de 12 KB"));
}

// A device hiding her is spared what her turn relays, the requests mirrored from the other
// devices and her cards, but hears what is sent to every viewer. The set is read at each send,
// so showing her again lets the next event through without a reconnect.
TEST_F(AgentRelayTest, ADeviceHidingHerHearsOnlyWhatEveryViewerHears) {
  engine->setRodaziMacOrb(true);
  agent().setRodaziHiddenDevices({"ipad-1"});
  const auto orbOf = [&](ViewerId id) { return of(id, "rodazi_setup").back().contains("macOrb"); };
  EXPECT_FALSE(orbOf(ipad));
  EXPECT_TRUE(orbOf(phone));

  AgentCard text;
  text.kind = AgentCard::Kind::text;
  text.caption = "notes";
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> heard;  // what the hiding device hears of it
  };
  const std::vector<Case> cases = {
      {"a request mirrored from the phone", [&] { say(phone, client::AgentSay{"tidy up"}); }, {}},
      {"her relayed reply", [&] { worker->report(AgentEventKind::reply, "done it"); }, {}},
      {"her question", [&] { say(her, client::AgentAsk{"q-9", "Which?", {"A"}}); }, {}},
      {"her card", [&] { say(her, client::AgentCard{text}); }, {}},
      {"the phone's answer", [&] { say(phone, client::AgentAnswer{"q-9", "A"}); }, {"answered A"}},
      {"her picture", [&] { say(her, client::AgentAttach{"shot", "aGVsbG8="}); }, {"image shot"}},
      {"her step", [&] { say(her, client::AgentProgress{"vorn_click", "Save"}); }, {"step vorn_click · Save"}},
      {"a new conversation", [&] { say(phone, client::AgentReset{}); }, {"reset"}},
  };
  for (const auto& c : cases) {
    const auto before = eventsTo(ipad).size();
    const auto phoneBefore = eventsTo(phone).size();
    c.act();
    driver->runFor(std::chrono::milliseconds(10));
    const auto after = eventsTo(ipad);
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()), c.heard)
        << c.what;
    // Every case reached someone: the phone, or her for the phone's own request.
    if (std::string_view(c.what) != "a request mirrored from the phone")
      EXPECT_GT(eventsTo(phone).size(), phoneBefore) << c.what;
  }

  agent().setRodaziHiddenDevices({});
  EXPECT_TRUE(orbOf(ipad));
  worker->report(AgentEventKind::reply, "seen again");
  EXPECT_EQ(eventsTo(ipad).back(), "reply seen again");
}

TEST_F(AgentRelayTest, VoiceLinesAreKeptAndMirroredButNotFromAHiddenDevice) {
  say(phone, client::AgentVoiceLine{AgentEventKind::heard, "hello there", HostClock::wallNow()});
  EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"heard hello there"}));
  EXPECT_TRUE(eventsTo(phone).empty());
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"heard"}));

  agent().setRodaziHiddenDevices({"phone-1"});
  say(phone, client::AgentVoiceLine{AgentEventKind::spoken, "bye", HostClock::wallNow()});
  EXPECT_EQ(eventsTo(ipad).size(), 1u);
  EXPECT_EQ(historyKinds().size(), 1u);
}

TEST_F(AgentRelayTest, TheMacOrbSwitchNeedsAMacThatRunsIt) {
  std::vector<bool> switched;
  engine->callbacks().onRodaziMacOrb = [&](bool on) { switched.push_back(on); };
  say(phone, client::RodaziMacOrb{true});
  EXPECT_TRUE(logged("rodazi no mac: iPhone pediu ligar · este Mac não roda a Rodazi flutuante"));
  EXPECT_TRUE(switched.empty());

  engine->setRodaziMacOrb(false);
  say(phone, client::RodaziMacOrb{true});
  EXPECT_TRUE(logged("rodazi no mac: iPhone pediu ligar"));
  EXPECT_EQ(switched, (std::vector<bool>{true}));
  say(her, client::RodaziMacOrb{false});
  EXPECT_EQ(switched.size(), 1u);
}

TEST_F(AgentRelayTest, AVoiceSessionIsGrantedOnlyWhereSheAndVoiceAreThere) {
  auto errorOf = [&](ViewerId id) {
    const auto answers = of(id, "voice_session");
    return answers.empty() ? std::string("<none>") : boost::json::serialize(answers.back());
  };
  // No provider on this Mac.
  say(phone, client::VoiceSession{"v-1", std::nullopt});
  EXPECT_NE(errorOf(phone).find("Voice is not available on this Mac"), std::string::npos) << errorOf(phone);

  std::vector<std::optional<std::string>> asked;
  engine->callbacks().voiceSessionProvider =
      [&](std::optional<std::string> language) -> boost::asio::awaitable<VoiceSessionResult> {
    asked.push_back(language);
    co_return VoiceSessionResult{VoiceSessionResult::Failure{"quota reached"}};
  };
  say(phone, client::VoiceSession{"v-2", std::string("pt-BR")});
  driver->runFor(std::chrono::milliseconds(10));
  EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{std::string("pt-BR")}));
  EXPECT_TRUE(logged("voz · sessão pedida por iPhone (pt-BR)"));
  EXPECT_TRUE(logged("voz · sessão recusada · quota reached"));
  EXPECT_NE(errorOf(phone).find("quota reached"), std::string::npos) << errorOf(phone);
  EXPECT_NE(errorOf(phone).find("v-2"), std::string::npos) << errorOf(phone);

  // A hidden device is refused before the provider; her own connection gets no answer.
  agent().setRodaziHiddenDevices({"ipad-1"});
  say(ipad, client::VoiceSession{"v-3", std::nullopt});
  say(her, client::VoiceSession{"v-4", std::nullopt});
  driver->runFor(std::chrono::milliseconds(10));
  EXPECT_NE(errorOf(ipad).find("Rodazi is turned off for this device"), std::string::npos) << errorOf(ipad);
  EXPECT_EQ(errorOf(her), "<none>");
  EXPECT_EQ(asked.size(), 1u);

  build(false);
  say(phone, client::VoiceSession{"v-5", std::nullopt});
  EXPECT_NE(errorOf(phone).find("Rodazi is not set up on this Mac"), std::string::npos) << errorOf(phone);
}

TEST_F(AgentRelayTest, ViewSummariesCountEveryBlockAndNameTheTypedOnes) {
  AgentCard card;
  card.kind = AgentCard::Kind::view;
  card.blocks = R"([{"type":"lead"},{"type":"list"},{"x":1}])";
  ASSERT_EQ(card.blocks->size(), 41u);
  EXPECT_EQ(AgentIntegration::viewSummary(card), " · 3 blocos (lead,list) · 0.0 KB");
  card.blocks = "not json";
  EXPECT_EQ(AgentIntegration::viewSummary(card), "");
  card.blocks = "[1]";
  EXPECT_EQ(AgentIntegration::viewSummary(card), "");
  card.kind = AgentCard::Kind::text;
  card.blocks = R"([{"type":"lead"}])";
  EXPECT_EQ(AgentIntegration::viewSummary(card), "");
}

TEST_F(AgentRelayTest, HerCardsAreFilledLoggedKeptAndKeptFromHiddenDevices) {
  agent().setRodaziHiddenDevices({"ipad-1"});
  AgentCard toggles;
  toggles.kind = AgentCard::Kind::toggles;
  toggles.caption = "Your switches";
  say(her, client::AgentCard{toggles});
  driver->runFor(std::chrono::milliseconds(10));
  EXPECT_TRUE(logged("cartão · toggles · Your switches"));
  auto cards = of(phone, "agent_event");
  ASSERT_EQ(cards.size(), 1u);
  const auto sent = boost::json::serialize(cards[0]);
  EXPECT_NE(sent.find(R"("wifi":true)"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("dark":true)"), std::string::npos) << sent;
  EXPECT_TRUE(of(ipad, "agent_event").empty());

  AgentCard music;
  music.kind = AgentCard::Kind::music;
  say(her, client::AgentCard{music});
  driver->runFor(std::chrono::milliseconds(10));
  const auto played = boost::json::serialize(of(phone, "agent_event").back());
  EXPECT_NE(played.find("Aguas de Marco"), std::string::npos) << played;
  EXPECT_EQ(played.find("aGVsbG8="), std::string::npos) << played;  // the artwork is not copied

  // Other kinds pass without a read; a device's card is dropped.
  AgentCard text;
  text.kind = AgentCard::Kind::text;
  text.text = "notes";
  say(her, client::AgentCard{text});
  say(phone, client::AgentCard{text});
  EXPECT_EQ(controlCenter->reads, 2);
  EXPECT_EQ(of(phone, "agent_event").size(), 3u);
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"card", "card", "card"}));
}

// ---- The island ----------------------------------------------------------------------

// Each island event as "kind ref text", the ref written relative to the boot id.
std::vector<std::string> islandLines(const std::vector<IslandEvent>& events, const std::string& bootId) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string ref = e.ref.starts_with(bootId + "-") ? "boot" + e.ref.substr(bootId.size()) : e.ref;
    out.push_back(std::string(AgentEventKinds::rawValue(e.kind)) + " " + ref + (e.text ? " " + *e.text : ""));
  }
  return out;
}

TEST_F(AgentRelayTest, ATurnBecomesOneActivityOpenedByItsRequest) {
  const auto& boot = agent().bootId();
  EXPECT_EQ(boot.size(), 8u);
  // An event before any turn belongs to no activity.
  worker->report(AgentEventKind::step, "terminal");
  EXPECT_TRUE(islands.empty());

  say(phone, client::AgentSay{"book a table"});
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::step, "terminal");
  worker->report(AgentEventKind::delta, "Booked");  // a streamed piece joins the island like every event
  worker->report(AgentEventKind::reply, "Booked for 8");
  worker->report(AgentEventKind::done);
  EXPECT_EQ(islandLines(islands, boot),
            (std::vector<std::string>{"accepted boot-1 book a table", "step boot-1 Running a command\u2026",
                                      "delta boot-1 Booked", "reply boot-1 Booked for 8", "done boot-1"}));
  for (const auto& e : islands) EXPECT_TRUE(e.humansConnected);
  // The devices get the step as reported, and the opening carries the activity's ref as its id.
  const auto events = of(ipad, "agent_event");
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(textOf(events[1], "id"), boot + "-1");
  EXPECT_EQ(textOf(events[2], "text"), "terminal");
  // A typed turn's answer goes straight out, and nothing is pushed while people watch.
  EXPECT_TRUE(pushes.empty());

  // The next turn's events before its opening belong to no activity.
  islands.clear();
  worker->report(AgentEventKind::step, "terminal");
  EXPECT_TRUE(islands.empty());
}

TEST_F(AgentRelayTest, AnActivityGoesOnWhenTheNextTurnComesWithinThreeHundredSeconds) {
  struct Row {
    int seconds;
    const char* ref;
  };
  for (const Row row : {Row{299, "boot-1"}, Row{300, "boot-2"}}) {
    SCOPED_TRACE(row.seconds);
    build(true);
    islands.clear();
    const auto& boot = agent().bootId();
    agent().broadcastAgentEvent(AgentEventKind::accepted, std::nullopt);
    agent().broadcastAgentEvent(AgentEventKind::done, std::nullopt);
    driver->runFor(std::chrono::seconds(row.seconds));
    agent().broadcastAgentEvent(AgentEventKind::accepted, std::nullopt);
    EXPECT_EQ(islandLines(islands, boot),
              (std::vector<std::string>{"accepted boot-1 ", "done boot-1", std::string("accepted ") + row.ref + " "}));
  }
}

TEST_F(AgentRelayTest, TheHandBackOpensTheResumedTurnsActivity) {
  say(phone, client::AgentSay{"sort the photos"});
  say(phone, client::AgentResume{});
  worker->report(AgentEventKind::accepted);
  ASSERT_EQ(islands.size(), 1u);
  EXPECT_EQ(islands[0].text, std::string(AgentHandBack::message));
}

TEST_F(AgentRelayTest, TheAnswerToASpokenRequestWaitsForThePhonesWords) {
  say(phone, client::AgentSay{"what time is it", true});
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::reply, "It is 5 pm.");
  worker->report(AgentEventKind::done);
  const auto& boot = agent().bootId();
  EXPECT_EQ(islandLines(islands, boot), (std::vector<std::string>{"accepted boot-1 what time is it"}));
  // The devices are not held back.
  EXPECT_EQ(eventsTo(ipad).back(), "done");

  // The phone says it in its own words: the answer goes out with them, the end behind it.
  say(phone, client::AgentVoiceLine{AgentEventKind::spoken, "  It's five. ", HostClock::wallNow()});
  EXPECT_EQ(islandLines(islands, boot), (std::vector<std::string>{"accepted boot-1 what time is it",
                                                                   "reply boot-1 It's five.", "done boot-1"}));
  // Its six seconds pass with nothing left to let out.
  driver->runFor(std::chrono::seconds(7));
  EXPECT_EQ(islands.size(), 3u);
}

TEST_F(AgentRelayTest, AHeldAnswerGoesOutAfterSixSecondsAndIsPushedThenWhenUnattended) {
  // Nobody watches: the answer is pushed, but only when the hold lets it go.
  channel->close(phone);
  channel->close(ipad);
  agent().askRodazi("remind me", true, std::nullopt, std::nullopt);
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::reply, "Done, at 9.");
  worker->report(AgentEventKind::done);
  EXPECT_TRUE(pushes.empty());
  driver->runFor(std::chrono::milliseconds(5900));
  EXPECT_EQ(islands.size(), 1u);
  driver->runFor(std::chrono::milliseconds(200));
  const auto& boot = agent().bootId();
  EXPECT_EQ(islandLines(islands, boot), (std::vector<std::string>{"accepted boot-1 remind me",
                                                                   "reply boot-1 Done, at 9.", "done boot-1"}));
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0], (std::pair{AgentEventKind::reply, std::optional<std::string>("Done, at 9.")}));
  for (const auto& e : islands) EXPECT_FALSE(e.humansConnected);
}

TEST_F(AgentRelayTest, ANewTurnLetsTheHeldAnswerOutFirst) {
  say(phone, client::AgentSay{"first", true});
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::reply, "One.");
  // A second answer of the same spoken turn lets the first out and is held in its place.
  worker->report(AgentEventKind::reply, "Two.");
  worker->report(AgentEventKind::done);
  say(phone, client::AgentSay{"second"});
  worker->report(AgentEventKind::accepted);
  const auto& boot = agent().bootId();
  EXPECT_EQ(islandLines(islands, boot),
            (std::vector<std::string>{"accepted boot-1 first", "reply boot-1 One.", "reply boot-1 Two.",
                                      "done boot-1", "accepted boot-1 second"}));
  // The typed turn's answer is not held.
  worker->report(AgentEventKind::reply, "Three.");
  EXPECT_EQ(islandLines(islands, boot).back(), "reply boot-1 Three.");
}

TEST_F(AgentRelayTest, HerStatusLineGoesToTheIslandAsSheWroteItPastTheHold) {
  say(her, client::AgentProgress{"vorn_status", "Checking the calendar"});
  EXPECT_TRUE(islands.empty());  // no turn, no activity

  say(phone, client::AgentSay{"plan my day", true});
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::reply, "Here is the plan.");
  say(her, client::AgentProgress{"vorn_status", "Checking the calendar"});
  say(her, client::AgentProgress{"vorn_status", ""});
  say(her, client::AgentProgress{"vorn_click", "Save"});
  const auto& boot = agent().bootId();
  EXPECT_EQ(islandLines(islands, boot),
            (std::vector<std::string>{"accepted boot-1 plan my day", "step boot-1 Checking the calendar"}));
}

TEST_F(AgentRelayTest, ANewcomerIsToldWhetherHerTurnRuns) {
  auto turnTo = [&](ViewerId id) {
    std::vector<std::string> out;
    for (const auto& o : of(id, "agent_event")) {
      const auto kind = textOf(o, "kind");
      if (kind == "busy" || kind == "done") out.push_back(kind + " " + textOf(o, "id"));
    }
    return out;
  };
  auto& video = *engine->component<VideoDelivery>();
  video.sendSnapshot(phone);
  EXPECT_EQ(turnTo(phone), (std::vector<std::string>{"done <absent>"}));

  say(ipad, client::AgentSay{"go"});
  worker->report(AgentEventKind::accepted);
  worker->running = true;
  video.sendSnapshot(phone);
  EXPECT_EQ(turnTo(phone), (std::vector<std::string>{"done <absent>", "busy " + agent().bootId() + "-1"}));

  build(false);
  engine->component<VideoDelivery>()->sendSnapshot(phone);
  EXPECT_TRUE(turnTo(phone).empty());
}

// The worker reports a turn from its own thread while a newcomer's welcome, or a stop from a device
// while no turn runs, reads whether one runs: a say that lands between that read and the sending
// opens its turn after the state that was read, never ahead of it.
TEST_F(AgentRelayTest, ASayBetweenTheReadOfHerTurnAndItsSendingOpensItsTurnAfterIt) {
  constexpr ViewerId companion = 8;
  auto turnTo = [&](ViewerId id) {
    std::vector<std::string> out;
    for (const auto& o : of(id, "agent_event"))
      if (textOf(o, "kind") != "said") out.push_back(textOf(o, "kind"));
    return out;
  };
  auto welcomeCompanion = [&] {
    client::Hello h;
    h.token = testConfig().token;
    h.device = "Rodazi no Mac";
    h.role = "local";
    channel->place(companion, SessionChannel::Origin{ViewerTransport::websocket, "127.0.0.1", std::nullopt});
    say(companion, ClientMessage{h});
  };
  struct Row {
    const char* what;
    std::function<void()> reads;  // makes the engine read whether her turn runs, for `to`
    ViewerId to;
    std::vector<std::string> told;
  };
  const Row rows[] = {
      {"a newcomer's welcome", [&] { engine->component<VideoDelivery>()->sendSnapshot(phone); }, phone,
       {"done", "accepted"}},
      {"the companion's welcome", welcomeCompanion, companion, {"done", "accepted"}},
      {"a stop while no turn runs", [&] { say(phone, client::AgentStop{}); }, phone, {"stopped", "done", "accepted"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    build(true);
    worker->running = false;
    worker->runs.clear();
    worker->afterRunningRead = [&] {
      // The host's broadcasts of her events reach the companion; this channel's reach authenticated links only.
      if (row.to == companion) channel->markAuthed(companion, 4);
      say(ipad, client::AgentSay{"go"});
      worker->running = true;
      worker->report(AgentEventKind::accepted);
    };
    row.reads();
    EXPECT_FALSE(worker->afterRunningRead) << "the state was never read";
    EXPECT_EQ(worker->runs, (std::vector<std::string>{"go"}));
    EXPECT_EQ(turnTo(row.to), row.told);
    EXPECT_EQ(eventsTo(ipad), (std::vector<std::string>{"accepted"}));
  }
}

// The worker lets a turn go before it hands on that turn's end, so the next request can open its
// turn first; the late end must not close the new turn anywhere.
TEST_F(AgentRelayTest, AnEarlierRequestsLateEndDoesNotCloseTheTurnThatFollowedIt) {
  say(phone, client::AgentSay{"one"});
  const auto first = worker->sink;
  first(AgentEventKind::accepted, std::nullopt);
  first(AgentEventKind::reply, "first answer");
  say(ipad, client::AgentSay{"two"});
  const auto second = worker->sink;
  second(AgentEventKind::accepted, std::nullopt);
  first(AgentEventKind::done, std::nullopt);
  EXPECT_EQ(eventsTo(her), (std::vector<std::string>{"accepted", "reply first answer", "accepted"}));
  EXPECT_EQ(eventsTo(phone), (std::vector<std::string>{"accepted", "reply first answer", "said two", "accepted"}));
  EXPECT_TRUE(logged("Rodazi: done de um pedido anterior chegou depois que o turno seguinte começou · ignorado"));
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"say", "reply", "say"}));

  // A request refused while the second turn runs never opened a turn: the second's events stand.
  say(phone, client::AgentSay{"three"});
  worker->report(AgentEventKind::error, "Rodazi is busy");
  second(AgentEventKind::reply, "second answer");
  second(AgentEventKind::done, std::nullopt);
  EXPECT_EQ(eventsTo(her), (std::vector<std::string>{"accepted", "reply first answer", "accepted", "error Rodazi is busy",
                                                     "reply second answer", "done"}));
  EXPECT_EQ(historyKinds(), (std::vector<std::string>{"say", "reply", "say", "say", "error", "reply", "done"}));
}

// ---- The voiceprint ------------------------------------------------------------------

// The ids of the voiceprints a viewer was sent ("none" for a cleared one).
std::vector<std::string> printsTo(const std::vector<boost::json::object>& messages) {
  std::vector<std::string> out;
  for (const auto& o : messages) {
    const auto* print = o.if_contains("print");
    out.push_back(print ? std::string(print->as_object().at("id").as_string()) : std::string("none"));
  }
  return out;
}

TEST_F(AgentRelayTest, ANewVoiceprintIsKeptRecordedOnItsDeviceAndGivenToTheOthers) {
  const auto before = lines.size();
  say(phone, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{samplePrint("vp-1")}}});
  ASSERT_TRUE(voiceprints->print);
  EXPECT_EQ(voiceprints->print->device, "iPhone");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], voiceprints->print);
  EXPECT_EQ(printsTo(of(ipad, "voiceprint")), (std::vector<std::string>{"vp-1"}));
  EXPECT_TRUE(of(phone, "voiceprint").empty());
  EXPECT_TRUE(of(her, "voiceprint").empty());
  // One line, which names the device and carries nothing of the print.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()),
            (std::vector<std::string>{"voz · impressão do dono recebida de iPhone"}));

  // The same print learnt further is kept and given to the application, but nobody is told.
  auto learnt = samplePrint("vp-1", "iPad");
  learnt.learned = 9;
  say(ipad, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{learnt}}});
  EXPECT_EQ(voiceprints->print->learned, 9);
  EXPECT_EQ(voiceprints->print->device, "iPad");  // a print that names its device keeps it
  EXPECT_EQ(told.size(), 2u);
  EXPECT_TRUE(of(phone, "voiceprint").empty());
  EXPECT_EQ(of(ipad, "voiceprint").size(), 1u);
}

TEST_F(AgentRelayTest, AVoiceprintFromADeviceWithoutANameIsRecordedOnTheUnnamedDevice) {
  channel->markAuthed(7, 4);
  say(7, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{samplePrint("vp-1")}}});
  ASSERT_TRUE(voiceprints->print);
  EXPECT_EQ(voiceprints->print->device, "dispositivo");
  EXPECT_TRUE(logged("voz · impressão do dono recebida de dispositivo"));
}

// The print keeps the name the device reported, not the shortened form a log line gives a long
// name: 40 characters of 8 bytes each fit the print's 64 characters but not a log field's bytes.
TEST_F(AgentRelayTest, AVoiceprintIsRecordedUnderTheNameTheDeviceReported) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\U0001F44D\U0001F3FD";
  connect(9, name, std::nullopt, "phone-9");
  say(9, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{samplePrint("vp-9")}}});
  ASSERT_TRUE(voiceprints->print);
  EXPECT_EQ(voiceprints->print->device, name);
}

TEST_F(AgentRelayTest, ClearingTheKeptVoiceprintErasesItEverywhereAndItsOldCopyIsRefused) {
  voiceprints->print = samplePrint("vp-1", "iPhone");
  // A clear of another print does nothing and says nothing.
  const auto before = lines.size();
  say(phone, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Clear{"vp-0"}}});
  EXPECT_TRUE(voiceprints->print);
  EXPECT_EQ(lines.size(), before);

  say(phone, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Clear{"vp-1"}}});
  EXPECT_FALSE(voiceprints->print);
  EXPECT_EQ(voiceprints->erased, "vp-1");
  EXPECT_EQ(told, (std::vector<std::optional<OwnerVoiceprint>>{std::nullopt}));
  EXPECT_TRUE(logged("voz · impressão do dono apagada por iPhone"));
  EXPECT_EQ(printsTo(of(ipad, "voiceprint")), (std::vector<std::string>{"none"}));
  EXPECT_TRUE(of(phone, "voiceprint").empty());

  // The iPad still held the erased print: it gets the present one (none) back, nothing is kept.
  say(ipad, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{samplePrint("vp-1")}}});
  EXPECT_FALSE(voiceprints->print);
  EXPECT_TRUE(logged("voz · iPad tinha uma impressão antiga · recebe a atual"));
  EXPECT_EQ(printsTo(of(ipad, "voiceprint")), (std::vector<std::string>{"none", "none"}));
  EXPECT_TRUE(of(phone, "voiceprint").empty());
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(AgentRelayTest, AVoiceprintTheKeychainDidNotKeepIsNotAnnounced) {
  voiceprints->saves = false;
  say(phone, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{samplePrint("vp-1")}}});
  EXPECT_TRUE(logged("voz · impressão do dono não foi guardada no chaveiro"));
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(of(ipad, "voiceprint").empty());
  // Her own connection's voiceprint is never taken.
  voiceprints->saves = true;
  say(her, client::Voiceprint{VoiceprintCommand{VoiceprintCommand::Set{samplePrint("vp-2")}}});
  EXPECT_FALSE(voiceprints->print);
}

TEST_F(AgentRelayTest, ANewcomerGetsTheKeptVoiceprintButHerConnectionDoesNot) {
  voiceprints->print = samplePrint("vp-7", "iPhone");
  auto hello = [&](ViewerId id, const char* device, std::optional<std::string> role) {
    client::Hello h;
    h.token = testConfig().token;
    h.device = device;
    h.role = std::move(role);
    channel->place(id, SessionChannel::Origin{ViewerTransport::websocket, "127.0.0.1", std::nullopt});
    say(id, ClientMessage{h});
  };
  hello(7, "Mac mini", std::nullopt);
  hello(8, "Rodazi no Mac", std::string("local"));
  hello(9, "Rodazi", std::string(Viewer::agentRole));
  EXPECT_EQ(printsTo(of(7, "voiceprint")), (std::vector<std::string>{"vp-7"}));
  EXPECT_EQ(printsTo(of(8, "voiceprint")), (std::vector<std::string>{"vp-7"}));
  EXPECT_TRUE(of(9, "voiceprint").empty());
  EXPECT_FALSE(of(9, "auth_ok").empty());
}

// ---- Her mode ------------------------------------------------------------------------

// The mode events a viewer got, as "text id".
std::vector<std::string> modeEvents(const std::vector<boost::json::object>& events) {
  std::vector<std::string> out;
  for (const auto& o : events)
    if (textOf(o, "kind") == "mode") out.push_back(textOf(o, "text") + " " + textOf(o, "id"));
  return out;
}

TEST_F(AgentRelayTest, AFreeModeRunsForTheMinutesAskedWithinItsBounds) {
  struct Row {
    std::optional<int64_t> minutes;
    int64_t kept;
  };
  for (const Row row : {Row{std::nullopt, 30}, Row{0, 1}, Row{10'000, 480}, Row{45, 45}}) {
    SCOPED_TRACE(row.kept);
    build(true);
    lines.clear();
    modes.clear();
    const auto now = HostClock::wallNow();
    say(phone, client::AgentMode{true, row.minutes});
    const auto mode = agent().currentAgentMode();
    ASSERT_TRUE(mode.isFree(now));
    EXPECT_EQ(mode, AgentMode::free(row.kept, now));
    const auto expiry = *mode.wireExpiry();
    EXPECT_TRUE(logged("modo livre ligado por iPhone até " + expiry));
    EXPECT_EQ(modeEvents(of(ipad, "agent_event")), (std::vector<std::string>{"free " + expiry}));
    EXPECT_EQ(modeEvents(of(her, "agent_event")), (std::vector<std::string>{"free " + expiry}));
    EXPECT_EQ(modes, (std::vector<AgentMode>{mode}));

    // At its end it turns normal by itself, told once.
    driver->runFor(std::chrono::minutes(row.kept) - std::chrono::seconds(1));
    EXPECT_TRUE(agent().currentAgentMode().isFree(HostClock::wallNow()));
    driver->runFor(std::chrono::seconds(2));
    EXPECT_EQ(agent().currentAgentMode(), AgentMode::normal());
    EXPECT_TRUE(logged("modo livre desligado"));
    EXPECT_EQ(modeEvents(of(ipad, "agent_event")),
              (std::vector<std::string>{"free " + expiry, "normal <absent>"}));
    EXPECT_EQ(modes.size(), 2u);
  }
}

// The end counts a sleep of the Mac: a free mode the Mac slept through ends at wake.
TEST_F(AgentRelayTest, AFreeModeTheMacSleptThroughEndsAtWake) {
  say(phone, client::AgentMode{true, 30});
  driver->runFor(std::chrono::minutes(10));
  driver->sleepMachine(std::chrono::minutes(25));
  driver->runFor(std::chrono::seconds(1));
  EXPECT_EQ(agent().currentAgentMode(), AgentMode::normal());
  EXPECT_TRUE(logged("modo livre desligado"));
}

TEST_F(AgentRelayTest, ASecondFreeModeReplacesTheFirstsEndAndNormalCancelsIt) {
  say(phone, client::AgentMode{true, 30});
  driver->runFor(std::chrono::minutes(10));
  say(ipad, client::AgentMode{true, 60});
  driver->runFor(std::chrono::minutes(25));  // past the first end
  EXPECT_TRUE(agent().currentAgentMode().isFree(HostClock::wallNow()));
  driver->runFor(std::chrono::minutes(36));
  EXPECT_EQ(agent().currentAgentMode(), AgentMode::normal());
  EXPECT_EQ(modeEvents(of(phone, "agent_event")).size(), 3u);

  // Free, then normal by a device: no second "normal" when the end would have come.
  say(phone, client::AgentMode{true, 5});
  say(phone, client::AgentMode{false, std::nullopt});
  EXPECT_TRUE(logged("modo livre desligado por iPhone"));
  driver->runFor(std::chrono::minutes(10));
  const auto events = modeEvents(of(ipad, "agent_event"));
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back(), "normal <absent>");
  EXPECT_EQ(events[3].rfind("free ", 0), 0u);
}

TEST_F(AgentRelayTest, AModeThatCannotBeSavedStillHoldsAndOnlyTheOwnerSetsIt) {
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-mode-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // A plain file where the mode's folder should be.
  std::ofstream(folder / "taken") << "x";
  modeFile = folder / "taken" / "agent-mode.json";
  build(true);
  say(phone, client::AgentMode{true, 10});
  EXPECT_TRUE(agent().currentAgentMode().isFree(HostClock::wallNow()));
  const auto failed = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.starts_with("modo livre: não gravou " + modeFile->string() + ": ");
  });
  EXPECT_NE(failed, lines.end());
  EXPECT_EQ(modeEvents(of(ipad, "agent_event")).size(), 1u);

  // Neither her own connection nor a device that hides her changes it.
  agent().setRodaziHiddenDevices({"ipad-1"});
  say(her, client::AgentMode{false, std::nullopt});
  say(ipad, client::AgentMode{false, std::nullopt});
  EXPECT_TRUE(agent().currentAgentMode().isFree(HostClock::wallNow()));

  // A mode that is saved reads back.
  modeFile = folder / "kept" / "agent-mode.json";
  build(true);
  say(phone, client::AgentMode{true, 10});
  EXPECT_EQ(AgentMode::load(*modeFile, HostClock::wallNow()), agent().currentAgentMode());
  std::filesystem::remove_all(folder);
}

// ---- A new conversation --------------------------------------------------------------

TEST_F(AgentRelayTest, AResetStartsANewConversationOnEveryDevice) {
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-reset-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  historyFile = folder / "agent-history.json";
  build(true);
  agent().setRodaziHiddenDevices({"ipad-1"});
  auto& input = *engine->component<ViewerInput>();

  say(phone, client::AgentSay{"tidy the desktop", true});
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::step, "vorn_click");
  worker->report(AgentEventKind::reply, "Tidied.");  // held: a spoken turn
  agent().setAgentTakeoverNote(AgentTakeoverNote{{"Finder"}, HostClock::wallNow()});
  input.agentPointerAt.set({{4, ViewerInput::Fraction{0.5, 0.5}}});

  say(phone, client::AgentReset{});
  EXPECT_EQ(worker->calls, (std::vector<std::string>{"reset"}));
  // Every viewer hears it, the device hiding her and her own connection too.
  for (ViewerId id : {phone, ipad, her}) {
    const auto events = eventsTo(id);
    ASSERT_FALSE(events.empty()) << id;
    EXPECT_EQ(events.back(), "reset") << id;
  }
  // The history starts over.
  EXPECT_TRUE(historyKinds().empty());
  EXPECT_FALSE(agent().takeAgentTakeoverNote());
  EXPECT_TRUE(input.agentPointerAt.get().empty());
  // The held answer goes out before the reset; the next turn opens a new activity.
  const auto& boot = agent().bootId();
  EXPECT_EQ(islandLines(islands, boot),
            (std::vector<std::string>{"accepted boot-1 tidy the desktop", "step boot-1 Working on the Mac\u2026",
                                      "reply boot-1 Tidied.", "reset boot-1"}));
  say(phone, client::AgentSay{"again"});
  worker->report(AgentEventKind::accepted);
  worker->report(AgentEventKind::step, "vorn_click");
  EXPECT_EQ(islandLines(islands, boot).back(), "step boot-2 Working on the Mac\u2026");

  // The turn store holds the two conversations apart.
  driver->runFor(std::chrono::seconds(1));
  std::size_t segments = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "agent-turns")) {
    (void)entry;
    ++segments;
  }
  EXPECT_EQ(segments, 2u);
  engine.reset();
  std::filesystem::remove_all(folder);
}

// ---- Taking the Mac from her ---------------------------------------------------------

TEST_F(AgentRelayTest, TakingTheMacFromHerCutsHerConnectionsAndNotesTheAppsSheLost) {
  addWindowTab(7, 701, "TextPad", "Draft.txt", her);
  addWindowTab(8, 801, "Maps", "Lisboa", her);
  engine->component<WindowTabs>()->ownership.with(
      [&](TabOwnership<ViewerId>& o) { o.claim(EngineCore::displayTabId, her); });
  agent().takeOverFromAgent();
  EXPECT_EQ(worker->calls, (std::vector<std::string>{"stop"}));
  // The desktop tab is never counted.
  EXPECT_TRUE(logged("Take over pedido · sem turno · 1 conexão(ões) dela · 2 janela(s) segura(s)"));
  EXPECT_TRUE(logged("dono assumiu o Mac · Rodazi interrompida (1 conexão(ões))"));
  EXPECT_TRUE(disconnected(her));
  EXPECT_FALSE(disconnected(phone));
  EXPECT_EQ(eventsTo(phone).back(), "taken_over");
  auto note = agent().takeAgentTakeoverNote();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->apps, (std::vector<std::string>{"TextPad", "Maps"}));

  // A second take-over adds only the apps not noted yet, keeps the order and moves the time.
  agent().noteAgentLostWindows({"Maps"});
  const auto first = agent().takeAgentTakeoverNote()->at;
  agent().noteAgentLostWindows({"Maps"});
  driver->runFor(std::chrono::seconds(5));
  agent().noteAgentLostWindows({"Mail", "Maps", "Notes"});
  note = agent().takeAgentTakeoverNote();
  EXPECT_EQ(note->apps, (std::vector<std::string>{"Maps", "Mail", "Notes"}));
  EXPECT_EQ(note->at - first, std::chrono::seconds(5));
}

TEST_F(AgentRelayTest, TakingTheMacFromHerIsToldOnlyWhenSheWasThereOrBusy) {
  struct Row {
    const char* what;
    bool connected, busy, told;
  };
  const Row rows[] = {
      {"idle, no connection", false, false, false},
      {"a turn runs, no connection", false, true, true},
      {"idle, connected", true, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    build(true);
    lines.clear();
    if (!row.connected) {
      channel->close(her);
      core().removeViewer(her);
    }
    worker->running = row.busy;
    agent().takeOverFromAgent();
    EXPECT_EQ(!eventsTo(phone).empty() && eventsTo(phone).back() == "taken_over", row.told);
    EXPECT_EQ(disconnected(her), row.connected);
    EXPECT_EQ(logged(std::string("Take over pedido · ") + (row.busy ? "turno em andamento" : "sem turno") + " · " +
                     (row.connected ? "1" : "0") + " conexão(ões) dela · 0 janela(s) segura(s)"),
              true);
  }
  worker->running = false;

  // A seat left with a connection of hers that is gone is freed.
  build(true);
  core().activeViewer.set(ViewerId{42});
  agent().takeOverFromAgent();
  EXPECT_FALSE(core().activeViewer.get());
  EXPECT_TRUE(logged("Take over · o Mac estava com uma conexão dela que já não existia · Mac livre"));
}

TEST_F(AgentRelayTest, TheCopilotTallyOfATurnIsLoggedOnceWhenHerTurnEnds) {
  const auto start = HostClock::now();
  OwnerPresence acting;
  acting.phase = OwnerPhase::agentActing;
  agent().noteCopilot(OwnerPresence::Change::paused(), acting);
  OwnerPresence held = acting;
  held.phase = OwnerPhase::ownerHasMac;
  held.heldSince = start;
  held.lastOwnerInput = start + std::chrono::milliseconds(400);
  driver->runFor(std::chrono::milliseconds(2500));
  agent().noteCopilot(OwnerPresence::Change::resumed("quiet", 3), held);
  EXPECT_EQ(lines.size(), 0u);

  // Her turn ends while the engine's presence is idle again.
  core().presence.set(OwnerPhase::idle);
  agent().noteCopilot(OwnerPresence::Change::none(), acting);
  EXPECT_TRUE(logged("copiloto · turno: 1 espera(s), 3 s com o dono, 1 esbarrão(ões), 0 recusa(s)"));
  // The next turn starts from zero: nothing to say.
  agent().noteCopilot(OwnerPresence::Change::none(), acting);
  EXPECT_EQ(lines.size(), 1u);

  // A turn that ends while the owner holds the Mac counts that hold too.
  agent().noteCopilot(OwnerPresence::Change::paused(), acting);
  held.heldSince = HostClock::now();
  held.lastOwnerInput = HostClock::now() + std::chrono::seconds(2);
  driver->runFor(std::chrono::seconds(6));
  agent().noteCopilot(OwnerPresence::Change::ended(), held);
  EXPECT_TRUE(logged("copiloto · turno: 1 espera(s), 6 s com o dono, 0 esbarrão(ões), 0 recusa(s)"));
}

// ---- What her worker starts with ------------------------------------------------------

TEST_F(AgentRelayTest, TheApplicationChangesWhatTheStandardWorkerStartsWithAndRestartsIt) {
  agent_test::ScriptedWorkers workers;
  auto runner = AgentRunner::make(ctx.get_executor(), "/instance/rodazi.sh", workers.launcher(), {"--toolsets", "web"});
  Engine::Collaborators c;
  channel = std::make_shared<SessionChannel>();
  c.server = channel;
  c.assistant.agentWorker = runner;
  engine = Engine::make(ctx, testConfig(), std::move(c));
  engine->callbacks().onLog = [this](const std::string& l) { lines.push_back(l); };
  connect(phone, "iPhone");

  engine->setAgentLaunchArguments({"--toolsets", "web,files"});
  EXPECT_TRUE(logged("Rodazi: argumentos de partida mudaram · --toolsets web,files"));
  EXPECT_EQ(runner->launchArguments(), (std::vector<std::string>{"--toolsets", "web,files"}));
  say(phone, client::AgentSay{"hello"});
  ASSERT_EQ(workers.started.size(), 1u);
  EXPECT_EQ(workers.last().launch.arguments,
            (std::vector<std::string>{"/instance/rodazi.sh", "--toolsets", "web,files"}));
  engine->setAgentLaunchEnvironment({{"A_FIRST", "1"}});
  EXPECT_TRUE(logged("Rodazi: ambiente de partida mudou · A_FIRST"));
  engine->relaunchAgent();
  EXPECT_TRUE(logged("Rodazi: reinício agendado para o fim do turno"));

  // Any other worker is left as it is.
  build(true);
  lines.clear();
  engine->setAgentLaunchArguments({"--toolsets", "web"});
  engine->relaunchAgent();
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(worker->calls.empty());
}

// ---- Her history for a newcomer --------------------------------------------------------

TEST_F(AgentRelayTest, ANewcomerGetsTheHistoryOrOnlyItsIdWhenItHoldsTheSame) {
  say(phone, client::AgentSay{"hello"});
  auto& video = *engine->component<VideoDelivery>();
  video.sendSnapshot(ipad);
  auto histories = of(ipad, "agent_history");
  ASSERT_EQ(histories.size(), 1u);
  EXPECT_FALSE(histories[0].contains("same"));
  EXPECT_EQ(textOf(histories[0], "mode"), "normal");
  const auto held = core().viewer(ipad)->have.history;
  ASSERT_TRUE(held);
  EXPECT_EQ(textOf(histories[0], "id"), *held);

  // The same history again: only its id.
  video.sendSnapshot(ipad);
  histories = of(ipad, "agent_history");
  ASSERT_EQ(histories.size(), 2u);
  EXPECT_TRUE(histories[1].contains("same"));
  EXPECT_EQ(textOf(histories[1], "id"), *held);
  EXPECT_TRUE(logged("conversa igual à do aparelho · só o resumo"));

  // A free mode changes what the device holds: the whole history with the mode and its end.
  say(phone, client::AgentMode{true, 10});
  video.sendSnapshot(ipad);
  histories = of(ipad, "agent_history");
  ASSERT_EQ(histories.size(), 3u);
  EXPECT_FALSE(histories[2].contains("same"));
  EXPECT_EQ(textOf(histories[2], "mode"), "free");
  EXPECT_EQ(textOf(histories[2], "freeUntil"), *agent().currentAgentMode().wireExpiry());

  // Neither her own connection, a pane, nor a device hiding her gets it.
  connect(7, "Side", std::string("pane"));
  agent().setRodaziHiddenDevices({"phone-1"});
  for (ViewerId id : {her, ViewerId{7}, phone}) {
    video.sendSnapshot(id);
    EXPECT_TRUE(of(id, "agent_history").empty()) << id;
  }
  // Without her worker there is no history to send.
  build(false);
  engine->component<VideoDelivery>()->sendSnapshot(ipad);
  EXPECT_TRUE(of(ipad, "agent_history").empty());
}

TEST_F(AgentRelayTest, TheCompanionIsWelcomedWithTheHistoryTheModeAndHerTurn) {
  say(phone, client::AgentSay{"hello"});
  say(phone, client::AgentMode{true, 10});
  worker->running = true;
  worker->report(AgentEventKind::accepted);
  client::Hello h;
  h.token = testConfig().token;
  h.device = "Rodazi no Mac";
  h.role = "local";
  channel->place(8, SessionChannel::Origin{ViewerTransport::websocket, "127.0.0.1", std::nullopt});
  say(8, ClientMessage{h});
  const auto types = typesTo(8);
  const auto at = [&](const char* type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
  EXPECT_LT(at("rodazi_setup"), at("agent_history"));
  EXPECT_LT(at("agent_history"), at("agent_holding"));
  std::vector<std::string> events;
  for (const auto& o : of(8, "agent_event")) events.push_back(textOf(o, "kind") + " " + textOf(o, "id"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "mode " + *agent().currentAgentMode().wireExpiry());
  EXPECT_EQ(events[1], "busy " + agent().bootId() + "-1");
}

}  // namespace agent_relay_test
}  // namespace corvane::test
