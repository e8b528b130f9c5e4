// The live voice session in virtual time: a scripted realtime service in
// the process (its events written as the service's own JSON), the stand-in
// Mac's audio, a Mac double that grants sessions and answers the assistant's
// requests through the client's transcript, and the main strand stepped
// event by event.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <future>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/ThreadPriority.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Voice/LiveAudio.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/RodaziLive.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "VoiceTestKit.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimSpeech.h"
#include "TethraKit/Settings/KitDefaults.h"

using namespace mirrorclienttest;
using namespace std::chrono_literals;
using Phase = RodaziLive::Phase;
using Mode = RodaziLive::Mode;

namespace livetest {

// The realtime service, scripted by the test: what the session sends is kept,
// what the test emits is decoded as the socket would.
class ScriptedService : public RealtimeChannel {
 public:
  void open(EventSink onEvent, EndSink onEnd) override {
    sink = std::move(onEvent);
    end = std::move(onEnd);
  }
  void send(const json::object& event) override {
    if (!closed) sent.push_back(event);
  }
  void close() override {
    if (!closed) ++closes;
    closed = true;
  }
  bool isClosed() const override { return closed; }
  void emit(const json::object& event) {
    auto decoded = RealtimeServerEvent::decode(json::serialize(event));
    ASSERT_TRUE(decoded) << json::serialize(event);
    sink(*decoded);
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : sent) out.emplace_back(e.at("type").as_string());
    return out;
  }
  // The events of `type` sent so far.
  std::vector<json::object> of(std::string_view type) const {
    std::vector<json::object> out;
    for (const auto& e : sent)
      if (e.at("type").as_string() == type) out.push_back(e);
    return out;
  }
  std::vector<json::object> sent;
  EventSink sink;
  EndSink end;
  bool closed = false;
  int closes = 0;
};

// A permission that answers when the test says.
class HeldPermission : public MicPermission {
 public:
  void request(std::function<void(bool)> answer) override { pending = std::move(answer); }
  std::function<void(bool)> pending;
};

// An on-device transcriber whose partial and final words the test gives.
class FakeTranscriber : public VoiceSession {
 public:
  TextSnapshots& partials() override { return snapshots; }
  std::optional<VoiceSessionError> attach(platform::AudioEngine&, Level) override { return std::nullopt; }
  std::variant<Feeder, VoiceSessionError> feeder(platform::AudioStreamFormat) override {
    started = true;
    return Feeder([this](const platform::AudioBuffer&) { ++fed; });
  }
  void finish(std::function<void(std::string)> f) override { finished = std::move(f); }
  void cancel() override { cancelled = true; }
  void partial(const std::string& text) { snapshots.yield(text); }
  TextSnapshots snapshots;
  std::function<void(std::string)> finished;
  bool started = false, cancelled = false;
  int fed = 0;
};

// Speaker vectors handed out in order, one per turn the gate checks.
class QueuedEmbedder : public VoiceEmbedding {
 public:
  std::deque<std::vector<float>> next;
  void prepare() override {}
  void vector(std::vector<int16_t>, bool, VectorDone done) override {
    if (next.empty()) return done(VoiceprintError::modelMissing());
    auto v = next.front();
    next.pop_front();
    done(v);
  }
};

json::object ev(std::string_view type, json::object fields = {}) {
  fields["type"] = type;
  return fields;
}

constexpr std::string_view authOk = R"j({"type":"auth_ok","version":"2.0 (300)","capabilities":[]})j";

