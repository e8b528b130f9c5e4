#pragma once
// Voiceprints and vectors for the voice tests.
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
  void prepare() override { ++prepares; }
  void vector(std::vector<int16_t> samples, bool, VectorDone done) override {
    ++vectors;
    sampleCounts.push_back(samples.size());
    auto it = samples.empty() ? voices.end() : voices.find(samples.front());
    done(it == voices.end() ? VectorResult(tethra::VoiceprintError::modelMissing()) : it->second);
  }
};

// The voiceprint store in memory; `refuse` makes saves fail.
class MemoryVoiceprintStore : public tethra::VoiceprintStoring {
 public:
  std::optional<tethra::Voiceprint> print;
  std::optional<std::string> cleared;
  int saves = 0;
  bool refuse = false;
  std::optional<tethra::Voiceprint> load() override { return print; }
  bool save(const tethra::Voiceprint& p) override {
    if (refuse) return false;
    ++saves;
    print = p;
    return true;
  }
  void erase() override { print.reset(); }
  std::optional<std::string> clearedId() const override { return cleared; }
  void setClearedId(std::optional<std::string> id) override { cleared = std::move(id); }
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
