// The conversation with the Mac's assistant on the device: events folded into
// the transcript with streamed text beside it, the saved file and its
// persister, the owner's commands, voice lines, the Mac's history at each
// connection and the list of past conversations.
#include "MirrorClientTestKit.h"

#include <pthread.h>
#include <mutex>
#include <sys/stat.h>

#include <filesystem>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Assistant/ConversationHistory.h"
#include "TethraKit/Client/KitBackground.h"
#include "CorvaneCore/ThreadPriority.h"

using namespace mirrorclienttest;

namespace agentconversationtest {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

corvane::HostClock::WallTime at(const char* iso) { return corvane::IsoDate::parse(iso).value(); }
// Whole seconds, recent enough that loading does not prune it.
corvane::HostClock::WallTime recent() {
  return std::chrono::floor<std::chrono::seconds>(corvane::HostClock::wallNow()) - std::chrono::minutes(1);
}

// A serial worker that runs only when told: shows what coalesces.
struct ManualWorker {
  std::vector<std::function<void()>> jobs;
  AgentTranscriptPersister::Worker worker() {
    return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
  }
  void run() {
    auto taken = std::move(jobs);
    jobs.clear();
    for (auto& job : taken) job();
  }
};

bool has(const Texts& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class AgentConversation : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    folder = fs::path(::testing::TempDir()) / ("agent-conversation-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    MirrorClientProbe::usePersister(*client, AgentTranscriptPersister(store(), disk.worker()));
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
  }
  void TearDown() override { fs::remove_all(folder); }
  AgentTranscriptStore store() const { return {(folder / "transcript.json").string(), std::nullopt}; }
  std::string tagged(const std::string& line) const { return "[" + client->tag() + "] " + line; }
  void event(const std::string& kind, std::optional<std::string> text = std::nullopt, const char* extra = "") {
    json::object m{{"type", "agent_event"}, {"kind", kind}};
    if (text) m["text"] = *text;
    std::string body = json::serialize(m);
    if (*extra) body = body.substr(0, body.size() - 1) + "," + extra + "}";
    deliver(body);
  }
  std::shared_ptr<mirrorclienttest::RecordingLink> connect() {
    auto link = std::make_shared<RecordingLink>();
    MirrorClientProbe::adopt(*client, link);
    MirrorClientProbe::setConnected(*client, true);
    return link;
  }

  fs::path folder;
  ManualWorker disk;
  std::vector<json::object> sent;
};

}  // namespace agentconversationtest

using namespace agentconversationtest;

// ---- events and streamed text ------------------------------------------------

TEST_F(AgentConversation, StreamedPiecesAndAMatchingReplyMakeOneLineAndOneSave) {
  event("delta", "Hello ");
  event("delta", "there");
  EXPECT_TRUE(disk.jobs.empty());  // pieces are never saved
  ASSERT_EQ(client->agentTranscript().lines.size(), 1u);
  EXPECT_EQ(client->agentTranscript().lines[0].text, "Hello ");  // the transcript did not grow per piece
  const auto streaming = client->agentTranscript().streamingLineId.value();
  EXPECT_EQ(client->streamed().texts.at(streaming), "Hello there");

  event("reply", "Hello there");
  ASSERT_EQ(client->agentTranscript().lines.size(), 1u);
  EXPECT_EQ(client->agentTranscript().lines[0].text, "Hello there");
  EXPECT_FALSE(client->agentTranscript().lines[0].isThought);
  EXPECT_TRUE(client->streamed().ids.empty());
  EXPECT_TRUE(client->streamed().texts.empty());
  EXPECT_EQ(disk.jobs.size(), 1u);
  for (const auto& l : clientLog()) EXPECT_EQ(l.find("linha virou pensamento"), std::string::npos) << l;
  disk.run();
  auto saved = store().load(corvane::HostClock::wallNow());
  ASSERT_EQ(saved.lines.size(), 1u);
  EXPECT_EQ(saved.lines[0].text, "Hello there");
}

TEST_F(AgentConversation, APieceThenAStepTurnsTheLineIntoAThought) {
  event("delta", "Let me look");
  event("step", "look · the screen");
  const auto& lines = client->agentTranscript().lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Let me look");
  EXPECT_TRUE(lines[0].isThought);
  EXPECT_EQ(lines[1].role, AgentLine::Role::step);
  EXPECT_TRUE(has(clientLog(), tagged("agente · linha virou pensamento · por step")));
}

