// The stand-in Mac's speech from its scene: transcription's locales, assets
// and audio format, and the synthesizer's voices and speaking time.
#include "SimFixture.h"
#include "platform/sim/SimSpeech.h"

namespace platform::sim::testing {
namespace sim_speech_test {

TEST_F(SimFixture, SpeechSceneSetsLocalesAssetsFormatAndVoices) {
  load(R"({"speech": {"locales": ["en-US", "pt-BR"], "installed": ["pt-BR"], "unsupported": ["en-US"],
                      "reserved": ["pt-BR"], "format": null, "voices": ["pt-BR"]}})");
  auto speech = mac->speech();
  EXPECT_EQ(speech->supportedLocales(), (std::vector<std::string>{"en-US", "pt-BR"}));
  EXPECT_EQ(speech->reservedLocales(), std::vector<std::string>{"pt-BR"});
  auto pt = speech->makeTranscriber("pt-BR");
  auto en = speech->makeTranscriber("en-US");
  auto fr = speech->makeTranscriber("fr-FR");
  EXPECT_EQ(speech->status(*pt), SpeechAssetStatus::installed);
  EXPECT_EQ(speech->status(*en), SpeechAssetStatus::unsupported);
  EXPECT_EQ(speech->status(*fr), SpeechAssetStatus::unsupported) << "a locale not listed is unsupported";
  EXPECT_FALSE(speech->bestAvailableAudioFormat(*pt));
  SpeechFailure failure;
  EXPECT_FALSE(speech->assetInstallationRequest(*pt, &failure)) << "nothing to install";

  auto voices = mac->synthesizer();
  EXPECT_EQ(voices->voice("pt"), (SpeechVoice{"sim.pt-BR", "pt-BR"}));
  EXPECT_FALSE(voices->voice("en-US"));

  for (const char* bad : {R"({"speech": {"available": "yes"}})", R"({"speech": {"downloadSeconds": "long"}})",
                          R"({"speech": {"format": {"sampleRate": 16000}}})"})
    EXPECT_TRUE(mac->loadScene(boost::json::parse(bad)).has_value()) << bad;
}

TEST_F(SimFixture, SynthesizerSpeaksInVirtualTimeAndStopsAtOnce) {
  auto voices = mac->synthesizer();
  voices->speak({"Olá, tudo bem?", voices->voice("pt-BR")});  // 14 characters: 0.93 s
  voices->speak({"Sim.", std::nullopt});                   // queued behind it: 0.27 s more
  EXPECT_TRUE(voices->isSpeaking());
  driver.runFor(1100ms);
  EXPECT_TRUE(voices->isSpeaking());
  driver.runFor(200ms);
  EXPECT_FALSE(voices->isSpeaking());
  voices->speak({"again", std::nullopt});
  voices->stopSpeakingImmediately();
  EXPECT_FALSE(voices->isSpeaking());
  EXPECT_EQ(voices->journal(), (std::vector<std::string>{"speak pt-BR 14", "speak default 4", "speak default 5", "stop"}));
}

}  // namespace sim_speech_test
}  // namespace platform::sim::testing
