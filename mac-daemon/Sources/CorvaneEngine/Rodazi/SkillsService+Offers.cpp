// The offers one app's candidates become once the judge has spoken: the guard's
// verdict folded in, findings that lie only in scripts (never installed) kept
// as a note, the judge's decision applied, and the offers ranked when the judge
// decided on them.
#include <algorithm>

#include "CorvaneEngine/Rodazi/SkillsService.h"

namespace corvane {

namespace {

constexpr std::string_view scriptsNote = "Skills Guard, scripts (not installed): ";

using Kind = SkillDecision::Kind;

// The decision as the offer takes it: best or good fall to weak when the scripts, which are
// never installed, hold something dangerous.
std::optional<SkillDecision> adjusted(const std::map<std::string, SkillDecision>& decisions, const std::string& id,
                                      const std::optional<SkillCheck>& scripts) {
  auto it = decisions.find(id);
  if (it == decisions.end()) return std::nullopt;
  SkillDecision decision = it->second;
  if (scripts && scripts->verdict == GuardVerdict::dangerous &&
      (decision.kind == Kind::best || decision.kind == Kind::good))
    decision.kind = Kind::weak;
  return decision;
}

int offerRank(const SkillOffer& offer, const std::map<std::string, SkillDecision>& decisions) {
  if (!isInstallable(offer.verdict) || !offer.hash) return 4;
  if (offer.pick == true) return 0;
  auto it = decisions.find(offer.id);
  if (it == decisions.end()) return 2;
  switch (it->second.kind) {
    case Kind::best:
    case Kind::good: return 1;
    case Kind::weak: return 3;
    case Kind::reject: return 4;
  }
  return 4;
}

}  // namespace

const std::string& SkillsService::fallback(SkillDecision::Kind kind) {
  static const std::string best = "the best fit for this app", good = "fits this app",
                           weak = "of little use to Rodazi", reject = "declined";
  switch (kind) {
    case Kind::best: return best;
    case Kind::good: return good;
    case Kind::weak: return weak;
    case Kind::reject: return reject;
  }
  return reject;
}

std::set<std::string, std::less<>> SkillsService::paths(const std::vector<SkillFile>& files) {
  std::set<std::string, std::less<>> out;
  for (const auto& f : files) out.insert(f.path);
  return out;
}

SkillOffer SkillsService::applied(const std::optional<SkillDecision>& decision, SkillOffer offer) {
  if (!decision) return offer;
  const std::string text = decision->why.empty() ? fallback(decision->kind) : decision->note();
  if (decision->kind == Kind::reject) {
    offer.verdict = SkillVerdict::rejected;
    offer.reasons.push_back("AI reviewer: " + text);
    return offer.picked(std::nullopt, false);
  }
  const bool pick = decision->kind == Kind::best && isInstallable(offer.verdict) && offer.hash.has_value();
  return offer.picked(text, pick);
}

SkillOffer SkillsService::noted(const std::optional<SkillCheck>& check, SkillOffer offer) {
  if (check && check->verdict != GuardVerdict::safe)
    offer.reasons.push_back(std::string(scriptsNote) + SkillGuard::places(*check));
  return offer;
}

std::vector<SkillOffer> SkillsService::ranked(std::vector<SkillOffer> offers,
                                              const std::map<std::string, SkillDecision>& decisions) {
  std::stable_sort(offers.begin(), offers.end(), [&](const SkillOffer& a, const SkillOffer& b) {
    return offerRank(a, decisions) < offerRank(b, decisions);
  });
  return offers;
}

std::vector<SkillOffer> SkillsService::finalOffers(const AppCandidates& app, const Checked& checked,
                                                   const std::optional<std::vector<SkillDecision>>& decisions,
                                                   const ImportedSkills& manifest) {
  std::map<std::string, SkillDecision> byId;
  if (decisions)
    for (const auto& d : *decisions) byId.emplace(d.id, d);  // the first of an id stays
  std::map<std::string, SkillDecision> adjustedById;
  std::vector<SkillOffer> out;

  for (const auto& draft : app.drafts) {
    if (!draft.package) {
      out.push_back(draft.offer);
      continue;
    }
    std::optional<SkillCheckOutcome> outcome;
    if (auto it = checked.find(draft.offer.id); it != checked.end()) outcome = it->second;
    // Only a judged draft has its script-only findings set aside; for any other every finding counts.
    std::optional<SkillCheckOutcome> floored = outcome;
    std::optional<SkillCheck> scripts;
    if (byId.contains(draft.offer.id) && outcome) {
      const auto packagePaths = paths(draft.package->files);
      floored = SkillGuard::floor(*outcome, packagePaths);
      scripts = SkillGuard::beyond(*outcome, packagePaths);
    }
    SkillOffer guarded = draft.offer.judged(SkillGuard::judged(draft.offer.verdict, draft.offer.reasons, floored));
    guarded = noted(scripts, std::move(guarded));
    auto decision = adjusted(byId, draft.offer.id, scripts);
    if (decision) adjustedById.emplace(draft.offer.id, *decision);
    out.push_back(applied(decision, std::move(guarded)));
  }

  for (const auto& zeltra : app.zeltras) {
    const std::string id = zeltra.skill.id();
    std::optional<SkillCheckOutcome> floored = zeltra.outcome;
    std::optional<SkillCheck> scripts;
    const SkillCheck* check = zeltra.outcome ? zeltra.outcome->check() : nullptr;
    if (byId.contains(id) && check && check->files) {
      const auto checkedPaths = paths(*check->files);
      floored = SkillGuard::floor(*zeltra.outcome, checkedPaths);
      scripts = SkillGuard::beyond(*zeltra.outcome, checkedPaths);
    }
    auto decision = adjusted(byId, id, scripts);
    if (decision) adjustedById.emplace(id, *decision);
    auto offer = zeltrahubOffer(zeltra.skill, floored, manifest, decision);
    if (!offer) continue;
    out.push_back(applied(decision, noted(scripts, std::move(*offer))));
  }

  if (byId.empty()) return out;
  return ranked(std::move(out), adjustedById);
}

}  // namespace corvane