class LiveTest : public ::testing::Test {
 public:
  void SetUp() override {
    ::setenv("VORN_VIEWER_LOG", (::testing::TempDir() + "rodazi-live-viewer.log").c_str(), 0);
    corvane::HostClock::useVirtualTime();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    sim = platform::sim::SimAudio::make(main);
    sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1}});
    sim->setDefaultInput(1);
    store = std::make_shared<voicetest::MemoryVoiceprintStore>();
    embedder = std::make_shared<QueuedEmbedder>();
    ownerVoice = std::make_shared<OwnerVoice>(store, embedder);
    ownerVoice->onLog = [this](std::string_view l) { lines.emplace_back(l); };
    client = MirrorClient::make(main, ConnectionRole::main);
    client->useOwnerVoice(ownerVoice);
    client->onSendForTests([this](const json::object& m) { toMac.push_back(m); });
    link = std::make_shared<RecordingLink>();
    MirrorClientProbe::adopt(*client, link);
    client->handleControl(authOk);
    driver->poll();
    permission = MicPermission::fixed(true);
    makeLive();
  }
  void TearDown() override {
    live.reset();
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void makeLive(bool ownDefaults = true) {
    RodaziLive::Services services;
    services.audio = sim;
    if (ownDefaults) services.defaults = platform::makeMemoryDefaults();
    services.permission = permission;
    services.connect = [this](const std::string& url, const std::string& secret) {
      urls.push_back(url);
      secrets.push_back(secret);
      service = std::make_shared<ScriptedService>();
      return service;
    };
    if (!systemTranscriber) services.makeTranscriber = [this](std::function<void(std::shared_ptr<VoiceSession>)> done) {
      if (!transcribes) return done(nullptr);
      transcribers.push_back(std::make_shared<FakeTranscriber>());
      done(transcribers.back());
    };
    live = RodaziLive::make(main, ownerVoice, services);
    phases.clear();
    live->onLog = [this](std::string_view l) { lines.emplace_back(l); };
    phases.push_back(live->phase());
    phaseWatch = live->registrar()->observe("phase", [this](std::string_view, ObservationRegistrar::Phase p) {
      if (p == ObservationRegistrar::Phase::didSet) phases.push_back(live->phase());
    });
  }

  // A new session over a cleared conversation, as at the start of a test.
  void fresh() {
    live.reset();
    service.reset();
    transcribers.clear();
    lines.clear();
    toMac.clear();
    handled = 0;
    urls.clear();
    secrets.clear();
    spokenMs = 0;
    client->updateTranscript(AgentTranscript{}, false);
    MirrorClientProbe::setConnected(*client, true);
    permission = MicPermission::fixed(true);
    grant = standardGrant();
    makeLive();
  }
  static json::object standardGrant() {
    return {{"clientSecret", "ek_secret"}, {"expiresAt", 1'900'000'000}, {"model", "gpt-realtime"},
            {"url", "wss://voice.example/v1/realtime"}, {"voice", "marin"}};
  }

  // Runs ready work; the Mac double answers every new grant request.
  void step() {
    for (;;) {
      driver->poll();
      bool answered = false;
      for (; handled < toMac.size(); ++handled) {
        const auto& m = toMac[handled];
        if (m.at("type").as_string() != "voice_session" || !grant) continue;
        json::object answer = *grant;
        answer["type"] = "voice_session";
        answer["id"] = m.at("id");
        client->handleControl(json::serialize(answer));
        answered = true;
      }
      if (!answered) return;
    }
  }
  void emit(std::string_view type, json::object fields = {}) {
    service->emit(ev(type, std::move(fields)));
    step();
  }
  // A started session in `mode`, ready at the service.
  void open(Mode mode) {
    live->start(client, mode);
    step();
    ASSERT_TRUE(service);
    emit("session.created");
    ASSERT_EQ(live->phase(), Phase::listening);
  }
  // What the Mac's assistant shows: a reply that ends its turn.
  void macAnswers(const std::string& text) {
    auto t = client->agentTranscript();
    t.isBusy = false;
    AgentLine reply;
    reply.id = t.nextId;
    reply.role = AgentLine::Role::rodazi;
    reply.text = text;
    reply.at = corvane::HostClock::wallNow();
    client->updateTranscript(std::move(t).appending(std::move(reply)), false);
    step();
  }
  void toolCall(const std::string& name, const std::string& callId, json::object arguments = {}) {
    emit("response.function_call_arguments.done",
         {{"name", name}, {"call_id", callId}, {"arguments", json::serialize(arguments)}});
  }
  // The tool outputs sent, as (call id, output).
  std::vector<std::pair<std::string, std::string>> outputs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : service->of("conversation.item.create")) {
      const auto& item = e.at("item").as_object();
      if (item.at("type").as_string() == "function_call_output")
        out.emplace_back(item.at("call_id").as_string(), item.at("output").as_string());
    }
    return out;
  }
  std::vector<std::string> toolChoices() const {
    std::vector<std::string> out;
    for (const auto& e : service->of("response.create"))
      if (const auto* tc = e.at("response").as_object().if_contains("tool_choice")) out.emplace_back(tc->as_string());
    return out;
  }
  std::vector<std::string> systemNotes() const {
    std::vector<std::string> out;
    for (const auto& e : service->of("conversation.item.create")) {
      const auto& item = e.at("item").as_object();
      if (item.at("type").as_string() == "message")
        out.emplace_back(item.at("content").as_array().at(0).as_object().at("text").as_string());
    }
    return out;
  }
  std::vector<json::object> agentMessages(std::string_view action) const {
    std::vector<json::object> out;
    for (const auto& m : toMac)
      if (m.at("type").as_string() == "agent" && m.at("action").as_string() == action) out.push_back(m);
    return out;
  }
  std::vector<std::string> lineTexts(AgentLine::Role role) const {
    std::vector<std::string> out;
    for (const auto& l : client->agentTranscript().lines)
      if (l.role == role) out.push_back(l.text);
    return out;
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // Her reply as audio: `ms` milliseconds of one chunk.
  void herAudio(const std::string& item, int64_t ms) {
    emit("response.output_audio.delta",
         {{"item_id", item}, {"content_index", 0}, {"delta", corvane::Base64::encode(voicetest::pcm(9000, std::size_t(ms * 24)))}});
  }
  // Microphone audio of `seconds` through the stand-in Mac.
  void speak(double seconds) {
    sim->queueCapture(std::vector<float>(std::size_t(seconds * 48'000), 0.25f));
    sim->pumpCapture();
    spokenMs += int64_t(seconds * 1000);
    step();
  }
  // A hands-free turn in the owner's voice, as the service reports it; its words when given.
  void ownerTurn(const std::string& item, std::optional<std::string> words) {
    embedder->next = {voicetest::axis(0)};
    speak(2.5);
    emit("input_audio_buffer.speech_started", {{"audio_start_ms", spokenMs - 2400}});
    emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", spokenMs - 200}});
    emit("input_audio_buffer.committed", {{"item_id", item}});
    if (words) emit("conversation.item.input_audio_transcription.completed", {{"item_id", item}, {"transcript", *words}});
  }
  void gateOn() {
    store->keep(voicetest::print("owner", 0));
    ownerVoice->setVoiceprint(store->print());
  }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<platform::sim::SimAudio> sim;
  std::shared_ptr<voicetest::MemoryVoiceprintStore> store;
  std::shared_ptr<QueuedEmbedder> embedder;
  std::shared_ptr<OwnerVoice> ownerVoice;
  std::shared_ptr<MirrorClient> client;
  std::shared_ptr<RecordingLink> link;
  std::shared_ptr<MicPermission> permission;
  std::shared_ptr<RodaziLive> live;
  std::shared_ptr<ScriptedService> service;
  std::vector<std::shared_ptr<FakeTranscriber>> transcribers;
  bool transcribes = false;
  bool systemTranscriber = false;  // the holds use the system's transcriber (KitSpeech)
  ObservationRegistrar::Observation phaseWatch;
  std::vector<Phase> phases;
  std::vector<json::object> toMac;
  std::size_t handled = 0;
  std::optional<json::object> grant = standardGrant();
  std::vector<std::string> urls, secrets;
  std::vector<std::string> lines;
  int64_t spokenMs = 0;
};

}  // namespace livetest

using namespace livetest;

TEST_F(LiveTest, HandsFreeSessionOpensListensAndAsks) {
  live->start(client, Mode::free);
  step();
  ASSERT_TRUE(service);
  EXPECT_EQ(urls, std::vector<std::string>{"wss://voice.example/v1/realtime?model=gpt-realtime"});
  EXPECT_EQ(secrets, std::vector<std::string>{"ek_secret"});
  EXPECT_TRUE(logged("voz ao vivo · sessão aberta (mãos livres, marin, gpt-realtime, sem cancelamento de eco: "
                     "microfone fechado enquanto ela fala)"));
  // Audio captured before the service is ready waits, in order, for it.
  speak(0.5);
  EXPECT_TRUE(service->sent.empty());
  const auto held = live->outbox().pending().size();
  EXPECT_GT(held, 0u);
  emit("session.created");
  ASSERT_GE(service->sent.size(), held + 1);
  EXPECT_EQ(service->types().front(), "session.update");
  for (std::size_t i = 1; i <= held; ++i) EXPECT_EQ(service->types()[i], "input_audio_buffer.append");
  EXPECT_TRUE(live->outbox().pending().empty());
  emit("session.updated");  // a confirmation of the update changes nothing
  EXPECT_EQ(service->of("session.update").size(), 1u);

  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 0}});
  emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", 400}});
  emit("input_audio_buffer.committed", {{"item_id", "item_owner1"}});
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"…"});
  EXPECT_EQ(toolChoices(), std::vector<std::string>{"required"});
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_owner1"}, {"transcript", "Open my mail"}});
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"Open my mail"});
  emit("response.created");
  toolCall("ask_rodazi", "call_1", {{"request", "Open my mail"}});
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::idle, Phase::connecting, Phase::listening, Phase::thinking, Phase::asking}));
  EXPECT_TRUE(live->isEngaged());
}

// With no store of its own the session takes the microphone the host's settings chose, which they
// write into the assistant application's own domain.
TEST_F(LiveTest, TheMicrophoneIsTheOneTheHostsSettingsChose) {
  const auto home = ::testing::TempDir() + "live-mic-home";
  std::filesystem::create_directories(home);
  const char* oldHome = ::getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1},
                   {2, "usb-mic", "USB Mic", platform::fourCharCode("usb "), 1}});
  platform::openFileDefaults(platform::defaultsFolder(), "com.qorm.vorn.host.rodazi")
      ->set("rodazi.micDevice", corvane::StoredValue(std::string("usb-mic")));
  live.reset();
  makeLive(false);
  open(Mode::free);
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), "voz ao vivo · microfone USB Mic (escolhido em Settings)"))
      << ::testing::PrintToString(lines);
  live->stop();
  step();
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(LiveTest, StartFailuresEndIdleWithTheirText) {
  struct Case {
    const char* name;
    std::function<void(LiveTest&)> arrange;
    std::string problem;
    bool logsNotOpened;
  } cases[] = {
      {"recording refused", [](LiveTest& t) { t.permission = MicPermission::refusing(); },
       "Allow the microphone in Settings to talk to Rodazi.", true},
      {"the capture fails", [](LiveTest& t) { t.sim->failNextStart("The audio engine could not start."); },
       "The audio engine could not start.", true},
      {"the Mac refuses", [](LiveTest& t) { t.grant = json::object{{"error", "Rodazi is not set up."}}; },
       "Rodazi is not set up.", true},
      {"an unreadable grant", [](LiveTest& t) { t.grant = json::object{{"model", 3}}; },
       "The Mac sent a voice session the app could not read.", true},
      {"a grant without a wss address",
       [](LiveTest& t) { (*t.grant)["url"] = "https://voice.example/v1/realtime"; },
       "The Mac sent a voice session the app could not use.", true},
      {"no Mac connected", [](LiveTest& t) { MirrorClientProbe::setConnected(*t.client, false); },
       "The Mac is not connected.", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.arrange(*this);
    makeLive();
    live->start(client, Mode::free);
    step();
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_EQ(live->problem(), c.problem);
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::idle, Phase::connecting, Phase::idle}));
    EXPECT_EQ(logged("voz ao vivo · não abriu · " + c.problem), c.logsNotOpened);
    EXPECT_TRUE(live->runningTasks().empty());
  }
}

