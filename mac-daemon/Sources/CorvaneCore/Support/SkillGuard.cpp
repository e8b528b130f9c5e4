#include "CorvaneCore/Support/SkillGuard.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "CorvaneCore/Format.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillAdaptation.h"

namespace corvane {

namespace skill_guard {

std::optional<std::string> textAt(const boost::json::object& o, std::string_view key) {
  auto text = jr::text(o, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// A number with a whole value that fits in 64 bits; true and false are no numbers here.
std::optional<int64_t> wholeNumber(const boost::json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    const double d = v.get_double();
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// An array whose every element is an object, else nothing.
const boost::json::array* objectArray(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_array()) return nullptr;
  const auto& a = it->value().get_array();
  for (const auto& e : a)
    if (!e.is_object()) return nullptr;
  return &a;
}

GuardVerdict verdictOf(const std::vector<GuardFinding>& findings) {
  bool high = false;
  for (const auto& f : findings) {
    if (f.severity == "critical") return GuardVerdict::dangerous;
    if (f.severity == "high") high = true;
  }
  return high ? GuardVerdict::caution : GuardVerdict::safe;
}

// A finding counts for the floor unless it concerns a package file that is never installed.
bool countsForFloor(const GuardFinding& f, const std::set<std::string, std::less<>>& paths) {
  if (SkillGuard::integrity().contains(f.category)) return true;
  return SkillAdaptation::kept(f.file) || paths.empty() || !paths.contains(f.file);
}

std::string guardReason(const std::string& failure) { return "Skills Guard: " + failure + "; scan again"; }

std::optional<SkillCheckOutcome> lineOutcome(const boost::json::object& o) {
  if (auto error = textAt(o, "error")) return SkillCheckOutcome::failed(jr::graphemePrefix(*error, SkillGuard::longestError));
  auto word = textAt(o, "verdict");
  auto verdict = word ? guardVerdictFrom(*word) : std::nullopt;
  if (!verdict) return std::nullopt;
  SkillCheck check;
  check.verdict = *verdict;
  if (const auto* findings = objectArray(o, "findings"))
    for (const auto& e : *findings)
      if (auto f = GuardFinding::fromAnswer(e.get_object())) check.findings.push_back(std::move(*f));
  if (const auto* files = objectArray(o, "files")) {
    std::vector<SkillFile> list;
    for (const auto& e : *files) {
      auto path = textAt(e.get_object(), "path");
      auto contents = textAt(e.get_object(), "contents");
      if (path && contents) list.push_back({std::move(*path), std::move(*contents)});
    }
    check.files = std::move(list);
  }
  if (auto owner = textAt(o, "owner"); owner && ZeltraHubSkill::isValidName(*owner)) check.owner = std::move(owner);
  return SkillCheckOutcome::checked(std::move(check));
}

}  // namespace skill_guard

std::string_view guardVerdictText(GuardVerdict v) {
  switch (v) {
    case GuardVerdict::safe: return "safe";
    case GuardVerdict::caution: return "caution";
    case GuardVerdict::dangerous: return "dangerous";
  }
  return "safe";
}

std::optional<GuardVerdict> guardVerdictFrom(std::string_view text) {
  for (auto v : {GuardVerdict::safe, GuardVerdict::caution, GuardVerdict::dangerous})
    if (guardVerdictText(v) == text) return v;
  return std::nullopt;
}

std::optional<GuardFinding> GuardFinding::from(const boost::json::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto severity = skill_guard::textAt(o, "severity");
  auto category = skill_guard::textAt(o, "category");
  auto file = skill_guard::textAt(o, "file");
  auto description = skill_guard::textAt(o, "description");
  auto it = o.find("line");
  auto line = it == o.end() ? std::nullopt : skill_guard::wholeNumber(it->value());
  if (!severity || !category || !file || !description || !line) return std::nullopt;
  return GuardFinding{std::move(*severity), std::move(*category), std::move(*file), *line, std::move(*description)};
}

std::optional<GuardFinding> GuardFinding::fromAnswer(const boost::json::object& o) {
  auto severity = skill_guard::textAt(o, "severity");
  auto category = skill_guard::textAt(o, "category");
  if (!severity || !category) return std::nullopt;
  GuardFinding f{std::move(*severity), std::move(*category), skill_guard::textAt(o, "file").value_or(""), 0,
                 skill_guard::textAt(o, "description").value_or("")};
  if (auto it = o.find("line"); it != o.end()) f.line = skill_guard::wholeNumber(it->value()).value_or(0);
  return f;
}

boost::json::object GuardFinding::json() const {
  return {{"severity", severity}, {"category", category}, {"file", file}, {"line", line}, {"description", description}};
}

namespace SkillGuard {

std::optional<std::string_view> decisive(GuardVerdict v) {
  switch (v) {
    case GuardVerdict::dangerous: return "critical";
    case GuardVerdict::caution: return "high";
    case GuardVerdict::safe: return std::nullopt;
  }
  return std::nullopt;
}

const std::set<std::string, std::less<>>& integrity() {
  static const std::set<std::string, std::less<>> categories{"traversal", "collision"};
  return categories;
}

std::string request(const std::vector<SkillCheckRequest>& requests) {
  std::unordered_set<std::string_view> seen;
  boost::json::array skills;
  for (const auto& r : requests) {
    if (!seen.insert(r.id).second) continue;
    boost::json::object o{{"id", r.id}, {"source", r.source}};
    if (const auto* files = std::get_if<std::vector<SkillFile>>(&r.subject)) {
      boost::json::array list;
      list.reserve(files->size());
      for (const auto& f : *files) list.emplace_back(boost::json::object{{"path", f.path}, {"contents", f.contents}});
      o["files"] = std::move(list);
    } else {
      const auto& skill = std::get<ZeltraHubSkill>(r.subject);
      o["zeltrahub"] = skill.owner ? "@" + *skill.owner + "/" + skill.slug : skill.slug;
    }
    skills.emplace_back(std::move(o));
  }
  return boost::json::serialize(boost::json::object{{"skills", std::move(skills)}});
}

std::map<std::string, SkillCheckOutcome> outcomes(std::string_view output) {
  std::map<std::string, SkillCheckOutcome> answers;
  while (!output.empty()) {
    const auto nl = output.find('\n');
    const auto piece = output.substr(0, nl);
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    if (piece.empty()) continue;
    auto o = jr::parseObject(piece);
    if (!o) continue;
    auto id = skill_guard::textAt(*o, "id");
    if (!id) continue;
    if (auto outcome = skill_guard::lineOutcome(*o)) answers.insert_or_assign(std::move(*id), std::move(*outcome));
  }
  return answers;
}

SkillCheckOutcome floor(const SkillCheckOutcome& outcome, const std::set<std::string, std::less<>>& paths) {
  const auto* check = outcome.check();
  if (!check) return outcome;
  SkillCheck kept;
  for (const auto& f : check->findings)
    if (skill_guard::countsForFloor(f, paths)) kept.findings.push_back(f);
  kept.verdict = skill_guard::verdictOf(kept.findings);
  kept.files = check->files;
  kept.owner = check->owner;
  return SkillCheckOutcome::checked(std::move(kept));
}

std::optional<SkillCheck> beyond(const SkillCheckOutcome& outcome, const std::set<std::string, std::less<>>& paths) {
  const auto* check = outcome.check();
  if (!check) return std::nullopt;
  SkillCheck aside;
  for (const auto& f : check->findings)
    if (!skill_guard::countsForFloor(f, paths)) aside.findings.push_back(f);
  if (aside.findings.empty()) return std::nullopt;
  aside.verdict = skill_guard::verdictOf(aside.findings);
  aside.owner = check->owner;
  return aside;
}

std::string places(const SkillCheck& check) {
  const std::string_view wanted = check.verdict == GuardVerdict::dangerous ? "critical" : "high";
  std::vector<std::string> texts;
  for (const auto& f : check.findings) {
    if (f.severity != wanted) continue;
    auto text = f.category + " in " + f.file;
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
  }
  std::string out(guardVerdictText(check.verdict));
  if (texts.empty()) return out;
  if (texts.size() > 4) texts.resize(4);
  return out + " (" + Format::join(texts, ", ") + ")";
}

std::string summary(const SkillCheck& check) {
  std::string out(guardVerdictText(check.verdict));
  const auto wanted = decisive(check.verdict);
  if (!wanted) return out;
  std::set<std::string> categories;
  for (const auto& f : check.findings)
    if (f.severity == *wanted) categories.insert(f.category);
  if (categories.empty()) return out;
  return out + " (" + Format::join(std::vector<std::string>(categories.begin(), categories.end()), ", ") + ")";
}

SkillJudgement judged(SkillVerdict verdict, std::vector<std::string> reasons,
                      const std::optional<SkillCheckOutcome>& outcome) {
  const SkillCheck* check = outcome ? outcome->check() : nullptr;
  if (!check) {
    if (verdict == SkillVerdict::rejected) return {verdict, std::move(reasons)};
    reasons.push_back(unchecked(outcome));
    return {SkillVerdict::unknown, std::move(reasons)};
  }
  if (check->verdict == GuardVerdict::safe) return {verdict, std::move(reasons)};
  reasons.push_back("Skills Guard: " + summary(*check));
  if (check->verdict == GuardVerdict::dangerous) return {SkillVerdict::rejected, std::move(reasons)};
  if (verdict == SkillVerdict::clean) verdict = SkillVerdict::warning;
  return {verdict, std::move(reasons)};
}

SkillJudgement zeltrahub(const std::optional<SkillCheckOutcome>& outcome) {
  const SkillCheck* check = outcome ? outcome->check() : nullptr;
  if (!check) return {SkillVerdict::unknown, {unchecked(outcome)}};
  if (check->verdict != GuardVerdict::safe) return {SkillVerdict::rejected, {"Skills Guard: " + summary(*check)}};
  std::string safe = "Skills Guard: safe";
  if (const auto n = check->findings.size(); n > 0) {
    std::set<std::string> categories;
    for (const auto& f : check->findings) categories.insert(f.category);
    safe += ", " + std::to_string(n) + " minor finding" + (n == 1 ? "" : "s") + " (" +
            Format::join(std::vector<std::string>(categories.begin(), categories.end()), ", ") + ")";
  }
  return {SkillVerdict::warning, {"ZeltraHub has no audit", std::move(safe)}};
}

std::string unchecked(const std::optional<SkillCheckOutcome>& outcome) {
  if (outcome)
    if (const auto* failure = outcome->failure()) return skill_guard::guardReason(*failure);
  return std::string(silent);
}

}  // namespace SkillGuard

}  // namespace corvane
