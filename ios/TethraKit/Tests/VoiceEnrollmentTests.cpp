#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "CorvaneCore/Async.h"
#include "Support/HomeScope.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/VoiceEnrollment.h"
#include "VoiceTestKit.h"

using namespace tethra;
using Step = VoiceEnrollment::Step;

namespace enrolltest {

// A listener the test plays: it notes what it was told and ends as the test says.
class ScriptedListener : public PhraseListening {
 public:
  std::string phrase;
  int starts = 0, finishes = 0, stops = 0, holds = 0;
  PhraseResult onFinish = PhraseResult::nothingHeard();
  void start() override { ++starts; }
  void finish() override {
    ++finishes;
    onEnd(onFinish);
  }
  void stop() override { ++stops; }
  void holdForWords() override { ++holds; }
};

// An embedder that keeps its callbacks for the test to answer.
class HeldEmbedder : public VoiceEmbedding {
 public:
  std::vector<VectorDone> waiting;
  void prepare() override {}
  void vector(std::vector<int16_t>, bool, VectorDone done) override { waiting.push_back(std::move(done)); }
};

// One take's audio: samples that the fake embedder knows by their value.
std::vector<int16_t> voiceOf(int16_t key) { return std::vector<int16_t>(2400, key); }

class EnrollmentTest : public ::testing::Test {
 public:
  void SetUp() override {
    corvane::HostClock::useVirtualTime();
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    store = std::make_shared<voicetest::MemoryVoiceprintStore>();
    embedder = std::make_shared<voicetest::FakeEmbedder>();
    // Four takes of one voice, near each other; key 9 is another voice.
    for (int16_t k = 1; k <= 5; ++k) embedder->voices[k] = voicetest::blend(0, k, 0.15f);
    embedder->voices[9] = voicetest::axis(200);
    makeVoice(embedder);
  }
  void TearDown() override {
    enrollment.reset();
    driver->runUntilIdle();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  void makeVoice(std::shared_ptr<VoiceEmbedding> e) {
    voice = std::make_shared<OwnerVoice>(store, std::move(e));
    voice->onLog = [](std::string_view) {};
  }
  void make(std::vector<std::string> phrases = VoiceEnrollment::phrasesFor("en-US")) {
    enrollment = VoiceEnrollment::make(main, voice, std::move(phrases), [this](const std::string& phrase) {
      auto l = std::make_shared<ScriptedListener>();
      l->phrase = phrase;
      listeners.push_back(l);
      return l;
    });
    enrollment->onLog = [this](std::string_view l) { lines.emplace_back(l); };
  }
  ScriptedListener& current() { return *listeners.back(); }
  // The running take ends with a phrase of `spoken` seconds keyed `key`.
  void read(int16_t key, double spoken = 2.0) {
    current().onEnd(PhraseResult::phrase(voiceOf(key), spoken));
    driver->poll();
  }
  // Reads the current sentence, its check and the move to the next one.
  void readAndAdvance(int16_t key, double spoken = 2.0) {
    read(key, spoken);
    driver->runFor(std::chrono::milliseconds(800));
  }
  // The mean of the vectors of keys 1 to 4.
  std::vector<float> fourMean() {
    std::vector<std::vector<float>> vs;
    for (int16_t k = 1; k <= 4; ++k) vs.push_back(std::get<std::vector<float>>(embedder->voices[k]));
    return VoiceVector::mean(vs);
  }
  bool logged(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<voicetest::MemoryVoiceprintStore> store;
  std::shared_ptr<voicetest::FakeEmbedder> embedder;
  std::shared_ptr<OwnerVoice> voice;
  std::shared_ptr<VoiceEnrollment> enrollment;
  std::vector<std::shared_ptr<ScriptedListener>> listeners;
  std::vector<std::string> lines;
};

TEST_F(EnrollmentTest, FourSentencesMakeTheStoredPrint) {
  make();
  EXPECT_EQ(enrollment->step(), Step::consent());
  enrollment->listen();  // nothing before consent
  EXPECT_TRUE(listeners.empty());
  enrollment->agree();
  EXPECT_EQ(lines.front(), "voz · cadastro · consentimento dado");
  EXPECT_EQ(embedder->prepares, 1);
  EXPECT_TRUE(voice->isEnrolling());
  EXPECT_EQ(enrollment->step(), Step::phrase(0));
  EXPECT_TRUE(enrollment->isListening());
  EXPECT_EQ(enrollment->listenTake(), 1);
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(current().phrase, "Open my latest email and read it to me.");
  EXPECT_EQ(current().starts, 1);
  enrollment->agree();  // only once
  enrollment->listen();  // not while recording
  EXPECT_EQ(listeners.size(), 1u);

  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(enrollment->step(), Step::phrase(i));
    read(int16_t(i + 1), 1.5 + i);
    EXPECT_EQ(enrollment->step(), Step::checking(i));
    EXPECT_FALSE(enrollment->isListening());
    driver->runFor(std::chrono::milliseconds(449));
    EXPECT_FALSE(enrollment->isLeaving());
    driver->runFor(std::chrono::milliseconds(1));
    EXPECT_TRUE(enrollment->isLeaving());
    EXPECT_EQ(enrollment->progress().spoken, int(enrollment->progress().words.size()));
    driver->runFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(enrollment->isLeaving());
  }
  EXPECT_EQ(listeners.size(), 4u);  // each sentence started by itself
  // Each read sentence is embedded with its silences cut.
  EXPECT_EQ(embedder->trims, std::vector<bool>(4, true));
  EXPECT_EQ(enrollment->step(), Step::done());
  EXPECT_FALSE(voice->isEnrolling());
  ASSERT_TRUE(store->print());
  EXPECT_EQ(voice->voiceprint(), store->print());
  EXPECT_EQ(store->print()->anchor, fourMean());
  EXPECT_TRUE(logged("voz · cadastro · frase 1 · fala 1.5 s · 0 de 9 palavras reconhecidas"));
  auto coherence = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("voz · cadastro · coerência com a média · frase 1 1.5 s 0.");
  });
  ASSERT_NE(coherence, lines.end());
  EXPECT_NE(coherence->find(" · frase 4 4.5 s 0."), std::string::npos) << *coherence;
  enrollment->closing(VoiceEnrollment::CloseReason::done);
  enrollment->closed();
  EXPECT_EQ(lines.back(), "voz · cadastro · folha fechou · fim, o dono tocou em Done · etapa cadastrada");
  EXPECT_TRUE(store->print());
}