// The assistant's app records its Mac's own microphone when that Mac's audio system authorizes it,
// and only then; a hold opens the capture, and its samples reach the session as they come.
TEST_F(LiveTest, TheMacsOwnRecordingPermissionDecidesWhetherAHoldRecords) {
  struct Case {
    int32_t authorization;
    bool records;
  } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("authorization " + std::to_string(c.authorization));
    fresh();
    sim->setMicrophoneAuthorization(c.authorization);
    permission = MacAudioInput::recordingPermission(sim);
    makeLive();
    live->beginHold(client);
    step();
    if (!c.records) {
      EXPECT_EQ(live->phase(), Phase::idle);
      EXPECT_EQ(live->problem(), std::string(RodaziLive::micRefused));
      continue;
    }
    ASSERT_NE(live->phase(), Phase::idle);
    EXPECT_FALSE(live->problem());
    speak(0.5);
    EXPECT_FALSE(live->outbox().pending().empty()) << "the held microphone's samples wait for the service";
    EXPECT_GT(live->level(), 0.5f);
    (void)live->endHold();
    step();
    // The release ends the turn: the held audio is committed, with the loudest level the hold heard.
    EXPECT_EQ(live->phase(), Phase::thinking);
    auto released = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("voz ao vivo · soltou · ", 0) == 0; });
    ASSERT_NE(released, lines.end());
    const auto peak = released->rfind("nível máximo ");
    ASSERT_NE(peak, std::string::npos) << *released;
    EXPECT_NEAR(std::stod(released->substr(peak + std::string("nível máximo ").size())), 0.76, 0.01) << *released;
  }
  permission = MacAudioInput::recordingPermission(nullptr);
  bool answer = true;
  permission->request([&](bool granted) { answer = granted; });
  EXPECT_FALSE(answer) << "no audio system, no recording";
}

TEST_F(LiveTest, TheConnectionEndingOrAStopDuringTheStartShowsWhatItShould) {
  open(Mode::free);
  service->end();
  step();
  EXPECT_EQ(live->phase(), Phase::idle);
  EXPECT_EQ(live->problem(), "The voice connection closed.");
  EXPECT_FALSE(logged("voz ao vivo · não abriu · The voice connection closed."));

  // A stop while the permission is asked: the late answer finds a newer generation.
  auto held = std::make_shared<HeldPermission>();
  permission = held;
  makeLive();
  live->start(client, Mode::free);
  step();
  EXPECT_EQ(live->phase(), Phase::connecting);
  live->stop();
  held->pending(false);
  step();
  EXPECT_EQ(live->phase(), Phase::idle);
  EXPECT_EQ(live->problem(), std::nullopt);

  // A stop while the grant is awaited: the grant is not used.
  permission = MicPermission::fixed(true);
  makeLive();
  auto grantWas = grant;
  grant.reset();
  service.reset();
  live->start(client, Mode::free);
  step();
  live->stop();
  grant = grantWas;
  handled = 0;
  step();
  EXPECT_FALSE(service);
  EXPECT_EQ(live->phase(), Phase::idle);
  // The audio lingers a moment after a stop, then stops.
  driver->runFor(400ms);
  for (const auto& e : sim->engines()) EXPECT_FALSE(e->isRunning());
}

TEST_F(LiveTest, AskRodaziAnswersWithinTheWaitAndLateAnswersWhenQuiet) {
  client->isLookingAtWindow(true);
  MirrorClientProbe::setTabs(*client, {MirrorTab{.id = 3, .app = "Mail", .title = "Inbox", .windowId = 77}});
  MirrorClientProbe::setActiveTab(*client, 3);
  open(Mode::free);
  emit("response.created");
  toolCall("ask_rodazi", "call_1", {{"request", "  How many unread mails?  "}});
  auto says = agentMessages("say");
  ASSERT_EQ(says.size(), 1u);
  EXPECT_EQ(says[0], (json::object{{"type", "agent"}, {"action", "say"}, {"text", "How many unread mails?"},
                                   {"voice", true}, {"windowId", 77}}));
  EXPECT_EQ(live->phase(), Phase::asking);
  EXPECT_EQ(live->pendingAskCallId(), "call_1");
  emit("response.done");
  driver->runFor(30s);
  macAnswers("You have 3 unread mails.");
  EXPECT_EQ(outputs(), (std::vector<std::pair<std::string, std::string>>{{"call_1", "You have 3 unread mails."}}));
  EXPECT_EQ(toolChoices().back(), "none");
  EXPECT_EQ(live->phase(), Phase::thinking);
  EXPECT_FALSE(live->pendingAskCallId());

  // A request the Mac takes longer with: the voice says she is still on it, the answer comes later.
  emit("response.created");
  emit("response.done");
  emit("response.created");
  toolCall("ask_rodazi", "call_2", {{"request", "Summarise the thread"}});
  emit("response.done");
  driver->runFor(180s);
  ASSERT_EQ(outputs().back(), (std::pair<std::string, std::string>{"call_2", std::string(RodaziLive::Says::stillWorking)}));
  // The owner speaks when the answer arrives: it waits for a quiet moment.
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 100}});
  macAnswers("The thread is about the trip.");
  EXPECT_TRUE(live->lateNote());
  emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", 900}});
  emit("response.created");
  emit("response.done");
  EXPECT_FALSE(live->lateNote());
  auto notes = systemNotes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), std::string(RodaziLive::Says::lateNote) + "The thread is about the trip.");
  EXPECT_EQ(std::count(notes.begin(), notes.end(), notes.back()), 1);
  EXPECT_TRUE(logged("voz ao vivo · a resposta dela chegou depois da espera"));
  EXPECT_TRUE(live->runningTasks().empty());
}

TEST_F(LiveTest, ALateAnswerOfAReplacedConversationIsNeverSpoken) {
  open(Mode::free);
  emit("response.created");
  toolCall("ask_rodazi", "call_1", {{"request", "Summarise the thread"}});
  emit("response.done");
  driver->runFor(180s);
  ASSERT_EQ(outputs().back(), (std::pair<std::string, std::string>{"call_1", std::string(RodaziLive::Says::stillWorking)}));
  // The Mac starts a new conversation before the answer of the old one comes.
  client->handleControl(R"({"type":"agent_event","kind":"reset"})");
  step();
  macAnswers("The thread is about the trip.");
  emit("response.created");
  emit("response.done");
  EXPECT_FALSE(live->lateNote());
  for (const auto& note : systemNotes()) EXPECT_EQ(note.find("The thread is about the trip."), std::string::npos) << note;
  EXPECT_FALSE(logged("voz ao vivo · a resposta dela chegou depois da espera"));
}

TEST_F(LiveTest, SettledLinesReachTheMacOnceAndWaitWhileDisconnected) {
  open(Mode::free);
  emit("input_audio_buffer.committed", {{"item_id", "item_a"}});
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_a"}, {"transcript", "Hello there"}});
  emit("response.created");
  // A piece of white space alone starts no line; Unicode's no-break and ideographic spaces lead none.
  emit("response.output_audio_transcript.delta", {{"item_id", "item_her"}, {"delta", "\u00a0\u3000 \u2028"}});
  EXPECT_FALSE(live->speaking());
  emit("response.output_audio_transcript.delta", {{"item_id", "item_her"}, {"delta", "\u00a0 Hi"}});
  emit("response.output_audio_transcript.delta", {{"item_id", "item_her"}, {"delta", ", how can I help?"}});
  EXPECT_EQ(client->streamed().texts.at(live->speaking()->line), "Hi, how can I help?");
  EXPECT_EQ(agentMessages("spoken").size(), 0u);  // still being spoken
  emit("response.output_audio_transcript.done", {{"item_id", "item_her"}, {"transcript", "Hi, how can I help?"}});
  emit("response.done");
  emit("session.updated");
  auto heard = agentMessages("heard");
  auto spoken = agentMessages("spoken");
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(spoken.size(), 1u);
  EXPECT_EQ(heard[0].at("text"), "Hello there");
  EXPECT_EQ(spoken[0].at("text"), "Hi, how can I help?");
  EXPECT_TRUE(client->streamed().ids.empty());
  EXPECT_EQ(lineTexts(AgentLine::Role::rodazi), std::vector<std::string>{"Hi, how can I help?"});

  // Without the Mac the lines are kept for later.
  MirrorClientProbe::setConnected(*client, false);
  emit("input_audio_buffer.committed", {{"item_id", "item_b"}});
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_b"}, {"transcript", ""}});
  const auto& kept = client->undeliveredVoiceLines();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "(couldn't make out the words)");
  EXPECT_EQ(agentMessages("heard").size(), 1u);
}

