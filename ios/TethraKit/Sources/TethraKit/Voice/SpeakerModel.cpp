#include "TethraKit/Voice/SpeakerModel.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

namespace tethra {

namespace {

// In-place radix-2 FFT of a power-of-two length.
void speakerFft(std::vector<std::complex<float>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / double(len);
    const std::complex<float> step(float(std::cos(angle)), float(std::sin(angle)));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<float> w(1, 0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k];
        auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

double melOf(double hz) { return 2595 * std::log10(1 + hz / 700); }
double hzOfMel(double mel) { return 700 * (std::pow(10, mel / 2595) - 1); }

// Triangular mel filters over the FFT's bins from 20 Hz to half the rate.
std::vector<std::vector<float>> melFilters(int bands, int fftLength, int rate) {
  const int bins = fftLength / 2 + 1;
  const double low = melOf(20), high = melOf(rate / 2.0);
  std::vector<double> edges(std::size_t(bands) + 2);
  for (std::size_t i = 0; i < edges.size(); ++i)
    edges[i] = hzOfMel(low + (high - low) * double(i) / double(bands + 1)) * fftLength / rate;
  std::vector<std::vector<float>> filters(std::size_t(bands), std::vector<float>(std::size_t(bins), 0.0f));
  for (int b = 0; b < bands; ++b) {
    const double left = edges[std::size_t(b)], mid = edges[std::size_t(b) + 1], right = edges[std::size_t(b) + 2];
    for (int k = 0; k < bins; ++k) {
      double w = 0;
      if (k > left && k <= mid) w = (k - left) / std::max(mid - left, 1e-9);
      else if (k > mid && k < right) w = (right - k) / std::max(right - mid, 1e-9);
      filters[std::size_t(b)][std::size_t(k)] = float(w);
    }
  }
  return filters;
}

// `rows` orthonormal rows of `dimension` values, from a seeded generator
// through Gram–Schmidt; the same seed gives the same rows on every machine.
std::vector<std::vector<float>> seededProjection(std::size_t rows, std::size_t dimension, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::vector<double>> basis;
  while (basis.size() < rows) {
    std::vector<double> v(dimension);
    for (auto& x : v) x = double(random() >> 11) * 0x1.0p-53 * 2 - 1;
    for (const auto& b : basis) {
      double dot = 0;
      for (std::size_t i = 0; i < dimension; ++i) dot += v[i] * b[i];
      for (std::size_t i = 0; i < dimension; ++i) v[i] -= dot * b[i];
    }
    double norm = 0;
    for (double x : v) norm += x * x;
    norm = std::sqrt(norm);
    if (norm < 1e-6) continue;
    for (auto& x : v) x /= norm;
    basis.push_back(std::move(v));
  }
  std::vector<std::vector<float>> out;
  for (const auto& b : basis) out.emplace_back(b.begin(), b.end());
  return out;
}

}  // namespace

BandEmbeddingExtractor::BandEmbeddingExtractor(int bands, uint64_t seed, std::size_t dimension)
    : bands_(bands),
      dimension_(dimension),
      filters_(melFilters(bands, fftLength, sampleRate)),
      projection_(seededProjection(2 * std::size_t(bands), dimension, seed)),
      hamming_(frameLength) {
  for (int i = 0; i < frameLength; ++i)
    hamming_[std::size_t(i)] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (frameLength - 1)));
}

std::vector<float> BandEmbeddingExtractor::statistics(std::span<const float> window) const {
  const std::size_t bands = std::size_t(bands_);
  const std::size_t frames = window.size() <= std::size_t(frameLength) ? 1 : 1 + (window.size() - frameLength) / frameStep;
  std::vector<double> sum(bands, 0), squares(bands, 0);
  std::vector<std::complex<float>> spectrum(fftLength);
  std::vector<float> power(fftLength / 2 + 1);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t start = f * frameStep;
    std::fill(spectrum.begin(), spectrum.end(), std::complex<float>(0, 0));
    for (std::size_t i = 0; i < std::size_t(frameLength) && start + i < window.size(); ++i)
      spectrum[i] = window[start + i] * hamming_[i];
    speakerFft(spectrum);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] = std::norm(spectrum[k]);
    for (std::size_t b = 0; b < bands; ++b) {
      double energy = 0;
      for (std::size_t k = 0; k < power.size(); ++k) energy += double(filters_[b][k]) * power[k];
      const double logEnergy = std::log(energy + 1e-10);
      sum[b] += logEnergy;
      squares[b] += logEnergy * logEnergy;
    }
  }
  std::vector<double> means(bands), deviations(bands);
  for (std::size_t b = 0; b < bands; ++b) {
    means[b] = sum[b] / double(frames);
    deviations[b] = std::sqrt(std::max(0.0, squares[b] / double(frames) - means[b] * means[b]));
  }
  // Each half less its own average: how loud the take was, or how steady
  // overall, says nothing about whose voice it is.
  auto centred = [bands](std::vector<double>& v) {
    double average = 0;
    for (double x : v) average += x;
    average /= double(bands);
    for (double& x : v) x -= average;
  };
  centred(means);
  centred(deviations);
  std::vector<float> stats;
  stats.reserve(2 * bands);
  for (double m : means) stats.push_back(float(m));
  for (double d : deviations) stats.push_back(float(d));
  return stats;
}

