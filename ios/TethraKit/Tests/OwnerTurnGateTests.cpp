#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Voice/OwnerTurnGate.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/SentAudio.h"
#include "VoiceTestKit.h"

using namespace tethra;
using Outcome = OwnerTurnGate::Outcome;
using Words = OwnerTurnGate::Words;

// Each speaker's audio is a run of one sample value; the fake embedder maps
// the value to that speaker's vector.
constexpr int16_t owner = 1000, stranger = 2000, almost = 3000, tooShort = 4000, unknown = 5000;

struct GateTest : ::testing::Test {
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    embedder = std::make_shared<voicetest::FakeEmbedder>();
    embedder->voices[owner] = voicetest::axis(0);
    embedder->voices[stranger] = voicetest::scoring(0, 1, 0.2f);
    embedder->voices[almost] = voicetest::scoring(0, 1, 0.39f);
    embedder->voices[tooShort] = VoiceprintError::tooShort();
    store = std::make_shared<voicetest::MemoryVoiceprintStore>();
    store->keep(voicetest::print("owner", 0));
    voice = std::make_shared<OwnerVoice>(store, embedder);
    voice->onLog = [this](std::string_view l) { lines.emplace_back(l); };
    sent = std::make_shared<SentAudio>();
    gate = OwnerTurnGate::make(main, voice, sent);
    gate->onLog = [this](std::string_view l) { lines.emplace_back(l); };
    gate->onOutcome = [this](const Outcome& o) { outcomes.push_back(o); };
    gate->onBargeIn = [this] { ++bargeIns; };
    gate->activate(true);
  }
  void TearDown() override { corvane::HostClock::useRealTime(); }

  // A turn of `ms` milliseconds of one speaker, spoken from the current end of what was sent.
  bool turn(int16_t speaker, int64_t ms, const std::string& item) {
    int64_t start = sent->endMs();
    gate->speechStarted(start, false);
    sent->append(voicetest::pcm(speaker, std::size_t(ms * 24)));
    gate->speechStopped(start + ms);
    return gate->committed(item);
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  boost::asio::io_context main;
  corvane::VirtualTimeDriver driver{main};
  std::shared_ptr<voicetest::FakeEmbedder> embedder;
  std::shared_ptr<voicetest::MemoryVoiceprintStore> store;
  std::shared_ptr<OwnerVoice> voice;
  std::shared_ptr<SentAudio> sent;
  std::shared_ptr<OwnerTurnGate> gate;
  std::vector<Outcome> outcomes;
  std::vector<std::string> lines;
  int bargeIns = 0;
};