TEST_F(AgentConversation, ADeltaWithoutTextNamesTheStreamedLineAndIsNotSaved) {
  event("delta");
  event("delta", "piece");
  const auto line = client->agentTranscript().streamingLineId.value();
  event("delta");
  auto log = clientLog();
  EXPECT_TRUE(has(log, tagged("agente · fim do trecho · linha nenhuma")));
  EXPECT_TRUE(has(log, tagged("agente · fim do trecho · linha " + std::to_string(line))));
  EXPECT_TRUE(disk.jobs.empty());
  // The folded text stays in the line, which is no longer streaming.
  EXPECT_EQ(client->agentTranscript().lines.back().text, "piece");
  EXPECT_FALSE(client->agentTranscript().streamingLineId);
  EXPECT_TRUE(client->streamed().ids.empty());
}

TEST_F(AgentConversation, TheResetEchoIsSwallowedOnce) {
  int seen = 0;
  client->onAgentEvent([&](const AgentEvent&) { ++seen; });
  auto link = connect();
  client->resetAgent();
  EXPECT_EQ(client->conversationEpoch(), 1);
  EXPECT_TRUE(MirrorClientProbe::awaitingResetEcho(*client));
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(json::parse(link->sent[0]), (json::object{{"type", "agent"}, {"action", "reset"}}));
  const auto after = client->agentTranscript();
  EXPECT_EQ(after.lines.back().text, AgentTranscript::newConversationNotice);

  event("reset");
  EXPECT_EQ(client->agentTranscript(), after);
  EXPECT_EQ(client->conversationEpoch(), 1);
  EXPECT_FALSE(MirrorClientProbe::awaitingResetEcho(*client));
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(has(clientLog(), tagged("agente · conversa nova confirmada pelo Mac")));
  event("reset");  // one the client did not start is applied
  EXPECT_EQ(client->conversationEpoch(), 2);
  EXPECT_EQ(seen, 1);
}

TEST_F(AgentConversation, TurnEndsClearHeldPromptsAndPointersAndFindAsksTheBrowser) {
  for (const char* kind : {"done", "stopped", "taken_over", "reset"}) {
    MirrorClientProbe::setPromptsHeld(*client, {4});
    MirrorClientProbe::setAgentPointers(*client, {{1, AgentPointer{}}});
    event(kind);
    EXPECT_TRUE(client->promptsHeldByRodazi().empty()) << kind;
    EXPECT_TRUE(client->agentPointers().empty()) << kind;
  }
  MirrorClientProbe::setPromptsHeld(*client, {4});
  event("step", "look");
  EXPECT_EQ(client->promptsHeldByRodazi().size(), 1u);

  event("find", "");
  EXPECT_EQ(MirrorClientProbe::findRequests(*client), 0);
  event("find", "/Users/o/Documents");
  EXPECT_EQ(MirrorClientProbe::findRequests(*client), 1);
  EXPECT_EQ(client->findRequest(), (FindRequest{"/Users/o/Documents", 1, std::nullopt}));
  EXPECT_TRUE(has(clientLog(), tagged("agente · mostra a pasta no Find · /Users/o/Documents")));
}

TEST_F(AgentConversation, OnlyTheMainRoleSaves) {
  for (auto role : {ConnectionRole::pane, ConnectionRole::local}) {
    ManualWorker other;
    auto c = MirrorClient::make(main, role);
    MirrorClientProbe::usePersister(*c, AgentTranscriptPersister(store(), other.worker()));
    c->handleControl(R"({"type":"agent_event","kind":"reply","text":"hi"})");
    main.restart();
    main.poll();
    EXPECT_EQ(c->agentTranscript().lines.size(), 1u);
    EXPECT_TRUE(other.jobs.empty());
  }
}

// ---- the saved file -------------------------------------------------------------