TEST_F(EnrollmentTest, TakesThatEndShortOrEmptyStayOnTheSentence) {
  make();
  enrollment->agree();
  struct Case {
    PhraseResult result;
    std::string hint;
    std::string line;
  } cases[] = {
      {PhraseResult::failed("Allow the microphone in Settings to record your voice."),
       "Allow the microphone in Settings to record your voice.",
       "voz · cadastro · frase 1 falhou · Allow the microphone in Settings to record your voice."},
      {PhraseResult::nothingHeard(), "Didn't hear anything. Tap Rodazi and read the sentence.",
       "voz · cadastro · frase 1 sem fala"},
      {PhraseResult::phrase(voiceOf(1), 0.99), "That was too short. Read the whole sentence.",
       "voz · cadastro · frase 1 curta demais · fala 1.0 s"},
  };
  for (const auto& c : cases) {
    current().onEnd(c.result);
    driver->poll();
    EXPECT_EQ(enrollment->step(), Step::phrase(0)) << c.line;
    EXPECT_EQ(enrollment->hint(), c.hint);
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_FALSE(enrollment->isListening());
    EXPECT_EQ(enrollment->level(), 0.0f);
    enrollment->listen();
  }
  // Exactly 1.0 s passes; the hint stays until the sentence is accepted.
  read(1, 1.0);
  EXPECT_EQ(enrollment->step(), Step::checking(0));
  EXPECT_EQ(lines.back(), "voz · cadastro · frase 1 · fala 1.0 s · 0 de 9 palavras reconhecidas");
  EXPECT_FALSE(enrollment->hint());  // cleared once the sentence was accepted
}

