#pragma once
// How automatic quality explains itself in the host log: a status line per tab
// and viewer link once a second, and a transition line when a link's phase or
// bottleneck flag or a tab's resolution flips, paced to once a second per
// transition, with the tab's budget, quantiser and resolution changes counted
// for the status line.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "CorvaneCore/Adapt/RateReading.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

namespace AutoLineFormat {
// "13 ms" for 0.0125 s; "—" when absent or not finite.
std::string ms(std::optional<double> seconds);
// "75 %" for 0.75; "—" when not finite.
std::string percent(double fraction);
}  // namespace AutoLineFormat

struct AutoLineSecond {
  int64_t delivered = 0;
  int64_t fresh = 0;
  int64_t held = 0;
  int64_t noData = 0;
  bool operator==(const AutoLineSecond&) const = default;
};

struct AutoChangeCounts {
  int64_t budget = 0;
  int64_t qp = 0;
  int64_t resolution = 0;
  static const AutoChangeCounts none;
  bool operator==(const AutoChangeCounts&) const = default;
};
inline const AutoChangeCounts AutoChangeCounts::none{};

struct AutoLine {
  int64_t tab = 0;
  std::string device;
  int64_t connection = 0;
  RateReading reading;
  int64_t window = 0;    // bytes
  int64_t unacked = 0;   // bytes
  int64_t reserved = 0;  // bytes
  int64_t budget = 0;    // bits per second
  int64_t nominal = 0;   // bits per second
  std::optional<int64_t> maxQP;  // none: the quantiser is free
  double scale = 1;
  double obedience = 1;
  AutoLineSecond second;
  AutoChangeCounts changes;

  static constexpr auto transitionSpacing = std::chrono::seconds(1);

  // "auto: aba 3 · pad#7 · fase regime · …", 21 pieces.
  std::string text() const;
  bool operator==(const AutoLine&) const = default;
};

enum class AutoTransitionKind : uint8_t { phase, bottleneck, resolution };

struct AutoTransition {
  AutoTransitionKind kind = AutoTransitionKind::phase;
  int64_t tab = 0;
  std::optional<std::string> link;  // device "#" connection; none for resolution changes
  std::string change;

  // Which transitions count as the same one for pacing.
  struct Key {
    AutoTransitionKind kind = AutoTransitionKind::phase;
    int64_t tab = 0;
    std::optional<std::string> link;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  static AutoTransition phase(int64_t tab, std::string_view device, int64_t connection, RatePhase from,
                              RatePhase to);
  static AutoTransition bottleneck(int64_t tab, std::string_view device, int64_t connection, bool from, bool to);
  static AutoTransition resolution(int64_t tab, double from, double to);

  Key key() const { return {kind, tab, link}; }
  // "auto troca: aba 3 · pad#7 · fase início → regime"
  std::string text() const;
  bool operator==(const AutoTransition&) const = default;
};

struct AutoLineLog {
  using time_point = HostClock::time_point;

  std::unordered_map<AutoTransition::Key, time_point, AutoTransition::KeyHash> loggedAt;
  std::unordered_map<int64_t, AutoChangeCounts> counts;

  struct Noted;
  // The log after a transition at `at`, and its line unless the same transition
  // was logged less than a second before. Resolution changes are counted either way.
  Noted noting(const AutoTransition& transition, time_point at) const;
  AutoLineLog notingBudgetChange(int64_t tab) const;
  AutoLineLog notingQpChange(int64_t tab) const;
  AutoLineLog closingSecond() const;
  AutoLineLog forgetting(int64_t tab) const;
  AutoChangeCounts changes(int64_t tab) const;

  bool operator==(const AutoLineLog&) const = default;
};

struct AutoLineLog::Noted {
  AutoLineLog log;
  std::optional<std::string> line;
};

}  // namespace corvane