TEST_F(AgentConversation, TenSubmitsBeforeTheWorkerRunsWriteOnceTheTenth) {
  ManualWorker worker;
  std::size_t writes = 0;
  AgentTranscriptPersister persister(store(), [&](std::function<void()> job) {
    worker.jobs.push_back([&, job = std::move(job)] {
      auto before = fs::exists(store().url) ? fs::last_write_time(store().url) : fs::file_time_type{};
      job();
      if (fs::exists(store().url) && fs::last_write_time(store().url) != before) ++writes;
    });
  });
  AgentTranscript t;
  for (int i = 1; i <= 10; ++i) {
    t = t.noticing("line " + std::to_string(i), recent());
    persister.submit(t);
  }
  ASSERT_EQ(worker.jobs.size(), 10u);
  worker.run();
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(store().load(corvane::HostClock::wallNow()), t);
  // The conversation is the owner's alone.
  struct stat st{};
  ASSERT_EQ(::stat(store().url.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A load queued after a submit reads what the submit wrote.
  persister.submit(t.noticing("eleven", recent()));
  std::optional<AgentTranscript> loaded;
  persister.load([&](AgentTranscript read) { loaded = std::move(read); });
  worker.run();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->lines.back().text, "eleven");
}

// Without a worker of the caller's, the transcript is read and written on a
// thread of its own, named for it and at utility priority.
TEST_F(AgentConversation, TheDefaultWorkerIsTheTranscriptsOwnThreadAtUtilityPriority) {
  AgentTranscriptPersister persister(store());
  std::mutex lock;
  std::optional<std::pair<std::string, int>> seen;
  persister.load([&](AgentTranscript) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard guard(lock);
    seen.emplace(name, corvane::ThreadPriority::currentNice());
  });
  KitBackground::drainTranscripts();
  std::lock_guard guard(lock);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->first, "vorn.rodazi.tra");  // a thread name holds 15 bytes
  EXPECT_EQ(seen->second, corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
}

TEST_F(AgentConversation, TheStoreReadsItsFileOrTheLegacyOneAndEmptyWhenUnreadable) {
  const auto now = corvane::HostClock::wallNow();
  AgentTranscript legacy = AgentTranscript{}.noticing("old", recent());
  AgentTranscriptStore::standard();  // the support folder's file, nothing written
  const std::string root = folder.string();
  AgentTranscriptStore legacyFile{AgentTranscriptStore::legacyFile(root), std::nullopt};
  legacyFile.save(legacy);
  auto perMac = AgentTranscriptStore::forMac("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", root, true);
  EXPECT_EQ(perMac.url, root + "/transcripts/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.json");
  EXPECT_EQ(perMac.load(now), legacy);
  EXPECT_FALSE(AgentTranscriptStore::forMac("x", root, false).fallback);
  AgentTranscript own = AgentTranscript{}.noticing("new", recent());
  perMac.save(own);
  EXPECT_EQ(perMac.load(now), own);
  const AgentTranscriptStore legacyStore{AgentTranscriptStore::legacyFile(root), std::nullopt};
  EXPECT_EQ(legacyStore.load(now), legacy);

  for (const char* bad : {"{not json", R"({"lines":"no"})", "[]"}) {
    std::ofstream(perMac.url, std::ios::trunc) << bad;
    EXPECT_EQ(perMac.load(now), AgentTranscript{}) << bad;
  }
  const AgentTranscriptStore missing{(folder / "missing.json").string(), std::nullopt};
  EXPECT_EQ(missing.load(now), AgentTranscript{});
}

TEST_F(AgentConversation, AFailedSaveLeavesTheOldFileAndOneLogLine) {
  std::ofstream(folder / "blocker") << "a file where a folder should be";
  AgentTranscriptStore blocked{(folder / "blocker" / "transcript.json").string(), std::nullopt};
  const auto start = logSize();
  blocked.save(AgentTranscript{}.noticing("lost", at("2026-01-01T00:00:00Z")));
  ViewerLog::flush();
  std::ifstream in(ViewerLog::filePath());
  in.seekg(std::streamoff(start));
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("Rodazi transcript not saved: "), std::string::npos) << all;
  EXPECT_EQ(blocked.load(at("2026-01-01T00:00:00Z")), AgentTranscript{});
}

// ---- the owner's commands ---------------------------------------------------------

