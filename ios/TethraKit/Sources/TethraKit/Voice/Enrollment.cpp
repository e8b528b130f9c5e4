#include "TethraKit/Voice/Enrollment.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <set>

#include "TethraKit/Voice/VoiceText.h"
#include "TethraKit/Voice/VoiceValues.h"

namespace tethra {

namespace {

const std::array<std::set<std::string>, 4>& equivalents() {
  static const std::array<std::set<std::string>, 4> sets = {
      std::set<std::string>{"2", "2o", "2nd", "segundo", "second", "dois", "two"},
      std::set<std::string>{"3", "tres", "three"},
      std::set<std::string>{"mail", "email"},
      std::set<std::string>{"pra", "para", "pro"},
  };
  return sets;
}

std::u32string scalars(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  std::u32string out;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    out.push_back(char32_t(c));
  }
  return out;
}

}  // namespace

std::string PhraseProgress::key(std::string_view word) { return VoiceText::alphanumericKey(word); }

int PhraseProgress::editDistance(std::string_view a, std::string_view b) {
  auto x = scalars(a), y = scalars(b);
  if (x.empty()) return int(y.size());
  if (y.empty()) return int(x.size());
  std::vector<int> prev(y.size() + 1), row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = int(j);
  for (std::size_t i = 1; i <= x.size(); ++i) {
    row[0] = int(i);
    for (std::size_t j = 1; j <= y.size(); ++j)
      row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
    std::swap(prev, row);
  }
  return prev[y.size()];
}

bool PhraseProgress::matches(const std::string& phraseKey, const std::string& heardKey) {
  if (phraseKey.empty()) return false;
  if (phraseKey == heardKey) return true;
  for (const auto& set : equivalents())
    if (set.count(phraseKey) && set.count(heardKey)) return true;
  auto length = scalars(phraseKey).size();
  int d = editDistance(phraseKey, heardKey);
  if (length < 8) return length > 3 && d < 2;
  return d < 3;
}

PhraseProgress PhraseProgress::phrase(std::string_view text) {
  PhraseProgress p;
  p.words = VoiceText::whitespaceSplit(text);
  for (const auto& w : p.words) p.keys.push_back(key(w));
  return p;
}

PhraseProgress PhraseProgress::hearing(std::string_view text) const {
  std::vector<std::string> heard;
  for (const auto& piece : VoiceText::whitespaceSplit(text))
    if (auto k = key(piece); !k.empty()) heard.push_back(std::move(k));
  const int count = int(keys.size());
  int position = 0, hits = 0;
  for (const auto& h : heard) {
    if (position >= count) break;
    int window = scalars(h).size() < 3 ? 1 : 3;
    int end = std::min(count, position + window);
    for (int i = position; i < end; ++i) {
      if (matches(keys[std::size_t(i)], h)) {
        position = i + 1;
        ++hits;
        break;
      }
    }
  }
  PhraseProgress next = *this;
  next.spoken = std::max(spoken, position);
  next.matched = position < spoken ? matched : std::max(matched, hits);
  return next;
}

PhraseEndpoint PhraseEndpoint::hearing(float level, double t) const {
  PhraseEndpoint next = *this;
  switch (state) {
    case State::done:
    case State::nothingHeard: return next;
    case State::waiting:
      if (level >= startLevel) {
        next.state = State::speaking;
        next.spokeAt = t;
      } else if (t >= nothingAfter) {
        next.state = State::nothingHeard;
      }
      return next;
    case State::speaking:
      if (t >= longest) {
        next.state = State::done;
        next.spokenSeconds = t - spokeAt.value_or(0);
        return next;
      }
      if (level >= keepLevel) {
        next.quietSince.reset();
        return next;
      }
      if (!next.quietSince) next.quietSince = t;
      if (t - *next.quietSince >= quietEnds) {
        // Without the moment the voice rose there is no reading to measure.
        next.spokenSeconds = spokeAt ? *next.quietSince - *spokeAt : 0;
        if (next.spokenSeconds >= shortest) {
          next.state = State::done;
        } else {
          next.state = State::waiting;
          next.spokeAt.reset();
          next.quietSince.reset();
        }
      }
      return next;
  }
  return next;
}

namespace EnrollmentCheck {

std::vector<float> coherence(const std::vector<std::vector<float>>& vectors) {
  auto mean = VoiceVector::mean(vectors);
  std::vector<float> out;
  out.reserve(vectors.size());
  for (const auto& v : vectors)
    out.push_back(v.empty() || v.size() != mean.size() ? 0.0f : VoiceVector::cosine(v, mean));
  return out;
}

}  // namespace EnrollmentCheck

}  // namespace tethra
