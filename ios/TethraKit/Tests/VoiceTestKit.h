#pragma once
// Voiceprints and vectors for the voice tests.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace voicetest {

// The unit vector along axis `i` of 256.
inline std::vector<float> axis(int i) {
  std::vector<float> v(256, 0.0f);
  v[std::size_t(i)] = 1.0f;
  return v;
}

// A unit vector between axes `i` and `j`, `w` of the way to `j`.
inline std::vector<float> blend(int i, int j, float w) {
  std::vector<float> v(256, 0.0f);
  v[std::size_t(i)] = 1.0f - w;
  v[std::size_t(j)] = w;
  return tethra::VoiceVector::normalised(std::move(v));
}

// A unit vector whose cosine with axis(i) is `score`, leaning towards axis(j).
inline std::vector<float> scoring(int i, int j, float score) {
  std::vector<float> v(256, 0.0f);
  v[std::size_t(i)] = score;
  v[std::size_t(j)] = std::sqrt(1.0f - score * score);
  return v;
}

inline tethra::Voiceprint print(std::string id, int axisIndex, std::string created = "2026-01-02T03:04:05Z") {
  tethra::Voiceprint p;
  p.id = std::move(id);
  p.anchor = axis(axisIndex);
  p.current = axis(axisIndex);
  p.created = *corvane::IsoDate::parse(created);
  return p;
}

}  // namespace voicetest

#include <functional>
#include <map>
#include <mutex>

#include "TethraKit/Voice/VoiceEmbedding.h"

namespace voicetest {

// An embedder without a model: a turn's vector is looked up by its first
// sample, so a test writes each speaker's audio as a run of one value.
class FakeEmbedder : public tethra::VoiceEmbedding {
 public:
  std::map<int16_t, VectorResult> voices;
  int prepares = 0;
  int vectors = 0;
  std::vector<std::size_t> sampleCounts;
  std::vector<bool> trims;  // whether each call asked for silence to be cut
  void prepare() override { ++prepares; }
  void vector(std::vector<int16_t> samples, bool trimmingSilence, VectorDone done) override {
    ++vectors;
    sampleCounts.push_back(samples.size());
    trims.push_back(trimmingSilence);
    auto it = samples.empty() ? voices.end() : voices.find(samples.front());
    done(it == voices.end() ? VectorResult(tethra::VoiceprintError::modelMissing()) : it->second);
  }
};

// The kit's memory store that can be told to refuse saves.
class MemoryVoiceprintStore : public tethra::MemoryVoiceprintStore {
 public:
  bool refuse = false;
  std::optional<tethra::Voiceprint> print() const { return state().print; }
  // Starts out holding `p`, as if saved before the test.
  void keep(tethra::Voiceprint p) {
    auto s = state();
    s.print = std::move(p);
    reset(std::move(s));
  }
  bool save(const tethra::Voiceprint& p) override { return !refuse && tethra::MemoryVoiceprintStore::save(p); }
};

// 16-bit little-endian bytes of `count` samples of `value`.
inline std::vector<uint8_t> pcm(int16_t value, std::size_t count) {
  std::vector<uint8_t> out(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = uint8_t(uint16_t(value) & 0xFF);
    out[2 * i + 1] = uint8_t(uint16_t(value) >> 8);
  }
  return out;
}

}  // namespace voicetest

#include <numbers>
#include <random>

namespace voicetest {

// A made voice: a pulse train at `pitch` Hz through two formant resonators,
// 16-bit mono at 24,000 a second, `seconds` long. `seed` varies the take
// (a little noise, a slight wobble of pitch, where its syllables fall), as two readings by one
// speaker differ.
struct MadeVoice {
  double pitch = 120;
  double formant1 = 700;
  double formant2 = 1200;
};

inline std::vector<int16_t> madeSpeech(const MadeVoice& voice, double seconds, unsigned seed, double level = 0.3) {
  const double rate = 24000;
  const std::size_t n = std::size_t(seconds * rate);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1, 1);
  const double wobble = 1 + 0.01 * noise(random);
  auto resonator = [rate](double f, double bandwidth) {
    const double r = std::exp(-std::numbers::pi * bandwidth / rate);
    return std::array<double, 2>{2 * r * std::cos(2 * std::numbers::pi * f / rate), -r * r};
  };
  const auto a = resonator(voice.formant1, 90), b = resonator(voice.formant2, 120);
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0, phase = noise(random) * 0.5 + 0.5;
  std::vector<double> out(n);
  double peak = 1e-9;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double f0 = voice.pitch * wobble * (1 + 0.03 * std::sin(2 * std::numbers::pi * 3 * t));
    phase += f0 / rate;
    // Syllables of 220 ms with 80 ms pauses between them.
    const bool voiced = std::fmod(t + 0.05 * double(seed % 4), 0.3) < 0.22;
    double x = 0.0001 * noise(random);
    if (phase >= 1) {
      phase -= 1;
      if (voiced) x += 1;
    }
    const double ya = x + a[0] * a1 + a[1] * a2;
    a2 = a1;
    a1 = ya;
    const double yb = ya + b[0] * b1 + b[1] * b2;
    b2 = b1;
    b1 = yb;
    out[i] = yb;
    peak = std::max(peak, std::abs(yb));
  }
  std::vector<int16_t> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = int16_t(std::lround(out[i] / peak * level * 32767));
  return samples;
}

}  // namespace voicetest