TEST_F(AgentConversation, CommandsChangeTheTranscriptFirstThenSendOneMessage) {
  // While idle a typed request is trimmed, shown and said.
  EXPECT_FALSE(client->sayToAgent(" \n\t"));
  EXPECT_TRUE(client->sayToAgent("  book a table\n"));
  EXPECT_EQ(client->agentTranscript().lines.back().text, "book a table");
  EXPECT_TRUE(client->agentTranscript().isBusy);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "say"}, {"text", "book a table"}}));
  EXPECT_EQ(disk.jobs.size(), 1u);
  // Busy with no open question: nothing goes out.
  EXPECT_FALSE(client->sayToAgent("more"));
  EXPECT_FALSE(client->askAgent("more"));
  EXPECT_EQ(sent.size(), 1u);
  // An open question takes the typed text as its answer.
  event("question", "Which day?", R"("id":"q1")");
  EXPECT_TRUE(client->sayToAgent(" Friday "));
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "answer"}, {"id", "q1"}, {"text", "Friday"}}));
  EXPECT_EQ(client->agentTranscript().lines.back().text, "Friday");
  client->answerAgent("q1", "   ");
  EXPECT_EQ(sent.size(), 2u);
  client->answerAgent("nobody", "x");  // still goes to the Mac
  EXPECT_EQ(sent.back().at("id"), "nobody");

  // add: only to a busy, connected host of build 297 or later.
  struct Row {
    const char* version;
    bool added;
  } rows[] = {{"1.8 (296)", false}, {"1.8", false}, {"1.8 (297)", true}};
  for (const auto& row : rows) {
    MirrorClientProbe::setHostVersion(*client, std::string(row.version));
    EXPECT_FALSE(client->addToAgent("also wine")) << "not connected";
    connect();
    EXPECT_EQ(client->addToAgent(" also wine "), row.added) << row.version;
    MirrorClientProbe::setConnected(*client, false);
  }
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "add"}, {"text", "also wine"}}));

  client->setAgentFreeMode(true, 30);
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "mode"}, {"free", true}, {"minutes", 30}}));
  client->setAgentFreeMode(false, 30);
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "mode"}, {"free", false}}));
  client->stopAgent("button");
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "stop"}}));
  EXPECT_TRUE(has(clientLog(), tagged("agente · parar pedido pelo button")));
  client->resumeAgent();
  EXPECT_EQ(client->agentTranscript().lines.back().text, AgentTranscript::handedBackNotice);
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "resume"}}));
}

// The Mac tells every newcomer its turn state in the welcome: "done" while no turn runs. When the device
// says something before that event is read, the "done" left the Mac before the say reached it.
TEST_F(AgentConversation, ADoneAheadOfTheMacsAnswerToASayLeavesThatTurnOpen) {
  const std::string kept = tagged("agente · fim de turno de antes do pedido · o pedido segue aberto");
  struct Row {
    const char* what;
    bool voice;
    std::vector<std::string> answer;  // what the Mac sends after the welcome's "done"
    bool busyAfter;
  } rows[] = {
      {"typed, accepted and answered", false, {"accepted", "reply", "done"}, false},
      {"typed, accepted and still working", false, {"accepted", "step"}, true},
      {"spoken, accepted and answered", true, {"accepted", "reply", "done"}, false},
      {"the worker could not be reached", false, {"error", "done"}, false},
      {"refused while another turn runs", false, {"error"}, true},
      {"stopped before it began", false, {"stopped", "done"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    event("reset");
    connect();
    ASSERT_TRUE(row.voice ? client->askAgent("what is this") : client->sayToAgent("hi"));
    const auto keptLines = [&] {
      const auto log = clientLog();
      return std::count(log.begin(), log.end(), kept);
    };
    const auto before = keptLines();
    event("done");  // the welcome's turn state, read after the say
    EXPECT_TRUE(client->agentTranscript().isBusy);
    EXPECT_EQ(keptLines(), before + 1);
    for (const auto& kind : row.answer) event(kind, kind == "reply" || kind == "error" || kind == "step"
                                                        ? std::optional<std::string>("words")
                                                        : std::nullopt);
    EXPECT_EQ(client->agentTranscript().isBusy, row.busyAfter);
    MirrorClientProbe::setConnected(*client, false);
  }
  // A say that went out on a link that is gone: the new link's welcome says what the Mac knows.
  event("reset");
  connect();
  ASSERT_TRUE(client->sayToAgent("hi"));
  MirrorClientProbe::linkLost(*client, "test");
  connect();
  event("done");
  EXPECT_FALSE(client->agentTranscript().isBusy);
  // A say made with no link at all waits for no answer either.
  MirrorClientProbe::setConnected(*client, false);
  ASSERT_TRUE(client->sayToAgent("hi"));
  ASSERT_TRUE(client->agentTranscript().isBusy);
  event("done");
  EXPECT_FALSE(client->agentTranscript().isBusy);
}

TEST_F(AgentConversation, ASpokenRequestIsAVoiceTurnAndTheWindowInViewTravelsWithIt) {
  MirrorTab desktop, window;
  desktop.id = 0;
  window.id = 3;
  window.windowId = 42;
  MirrorClientProbe::setTabs(*client, {desktop, window});
  MirrorClientProbe::setActiveTab(*client, 3);
  EXPECT_FALSE(client->sayMessage("x", false).contains("windowId"));  // not looking at the window
  client->isLookingAtWindow(true);
  EXPECT_TRUE(client->askAgent(" what is this "));
  EXPECT_TRUE(client->agentTranscript().lines.empty());
  EXPECT_TRUE(client->agentTranscript().isBusy);
  EXPECT_TRUE(client->agentTranscript().isVoiceTurn);
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "say"}, {"text", "what is this"},
                                       {"voice", true}, {"windowId", 42}}));
  MirrorClientProbe::setActiveTab(*client, 0);
  EXPECT_FALSE(client->sayMessage("x", false).contains("windowId"));
}

