#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "CorvaneCore/ThreadPriority.h"
#include "TethraKit/KitResources.h"
#include "TethraKit/Voice/SpeakerModel.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "VoiceTestKit.h"

using namespace tethra;

namespace {

// Hands out axis(0), axis(1), … one window after another and notes what it was given.
class CountingExtractor : public EmbeddingExtractor {
 public:
  std::mutex mutex;
  std::vector<std::size_t> windows;
  std::vector<std::size_t> maskSizes;
  std::vector<int> activities;
  std::vector<Result> scripted;  // used in turn before the axes, when set
  Result embeddings(std::span<const float> window, const std::vector<std::vector<float>>& masks,
                    int minActivity) override {
    std::lock_guard lock(mutex);
    const std::size_t call = windows.size();
    windows.push_back(window.size());
    maskSizes.push_back(masks.size() == 1 ? masks[0].size() : 0);
    for (const auto& m : masks)
      for (float x : m) EXPECT_EQ(x, 1.0f);
    activities.push_back(minActivity);
    if (call < scripted.size()) return scripted[call];
    auto v = voicetest::axis(int(call));
    for (float& x : v) x *= 3;  // the embedder normalises what it is given
    return std::vector<std::vector<float>>{v};
  }
};

struct EmbedderRig {
  std::shared_ptr<CountingExtractor> extractor = std::make_shared<CountingExtractor>();
  std::atomic<int> loads{0};
  std::atomic<int> failLoads{0};
  std::mutex niceMutex;
  std::vector<int> loadNices;  // the nice value each load ran at
  std::mutex logMutex;
  std::vector<std::string> lines;
  std::unique_ptr<WeSpeakerEmbedder> embedder;

  EmbedderRig() {
    embedder = std::make_unique<WeSpeakerEmbedder>(
        [this]() -> WeSpeakerEmbedder::Loaded {
          ++loads;
          {
            std::lock_guard lock(niceMutex);
            loadNices.push_back(corvane::ThreadPriority::currentNice());
          }
          if (failLoads > 0) {
            --failLoads;
            return VoiceprintError::modelFailed("busy");
          }
          return LoadedSpeakerModel{extractor, 7};
        },
        [this](std::string_view line) {
          std::lock_guard lock(logMutex);
          lines.emplace_back(line);
        });
  }
  VoiceEmbedding::VectorResult vector(std::vector<int16_t> samples, bool trim = false) {
    return embed(*embedder, std::move(samples), trim);
  }
  static VoiceEmbedding::VectorResult embed(VoiceEmbedding& e, std::vector<int16_t> samples, bool trim) {
    std::promise<VoiceEmbedding::VectorResult> answer;
    auto got = answer.get_future();
    e.vector(std::move(samples), trim, [&](VoiceEmbedding::VectorResult r) { answer.set_value(std::move(r)); });
    EXPECT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return got.get();
  }
  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex);
    return lines;
  }
};

std::vector<int16_t> tone(double seconds) {
  std::vector<int16_t> s(std::size_t(std::lround(seconds * 24000)));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = int16_t(8000 * std::sin(double(i) * 0.05));
  return s;
}

VoiceprintError errorOf(const VoiceEmbedding::VectorResult& r) {
  EXPECT_TRUE(std::holds_alternative<VoiceprintError>(r));
  return std::holds_alternative<VoiceprintError>(r) ? std::get<VoiceprintError>(r) : VoiceprintError{};
}

// A model folder holding `description`.
std::filesystem::path modelFolder(const std::string& name, const std::string& description) {
  auto bundle = std::filesystem::temp_directory_path() / ("embedder-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(bundle);
  std::filesystem::create_directories(bundle / "wespeaker_v2.mlmodelc");
  if (!description.empty()) std::ofstream(bundle / "wespeaker_v2.mlmodelc" / "description.json") << description;
  return bundle;
}

}  // namespace

TEST(WeSpeakerEmbedder, ResamplesTo16kHz) {
  auto out = WeSpeakerEmbedder::resample(tone(1.0));
  ASSERT_TRUE(std::holds_alternative<std::vector<float>>(out));
  EXPECT_EQ(std::get<std::vector<float>>(out).size(), 16000u);
  EXPECT_EQ(std::get<VoiceprintError>(WeSpeakerEmbedder::resample({})), VoiceprintError::tooShort());
}

