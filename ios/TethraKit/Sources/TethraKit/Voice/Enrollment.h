#pragma once
// What the enrollment flow needs while the owner reads phrases aloud: how far
// the reading got in the live transcript, when a phrase's reading ended, and
// how alike the recorded phrases' speaker vectors are.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra {

struct PhraseProgress {
  std::vector<std::string> words;
  std::vector<std::string> keys;  // one per word; may be empty
  int spoken = 0;                 // the index of the next word to read
  int matched = 0;                // words recognised in the reading that got that far

  static PhraseProgress phrase(std::string_view text);
  // After the transcriber's whole text so far for this phrase; never goes back.
  PhraseProgress hearing(std::string_view text) const;
  // Case- and accent-folded letters, marks and digits of a word.
  static std::string key(std::string_view word);
  static int editDistance(std::string_view a, std::string_view b);
  static bool matches(const std::string& phraseKey, const std::string& heardKey);
  friend bool operator==(const PhraseProgress&, const PhraseProgress&) = default;
};

struct PhraseEndpoint {
  enum class State { waiting, speaking, done, nothingHeard };
  State state = State::waiting;
  double spokenSeconds = 0;
  std::optional<double> spokeAt;
  std::optional<double> quietSince;

  static constexpr float startLevel = 0.35f;
  static constexpr float keepLevel = 0.22f;
  static constexpr double nothingAfter = 8;
  static constexpr double longest = 12;
  static constexpr double quietEnds = 0.9;
  static constexpr double shortest = 0.3;

  // One level sample (0 … 1) at `seconds` of the take.
  PhraseEndpoint hearing(float level, double seconds) const;
  friend bool operator==(const PhraseEndpoint&, const PhraseEndpoint&) = default;
};

namespace EnrollmentCheck {
// Each vector's cosine with the mean of all; 0 for an empty or odd-sized one.
std::vector<float> coherence(const std::vector<std::vector<float>>& vectors);
}  // namespace EnrollmentCheck

}  // namespace tethra