// ---- voice lines and one-way messages -------------------------------------------------

TEST_F(AgentConversation, VoiceLinesGoOutWithMillisecondsAndAreKeptWhenTheyCannot) {
  AgentLine heard{1, AgentLine::Role::user, "hello", at("2026-01-05T09:30:12Z") + std::chrono::milliseconds(345)};
  auto m = MirrorClient::voiceLineMessage(heard);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (json::object{{"type", "agent"}, {"action", "heard"}, {"text", "hello"},
                              {"at", "2026-01-05T09:30:12.345Z"}}));
  AgentLine spoken = heard;
  spoken.role = AgentLine::Role::rodazi;
  EXPECT_EQ(MirrorClient::voiceLineMessage(spoken)->at("action"), "spoken");
  AgentLine placeholder = heard, empty = spoken, step = heard;
  placeholder.text = AgentTranscript::hearingPlaceholder;
  empty.text = "";
  step.role = AgentLine::Role::step;
  for (const auto& l : {placeholder, empty, step}) {
    EXPECT_FALSE(MirrorClient::voiceLineMessage(l));
    client->tellVoiceLine(l);
  }
  EXPECT_TRUE(client->undeliveredVoiceLines().empty());

  client->tellVoiceLine(heard);  // no link
  auto link = connect();
  link->sendFailure = LinkError{{}, "broken"};
  client->tellVoiceLine(spoken);
  main.restart();
  main.poll();
  EXPECT_EQ(client->undeliveredVoiceLines(), (std::vector<AgentLine>{heard, spoken}));
  link->sendFailure.reset();
  client->tellVoiceLine(heard);
  EXPECT_EQ(client->undeliveredVoiceLines().size(), 2u);
  EXPECT_EQ(link->sent.size(), 2u);

  client->sendLocalPanels({{10, 20, -4, 5}}, true);
  // Built by push_back: a braced array holding one array is a copy of that array.
  json::array rects;
  rects.push_back(json::array{6.0, 20.0, 4.0, 5.0});
  EXPECT_EQ(sent.back(), (json::object{{"type", "local_panels"}, {"chat", true}, {"rects", rects}}));
  client->sendLocalPanels({}, false);
  EXPECT_EQ(sent.back().at("rects"), json::array{});
  MirrorClientProbe::setConnected(*client, false);
  const auto count = sent.size();
  client->sendPresence(true);
  EXPECT_EQ(sent.size(), count);
  client->setRodaziMacOrb(false);
  EXPECT_EQ(sent.back(), (json::object{{"type", "rodazi_mac_orb"}, {"on", false}}));
  EXPECT_TRUE(has(clientLog(), tagged("rodazi · flutuante no Mac · pedido desligar")));
}

// ---- the Mac's history at each connection ----------------------------------------------