TEST(WeSpeakerEmbedder, WindowsOfTenSecondsWeightedByLength) {
  EmbedderRig rig;
  auto r = rig.vector(tone(25));
  ASSERT_TRUE(std::holds_alternative<std::vector<float>>(r));
  EXPECT_EQ(rig.extractor->windows, (std::vector<std::size_t>{160000, 160000, 80000}));
  EXPECT_EQ(rig.extractor->maskSizes, (std::vector<std::size_t>{7, 7, 7}));
  EXPECT_EQ(rig.extractor->activities, (std::vector<int>{10, 10, 10}));
  std::vector<float> expected(256, 0.0f);
  expected[0] = 160000;
  expected[1] = 160000;
  expected[2] = 80000;
  EXPECT_NEAR(VoiceVector::cosine(std::get<std::vector<float>>(r), VoiceVector::normalised(expected)), 1.0f, 1e-6);

  // 10.5 s: the 0.5 s tail is too short for a window of its own.
  rig.extractor->windows.clear();
  rig.vector(tone(10.5));
  EXPECT_EQ(rig.extractor->windows, (std::vector<std::size_t>{160000}));
  EXPECT_EQ(rig.loads, 1);  // one load across every call
}

TEST(WeSpeakerEmbedder, TooShortAndFailingWindows) {
  EmbedderRig rig;
  for (bool trim : {false, true}) EXPECT_EQ(errorOf(rig.vector({}, trim)), VoiceprintError::tooShort()) << trim;
  EXPECT_EQ(errorOf(rig.vector(tone(0.29))), VoiceprintError::tooShort());
  auto atFloor = rig.vector(tone(0.3));
  ASSERT_TRUE(std::holds_alternative<std::vector<float>>(atFloor));
  EXPECT_EQ(std::get<std::vector<float>>(atFloor), voicetest::axis(0));
  // Trimming a signal of one steady energy keeps nothing.
  EXPECT_EQ(errorOf(rig.vector(std::vector<int16_t>(24000, 1000), true)), VoiceprintError::tooShort());

  // A failing window is skipped; when every window fails, no vector comes out.
  rig.extractor->windows.clear();
  rig.extractor->scripted = {std::string("model error"), std::vector<std::vector<float>>{},
                             std::vector<std::vector<float>>{std::vector<float>(256, 0.0f)}};
  EXPECT_EQ(errorOf(rig.vector(tone(25))), VoiceprintError::modelFailed("no voice vector came out"));
  rig.extractor->windows.clear();
  rig.extractor->scripted = {std::string("model error")};
  auto skipped = rig.vector(tone(20));
  ASSERT_TRUE(std::holds_alternative<std::vector<float>>(skipped));
  EXPECT_EQ(std::get<std::vector<float>>(skipped), voicetest::axis(1));
}

