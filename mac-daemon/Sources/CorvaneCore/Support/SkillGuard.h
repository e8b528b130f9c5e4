#pragma once
// The Skills Guard road: what the assistant's local guard is asked to scan, how
// its answer lines are read, and the rules that turn its answer into what the
// owner is shown. The guard is outside code, so its lines are read leniently:
// what cannot be used is dropped, never an error.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/Support/SkillJudgement.h"
#include "CorvaneCore/Support/SkillPackage.h"

namespace corvane {

// The guard's overall rating of one skill, stored as its text.
enum class GuardVerdict { safe, caution, dangerous };

std::string_view guardVerdictText(GuardVerdict v);
// Exact and case-sensitive: "Safe" is no verdict.
std::optional<GuardVerdict> guardVerdictFrom(std::string_view text);

struct GuardFinding {
  std::string severity;  // the guard's word; only "critical" and "high" decide anything
  std::string category;
  std::string file;  // path within the package; empty when the guard names none
  int64_t line = 0;  // 0 when the guard gives none
  std::string description;

  // The stored record: every key required, "line" a whole number.
  static std::optional<GuardFinding> from(const boost::json::value& v);
  // One element of an answer line: severity and category required, the rest defaulted.
  static std::optional<GuardFinding> fromAnswer(const boost::json::object& o);
  boost::json::object json() const;
  bool operator==(const GuardFinding&) const = default;
};

struct SkillCheck {
  GuardVerdict verdict = GuardVerdict::safe;
  std::vector<GuardFinding> findings;  // in the guard's order
  // The files as the guard read them, when its answer carried them; an empty list is not none.
  std::optional<std::vector<SkillFile>> files;
  std::optional<std::string> owner;  // a well-formed ZeltraHub owner name only

  bool operator==(const SkillCheck&) const = default;
};

// The guard's result for one request: scanned, or the guard's reason why not.
class SkillCheckOutcome {
 public:
  static SkillCheckOutcome checked(SkillCheck check) { return SkillCheckOutcome(std::move(check)); }
  static SkillCheckOutcome failed(std::string reason) { return SkillCheckOutcome(std::move(reason)); }

  bool isChecked() const { return std::holds_alternative<SkillCheck>(value_); }
  const SkillCheck* check() const { return std::get_if<SkillCheck>(&value_); }
  const std::string* failure() const { return std::get_if<std::string>(&value_); }

  bool operator==(const SkillCheckOutcome&) const = default;

 private:
  explicit SkillCheckOutcome(SkillCheck check) : value_(std::move(check)) {}
  explicit SkillCheckOutcome(std::string reason) : value_(std::move(reason)) {}
  std::variant<SkillCheck, std::string> value_;
};

// One skill to scan: a downloaded package, or a ZeltraHub skill the guard fetches itself.
struct SkillCheckRequest {
  using Subject = std::variant<std::vector<SkillFile>, ZeltraHubSkill>;

  std::string id;  // the key its outcome comes back under
  std::string source;  // handed to the guard unchanged
  Subject subject;

  static SkillCheckRequest files(std::string id, std::string source, std::vector<SkillFile> files) {
    return {std::move(id), std::move(source), Subject(std::move(files))};
  }
  static SkillCheckRequest zeltrahub(std::string id, std::string source, ZeltraHubSkill skill) {
    return {std::move(id), std::move(source), Subject(std::move(skill))};
  }
  bool operator==(const SkillCheckRequest&) const = default;
};

namespace SkillGuard {

// Why a candidate without any outcome is not judged.
inline constexpr std::string_view silent = "the Skills Guard did not run; scan again";
// The guard's error text for a skill it could not check in time.
inline constexpr std::string_view outOfTime = "time ran out";
// A guard error text is kept to this many user-perceived characters.
inline constexpr std::size_t longestError = 200;

// The severity that decides a non-safe verdict: "critical" for dangerous, "high" for caution.
std::optional<std::string_view> decisive(GuardVerdict v);
// Finding categories that count whatever file they concern.
const std::set<std::string, std::less<>>& integrity();

// The request document of one guard run: {"skills": [...]}, compact, the first request of
// each id kept in order. Empty when it cannot be written.
std::string request(const std::vector<SkillCheckRequest>& requests);
// The guard's whole output, one JSON line per answer, read into one outcome per answered id;
// a later line for an id replaces an earlier one.
std::map<std::string, SkillCheckOutcome> outcomes(std::string_view output);

// The outcome without the findings that only concern package files never installed
// (`paths`: the package's file paths), its verdict worked out again.
SkillCheckOutcome floor(const SkillCheckOutcome& outcome, const std::set<std::string, std::less<>>& paths);
// The findings the floor set aside, with their own verdict; nothing when there are none.
std::optional<SkillCheck> beyond(const SkillCheckOutcome& outcome, const std::set<std::string, std::less<>>& paths);
// The verdict word with up to four "category in file" of its decisive findings.
std::string places(const SkillCheck& check);
// The verdict word with every decisive category, sorted.
std::string summary(const SkillCheck& check);
// Folds the guard's outcome into the verdict that the audits and the judge gave.
SkillJudgement judged(SkillVerdict verdict, std::vector<std::string> reasons,
                      const std::optional<SkillCheckOutcome>& outcome);
// A ZeltraHub skill, which no outside audit covers, judged by the guard alone; never clean.
SkillJudgement zeltrahub(const std::optional<SkillCheckOutcome>& outcome);
// The reason shown for a candidate the guard did not judge.
std::string unchecked(const std::optional<SkillCheckOutcome>& outcome);

}  // namespace SkillGuard

}  // namespace corvane
