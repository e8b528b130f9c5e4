#pragma once
// What the speaker embedder runs: the model behind a small extractor
// interface, the one this build carries, and the energy rule that cuts
// silence from a recording.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Voice/VoiceValues.h"

namespace tethra {

// One window of 16 kHz float audio in, the model's embeddings out.
class EmbeddingExtractor {
 public:
  using Result = std::variant<std::vector<std::vector<float>>, std::string>;  // embeddings, or why they failed
  virtual ~EmbeddingExtractor() = default;
  // `masks` holds activity masks of the model's frame count; frames below
  // `minActivity` of them are not speech to the model.
  virtual Result embeddings(std::span<const float> window, const std::vector<std::vector<float>>& masks,
                            int minActivity) = 0;
};

// A model ready to run: its extractor and the frame count of one mask.
struct LoadedSpeakerModel {
  std::shared_ptr<EmbeddingExtractor> extractor;
  int maskFrames = 0;
};

// The speaker model this build carries, read from its description in the
// resource folder "wespeaker_v2.mlmodelc": the "mask" input's shape, the number
// of mel bands and the seed of its projection. Per 25 ms frame every 10 ms, the
// log energies of the mel bands (own FFT); over the window, each band's mean
// (less the mean of all bands, so loudness does not count) and deviation,
// turned to 256 values by a seeded orthonormal projection. Deterministic, and a
// weak tell of voices: it hears the shape of a voice's spectrum, not who speaks.
class BandEmbeddingExtractor : public EmbeddingExtractor {
 public:
  static constexpr int sampleRate = 16000;
  static constexpr int frameLength = 400;  // 25 ms
  static constexpr int frameStep = 160;    // 10 ms
  static constexpr int fftLength = 512;

  BandEmbeddingExtractor(int bands, uint64_t seed, std::size_t dimension);
  Result embeddings(std::span<const float> window, const std::vector<std::vector<float>>& masks, int minActivity) override;
  // The band statistics of a window (2 × bands values) before projection.
  std::vector<float> statistics(std::span<const float> window) const;

 private:
  int bands_;
  std::size_t dimension_;
  std::vector<std::vector<float>> filters_;     // per band, a weight per FFT bin
  std::vector<std::vector<float>> projection_;  // 2 × bands orthonormal rows of `dimension_`
  std::vector<float> hamming_;
};

namespace SpeakerModelFile {
// Loads the model in the resource folder `model`: `modelFailed` with the reason
// for a description that does not read, `modelFailed("unexpected mask input")`
// for a "mask" of fewer than two dimensions.
std::variant<LoadedSpeakerModel, VoiceprintError> load(const std::filesystem::path& model);
}  // namespace SpeakerModelFile

namespace SpeechSpans {
// Only the stretches of speech of a float signal at `rate`: 30 ms frames, loud
// from the larger of the 10 % energy + 10 dB and the 95 % energy − 35 dB (never
// under −55 dB), each loud frame keeping 150 ms of its neighbours.
std::vector<float> speech(std::span<const float> samples, double rate);
}  // namespace SpeechSpans

}  // namespace tethra