TEST(WeSpeakerEmbedder, FailedLoadIsTriedAgain) {
  EmbedderRig rig;
  rig.failLoads = 1;
  rig.embedder->prepare();
  EXPECT_EQ(errorOf(rig.vector({})), VoiceprintError::tooShort());  // the second load succeeded
  EXPECT_EQ(rig.loads, 2);
  auto lines = rig.logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "voz · modelo de impressão não carregou · The voice model failed: busy");
  EXPECT_TRUE(lines[1].starts_with("voz · modelo de impressão carregado em ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" ms")) << lines[1];
  rig.embedder->prepare();
  rig.vector({});
  EXPECT_EQ(rig.loads, 2);
}

// A preparation is background work: its load runs at the utility level. A load a turn waits on
// (the first vector without a prepared model) runs at the worker's own level.
TEST(WeSpeakerEmbedder, PreparingLoadsAtUtilityPriority) {
  EmbedderRig rig;
  rig.failLoads = 1;
  rig.embedder->prepare();
  rig.vector({});
  std::lock_guard lock(rig.niceMutex);
  ASSERT_EQ(rig.loadNices.size(), 2u);
  EXPECT_EQ(rig.loadNices[0], corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
  EXPECT_EQ(rig.loadNices[1], corvane::ThreadPriority::currentNice()) << "the process's own level";
}

TEST(WeSpeakerEmbedder, ModelResource) {
  struct Case {
    const char* name;
    std::string description;
    bool folder;
    VoiceprintError error;
  } cases[] = {
      {"none", "", false, VoiceprintError::modelMissing()},
      {"one-dimension mask", R"({"inputs":{"mask":{"shape":[1000]}},"bands":40,"projectionSeed":1,"dimension":256})",
       true, VoiceprintError::modelFailed("unexpected mask input")},
      {"no mask", R"({"inputs":{},"bands":40,"projectionSeed":1,"dimension":256})", true,
       VoiceprintError::modelFailed("unexpected mask input")},
      {"not json", "{", true, VoiceprintError::modelFailed("the model's description does not read")},
  };
  for (const auto& c : cases) {
    auto bundle = modelFolder(c.name, c.description);
    if (!c.folder) std::filesystem::remove_all(bundle / "wespeaker_v2.mlmodelc");
    KitResources::useBundle(bundle);
    std::vector<std::string> lines;
    std::mutex m;
    WeSpeakerEmbedder embedder({}, [&](std::string_view l) {
      std::lock_guard lock(m);
      lines.emplace_back(l);
    });
    embedder.prepare();
    EXPECT_EQ(errorOf(EmbedderRig::embed(embedder, tone(1), false)), c.error) << c.name;
    std::lock_guard lock(m);
    EXPECT_EQ(lines, std::vector<std::string>{"voz · modelo de impressão não carregou · " + c.error.description()})
        << c.name;
    KitResources::useBundle(std::nullopt);
    std::filesystem::remove_all(bundle);
  }

  // The model the kit carries loads and gives unit vectors of 256.
  WeSpeakerEmbedder embedder({}, [](std::string_view) {});
  auto r = EmbedderRig::embed(embedder, voicetest::madeSpeech({}, 2.0, 1), true);
  ASSERT_TRUE(std::holds_alternative<std::vector<float>>(r)) << errorOf(r).description();
  const auto& v = std::get<std::vector<float>>(r);
  EXPECT_TRUE(VoiceVector::isUsable(v));
  EXPECT_NEAR(VoiceVector::cosine(v, v), 1.0f, 1e-5);
  float norm = 0;
  for (float x : v) norm += x * x;
  EXPECT_NEAR(norm, 1.0f, 1e-4);
}

TEST(SpeechSpans, EnergyRule) {
  // Under one 30 ms frame: unchanged.
  std::vector<float> tiny(479, 0.5f);
  EXPECT_EQ(SpeechSpans::speech(tiny, 16000), tiny);
  // Equal energies: the threshold lies 10 dB above them, nothing is kept.
  EXPECT_TRUE(SpeechSpans::speech(std::vector<float>(16000, 0.1f), 16000).empty());

  // -20 dB speech between -120 dB silences: -55 dB threshold, 150 ms kept each side.
  const float speech = 0.1f, silence = 1e-6f;  // 10·log10(0.01) = -20, 10·log10(1e-12) = -120
  std::vector<float> signal;
  auto add = [&](float v, int frames) { signal.insert(signal.end(), std::size_t(frames) * 480, v); };
  add(silence, 20);
  add(speech, 10);
  add(silence, 20);
  add(speech, 10);
  add(silence, 20);
  signal.resize(signal.size() + 100, silence);  // a partial frame is dropped
  auto kept = SpeechSpans::speech(signal, 16000);
  // Each stretch of 10 frames gains 5 frames (150 ms) on both sides.
  ASSERT_EQ(kept.size(), std::size_t(2 * 20 * 480));
  std::size_t loud = 0;
  for (float x : kept) loud += x == speech;
  EXPECT_EQ(loud, std::size_t(20 * 480));
  EXPECT_EQ(kept[0], silence);
  EXPECT_EQ(kept[5 * 480], speech);
  EXPECT_EQ(kept[15 * 480 - 1], speech);
  EXPECT_EQ(kept[15 * 480], silence);
  // A lone frame just above -55 dB is loud: it and 150 ms either side are kept.
  std::vector<float> faint(480 * 30, 1e-6f);
  std::fill(faint.begin() + 480 * 10, faint.begin() + 480 * 11, 0.0018f);  // about -55 dB
  EXPECT_EQ(SpeechSpans::speech(faint, 16000).size(), std::size_t(11 * 480));
}

TEST(BandEmbeddingExtractor, SameAudioSameVectorAndVoicesApart) {
  auto loaded = WeSpeakerEmbedder::resourceModel();
  ASSERT_TRUE(std::holds_alternative<LoadedSpeakerModel>(loaded));
  EXPECT_EQ(std::get<LoadedSpeakerModel>(loaded).maskFrames, 1000);
  WeSpeakerEmbedder embedder({}, [](std::string_view) {});
  auto vectorOf = [&](const std::vector<int16_t>& s) {
    auto r = EmbedderRig::embed(embedder, s, true);
    EXPECT_TRUE(std::holds_alternative<std::vector<float>>(r));
    return std::holds_alternative<std::vector<float>>(r) ? std::get<std::vector<float>>(r) : std::vector<float>{};
  };
  const voicetest::MadeVoice low{110, 700, 1200}, high{230, 400, 2300};
  auto take1 = voicetest::madeSpeech(low, 3.0, 1);
  EXPECT_EQ(vectorOf(take1), vectorOf(take1));
  auto lowA = vectorOf(take1);
  auto lowB = vectorOf(voicetest::madeSpeech(low, 2.5, 2, 0.2));
  auto highA = vectorOf(voicetest::madeSpeech(high, 3.0, 3));
  const float same = VoiceVector::cosine(lowA, lowB), apart = VoiceVector::cosine(lowA, highA);
  EXPECT_GT(same, apart);
  EXPECT_GT(same, 0.9f);
  EXPECT_LT(apart, same - 0.2f) << same << " " << apart;
}