TEST_F(LiveTest, TheGateDecidesWhoseTurnCounts) {
  store->keep(voicetest::print("owner", 0));
  ownerVoice->setVoiceprint(store->print());
  open(Mode::free);
  ASSERT_TRUE(live->gate()->isActive());
  EXPECT_EQ(service->of("session.update").size(), 1u);

  // Another voice: deleted at the service, a notice, no response.
  embedder->next = {voicetest::scoring(0, 1, 0.1f)};
  speak(3.0);
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 200}});
  emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", 2400}});
  emit("input_audio_buffer.committed", {{"item_id", "item_other"}});
  step();
  EXPECT_EQ(service->of("conversation.item.delete").size(), 1u);
  EXPECT_EQ(service->of("conversation.item.delete")[0].at("item_id"), "item_other");
  EXPECT_EQ(lineTexts(AgentLine::Role::notice), std::vector<std::string>{"Another voice spoke; Rodazi ignored it."});
  EXPECT_TRUE(toolChoices().empty());
  EXPECT_EQ(live->phase(), Phase::listening);

  // The owner's first turn is hers at once.
  embedder->next = {voicetest::axis(0)};
  speak(3.0);
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 3200}});
  emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", 5400}});
  emit("input_audio_buffer.committed", {{"item_id", "item_first"}});
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_first"}, {"transcript", "What time is it"}});
  step();
  EXPECT_TRUE(logged("voz ao vivo · destinatário · turno _first · para ela (primeiro turno)"));
  EXPECT_EQ(toolChoices(), std::vector<std::string>{"required"});
  emit("response.created");
  toolCall("stop_rodazi", "call_s");
  emit("response.done");

  // A later turn that does not name her is put to the service, which lets it pass.
  embedder->next = {voicetest::axis(0)};
  speak(3.0);
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 6200}});
  emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", 8400}});
  emit("input_audio_buffer.committed", {{"item_id", "item_aside"}});
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_aside"}, {"transcript", "pass me the salt"}});
  step();
  ASSERT_TRUE(live->deciding());
  EXPECT_EQ(live->deciding()->itemId, "item_aside");
  const auto saysBefore = agentMessages("say").size();
  emit("response.created");
  toolCall("not_for_rodazi", "call_n");
  emit("response.done");
  EXPECT_FALSE(live->deciding());
  EXPECT_EQ(outputs().back(), (std::pair<std::string, std::string>{"call_n", std::string(RodaziLive::Says::notForHer)}));
  EXPECT_EQ(service->of("conversation.item.delete").back().at("item_id"), "item_aside");
  EXPECT_EQ(lineTexts(AgentLine::Role::notice).back(), "You were talking to someone else; Rodazi let it pass.");
  EXPECT_EQ(agentMessages("say").size(), saysBefore);
  EXPECT_EQ(agentMessages("heard").size(), 1u);  // only the owner's first turn
}

TEST_F(LiveTest, BargeInCutsHerOffAtWhatWasHeard) {
  open(Mode::free);
  emit("response.created");
  herAudio("item_reply1", 2000);
  emit("response.output_audio_transcript.delta", {{"item_id", "item_reply1"}, {"delta", "Here is a long answer"}});
  EXPECT_EQ(live->phase(), Phase::speaking);
  driver->runFor(750ms);
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 5000}});
  ASSERT_EQ(service->of("response.cancel").size(), 1u);
  auto truncates = service->of("conversation.item.truncate");
  ASSERT_EQ(truncates.size(), 1u);
  EXPECT_EQ(truncates[0].at("item_id"), "item_reply1");
  EXPECT_NEAR(double(truncates[0].at("audio_end_ms").as_int64()), 750, 60);
  EXPECT_EQ(live->phase(), Phase::listening);
  EXPECT_FALSE(live->speaking());
  // Her final transcript of the cut reply changes nothing.
  emit("response.output_audio_transcript.done", {{"item_id", "item_reply1"}, {"transcript", "Here is a long answer, all of it"}});
  EXPECT_EQ(lineTexts(AgentLine::Role::rodazi), std::vector<std::string>{"Here is a long answer"});
}

TEST_F(LiveTest, HoldLinesSettleFromThreeSourcesInAnyOrder) {
  enum Source { device, commit, transcript };
  struct Case {
    const char* name;
    std::vector<Source> order;
  } cases[] = {
      {"device words first", {device, commit, transcript}},
      {"device words between", {commit, device, transcript}},
      {"device words last", {commit, transcript, device}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transcribes = true;
    fresh();
    live->beginHold(client);
    step();
    ASSERT_TRUE(service);
    EXPECT_EQ(live->mode(), Mode::push);
    emit("session.created");
    ASSERT_EQ(transcribers.size(), 1u);
    ASSERT_TRUE(transcribers[0]->started);
    transcribers[0]->partial("turn the");
    step();
    EXPECT_EQ(live->heardLive(), "turn the");
    EXPECT_EQ(live->endHold(), "turn the");
    auto types = service->types();
    EXPECT_EQ(std::vector<std::string>(types.end() - 2, types.end()),
              (std::vector<std::string>{"input_audio_buffer.commit", "response.create"}));
    ASSERT_TRUE(transcribers[0]->finished);
    for (auto s : c.order) {
      if (s == device) transcribers[0]->finished(" turn the lights off ");
      if (s == commit) emit("input_audio_buffer.committed", {{"item_id", "item_hold1"}});
      if (s == transcript)
        emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_hold1"}, {"transcript", "Turn the light of"}});
      step();
    }
    live->placeHeldLine(false);
    step();
    EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"turn the lights off"});
    EXPECT_FALSE(live->pendingHold());
    auto heard = agentMessages("heard");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].at("text"), "turn the lights off");
  }
}

TEST_F(LiveTest, AHoldTakesItsDeviceWordsFromTheSystemsTranscriber) {
  auto speech = platform::sim::SimSpeech::make(main);
  speech->setAssetStatus("en-US", platform::SpeechAssetStatus::installed);
  KitSpeech::install({speech, nullptr, {}});
  KitDefaults::install(platform::makeMemoryDefaults());
  speech->queueUtterance(platform::sim::SimSpeech::phrase({"turn", "the", "lights", "off"}));
  systemTranscriber = true;
  fresh();
  live->beginHold(client);
  step();
  emit("session.created");
  auto said = [this](double seconds) {
    sim->queueCapture(std::vector<float>(std::size_t(seconds * 48'000), 0.05f));
    sim->pumpCapture();
  };
  said(1.2);
  step();
  EXPECT_EQ(live->heardLive(), "turn the");
  // The rest of the words are still on their way to the analyzer when the owner lets go.
  said(1.4);
  EXPECT_EQ(live->endHold(), "turn the");
  emit("input_audio_buffer.committed", {{"item_id", "item_hold1"}});
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_hold1"}, {"transcript", "Turn the light of"}});
  step();
  live->placeHeldLine(false);
  step();
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"turn the lights off"});
  auto heard = agentMessages("heard");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].at("text"), "turn the lights off");
  auto journal = speech->journal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "finalize en-US"), journal.end());
  KitSpeech::install({});
  KitDefaults::install(nullptr);
}

// The push-to-talk idle rest and the audio's linger after a stop count the machine's sleep.
TEST_F(LiveTest, TheIdleRestAndTheAudioLingerCountTheMachinesSleep) {
  transcribes = true;
  makeLive();
  live->beginHold(client);
  step();
  emit("session.created");
  live->cancelHold();
  step();
  driver->runFor(10s);
  driver->sleepMachine(115s);
  step();
  EXPECT_EQ(live->phase(), Phase::idle) << "120 s counted with the sleep";
  auto engines = sim->engines();
  ASSERT_FALSE(engines.empty());
  EXPECT_TRUE(engines.back()->isRunning()) << "the audio lingers 0.35 s after the stop";
  driver->sleepMachine(1s);
  step();
  EXPECT_FALSE(engines.back()->isRunning());
}