TEST_F(GateTest, OwnerAcceptedAndLearnedFrom) {
  ASSERT_TRUE(turn(owner, 2000, "item_a1b2c3"));
  driver.poll();
  ASSERT_EQ(outcomes, std::vector<Outcome>{Outcome::accept("item_a1b2c3", std::nullopt)});
  EXPECT_EQ(embedder->sampleCounts.back(), 48'000u);
  EXPECT_TRUE(logged("voz · portão · turno a1b2c3 · 2.0 s · nota 1.00 · dono"));
  EXPECT_EQ(voice->voiceprint()->learnedTurns, 1);
  EXPECT_TRUE(gate->pending().empty());
}

TEST_F(GateTest, VerdictsWithTheirWords) {
  struct Step {
    enum Kind { heard, failed, verdict, wait } kind;
    std::string words;
  };
  struct Case {
    const char* name;
    int16_t speaker;
    int64_t ms;
    std::vector<Step> steps;
    std::vector<Outcome> outcomes;
    Words lateWords;  // what a transcript after the outcome answers
  } cases[] = {
      {"another voice on a long turn is rejected at once", stranger, 1600, {{Step::verdict, ""}}, {Outcome::reject("t")},
       Words::ignored},
      {"a short low-scoring turn accepted by a stop word", almost, 1400, {{Step::verdict, ""}, {Step::heard, "Stop!"}},
       {Outcome::accept("t", "Stop!")}, Words::notGated},
      {"a short low-scoring turn rejected by other words", almost, 1400, {{Step::verdict, ""}, {Step::heard, "hello there"}},
       {Outcome::reject("t")}, Words::ignored},
      {"a short turn whose words never come is rejected after 3 s", almost, 1400, {{Step::verdict, ""}, {Step::wait, ""}},
       {Outcome::reject("t")}, Words::ignored},
      {"a short turn whose transcription failed is rejected", almost, 1400, {{Step::verdict, ""}, {Step::failed, ""}},
       {Outcome::reject("t")}, Words::ignored},
      {"words that came first go with the owner's verdict", owner, 2000, {{Step::heard, "open mail"}, {Step::verdict, ""}},
       {Outcome::accept("t", "open mail")}, Words::notGated},
      {"a failed transcription before the owner's verdict", owner, 2000, {{Step::failed, ""}, {Step::verdict, ""}},
       {Outcome::accept("t", "(couldn't make out the words)")}, Words::notGated},
      {"words before a short verdict settle it at once", almost, 1400, {{Step::heard, "cancela"}, {Step::verdict, ""}},
       {Outcome::accept("t", "cancela")}, Words::notGated},
      {"too little audio waits for its words", tooShort, 200, {{Step::verdict, ""}, {Step::heard, "stop"}},
       {Outcome::accept("t", "stop")}, Words::notGated},
      {"no model: the turn goes through as before", unknown, 2000, {{Step::verdict, ""}},
       {Outcome::accept("t", std::nullopt)}, Words::notGated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate->reset();
    outcomes.clear();
    ASSERT_TRUE(turn(c.speaker, c.ms, "t"));
    for (const auto& s : c.steps) {
      switch (s.kind) {
        case Step::heard: EXPECT_EQ(gate->heard("t", s.words), Words::held); break;
        case Step::failed: EXPECT_EQ(gate->hearingFailed("t"), Words::held); break;
        case Step::verdict: driver.poll(); break;
        case Step::wait:
          driver.runFor(std::chrono::milliseconds(2900));
          EXPECT_TRUE(outcomes.empty());
          driver.runFor(std::chrono::milliseconds(200));
          break;
      }
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(gate->heard("t", "later"), c.lateWords);
  }
  EXPECT_TRUE(logged("voz · portão · turno t · 1.4 s · nota 0.39 · curto, espera as palavras"));
  EXPECT_TRUE(logged("voz · portão · turno t · 1.6 s · nota 0.20 · outra voz"));
  EXPECT_TRUE(logged("voz · portão · palavra de parar · vale de qualquer voz"));
  EXPECT_TRUE(logged("voz · portão · turno t sem nota (" + VoiceprintError::modelMissing().description() +
                     ") · segue como antes"));
}

TEST_F(GateTest, UngatedTurnsAndResets) {
  // A reset while a check runs: that turn never gets an outcome.
  ASSERT_TRUE(turn(owner, 2000, "x"));
  gate->reset();
  driver.poll();
  EXPECT_TRUE(outcomes.empty());
  EXPECT_EQ(gate->heard("x", "w"), Words::notGated);

  // No turn audio: not gated, with its line.
  gate->reset();
  EXPECT_FALSE(gate->committed("nostart"));
  gate->speechStarted(1000, false);
  gate->speechStopped(1000);  // an empty turn
  EXPECT_FALSE(gate->committed("abcdefgh"));
  EXPECT_TRUE(logged("voz · portão · turno cdefgh sem áudio para conferir · segue como antes"));

  // Off, or without a voiceprint: not gated, silently.
  gate->activate(false);
  EXPECT_FALSE(turn(owner, 2000, "off"));
  gate->activate(true);
  voice->setVoiceprint(std::nullopt);
  EXPECT_FALSE(turn(owner, 2000, "none"));
  EXPECT_TRUE(outcomes.empty());
}

TEST_F(GateTest, ServiceClockDriftCutsFromTheSentEnd) {
  sent->append(voicetest::pcm(stranger, 9000 * 24));
  sent->append(voicetest::pcm(owner, 1000 * 24));  // the last second sent is the owner's
  gate->speechStarted(1000, false);
  gate->speechStopped(3000);  // the service says 3 s; 10 s were sent: 7 s of drift
  ASSERT_TRUE(gate->committed("drift"));
  EXPECT_TRUE(logged("voz · portão · relógio do serviço a 7000 ms do enviado · recorte pelo fim do enviado"));
  EXPECT_EQ(embedder->sampleCounts.back(), 2000u * 24);  // 7,300 ms to 9,300 ms
  driver.poll();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, Outcome::Kind::reject);  // 7.3 s to 9.3 s is mostly the stranger

  // Without a stop, the end is 700 ms before what was sent.
  gate->reset();
  gate->speechStarted(9000, false);
  ASSERT_TRUE(gate->committed("nostop"));
  EXPECT_EQ(embedder->sampleCounts.back(), 300u * 24);
}

TEST_F(GateTest, BargeInWithinItsFirstSecond) {
  sent->append(voicetest::pcm(stranger, 1000 * 24));
  gate->speechStarted(1000, true);
  for (int i = 0; i < 5; ++i) {
    driver.runFor(std::chrono::milliseconds(100));
    sent->append(voicetest::pcm(owner, 200 * 24));
  }
  driver.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(bargeIns, 1);
  EXPECT_EQ(embedder->sampleCounts.back(), 1000u * 24);
  EXPECT_TRUE(logged("voz · portão · fala por cima dela · nota 1.00"));

  // Another voice over her: logged, not reported.
  gate->speechStarted(2000, true);
  sent->append(voicetest::pcm(stranger, 1000 * 24));
  driver.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(bargeIns, 1);
  EXPECT_TRUE(logged("voz · portão · fala por cima dela · nota 0.20"));

  // Speech that stops early is scored on what there is; none when she is silent or the gate is off.
  gate->speechStarted(3000, true);
  sent->append(voicetest::pcm(owner, 400 * 24));
  gate->speechStopped(3400);
  driver.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(bargeIns, 2);
  EXPECT_EQ(embedder->sampleCounts.back(), 400u * 24);
  auto vectors = embedder->vectors;
  gate->speechStarted(3400, false);
  gate->activate(false);
  gate->speechStarted(3400, true);
  sent->append(voicetest::pcm(owner, 1000 * 24));
  driver.runFor(std::chrono::seconds(5));
  EXPECT_EQ(embedder->vectors, vectors);
}

TEST_F(GateTest, BargeInWatchGivesUpAfterFourSeconds) {
  gate->speechStarted(0, true);
  sent->append(voicetest::pcm(owner, 100 * 24));  // never reaches a full second
  driver.runFor(std::chrono::milliseconds(3900));
  EXPECT_EQ(embedder->vectors, 0);
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(embedder->vectors, 1);
  EXPECT_EQ(bargeIns, 1);
}

// Both the words wait and the barge-in deadline count the machine's sleep.
TEST_F(GateTest, ItsWaitsCountTheMachinesSleep) {
  ASSERT_TRUE(turn(almost, 1400, "t"));
  driver.poll();
  EXPECT_TRUE(outcomes.empty()) << "a short turn waits for its words";
  driver.sleepMachine(std::chrono::seconds(5));
  driver.poll();
  EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::reject("t")});

  const auto before = embedder->vectors;
  gate->speechStarted(sent->endMs(), true);
  sent->append(voicetest::pcm(owner, 100 * 24));  // never reaches a full second
  driver.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(embedder->vectors, before);
  driver.sleepMachine(std::chrono::seconds(5));
  driver.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(embedder->vectors, before + 1) << "the 4 s deadline passed in the sleep";
}