EmbeddingExtractor::Result BandEmbeddingExtractor::embeddings(std::span<const float> window,
                                                            const std::vector<std::vector<float>>& masks, int) {
  if (window.empty()) return std::string("no audio in the window");
  if (masks.empty()) return std::string("no activity mask");
  const auto stats = statistics(window);
  std::vector<float> vector(dimension_, 0.0f);
  for (std::size_t k = 0; k < stats.size(); ++k)
    for (std::size_t i = 0; i < dimension_; ++i) vector[i] += stats[k] * projection_[k][i];
  return std::vector<std::vector<float>>{std::move(vector)};
}

namespace SpeakerModelFile {

std::variant<LoadedSpeakerModel, VoiceprintError> load(const std::filesystem::path& model) {
  std::ifstream in(model / "description.json", std::ios::binary);
  if (!in) return VoiceprintError::modelFailed("the model's description cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto value = boost::json::parse(text.str(), ec);
  if (ec || !value.is_object()) return VoiceprintError::modelFailed("the model's description does not read");
  const auto& d = value.get_object();

  const boost::json::array* shape = nullptr;
  if (const auto* inputs = d.if_contains("inputs"); inputs && inputs->is_object())
    if (const auto* mask = inputs->get_object().if_contains("mask"); mask && mask->is_object())
      if (const auto* s = mask->get_object().if_contains("shape"); s && s->is_array()) shape = &s->get_array();
  if (!shape || shape->size() < 2 || !(*shape)[1].is_int64() || (*shape)[1].get_int64() < 1 ||
      (*shape)[1].get_int64() > 1'000'000)
    return VoiceprintError::modelFailed("unexpected mask input");

  auto integer = [&](const char* key) -> std::optional<int64_t> {
    const auto* v = d.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= uint64_t(INT64_MAX)) return int64_t(v->get_uint64());
    return std::nullopt;
  };
  auto bands = integer("bands");
  auto seed = integer("projectionSeed");
  auto dimension = integer("dimension");
  if (!bands || *bands < 1 || *bands > 128 || !seed || !dimension || *dimension < 2 * *bands || *dimension > 4096)
    return VoiceprintError::modelFailed("the model's description does not fit");
  LoadedSpeakerModel loaded;
  loaded.extractor = std::make_shared<BandEmbeddingExtractor>(int(*bands), uint64_t(*seed), std::size_t(*dimension));
  loaded.maskFrames = int((*shape)[1].get_int64());
  return loaded;
}

}  // namespace SpeakerModelFile

namespace SpeechSpans {

std::vector<float> speech(std::span<const float> samples, double rate) {
  const std::size_t f = std::max<std::size_t>(1, std::size_t(rate * 0.03));
  if (samples.size() < f) return {samples.begin(), samples.end()};
  const std::size_t k = samples.size() / f;
  std::vector<float> energies(k);
  for (std::size_t i = 0; i < k; ++i) {
    float squares = 0;
    for (std::size_t j = 0; j < f; ++j) squares += samples[i * f + j] * samples[i * f + j];
    energies[i] = 10.0f * std::log10(squares / float(f) + 1e-12f);
  }
  auto sorted = energies;
  std::sort(sorted.begin(), sorted.end());
  const float low = sorted[std::size_t(double(k - 1) * 0.1)];
  const float high = sorted[std::size_t(double(k - 1) * 0.95)];
  const float threshold = std::max({low + 10.0f, high - 35.0f, -55.0f});
  const std::size_t p = std::size_t(rate * 0.15) / f;
  // Frames kept: within p of a loud one, found by spreading each loud frame.
  std::vector<bool> kept(k, false);
  for (std::size_t i = 0; i < k; ++i) {
    if (energies[i] < threshold) continue;
    const std::size_t from = i >= p ? i - p : 0, to = std::min(k - 1, i + p);
    for (std::size_t j = from; j <= to; ++j) kept[j] = true;
  }
  std::vector<float> out;
  for (std::size_t i = 0; i < k; ++i)
    if (kept[i]) out.insert(out.end(), samples.begin() + std::ptrdiff_t(i * f), samples.begin() + std::ptrdiff_t((i + 1) * f));
  return out;
}

}  // namespace SpeechSpans

}  // namespace tethra