TEST_F(LiveTest, CancelledHoldsIdleRestAndHoldsOvertaken) {
  transcribes = true;
  makeLive();
  live->beginHold(client);
  step();
  emit("session.created");
  EXPECT_EQ(live->phase(), Phase::listening);
  transcribers[0]->partial("never mind");
  step();
  live->cancelHold();
  step();
  EXPECT_TRUE(transcribers[0]->cancelled);
  EXPECT_EQ(service->types().back(), "input_audio_buffer.clear");
  EXPECT_TRUE(client->agentTranscript().lines.empty());
  EXPECT_FALSE(live->pendingHold());
  EXPECT_EQ(live->heardLive(), "");

  // 120 s without a hold rests the push-to-talk session.
  driver->runFor(119s);
  EXPECT_EQ(live->phase(), Phase::listening);
  driver->runFor(2s);
  EXPECT_EQ(live->phase(), Phase::idle);
  EXPECT_EQ(live->problem(), std::nullopt);
  EXPECT_TRUE(service->closed);

  // A hold with a line that still awaits the device's words keeps settling after a stop.
  live->beginHold(client);
  step();
  emit("session.created");
  auto& second = *transcribers.back();
  second.partial("first words");
  step();
  live->endHold();
  emit("input_audio_buffer.committed", {{"item_id", "item_h1"}});
  emit("response.created");
  emit("response.output_audio_transcript.delta", {{"item_id", "item_r1"}, {"delta", "Sure"}});
  ASSERT_TRUE(live->pendingHold());
  ASSERT_TRUE(live->pendingHold()->lineId);
  live->stop();
  ASSERT_EQ(live->settlingHolds().size(), 1u);
  second.finished("first words, all of them");
  step();
  EXPECT_TRUE(live->settlingHolds().empty());
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"first words, all of them"});
}

TEST_F(LiveTest, StopLeavesNoTaskWaiterOrOutboxEventBehind) {
  // In the middle of a tool call.
  open(Mode::free);
  emit("response.created");
  toolCall("ask_rodazi", "call_1", {{"request", "Book a table"}});
  ASSERT_EQ(live->runningTasks(), std::vector<std::string>{"toolTask"});
  live->stop();
  EXPECT_TRUE(live->runningTasks().empty());
  EXPECT_FALSE(live->pendingAskCallId());
  EXPECT_TRUE(live->outbox().pending().empty());
  EXPECT_TRUE(logged("voz ao vivo · encerrada"));
  const auto sentAtStop = service->sent.size();
  macAnswers("Booked.");
  driver->runUntilIdle();
  EXPECT_EQ(service->sent.size(), sentAtStop);
  EXPECT_EQ(live->phase(), Phase::idle);

  // In the middle of a hold, with the session still opening: nothing queued survives.
  transcribes = true;
  grant.reset();
  live->beginHold(client);
  step();
  speak(0.5);
  EXPECT_FALSE(live->outbox().pending().empty());
  live->stop();
  EXPECT_TRUE(live->outbox().pending().empty());
  EXPECT_TRUE(live->runningTasks().empty());
  EXPECT_FALSE(live->isHolding());
  EXPECT_EQ(live->endHold(), "");
  driver->runUntilIdle();
  EXPECT_EQ(live->phase(), Phase::idle);
}

TEST_F(LiveTest, MovedToAnotherDeviceStopsTheConversation) {
  auto speaker = std::make_shared<RecordingSpeaker>();
  RodaziVoice voice(speaker, live);
  voice.moved("iPad");
  EXPECT_EQ(voice.problem(), std::nullopt);

  // The facade starts what it is asked to: the panel has asked the owner's agreement before.
  speaker->say("An earlier reply");
  voice.startLive(client);
  step();
  EXPECT_EQ(speaker->stops, 1);
  emit("session.created");
  EXPECT_TRUE(voice.isActive());
  voice.moved("iPad");
  EXPECT_EQ(live->phase(), Phase::idle);
  EXPECT_EQ(voice.problem(), "The conversation continued on iPad.");
  voice.dismissProblem();
  EXPECT_EQ(voice.problem(), std::nullopt);
}

TEST_F(LiveTest, TheFacadesOwnProblemTellsItsObserversOnlyWhenItChanges) {
  RodaziVoice voice(std::make_shared<RecordingSpeaker>(), live);
  int told = 0;
  auto watch = voice.registrar()->observe("ownProblem", [&](std::string_view, ObservationRegistrar::Phase p) {
    if (p == ObservationRegistrar::Phase::didSet) ++told;
  });
  voice.moved("iPad");  // no session: nothing to tell
  voice.dismissProblem();
  EXPECT_EQ(told, 0);
  voice.startLive(client);
  step();
  emit("session.created");
  voice.moved("iPad");
  EXPECT_EQ(told, 1);
  EXPECT_EQ(voice.problem(), "The conversation continued on iPad.");
  voice.dismissProblem();
  EXPECT_EQ(told, 2);
  voice.dismissProblem();  // already clear
  EXPECT_EQ(told, 2);
  EXPECT_EQ(voice.problem(), std::nullopt);
}

TEST_F(LiveTest, EveryAddresseeDecisionEndsInAVerdict) {
  struct Case {
    const char* name;
    std::function<void(LiveTest&)> act;
    std::string logLine;
    bool ownerLine;
    std::vector<std::string> choicesAfter;  // response requests after the decision was asked
  } cases[] = {
      {"no answer in 6 s", [](LiveTest& t) { t.driver->runFor(6s); },
       "voz ao vivo · destinatário · sem decisão em 6.0 seconds · o turno segue como antes", true, {"required"}},
      {"a response without a tool", [](LiveTest& t) { t.emit("response.created"), t.emit("response.done"); },
       "voz ao vivo · destinatário · a voz não escolheu · o turno segue como antes", true, {"required"}},
      {"a service error", [](LiveTest& t) { t.emit("error", {{"error", json::object{{"message", "bad tool"}}}}); },
       "voz ao vivo · destinatário · o serviço recusou a decisão · o turno segue como antes", true, {"required"}},
      {"ask_rodazi", [](LiveTest& t) { t.emit("response.created"), t.toolCall("ask_rodazi", "c1", {{"request", "salt"}}); },
       "voz ao vivo · destinatário · turno _aside · para ela (ask_rodazi)", true, {}},
      {"not_for_rodazi", [](LiveTest& t) { t.emit("response.created"), t.toolCall("not_for_rodazi", "c1"), t.emit("response.done"); },
       "voz ao vivo · destinatário · turno _aside · não era para ela", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    gateOn();
    open(Mode::free);
    ownerTurn("item_first", "Stop.");  // a stop word: hers at once
    emit("response.created");
    emit("response.done");
    ownerTurn("item_aside", "pass me the salt");
    ASSERT_TRUE(live->deciding());
    const auto choicesBefore = toolChoices().size();
    c.act(*this);
    EXPECT_FALSE(live->deciding());
    EXPECT_TRUE(logged(c.logLine));
    auto owner = lineTexts(AgentLine::Role::user);
    EXPECT_EQ(std::count(owner.begin(), owner.end(), "pass me the salt"), c.ownerLine ? 1 : 0);
    auto choices = toolChoices();
    EXPECT_EQ(std::vector<std::string>(choices.begin() + std::ptrdiff_t(choicesBefore), choices.end()), c.choicesAfter);
  }

  // An accepted turn whose words never come passes silently after 4 s.
  fresh();
  gateOn();
  open(Mode::free);
  ownerTurn("item_quiet", std::nullopt);
  EXPECT_EQ(live->awaitingWords(), std::set<std::string>{"item_quiet"});
  driver->runFor(4s);
  EXPECT_TRUE(live->awaitingWords().empty());
  EXPECT_EQ(service->of("conversation.item.delete").back().at("item_id"), "item_quiet");
  EXPECT_TRUE(client->agentTranscript().lines.empty());
}

TEST_F(LiveTest, HandsFreeTurnsWaitForWordsQueueForDecisionsAndCutHerOnce) {
  auto deletes = [this] {
    std::vector<std::string> out;
    for (const auto& e : service->of("conversation.item.delete")) out.emplace_back(e.at("item_id").as_string());
    return out;
  };
  auto decisions = [this] {
    std::size_t n = 0;
    for (const auto& e : service->of("response.create"))
      if (e.at("response").as_object().contains("metadata")) ++n;
    return n;
  };
  gateOn();
  open(Mode::free);
  ownerTurn("item_first", "Stop.");
  emit("response.created");
  emit("response.done");

  // The owner's voice, but the words never come: after 4 s the turn is deleted, with no line and no notice.
  ownerTurn("item_mute", std::nullopt);
  driver->runFor(3900ms);
  EXPECT_TRUE(deletes().empty());
  driver->runFor(200ms);
  EXPECT_EQ(deletes(), std::vector<std::string>{"item_mute"});
  EXPECT_TRUE(logged("voz ao vivo · destinatário · turno m_mute sem palavras · deixado de lado"));
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"Stop."});
  EXPECT_TRUE(lineTexts(AgentLine::Role::notice).empty());

  // Two turns while a response is open: one decision at a time, the second once the first is answered.
  emit("response.created");
  ownerTurn("item_one", "pass me the salt");
  ownerTurn("item_two", "and the bread");
  EXPECT_FALSE(live->deciding());
  herAudio("item_reply", 3000);
  emit("response.done");  // she is still audible
  ASSERT_TRUE(live->deciding());
  EXPECT_EQ(live->deciding()->itemId, "item_one");
  EXPECT_EQ(decisions(), 1u);
  emit("response.created");
  toolCall("not_for_rodazi", "call_n");
  EXPECT_FALSE(live->deciding());
  EXPECT_EQ(decisions(), 1u);  // the decision's own response is still open
  emit("response.done");
  ASSERT_TRUE(live->deciding());
  EXPECT_EQ(live->deciding()->itemId, "item_two");
  EXPECT_EQ(decisions(), 2u);

  // The voice says the second is for her while her reply still plays: she is cut off once, at what was heard.
  emit("response.created");
  toolCall("ask_rodazi", "call_a", {{"request", "and the bread"}});
  EXPECT_EQ(service->of("conversation.item.truncate").size(), 1u);
  EXPECT_EQ(service->of("conversation.item.truncate")[0].at("item_id"), "item_reply");
  EXPECT_EQ(lineTexts(AgentLine::Role::user), (std::vector<std::string>{"Stop.", "and the bread"}));

  // A words wait of a stopped session does nothing in the next one.
  emit("response.done");
  ownerTurn("item_late", std::nullopt);
  live->stop();
  open(Mode::free);
  const auto deleted = deletes();
  driver->runFor(5s);
  EXPECT_EQ(deletes(), deleted);
  EXPECT_FALSE(logged("voz ao vivo · destinatário · turno m_late sem palavras · deixado de lado"));
}