TEST_F(AgentConversation, AFullHistoryRebuildsTheTranscriptAndSameKeepsIt) {
  client->sayToAgent("local line");
  deliver(R"({"type":"agent_history","id":"h1","mode":"free","freeUntil":"2026-01-01T02:00:00Z","entries":[
    {"kind":"say","text":"hi","at":"2026-01-01T00:00:00Z"},
    {"kind":"reply","type":"other","text":"hello","at":"2026-01-01T00:00:01Z"},
    {"kind":"paused","at":"2026-01-01T00:00:02Z"}]})");
  const auto& t = client->agentTranscript();
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[0].text, "hi");
  EXPECT_EQ(t.lines[1].text, "hello");
  EXPECT_EQ(t.freeUntil, at("2026-01-01T02:00:00Z"));
  EXPECT_EQ(client->conversationEpoch(), 1);
  EXPECT_EQ(MirrorClientProbe::heavyState(*client).history, std::optional<std::string>("h1"));
  EXPECT_EQ(client->helloHave(MirrorClientProbe::transcriptLoaded(*client)).at("history"), "h1");
  EXPECT_TRUE(has(clientLog(), tagged("agente · conversa do Mac recebida · 3 evento(s)")));

  const auto kept = client->agentTranscript();
  deliver(R"({"type":"agent_history","same":true,"entries":"ignored"})");
  EXPECT_EQ(client->agentTranscript(), kept);
  EXPECT_EQ(client->conversationEpoch(), 1);
  EXPECT_TRUE(has(clientLog(), tagged("agente · conversa do Mac igual à daqui · mantida")));

  deliver(R"({"type":"agent_history","id":"h2","entries":[1]})");  // malformed: ignored whole
  EXPECT_EQ(MirrorClientProbe::heavyState(*client).history, std::optional<std::string>("h1"));
  deliver(R"({"type":"agent_history","mode":"normal","entries":[]})");
  EXPECT_TRUE(client->agentTranscript().lines.empty());
  EXPECT_FALSE(client->agentTranscript().freeUntil);
  EXPECT_FALSE(MirrorClientProbe::heavyState(*client).history);
}

TEST_F(AgentConversation, VoiceLinesToldWhileDisconnectedComeBackAndAreResent) {
  AgentLine owner{1, AgentLine::Role::user, "turn it up", at("2026-01-01T00:00:05Z")};
  AgentLine rodazi{2, AgentLine::Role::rodazi, "done", at("2026-01-01T00:00:06Z")};
  client->tellVoiceLine(owner);
  client->tellVoiceLine(rodazi);
  deliver(R"({"type":"agent_history","id":"h","entries":[{"kind":"say","text":"hi","at":"2026-01-01T00:00:00Z"}]})");
  const auto& lines = client->agentTranscript().lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "turn it up");
  EXPECT_EQ(lines[1].role, AgentLine::Role::user);
  EXPECT_EQ(lines[2].role, AgentLine::Role::rodazi);
  EXPECT_EQ(lines[2].at, rodazi.at);
  // Still no link: both are kept for the next history.
  EXPECT_EQ(client->undeliveredVoiceLines(), (std::vector<AgentLine>{owner, rodazi}));
  EXPECT_TRUE(has(clientLog(), tagged("agente · conversa do Mac recebida · 1 evento(s) · 2 linha(s) da voz de volta")));

  auto link = connect();
  deliver(R"({"type":"agent_history","same":true})");
  EXPECT_TRUE(client->undeliveredVoiceLines().empty());
  ASSERT_EQ(link->sent.size(), 2u);
  EXPECT_EQ(json::parse(link->sent[0]).at("action"), "heard");
  EXPECT_EQ(json::parse(link->sent[1]).at("action"), "spoken");
  EXPECT_TRUE(has(clientLog(), tagged("agente · conversa do Mac igual à daqui · mantida · 2 linha(s) da voz reenviada(s)")));
}

// ---- past conversations -----------------------------------------------------------

