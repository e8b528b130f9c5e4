#include "CorvaneCore/Support/SkillAudits.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

const std::set<std::string, std::less<>>& SkillAudits::passing() {
  static const std::set<std::string, std::less<>> words{"safe", "low", "none"};
  return words;
}

const std::set<std::string, std::less<>>& SkillAudits::rejecting() {
  static const std::set<std::string, std::less<>> words{"high", "critical"};
  return words;
}

int SkillAudits::rank(std::string_view risk) {
  if (risk == "critical") return 4;
  if (risk == "high") return 3;
  if (risk == "medium") return 2;
  return 1;
}

std::vector<SkillAudit> SkillAudits::parse(std::string_view answer, std::string_view skillId) {
  auto top = jr::parseObject(answer);
  if (!top) return {};
  const auto* entry = jr::objectAt(*top, skillId);
  if (!entry) return {};
  std::vector<SkillAudit> out;
  for (const auto& kv : *entry) {
    if (!kv.value().is_object()) continue;
    const auto& o = kv.value().get_object();
    auto risk = jr::text(o, "risk");
    if (!risk) continue;
    std::optional<int64_t> alerts;
    if (const auto* n = o.if_contains("alerts"); n && !n->is_bool()) alerts = jr::integer(*n);
    out.push_back({std::string(kv.key()), SkillText::lowered(*risk), alerts});
  }
  // Ordinal order of the auditor names (byte order of UTF-8 is scalar order).
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.auditor < b.auditor; });
  return out;
}

SkillJudgement SkillAudits::judge(const std::vector<SkillAudit>& audits) {
  if (audits.empty()) return {SkillVerdict::unknown, {std::string(notAudited)}};
  std::vector<const SkillAudit*> flagged;
  for (const auto& a : audits)
    if (!passing().count(a.risk)) flagged.push_back(&a);
  if (flagged.empty()) return {SkillVerdict::clean, {}};
  std::stable_sort(flagged.begin(), flagged.end(), [](auto* a, auto* b) { return rank(a->risk) > rank(b->risk); });
  SkillJudgement out{SkillVerdict::warning, {}};
  for (const auto* a : flagged) {
    auto reason = a->auditor + ": " + a->risk;
    if (a->alerts) reason += " (" + std::to_string(*a->alerts) + " alerts)";
    out.reasons.push_back(std::move(reason));
    if (rejecting().count(a->risk)) out.verdict = SkillVerdict::rejected;
  }
  return out;
}

}  // namespace corvane