TEST_F(LiveTest, ToolOutcomes) {
  using Outputs = std::vector<std::pair<std::string, std::string>>;
  auto busy = [](LiveTest& t) {
    auto tr = t.client->agentTranscript();
    tr.isBusy = true;
    t.client->updateTranscript(tr, false);
  };
  struct Case {
    const char* name;
    std::function<void(LiveTest&)> act;
    Outputs outputs;
    std::vector<std::string> macActions;
  } cases[] = {
      {"ask without a request", [](LiveTest& t) { t.toolCall("ask_rodazi", "c1", {{"request", "  "}}); },
       {{"c1", std::string(RodaziLive::Says::noRequest)}}, {}},
      {"a tool nobody has", [](LiveTest& t) { t.toolCall("open_pod_bay", "c1"); },
       {{"c1", "There is no tool called open_pod_bay."}}, {}},
      {"the Mac not connected",
       [](LiveTest& t) {
         MirrorClientProbe::setConnected(*t.client, false);
         t.toolCall("ask_rodazi", "c1", {{"request", "hi"}});
       },
       {{"c1", std::string(RodaziLive::Says::macNotConnected)}}, {}},
      {"an open question is answered",
       [busy](LiveTest& t) {
         busy(t);
         AgentLine q;
         q.id = t.client->agentTranscript().nextId;
         q.role = AgentLine::Role::question;
         q.text = "Which account?";
         q.questionId = "q7";
         t.client->updateTranscript(t.client->agentTranscript().appending(q), false);
         t.toolCall("ask_rodazi", "c1", {{"request", "The work one"}});
       },
       {}, {"answer"}},
      {"two asks in a row: the second replaces the first",
       [](LiveTest& t) {
         t.toolCall("ask_rodazi", "c1", {{"request", "Book a table"}});
         t.toolCall("ask_rodazi", "c2", {{"request", "No, book two tables"}});
         t.driver->runFor(1s);
         EXPECT_EQ(t.toMac.size(), 2u);  // the new request waits for her to stop
         t.macAnswers("Stopped.");
         t.driver->runFor(100ms);
         EXPECT_EQ(t.live->pendingAskCallId(), "c2");
       },
       {{"c1", std::string(RodaziLive::Says::replaced)}}, {"say", "stop", "say"}},
      {"a replacement asks anyway after 5 s, and hears the Mac is busy",
       [](LiveTest& t) {
         t.toolCall("ask_rodazi", "c1", {{"request", "Book a table"}});
         t.toolCall("ask_rodazi", "c2", {{"request", "No, book two tables"}});
         t.driver->runFor(5s);
       },
       {{"c1", std::string(RodaziLive::Says::replaced)}, {"c2", std::string(RodaziLive::Says::macBusy)}},
       {"say", "stop"}},
      {"stop ends the request in flight first",
       [](LiveTest& t) {
         t.toolCall("ask_rodazi", "c1", {{"request", "Book a table"}});
         t.toolCall("stop_rodazi", "c2");
       },
       {{"c1", std::string(RodaziLive::Says::stoppedBeforeFinishing)}, {"c2", std::string(RodaziLive::Says::stopped)}},
       {"say", "stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    open(Mode::free);
    toMac.clear();
    handled = 0;
    c.act(*this);
    EXPECT_EQ(outputs(), c.outputs);
    std::vector<std::string> actions;
    for (const auto& m : toMac)
      if (m.at("type").as_string() == "agent") actions.emplace_back(m.at("action").as_string());
    EXPECT_EQ(actions, c.macActions);
  }
}

TEST_F(LiveTest, HerLinesGrowAndSettle) {
  using Step = std::pair<std::string, json::object>;
  auto piece = [](const char* item, const char* delta) {
    return Step{"response.output_audio_transcript.delta", {{"item_id", item}, {"delta", delta}}};
  };
  auto done = [](const char* item, const char* text) {
    return Step{"response.output_audio_transcript.done", {{"item_id", item}, {"transcript", text}}};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  } cases[] = {
      {"a blank first piece", {piece("i1", "  "), piece("i1", "  Hello"), piece("i1", " there"), done("i1", "Hello there.")},
       {"Hello there."}},
      {"an empty final keeps what streamed", {piece("i1", "Hi"), piece("i1", " you"), done("i1", "")}, {"Hi you"}},
      {"a final without pieces", {done("i1", "Just this.")}, {"Just this."}},
      {"an empty final without pieces", {done("i1", "")}, {}},
      {"a new item finishes the earlier line", {piece("i1", "One"), piece("i2", "Two"), done("i2", "Two.")}, {"One", "Two."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    open(Mode::free);
    for (const auto& [type, fields] : c.steps) emit(type, fields);
    EXPECT_EQ(lineTexts(AgentLine::Role::rodazi), c.lines);
    EXPECT_FALSE(live->speaking());
    EXPECT_TRUE(client->streamed().ids.empty());
  }
}

TEST_F(LiveTest, AReplacedConversationLeavesHerSpokenLineBehind) {
  open(Mode::free);
  emit("response.output_audio_transcript.delta", {{"item_id", "i1"}, {"delta", "Hello"}});
  ASSERT_TRUE(live->speaking());
  EXPECT_EQ(lineTexts(AgentLine::Role::rodazi), std::vector<std::string>{"Hello"});
  // The Mac starts a new conversation: its first line takes the id her spoken line had.
  client->handleControl(R"({"type":"agent_event","kind":"reset"})");
  step();
  emit("response.output_audio_transcript.delta", {{"item_id", "i1"}, {"delta", " again"}});
  emit("response.output_audio_transcript.done", {{"item_id", "i1"}, {"transcript", "Hello again."}});
  EXPECT_EQ(lineTexts(AgentLine::Role::notice), std::vector<std::string>{"New conversation."});
  EXPECT_EQ(lineTexts(AgentLine::Role::rodazi), std::vector<std::string>{"Hello again."});
  EXPECT_FALSE(live->speaking());
  EXPECT_TRUE(client->streamed().ids.empty());
}

TEST_F(LiveTest, TheOwnersWordsAreTheLongestTranscriptionOfHerTurn) {
  open(Mode::free);
  speak(2.0);
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 100}});
  emit("input_audio_buffer.speech_stopped", {{"audio_end_ms", 1800}});
  emit("input_audio_buffer.committed", {{"item_id", "item_a"}});
  const auto heard = [&](const char* text) {
    emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_a"}, {"transcript", text}});
  };
  heard("");
  EXPECT_FALSE(live->ownerWords()) << "an empty transcription is no words";
  heard("pass the");
  EXPECT_EQ(live->ownerWords(), "pass the");
  heard("pass the salt");
  EXPECT_EQ(live->ownerWords(), "pass the salt");
  heard("pass");
  EXPECT_EQ(live->ownerWords(), "pass the salt") << "a shorter transcription never replaces a longer one";
  // The owner's next turn starts without words.
  emit("input_audio_buffer.speech_started", {{"audio_start_ms", 2500}});
  EXPECT_FALSE(live->ownerWords());
}

TEST_F(LiveTest, TheMeterFollowsHerVoiceAndRests) {
  open(Mode::free);
  emit("response.created");
  herAudio("item_r", 1000);
  driver->runFor(100ms);
  const float heard = live->level();
  EXPECT_GT(heard, 0.0f);
  driver->runFor(300ms);
  EXPECT_NEAR(live->level(), heard, 1e-4);  // a constant voice holds the meter
  EXPECT_EQ(live->runningTasks(), std::vector<std::string>{"levelTicker"});
  driver->runFor(1s);
  EXPECT_EQ(live->level(), 0.0f);
  EXPECT_TRUE(live->runningTasks().empty());
  EXPECT_TRUE(logged("voz ao vivo · primeira fatia da voz dela · item item_r · fase thinking · calado · motor ligado"));
}

// The meter's 50 ms step counts the machine's sleep: over her silence after a loud start, a sleep
// as long as a step decays the meter once more, a shorter one leaves it.
TEST_F(LiveTest, TheMetersStepCountsTheMachinesSleep) {
  for (const auto& [asleep, steps] : {std::pair{30ms, 0}, std::pair{50ms, 1}}) {
    SCOPED_TRACE(asleep.count());
    fresh();
    open(Mode::free);
    emit("response.created");
    herAudio("item_r", 100);
    emit("response.output_audio.delta", {{"item_id", "item_r"},
                                         {"content_index", 0},
                                         {"delta", corvane::Base64::encode(voicetest::pcm(0, std::size_t(900 * 24)))}});
    driver->runFor(210ms);
    const float before = live->level();
    ASSERT_GT(before, 0.0f);
    driver->sleepMachine(asleep);
    step();
    EXPECT_NEAR(live->level(), before * std::pow(RodaziLive::levelDecay, steps), 1e-5);
  }
}

TEST_F(LiveTest, OnlyTheFirstSessionReadyIsLogged) {
  open(Mode::free);
  emit("session.updated");
  emit("session.updated");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("voz ao vivo · sessão pronta · fase ", 0) == 0; }),
            1);
  EXPECT_TRUE(logged("voz ao vivo · sessão pronta · fase connecting"));
}