TEST_F(EnrollmentTest, AdvancesByItselfAtEightOfNineWordsAfterHalfASecondQuiet) {
  make({"one two three four five six seven eight nine", "b c", "c d", "d e"});
  enrollment->agree();
  current().onFinish = PhraseResult::phrase(voiceOf(1), 2.0);
  current().onLevel(0.5f);
  current().onWords("one two three four five six seven");
  EXPECT_EQ(current().holds, 1);  // the first words are in
  driver->runFor(std::chrono::seconds(2));
  EXPECT_EQ(current().finishes, 0);  // 7 of 9 is not enough
  current().onLevel(0.3f);  // a breath at 0.22 or more restarts the quiet
  current().onWords("one two three four five six seven eight");
  EXPECT_EQ(current().holds, 1);
  driver->runFor(std::chrono::milliseconds(400));
  EXPECT_EQ(current().finishes, 0);
  current().onLevel(0.21f);
  driver->runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(current().finishes, 1);
  EXPECT_TRUE(logged("voz · cadastro · frase 1 · avançou sozinho · 8 de 9 palavras"));
  EXPECT_EQ(enrollment->step(), Step::checking(0));
}

TEST_F(EnrollmentTest, ACheckAfterTheSheetClosedChangesNothing) {
  struct Case {
    const char* name;
    VoiceEmbedding::VectorResult answer;
    std::optional<std::string> line;  // what the late answer writes, if anything
  } cases[] = {
      {"a vector", voicetest::axis(0), "voz · cadastro · frase 1 conferida depois de a folha fechar · descartada"},
      {"a failure", VoiceprintError::tooShort(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto held = std::make_shared<HeldEmbedder>();
    makeVoice(held);
    listeners.clear();
    lines.clear();
    make();
    enrollment->agree();
    EXPECT_FALSE(enrollment->checking().active()) << c.name;
    read(1);
    ASSERT_EQ(held->waiting.size(), 1u) << c.name;
    EXPECT_TRUE(enrollment->checking().active()) << c.name;
    enrollment->closed();
    EXPECT_TRUE(enrollment->checking().active()) << c.name << ": closing leaves the check running";
    EXPECT_EQ(lines.back(),
              "voz · cadastro · folha fechou · fechou por fora (deslizou para baixo ou outra tela por cima) · etapa "
              "conferindo a frase 1")
        << c.name;
    EXPECT_FALSE(voice->isEnrolling()) << c.name;
    auto expected = lines;
    if (c.line) expected.push_back(*c.line);
    held->waiting[0](c.answer);
    driver->runUntilIdle();
    EXPECT_EQ(lines, expected) << c.name;
    EXPECT_FALSE(enrollment->checking().active()) << c.name;
    EXPECT_EQ(enrollment->step(), Step::checking(0)) << c.name;
    EXPECT_FALSE(enrollment->hint()) << c.name;
    EXPECT_EQ(listeners.size(), 1u) << c.name;
  }
}

TEST_F(EnrollmentTest, AReReadAfterAFailedCheckReplacesItsSeconds) {
  make();
  enrollment->agree();
  readAndAdvance(1, 1.5);
  read(7, 2.5);  // no vector for key 7
  EXPECT_EQ(enrollment->step(), Step::phrase(1));
  EXPECT_EQ(enrollment->hint(), "Couldn't make out that one. Read it again.");
  EXPECT_EQ(lines.back(), "voz · cadastro · frase 2 sem impressão · The voice model is missing from the app.");
  enrollment->listen();
  readAndAdvance(2, 3.5);
  readAndAdvance(3, 2.0);
  readAndAdvance(4, 2.0);
  EXPECT_EQ(enrollment->step(), Step::done());
  auto coherence = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("coerência") != std::string::npos; });
  ASSERT_NE(coherence, lines.end());
  EXPECT_NE(coherence->find("frase 2 3.5 s"), std::string::npos) << *coherence;
  EXPECT_EQ(coherence->find("2.5 s"), std::string::npos) << *coherence;
  EXPECT_EQ(coherence->find("frase 5"), std::string::npos) << *coherence;
}

