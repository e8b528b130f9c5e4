#pragma once
// The goodput log: cap changes of one viewer gathered into one "teto do enlace: "
// line, the pacing that decides when such a line is due, and the "enlace: "
// snapshot of one viewer's estimator.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/GoodputEstimator.h"

namespace corvane {

// Why a viewer's cap changed. Usable like an enum, with its log text beside it.
struct GoodputCause {
  enum Value : uint8_t { start, measured, floor, rollback, restore, warmRise, relax, release, provenRise };
  static constexpr std::array<Value, 9> allCases{start, measured, floor, rollback, restore,
                                                  warmRise, relax, release, provenRise};

  constexpr GoodputCause(Value v = start) : value(v) {}
  constexpr operator Value() const { return value; }

  // "partida", "medido", "chão", "revertido", "restauração", "aquecimento", "relaxa", "solto", "provado".
  std::string_view raw() const;
  static std::optional<GoodputCause> fromRaw(std::string_view raw);

  Value value;
};

struct GoodputChange {
  GoodputCause cause;
  std::optional<int64_t> fromBps;
  std::optional<int64_t> toBps;
  std::optional<int64_t> goodputBps;

  // A fresh estimator replacing an optional old one.
  static GoodputChange start(const GoodputEstimator& fresh, const GoodputEstimator* replacing);
  // The change that recording one acknowledgement at `at` made, if any.
  static std::optional<GoodputChange> afterAck(const GoodputEstimator& before, const GoodputEstimator& after,
                                               GoodputEstimator::time_point at);
  // The change that one relaxing step made, if any.
  static std::optional<GoodputChange> afterRelax(const GoodputEstimator& before, const GoodputEstimator& after);
  // The cause of a pressure step: `rollback`, `floor` or `measured`.
  static GoodputCause loweringCause(const GoodputEstimator& before, const GoodputEstimator& after);

  bool operator==(const GoodputChange&) const = default;
};

// The changes of one viewer not yet logged; runs of one cause merge into a segment.
struct GoodputChangeTally {
  struct Segment {
    GoodputCause cause;
    int count = 1;
    std::optional<int64_t> fromBps;
    std::optional<int64_t> toBps;
    std::optional<int64_t> goodputBps;
    bool operator==(const Segment&) const = default;
    std::string text() const;
  };

  std::vector<Segment> segments;

  static constexpr std::size_t segmentLimit = 16;

  bool isEmpty() const { return segments.empty(); }
  GoodputChangeTally noting(const GoodputChange& change) const;
  // "teto do enlace: <device> · <segments>", or nothing for an empty tally.
  std::optional<std::string> line(std::string_view device) const;

  bool operator==(const GoodputChangeTally&) const = default;
};

namespace FlowLogPacing {
inline constexpr double routineCapInterval = 10.0;
// The causes of routine rises.
inline constexpr std::array<GoodputCause::Value, 2> routineCapCauses{GoodputCause::warmRise, GoodputCause::relax};
// True for the routine causes.
bool isRoutine(GoodputCause cause);
// A tally is due at once unless every segment is a routine rise; routine tallies
// are due at most every 10 s per viewer.
bool capChangeIsDue(const GoodputChangeTally& tally, std::optional<HostClock::time_point> lastLoggedAt,
                    HostClock::time_point now);
}  // namespace FlowLogPacing

// The present state of one viewer's estimator, as logged.
struct GoodputSnapshot {
  std::string device;
  std::optional<int64_t> cap;
  std::optional<int64_t> peak;
  bool warming = false;
  std::string restore;  // "—", "falhou", "aberta" or "provada"
  std::optional<int64_t> pressureAgoMs;

  GoodputSnapshot() = default;
  GoodputSnapshot(std::string device, std::optional<int64_t> cap, std::optional<int64_t> peak, bool warming,
                  std::string restore, std::optional<int64_t> pressureAgoMs);
  GoodputSnapshot(std::string device, const GoodputEstimator& estimator, GoodputEstimator::time_point at);

  // The state-pacing value: changes when the cap appears or goes, warming ends or
  // the episode changes state; nothing without a cap.
  std::optional<std::string> pacingKey() const;
  std::string line() const;

  bool operator==(const GoodputSnapshot&) const = default;
};

}  // namespace corvane