TEST_F(LiveTest, AHoldWithoutWordsWaitsForTheServiceOrHerReplyForItsLine) {
  // No transcriber and nothing heard on the device: the release places no line yet.
  live->beginHold(client);
  step();
  emit("session.created");
  EXPECT_EQ(live->endHold(), "");
  live->placeHeldLine(false);
  step();
  EXPECT_TRUE(lineTexts(AgentLine::Role::user).empty());
  emit("input_audio_buffer.committed", {{"item_id", "item_h1"}});
  EXPECT_TRUE(lineTexts(AgentLine::Role::user).empty());
  // Her reply begins: the owner's line comes first, as the placeholder, then takes the service's words.
  emit("response.created");
  emit("response.output_audio_transcript.delta", {{"item_id", "item_r1"}, {"delta", "Sure"}});
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"\u2026"});
  ASSERT_GE(client->agentTranscript().lines.size(), 2u);
  EXPECT_EQ(client->agentTranscript().lines[0].role, AgentLine::Role::user);
  emit("conversation.item.input_audio_transcription.completed", {{"item_id", "item_h1"}, {"transcript", "Lights off"}});
  EXPECT_EQ(lineTexts(AgentLine::Role::user), std::vector<std::string>{"Lights off"});
  EXPECT_FALSE(live->pendingHold());
}

TEST_F(LiveTest, AHoldOvertakenByTheNextKeepsSettlingOnItsOwnLine) {
  transcribes = true;
  fresh();
  live->beginHold(client);
  step();
  emit("session.created");
  transcribers[0]->partial("first");
  step();
  EXPECT_EQ(live->endHold(), "first");
  emit("input_audio_buffer.committed", {{"item_id", "item_h1"}});
  emit("response.created");
  emit("response.output_audio_transcript.delta", {{"item_id", "item_r1"}, {"delta", "Sure"}});
  ASSERT_TRUE(live->pendingHold() && live->pendingHold()->lineId);
  // The second hold is released before the first one's device words are final.
  live->beginHold(client);
  step();
  ASSERT_EQ(transcribers.size(), 2u);
  transcribers[1]->partial("second");
  step();
  EXPECT_EQ(live->endHold(), "second");
  EXPECT_EQ(live->settlingHolds().size(), 1u);
  transcribers[0]->finished("first, in full");
  step();
  EXPECT_TRUE(live->settlingHolds().empty());
  live->placeHeldLine(false);
  step();
  EXPECT_EQ(lineTexts(AgentLine::Role::user), (std::vector<std::string>{"first, in full", "second"}));
}

TEST_F(LiveTest, AChangedSpeechLanguageReachesTheNextHoldButNotTheOneInProgress) {
  transcribes = true;
  fresh();
  live->beginHold(client);
  step();
  emit("session.created");
  ASSERT_EQ(transcribers.size(), 1u);
  ASSERT_TRUE(transcribers[0]->started);
  live->speechLanguageChanged();  // while holding: the running transcriber stays
  step();
  EXPECT_FALSE(transcribers[0]->cancelled);
  ASSERT_EQ(transcribers.size(), 2u);
  live->endHold();
  step();
  EXPECT_TRUE(transcribers[0]->finished);
  live->speechLanguageChanged();  // between holds: the one prepared for the old language goes
  step();
  EXPECT_TRUE(transcribers[1]->cancelled);
  ASSERT_EQ(transcribers.size(), 3u);
  live->beginHold(client);
  step();
  EXPECT_FALSE(transcribers[1]->started);
  EXPECT_TRUE(transcribers[2]->started);
}