TEST_F(EnrollmentTest, SentencesThatDoNotFitRestart) {
  struct Case {
    const char* name;
    std::vector<std::string> phrases;
    std::vector<int16_t> keys;
  } cases[] = {
      {"three sentences", {"a b", "b c", "c d"}, {1, 2, 3}},
      {"five sentences", {"a b", "b c", "c d", "d e", "e f"}, {1, 2, 3, 4, 5}},
      {"one voice unlike the rest", {"a b", "b c", "c d", "d e"}, {1, 2, 3, 9}},
  };
  for (const auto& c : cases) {
    listeners.clear();
    lines.clear();
    make(c.phrases);
    enrollment->agree();
    for (auto k : c.keys) readAndAdvance(k);
    EXPECT_EQ(enrollment->step(), Step::phrase(0)) << c.name;
    EXPECT_FALSE(enrollment->isListening()) << c.name;
    EXPECT_EQ(enrollment->hint(), "The four sentences didn't sound alike. Find a quiet place and start again.");
    EXPECT_EQ(lines.back(), "voz · cadastro · frases sem coerência · recomeça") << c.name;
    EXPECT_FALSE(store->print()) << c.name;
    EXPECT_TRUE(voice->isEnrolling());
    enrollment->closed();
  }
}

TEST_F(EnrollmentTest, AnotherVoiceAsksFirstAndClosingKeepsTheStoredPrint) {
  auto old = voicetest::print("old", 100);
  store->keep(old);
  voice->setVoiceprint(old);
  for (bool confirm : {false, true}) {
    listeners.clear();
    make();
    enrollment->agree();
    for (int16_t k = 1; k <= 4; ++k) readAndAdvance(k);
    ASSERT_EQ(enrollment->step(), Step::mismatch());
    EXPECT_EQ(lines.back(), "voz · cadastro · voz diferente da guardada · pede confirmação");
    ASSERT_TRUE(enrollment->waitingPrint());
    if (confirm) {
      enrollment->confirmReplace();
      EXPECT_EQ(enrollment->step(), Step::done());
      EXPECT_EQ(store->print()->anchor, fourMean());
    } else {
      enrollment->closing(VoiceEnrollment::CloseReason::keptOld);
      enrollment->closed();
      EXPECT_EQ(lines.back(), "voz · cadastro · folha fechou · o dono manteve a voz antiga · etapa voz diferente da guardada");
      EXPECT_FALSE(enrollment->waitingPrint());
      enrollment->confirmReplace();
      EXPECT_EQ(store->print(), old);
      EXPECT_EQ(voice->voiceprint(), old);
    }
  }
}

TEST_F(EnrollmentTest, AStoreThatRefusesStartsOver) {
  store->refuse = true;
  make();
  enrollment->agree();
  for (int16_t k = 1; k <= 4; ++k) readAndAdvance(k);
  EXPECT_EQ(enrollment->step(), Step::phrase(0));
  EXPECT_EQ(enrollment->hint(), "Couldn't save your voice on this device. Try again.");
  EXPECT_TRUE(voice->isEnrolling());
}

TEST_F(EnrollmentTest, ListenStartsNothingUnlessASentenceWaits) {
  auto old = voicetest::print("old", 100);
  struct Case {
    const char* name;
    bool storedOther;  // an unlike voice kept before: the flow ends in the question
    int sentencesRead;
    Step expected;
  } cases[] = {
      {"checking", false, 0, Step::checking(0)},
      {"mismatch", true, 4, Step::mismatch()},
      {"done", false, 4, Step::done()},
  };
  for (const auto& c : cases) {
    listeners.clear();
    store->reset({});
    voice->setVoiceprint(std::nullopt);
    if (c.storedOther) {
      store->keep(old);
      voice->setVoiceprint(old);
    }
    make();
    enrollment->agree();
    for (int k = 1; k <= c.sentencesRead; ++k) readAndAdvance(int16_t(k));
    if (c.sentencesRead == 0) read(1);
    ASSERT_EQ(enrollment->step(), c.expected) << c.name;
    const auto made = listeners.size();
    const int take = enrollment->listenTake();
    enrollment->listen();
    enrollment->agree();
    EXPECT_EQ(listeners.size(), made) << c.name;
    EXPECT_EQ(enrollment->listenTake(), take) << c.name;
    EXPECT_FALSE(enrollment->isListening()) << c.name;
    EXPECT_EQ(enrollment->step(), c.expected) << c.name;
    enrollment->closed();
  }
}

