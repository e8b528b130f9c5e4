// PocketSphinx and eSpeak NG behind the platform's speech interfaces: the
// asset inventory of the one locale the recogniser knows, eSpeak's voices by
// language tag and its rate scale, speaking to a sink and stopping at once,
// and the round trip of synthesized sentences through the transcriber.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "VoiceTestKit.h"
#include "platform/speech/ESpeakSynthesizer.h"
#include "platform/speech/PocketSphinxTranscriber.h"

namespace platform::voicetest {
namespace speech_engines_test {

using namespace std::chrono_literals;

TEST(PocketSphinxAssets, OnlyUsEnglishIsInstalledAndNothingDownloads) {
  PocketSphinxTranscription speech;
  ASSERT_TRUE(speech.modelInstalled()) << "pocketsphinx-en-us is part of the build's packages";
  EXPECT_EQ(speech.supportedLocales(), std::vector<std::string>{"en-US"});
  auto en = speech.makeTranscriber("en-US");
  EXPECT_EQ(speech.status(*en), SpeechAssetStatus::installed);
  EXPECT_EQ(speech.bestAvailableAudioFormat(*en), (AudioStreamFormat{16'000, 1}));
  SpeechFailure failure;
  EXPECT_FALSE(speech.assetInstallationRequest(*en, &failure));
  EXPECT_FALSE(failure) << "nothing to install";

  for (const char* other : {"pt-BR", "en-GB", "fr-FR"}) {
    auto module = speech.makeTranscriber(other);
    EXPECT_EQ(speech.status(*module), SpeechAssetStatus::unsupported) << other;
    SpeechFailure why;
    EXPECT_FALSE(speech.assetInstallationRequest(*module, &why)) << other;
    EXPECT_EQ(why, "On-device transcription here knows US English only.") << other;
  }

  PocketSphinxTranscription missing("/nonexistent/model");
  EXPECT_FALSE(missing.modelInstalled());
  auto lost = missing.makeTranscriber("en-US");
  EXPECT_EQ(missing.status(*lost), SpeechAssetStatus::unsupported);
  SpeechFailure why;
  missing.assetInstallationRequest(*lost, &why);
  EXPECT_EQ(why, "The US English speech model is not installed (pocketsphinx-en-us).");
}

TEST(PocketSphinxAssets, ReservationsAreKeptInOrder) {
  PocketSphinxTranscription speech;
  bool fresh = false;
  EXPECT_FALSE(speech.reserve("en-US", &fresh));
  EXPECT_TRUE(fresh);
  EXPECT_FALSE(speech.reserve("en-US", &fresh));
  EXPECT_FALSE(fresh);
  speech.reserve("pt-BR");
  EXPECT_EQ(speech.reservedLocales(), (std::vector<std::string>{"en-US", "pt-BR"}));
  speech.release("en-US");
  EXPECT_EQ(speech.reservedLocales(), std::vector<std::string>{"pt-BR"});
}

TEST(ESpeakVoices, FoundByTheKitsLanguageTags) {
  ASSERT_FALSE(ESpeakSynthesizer::startFailure()) << *ESpeakSynthesizer::startFailure();
  auto synthesizer = ESpeakSynthesizer::make(ESpeakSynthesizer::Sink([](AudioBuffer) {}));
  const struct {
    const char* tag;
    std::optional<std::string> language;
  } cases[] = {
      {"en-US", "en-US"}, {"en_US", "en-US"}, {"en-GB", "en"},  {"en", "en"},          {"pt-BR", "pt-BR"},
      {"pt-PT", "pt"},    {"pt", "pt"},       {"es-ES", "es"},  {"es-MX", "es-419"},  {"de", "de"},
      {"de-DE", "de"},    {"fr", "fr"},       {"fr-CA", "fr"},  {"it-IT", "it"},      {"xx-YY", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = synthesizer->voice(c.tag);
    EXPECT_EQ(v ? std::optional(v->language) : std::nullopt, c.language) << c.tag;
    if (v) EXPECT_FALSE(v->identifier.starts_with("mb/")) << c.tag;
  }
}

TEST(ESpeakVoices, RateScaleMapsOntoWordsPerMinute) {
  const struct {
    float rate;
    int wpm;
  } cases[] = {{0.0f, 80}, {0.25f, 128}, {0.5f, 175}, {0.75f, 313}, {1.0f, 450}, {-1.0f, 80}, {7.0f, 450}};
  for (const auto& c : cases) EXPECT_EQ(ESpeakSynthesizer::wordsPerMinute(c.rate), c.wpm) << c.rate;
  EXPECT_EQ(ESpeakSynthesizer::wordsPerMinute(std::nanf("")), 175);
  // A faster utterance is shorter.
  auto slow = ESpeakSynthesizer::render({"show my notes", clearVoice(), 0.3f});
  auto fast = ESpeakSynthesizer::render({"show my notes", clearVoice(), 0.8f});
  ASSERT_TRUE(slow && fast);
  EXPECT_GT(slow->frames(), fast->frames() * 3 / 2);
}

struct SinkRecord {
  std::mutex lock;
  std::vector<AudioBuffer> chunks;
  std::size_t count() {
    std::lock_guard g(lock);
    return chunks.size();
  }
};

TEST(ESpeakSpeaking, RendersToTheSinkThenFallsSilent) {
  auto record = std::make_shared<SinkRecord>();
  // The first chunk waits until the test has looked: on a loaded machine the
  // worker could otherwise speak the whole sentence before the next line runs.
  std::atomic<bool> looked{false};
  auto synthesizer = ESpeakSynthesizer::make([record, &looked](AudioBuffer b) {
    while (!looked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard g(record->lock);
    record->chunks.push_back(std::move(b));
  });
  EXPECT_FALSE(synthesizer->isSpeaking());
  synthesizer->speak({"hello there", synthesizer->voice("en-US")});
  EXPECT_TRUE(synthesizer->isSpeaking()) << "speaking from the call on";
  looked = true;
  synthesizer->speak({"and again", std::nullopt});
  ASSERT_TRUE(eventually([&] { return !synthesizer->isSpeaking(); }));
  const double rate = ESpeakSynthesizer::sampleRate();
  std::lock_guard g(record->lock);
  ASSERT_FALSE(record->chunks.empty());
  double seconds = 0, peak = 0;
  for (const auto& c : record->chunks) {
    EXPECT_EQ(c.format, (AudioStreamFormat{rate, 1}));
    seconds += double(c.frames()) / c.format.sampleRate;
    for (float s : c.channels[0]) peak = std::max(peak, double(std::abs(s)));
  }
  EXPECT_GT(seconds, 1.0) << "both utterances were spoken";
  EXPECT_GT(peak, 0.05);
  EXPECT_FALSE(synthesizer->lastFailure());
}

TEST(ESpeakSpeaking, StopCutsTheUtteranceWithinOneChunk) {
  auto record = std::make_shared<SinkRecord>();
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  auto synthesizer = ESpeakSynthesizer::make([&, record](AudioBuffer b) {
    if (stopped) ++afterStop;
    std::lock_guard g(record->lock);
    record->chunks.push_back(std::move(b));
  });
  std::string text;
  for (int i = 0; i < 30; ++i) text += "this sentence goes on and on for a long while. ";
  synthesizer->speak({text, std::nullopt});
  synthesizer->speak({"queued behind it", std::nullopt});
  ASSERT_TRUE(eventually([&] { return record->count() >= 3; }));
  stopped = true;
  synthesizer->stopSpeakingImmediately();
  EXPECT_FALSE(synthesizer->isSpeaking());
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(afterStop.load(), 1) << "at most the chunk being handed over when the stop came";
  EXPECT_FALSE(synthesizer->isSpeaking()) << "the queued utterance was dropped too";
}

// ---- the round trip ----

struct Transcribed {
  std::string finalText;
  bool volatileBeforeFinal = false;
  bool anyVolatile = false;
};

Transcribed transcribe(const std::vector<AudioBuffer>& buffers) {
  Analysis a(std::make_shared<PocketSphinxTranscription>());
  a.start();
  for (const auto& b : buffers) EXPECT_TRUE(a.input->yield(b));
  a.input->finish();
  std::atomic<bool> finalized{false};
  a.analyzer->finalizeAndFinishThroughEndOfInput([&](SpeechFailure f) {
    EXPECT_FALSE(f);
    finalized = true;
  });
  auto& gathered = a.gathered;
  EXPECT_TRUE(gathered.waitEnded());
  EXPECT_TRUE(eventually([&] { return finalized.load(); }));
  EXPECT_FALSE(gathered.failure);
  Transcribed out;
  out.finalText = gathered.finalText();
  std::lock_guard g(gathered.lock);
  bool seenFinal = false;
  for (const auto& r : gathered.results) {
    if (r.isFinal) seenFinal = true;
    else {
      out.anyVolatile = true;
      if (!seenFinal) out.volatileBeforeFinal = true;
    }
  }
  return out;
}

TEST(SpeechRoundTrip, SynthesizedSentencesAreHeardBack) {
  for (const std::string sentence :
       {"open the browser and show my notes", "what is the weather like today", "send a message to my friend"}) {
    auto buffers = spoken(sentence);
    ASSERT_FALSE(buffers.empty());
    EXPECT_EQ(buffers.front().format.sampleRate, ESpeakSynthesizer::sampleRate()) << "fed in eSpeak's own rate";
    auto heard = transcribe(buffers);
    EXPECT_LE(wordErrorRate(sentence, heard.finalText), 0.3) << sentence << " heard as: " << heard.finalText;
    EXPECT_TRUE(heard.volatileBeforeFinal) << sentence;
  }
}

TEST(SpeechRoundTrip, SilenceGivesNoFinalTextAndStereoIsHeardAsMono) {
  auto silence = transcribe({AudioBuffer{{48'000, 2}, {std::vector<float>(48'000), std::vector<float>(48'000)}}});
  EXPECT_EQ(silence.finalText, "");

  auto buffers = spoken("send a message to my friend");
  for (auto& b : buffers) b.channels.push_back(b.channels[0]);
  for (auto& b : buffers) b.format.channels = 2;
  auto heard = transcribe(buffers);
  EXPECT_LE(wordErrorRate("send a message to my friend", heard.finalText), 0.3) << heard.finalText;
}

TEST(SpeechRoundTrip, CancelEndsTheResultsAtOnce) {
  Analysis a(std::make_shared<PocketSphinxTranscription>());
  a.start();
  for (const auto& b : spoken("open the browser and show my notes")) a.input->yield(b);
  std::atomic<bool> cancelled{false};
  a.analyzer->cancelAndFinishNow([&] { cancelled = true; });
  EXPECT_TRUE(a.gathered.waitEnded());
  EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
  EXPECT_FALSE(a.gathered.failure);
  // Dropping the analyzer right after is safe.
  a.analyzer.reset();
}

TEST(SpeechRoundTrip, MissingModelFailsTheResultsWithAClearText) {
  Analysis a(std::make_shared<PocketSphinxTranscription>("/nonexistent/model"));
  a.start();
  ASSERT_TRUE(a.gathered.waitEnded());
  EXPECT_EQ(a.gathered.failure, "The speech recognizer could not load its US English model.");
  std::atomic<bool> done{false};
  a.analyzer->finalizeAndFinishThroughEndOfInput([&](SpeechFailure) { done = true; });
  EXPECT_TRUE(eventually([&] { return done.load(); }));
}

}  // namespace speech_engines_test
}  // namespace platform::voicetest