TEST_F(AgentConversation, ConversationListsAnswerOnlyTheLastQuery) {
  client->requestConversations(std::string("tr"));
  client->requestConversations(std::string("trip"));
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "conversations"}, {"query", "trip"}}));
  const char* summaries = R"("conversations":[
      {"id":"a","title":"","startedAt":"2025-03-01T09:30:00Z","active":true,"match":""},
      {"id":"b","title":"Trip","startedAt":"2025-03-01T09:30:00Z","endedAt":"2025-03-01T10:00:00Z","match":"trip to Rome"},
      {"id":"c","startedAt":"2025-03-01T09:30:00.5Z"},{"title":"no id","startedAt":"2025-03-01T09:30:00Z"}])";
  deliver(std::string(R"({"type":"agent_conversations","query":"tr",)") + summaries + "}");
  EXPECT_FALSE(client->conversationHistory().isLoaded);
  deliver(std::string(R"({"type":"agent_conversations","query":"trip","note":"",)") + summaries + "}");
  const auto& h = client->conversationHistory();
  EXPECT_TRUE(h.isLoaded);
  EXPECT_EQ(h.shownQuery, std::optional<std::string>("trip"));
  EXPECT_FALSE(h.note);
  ASSERT_EQ(h.list.size(), 2u);
  EXPECT_EQ(h.active()->shownTitle(), "New conversation");
  EXPECT_FALSE(h.active()->match);
  ASSERT_EQ(h.earlier().size(), 1u);
  EXPECT_EQ(h.earlier()[0].match, std::optional<std::string>("trip to Rome"));
  EXPECT_TRUE(h.earlier()[0].endedAt);

  client->requestConversations(std::nullopt);  // without a search any "query" is someone else's
  deliver(R"({"type":"agent_conversations","query":"trip","conversations":[]})");
  EXPECT_EQ(client->conversationHistory().list.size(), 2u);
  EXPECT_EQ(ConversationHistory::query("  trip \n"), std::optional<std::string>("trip"));
  EXPECT_FALSE(ConversationHistory::query(" \n "));
}

TEST_F(AgentConversation, OpeningAndDeletingConversations) {
  deliver(R"({"type":"agent_conversations","conversations":[{"id":"a","startedAt":"2025-03-01T09:30:00Z"},
    {"id":"b","startedAt":"2025-03-01T09:30:00Z"}]})");
  client->openConversation("a");
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "conversation"}, {"id", "a"}}));
  deliver(R"({"type":"agent_conversation","id":"a","lines":[
    {"role":"user","text":"hi","at":"2025-03-01T09:30:00Z"},{"role":"user","text":"lost"},
    {"role":"assistant","text":"hello","at":"2025-03-01T09:30:01Z"},{"text":"thinking","at":"2025-03-01T09:30:02Z","thought":true}],
    "items":[{"kind":"step","text":"look","at":"2025-03-01T09:30:01Z","after":1},{"kind":"bogus","at":"2025-03-01T09:30:01Z"}]})");
  const auto& opened = client->conversationHistory().opened.at("a");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0].id, 0);
  EXPECT_EQ(opened[1].id, 2);
  EXPECT_FALSE(opened[2].isUser);
  EXPECT_TRUE(opened[2].isThought);
  EXPECT_EQ(client->conversationHistory().chats.at("a").size(), 4u);

  client->deleteConversation("a");
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "forget"}, {"ids", json::array{"a"}}}));
  deliver(R"({"type":"agent_conversations_changed","ids":["a"],"error":"busy"})");
  EXPECT_EQ(client->conversationHistory().failure, std::optional<std::string>("busy"));
  EXPECT_TRUE(client->conversationHistory().deleting.empty());
  EXPECT_EQ(client->conversationHistory().list.size(), 2u);
  EXPECT_EQ(client->conversationHistory().changes, 0);
  client->deleteAllConversations();
  EXPECT_EQ(sent.back(), (json::object{{"type", "agent"}, {"action", "forget"}, {"all", true}}));
  EXPECT_EQ(client->conversationHistory().deleting, (std::set<std::string>{"a", "b"}));
  EXPECT_FALSE(client->conversationHistory().failure);
  deliver(R"({"type":"agent_conversations_changed","ids":["a"]})");
  EXPECT_EQ(client->conversationHistory().list.size(), 1u);
  EXPECT_FALSE(client->conversationHistory().opened.count("a"));
  EXPECT_FALSE(client->conversationHistory().chats.count("a"));
  EXPECT_EQ(client->conversationHistory().deleting, (std::set<std::string>{"b"}));
  EXPECT_EQ(client->conversationHistory().changes, 1);
}