TEST_F(EnrollmentTest, ClosingDuringTheMoveToTheNextSentenceVoidsIt) {
  struct Case {
    const char* name;
    int closeAfterMs;  // after the sentence was accepted
    bool leaving;      // the accepted sentence had begun to leave
  } cases[] = {{"before it leaves", 200, false}, {"while it leaves", 600, true}};
  for (const auto& c : cases) {
    listeners.clear();
    make();
    enrollment->agree();
    read(1);
    ASSERT_EQ(enrollment->step(), Step::checking(0)) << c.name;
    driver->runFor(std::chrono::milliseconds(c.closeAfterMs));
    EXPECT_EQ(enrollment->isLeaving(), c.leaving) << c.name;
    enrollment->closed();
    driver->runFor(std::chrono::seconds(2));
    EXPECT_EQ(enrollment->step(), Step::checking(0)) << c.name;
    EXPECT_EQ(listeners.size(), 1u) << c.name;  // the second sentence never started
    EXPECT_FALSE(enrollment->isListening()) << c.name;
  }
}

TEST_F(EnrollmentTest, WordsThatNeverMatchLeaveTheEndToThePause) {
  make({"one two three", "b c", "c d", "d e"});
  enrollment->agree();
  current().onLevel(0.5f);
  EXPECT_EQ(enrollment->level(), 0.5f);
  current().onWords("banana orange");
  EXPECT_EQ(enrollment->progress().spoken, 0);
  EXPECT_EQ(current().holds, 0);  // the listener still ends the take on a pause
  current().onLevel(0.0f);
  driver->runFor(std::chrono::seconds(3));
  EXPECT_EQ(current().finishes, 0);
  EXPECT_TRUE(enrollment->isListening());
  // The listener's own end still counts.
  read(1, 1.5);
  EXPECT_EQ(enrollment->step(), Step::checking(0));
}

TEST(VoiceEnrollmentMaking, WithoutArgumentsItEnrollsTheSharedOwnerVoiceWithTheDefaultSentences) {
  const auto home = std::filesystem::path(::testing::TempDir()) / ("enroll-home-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  {
    const corvane::test::HomeScope scope(home);
    boost::asio::io_context main;
    auto enrollment = VoiceEnrollment::make(main);
    EXPECT_EQ(enrollment->voice(), OwnerVoice::shared());
    EXPECT_EQ(enrollment->phrases(), VoiceEnrollment::defaultPhrases());
    EXPECT_EQ(enrollment->progress(), PhraseProgress::phrase(VoiceEnrollment::defaultPhrases().front()));
    EXPECT_EQ(enrollment->step(), Step::consent());
    // The listener of a take is the device's own recorder.
    auto listener = VoiceEnrollment::deviceRecorders(main)("any text");
    EXPECT_TRUE(std::dynamic_pointer_cast<PhraseRecorder>(listener));
  }
  std::filesystem::remove_all(home);
}

TEST(VoiceEnrollmentTexts, PhrasesAndNotes) {
  EXPECT_EQ(VoiceEnrollment::phrasesFor("pt-BR")[0], "Abre o meu último e-mail e lê pra mim.");
  EXPECT_EQ(VoiceEnrollment::phrasesFor("PT-pt")[3], "Manda uma mensagem dizendo que eu chego às três.");
  EXPECT_EQ(VoiceEnrollment::phrasesFor("en-GB")[2], "Fix up this presentation and change the title.");
  EXPECT_EQ(VoiceEnrollment::phrasesFor("es")[1], "Bring me the file I downloaded yesterday.");
  EXPECT_EQ(VoiceEnrollment::coherenceNote({0.91f, 0.5f, 0.333f}, {1.25, 2.0}),
            "voz · cadastro · coerência com a média · frase 1 1.2 s 0.91 · frase 2 2.0 s 0.50");
  EXPECT_EQ(VoiceEnrollment::closeNote(VoiceEnrollment::CloseReason::cancelButton, Step::phrase(1)),
            "voz · cadastro · folha fechou · o dono tocou em Cancel · etapa frase 2");
  EXPECT_EQ(VoiceEnrollment::closeNote(VoiceEnrollment::CloseReason::notNow, Step::consent()),
            "voz · cadastro · folha fechou · o dono tocou em Not Now · etapa consentimento");
}

}  // namespace enrolltest