TEST_F(LiveTest, StartingValuesModeChangesAndIdleCalls) {
  EXPECT_EQ(live->phase(), Phase::idle);
  EXPECT_EQ(live->mode(), Mode::push);
  EXPECT_EQ(live->heardLive(), "");
  EXPECT_EQ(live->toolWait, 180s);
  EXPECT_TRUE(live->followsIsland);
  live->stop();
  live->setMode(Mode::free);
  EXPECT_EQ(live->generation(), 0u);
  EXPECT_EQ(live->mode(), Mode::push);
  EXPECT_FALSE(logged("voz ao vivo · encerrada"));

  open(Mode::push);
  EXPECT_EQ(live->runningTasks(), std::vector<std::string>{"idleTask"});
  const auto generation = live->generation();
  // A start on a running session only changes the mode; the client stays the first one.
  auto other = MirrorClient::make(main, ConnectionRole::main);
  live->start(other, Mode::free);
  step();
  EXPECT_EQ(live->mode(), Mode::free);
  EXPECT_EQ(live->generation(), generation);
  EXPECT_TRUE(live->runningTasks().empty());
  auto updates = service->of("session.update");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_NE(updates[0], updates[1]);
  EXPECT_TRUE(logged("voz ao vivo · modo mãos livres"));
  emit("response.created");
  toolCall("ask_rodazi", "c1", {{"request", "hello"}});
  EXPECT_EQ(agentMessages("say").size(), 1u);
  // Hands-free never rests.
  emit("response.done");
  macAnswers("Hello!");
  emit("response.created");
  emit("response.done");
  driver->runFor(300s);
  EXPECT_EQ(live->phase(), Phase::listening);
}

TEST_F(LiveTest, AHoldInHandsFreeOnlyTranscribesAndKeepsListening) {
  open(Mode::free);
  live->beginHold(client);
  step();
  EXPECT_EQ(live->endHold(), "");
  EXPECT_TRUE(logged("voz ao vivo · soltou sem turno · sessão aberta · modo free"));
  EXPECT_FALSE(live->audio()->muted());
  EXPECT_FALSE(live->pendingHold());
  EXPECT_TRUE(service->of("input_audio_buffer.commit").empty());
}

// Releasing or cancelling a hold closes the microphone again only in
// push-to-talk: a hands-free conversation goes on hearing the owner.
TEST_F(LiveTest, TheEndOfAHoldLeavesTheMicrophoneAsTheModeWantsIt) {
  struct Case {
    Mode mode;
    bool cancel;
    bool mutedAfter;
  } cases[] = {
      {Mode::free, false, false}, {Mode::free, true, false}, {Mode::push, false, true}, {Mode::push, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(RodaziLive::name(c.mode)) + (c.cancel ? " cancel" : " release"));
    fresh();
    open(c.mode);
    live->beginHold(client);
    step();
    EXPECT_FALSE(live->audio()->muted());
    if (c.cancel) live->cancelHold();
    else (void)live->endHold();
    step();
    EXPECT_EQ(live->audio()->muted(), c.mutedAfter);
    // What the microphone hears after the hold still reaches the service in hands-free.
    const auto appendsBefore = service->of("input_audio_buffer.append").size();
    speak(0.5);
    EXPECT_EQ(service->of("input_audio_buffer.append").size() > appendsBefore, !c.mutedAfter);
  }
}

TEST_F(LiveTest, TheClientsSideOfTheVoice) {
  struct Add {
    const char* version;
    bool busy, connected, sent;
  } adds[] = {
      {"2.0 (296)", true, true, false}, {"2.0 (297)", true, true, true}, {"2.0", true, true, false},
      {"2.0 (300)", false, true, false}, {"2.0 (300)", true, false, false},
  };
  for (const auto& a : adds) {
    SCOPED_TRACE(a.version);
    client->handleControl(json::serialize(json::object{{"type", "auth_ok"}, {"version", a.version}, {"capabilities", json::array{}}}));
    driver->poll();
    MirrorClientProbe::setConnected(*client, a.connected);
    auto t = AgentTranscript{};
    t.isBusy = a.busy;
    client->updateTranscript(t, false);
    toMac.clear();
    EXPECT_EQ(client->addToAgent("  and the blue one "), a.sent);
    EXPECT_EQ(toMac.size(), a.sent ? 1u : 0u);
    if (a.sent) EXPECT_EQ(toMac[0], (json::object{{"type", "agent"}, {"action", "add"}, {"text", "and the blue one"}}));
  }

  AgentLine line;
  line.text = "Hello";
  line.at = *corvane::IsoDate::parse("2026-01-05T09:30:12Z") + std::chrono::milliseconds(345);
  struct Told {
    AgentLine::Role role;
    const char* text;
    std::optional<std::string> action;
  } told[] = {
      {AgentLine::Role::user, "Hello", "heard"}, {AgentLine::Role::rodazi, " Hi ", "spoken"},
      {AgentLine::Role::user, "…", std::nullopt}, {AgentLine::Role::rodazi, "", std::nullopt},
      {AgentLine::Role::notice, "Stopped.", std::nullopt},
  };
  for (const auto& c : told) {
    line.role = c.role;
    line.text = c.text;
    auto m = MirrorClient::voiceLineMessage(line);
    ASSERT_EQ(m.has_value(), c.action.has_value()) << c.text;
    if (m)
      EXPECT_EQ(*m, (json::object{{"type", "agent"}, {"action", *c.action}, {"text", c.text}, {"at", "2026-01-05T09:30:12.345Z"}}));
  }

  MirrorClientProbe::setTabs(*client, {MirrorTab{.id = 0, .app = "Desktop"}, MirrorTab{.id = 4, .app = "Notes", .windowId = 0},
                                       MirrorTab{.id = 5, .app = "Mail", .windowId = 12}});
  struct View {
    bool looking;
    int64_t active;
    std::optional<int64_t> tab;
  } views[] = {{false, 5, std::nullopt}, {true, 0, std::nullopt}, {true, 4, std::nullopt}, {true, 5, 5}, {true, 9, std::nullopt}};
  for (const auto& v : views) {
    client->isLookingAtWindow(v.looking);
    MirrorClientProbe::setActiveTab(*client, v.active);
    auto tab = client->tabInView();
    EXPECT_EQ(tab ? std::optional<int64_t>(tab->id) : std::nullopt, v.tab) << v.active;
  }
}

// On real time: the capture starts in a task of user-initiated priority off the main strand, and a
// session that ends (here at once: no Mac is connected) stops it 0.35 s later in a task of utility
// priority, off the main strand too.
TEST(RodaziLiveOnRealTime, TheCaptureStartsAtUserInitiatedAndStopsAtUtilityOffTheMainStrand) {
  boost::asio::io_context main;
  auto sim = platform::sim::SimAudio::make(main);
  sim->setDevices({{1, "builtin", "MacBook Microphone", platform::fourCharCode("bltn"), 1}});
  sim->setDefaultInput(1);
  RodaziLive::Services s;
  s.audio = sim;
  s.defaults = platform::makeMemoryDefaults();
  s.permission = MicPermission::fixed(true);
  s.makeTranscriber = [](std::function<void(std::shared_ptr<VoiceSession>)> done) { done(nullptr); };
  auto live = RodaziLive::make(main, std::make_shared<OwnerVoice>(std::make_shared<voicetest::MemoryVoiceprintStore>(),
                                                                  std::make_shared<QueuedEmbedder>()),
                               s);
  live->onLog = [](std::string_view) {};
  auto work = boost::asio::make_work_guard(main);
  std::thread::id mainThread;
  std::thread runner([&] {
    mainThread = std::this_thread::get_id();
    main.run();
  });
  auto onMain = [&](std::function<void()> fn) {
    std::promise<void> done;
    boost::asio::post(main, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  };
  std::promise<void> ended;
  const auto asked = std::chrono::steady_clock::now();
  onMain([&] { live->start(nullptr, Mode::free, [&] { ended.set_value(); }); });
  ended.get_future().wait();
  std::shared_ptr<platform::sim::SimAudioEngine> engine;
  onMain([&] { engine = sim->engines().empty() ? nullptr : sim->engines().back(); });
  ASSERT_TRUE(engine);
  const auto started = engine->lastStart();
  ASSERT_TRUE(started);
  EXPECT_NE(started->thread, mainThread);
  EXPECT_EQ(started->nice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::userInitiated));
  onMain([&] { EXPECT_EQ(live->problem(), "The Mac is not connected."); });
  for (int i = 0; i < 20000 && engine->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto stopped = engine->lastStop();
  ASSERT_TRUE(stopped);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, RodaziLive::audioLinger) << "the audio lingered first";
  EXPECT_NE(stopped->thread, mainThread);
  EXPECT_NE(stopped->thread, started->thread);
  EXPECT_EQ(stopped->nice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
  onMain([&] { live.reset(); });
  work.reset();
  runner.join();
}