TEST_F(AgentConversation, AReplysListWithOneElementOfAnotherTypeReadsAsEmpty) {
  deliver(R"({"type":"agent_conversations","conversations":[{"id":"a","startedAt":"2025-03-01T09:30:00Z"},
    {"id":"b","startedAt":"2025-03-01T09:30:00Z"}]})");
  ASSERT_EQ(client->conversationHistory().list.size(), 2u);
  // A summary list with a stray number is no list: the history is loaded and empty.
  deliver(R"({"type":"agent_conversations","conversations":[{"id":"a","startedAt":"2025-03-01T09:30:00Z"},7]})");
  EXPECT_TRUE(client->conversationHistory().isLoaded);
  EXPECT_TRUE(client->conversationHistory().list.empty());
  // Lines or items with a stray text: that list reads as none, the other one stands.
  deliver(R"({"type":"agent_conversation","id":"a","lines":[{"role":"user","text":"hi","at":"2025-03-01T09:30:00Z"},"x"],
    "items":[{"kind":"step","text":"look","at":"2025-03-01T09:30:01Z"}]})");
  EXPECT_TRUE(client->conversationHistory().opened.at("a").empty());
  ASSERT_EQ(client->conversationHistory().chats.at("a").size(), 1u);
  EXPECT_EQ(client->conversationHistory().chats.at("a")[0].role, AgentLine::Role::step);
  deliver(R"({"type":"agent_conversation","id":"a","lines":[{"role":"user","text":"hi","at":"2025-03-01T09:30:00Z"}],
    "items":[{"kind":"step","text":"look","at":"2025-03-01T09:30:01Z"},null]})");
  EXPECT_EQ(client->conversationHistory().opened.at("a").size(), 1u);
  ASSERT_EQ(client->conversationHistory().chats.at("a").size(), 1u);
  EXPECT_EQ(client->conversationHistory().chats.at("a")[0].role, AgentLine::Role::user);
  // A deletion report whose ids hold a number names nothing; the report still counts.
  client->deleteConversation("a");
  deliver(R"({"type":"agent_conversations_changed","ids":["a",1]})");
  EXPECT_TRUE(client->conversationHistory().opened.count("a"));
  EXPECT_EQ(client->conversationHistory().deleting, (std::set<std::string>{"a"}));
  EXPECT_EQ(client->conversationHistory().changes, 1);
}

TEST_F(AgentConversation, AnOlderHostShowsTheNoteAndAsksNothing) {
  struct Row {
    std::optional<std::string> version;
    bool asks;
  } rows[] = {{"1.8 (298)", false}, {"1.8 (299)", true}, {"1.8", true},
              {"1.8 ()", true},     {"1.8 (beta)", true}, {std::nullopt, true}};
  for (const auto& row : rows) {
    EXPECT_EQ(ConversationHistory::hostKnowsHistory(row.version), row.asks) << row.version.value_or("none");
    MirrorClientProbe::setHostVersion(*client, row.version);
    sent.clear();
    client->requestConversations(std::string("x"));
    EXPECT_EQ(sent.size(), row.asks ? 1u : 0u);
    if (!row.asks) {
      EXPECT_EQ(client->conversationHistory().note, std::optional<std::string>(ConversationHistory::olderHostNote));
      EXPECT_TRUE(client->conversationHistory().isLoaded);
      EXPECT_TRUE(client->conversationHistory().list.empty());
    }
  }
}

TEST(ConversationHighlight, MatchesIgnoreCaseAndDiacriticsAndNeverOverlap) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Row {
    const char* text;
    std::optional<std::string> query;
    Ranges strong;
  } rows[] = {
      {"cafe CAFÉ café", "cafe", {{0, 4}, {5, 10}, {11, 16}}},
      {"aaaa", "aa", {{0, 2}, {2, 4}}},
      {"naïve text", "NAIVE", {{0, 6}}},
      {"nothing here", "cafe", {}},
      {"cafe", std::nullopt, {}},
      {"cafe", "", {}},
  };
  for (const auto& row : rows) {
    auto out = ConversationHighlight::text(row.text, row.query);
    EXPECT_EQ(out.text, row.text);
    EXPECT_EQ(out.strong, row.strong) << row.text;
  }
}