TEST_F(GateTest, SwitchingOnPreparesOnce) {
  EXPECT_EQ(embedder->prepares, 1);
  gate->activate(true);
  EXPECT_EQ(embedder->prepares, 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "voz · portão ligado: só a voz cadastrada"), 1);
  gate->activate(false);
  EXPECT_TRUE(logged("voz · portão desligado"));
}

TEST(SentAudio, RecordAndSlices) {
  SentAudio ring;
  ring.append(voicetest::pcm(1, 744'001));
  EXPECT_EQ(ring.count(), 720'000);
  EXPECT_EQ(ring.firstSample(), 24'001);
  EXPECT_FALSE(ring.slice(1000, 2000));  // starts before what is held
  EXPECT_TRUE(ring.slice(1001, 2000));
  EXPECT_EQ(ring.endMs(), 744'001 * 1000 / 24'000);

  SentAudio small;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 1000; ++i) {
    bytes.push_back(uint8_t(i & 0xFF));
    bytes.push_back(uint8_t((i >> 8) & 0xFF));
  }
  bytes.push_back(7);  // an odd last byte is ignored
  small.append(bytes);
  EXPECT_EQ(small.count(), 1000);
  EXPECT_FALSE(small.slice(0, 0));
  EXPECT_FALSE(small.slice(-1, 5));
  auto s = small.slice(10, 20);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 240u);
  EXPECT_EQ(s->front(), 240);
  EXPECT_EQ(s->back(), 479);
  EXPECT_EQ(small.slice(40, 100)->size(), 40u);  // cut at what was sent
  EXPECT_FALSE(small.slice(42, 100));
  small.append({});
  EXPECT_EQ(small.count(), 1000);
  small.reset();
  EXPECT_EQ(small.endMs(), 0);
  EXPECT_EQ(small.firstSample(), 0);

  // Positions past 32 bits: an hour and more of audio.
  SentAudio hours;
  for (int i = 0; i < 200; ++i) hours.append(voicetest::pcm(int16_t(i), 24'000 * 30));  // 100 minutes
  EXPECT_EQ(hours.endMs(), 6'000'000);
  auto tail = hours.slice(5'999'000, 6'000'000);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->front(), 199);
}
