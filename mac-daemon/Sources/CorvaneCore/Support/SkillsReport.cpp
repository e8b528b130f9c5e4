#include "CorvaneCore/Support/SkillsReport.h"

#include <boost/json/array.hpp>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Records/RecordText.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

using boost::json::array;
using boost::json::object;
using boost::json::value;

std::string_view skillVerdictText(SkillVerdict v) {
  switch (v) {
    case SkillVerdict::clean:
      return "clean";
    case SkillVerdict::warning:
      return "warning";
    case SkillVerdict::rejected:
      return "rejected";
    case SkillVerdict::unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<SkillVerdict> skillVerdictFrom(std::string_view text) {
  for (auto v : {SkillVerdict::clean, SkillVerdict::warning, SkillVerdict::rejected, SkillVerdict::unknown})
    if (skillVerdictText(v) == text) return v;
  return std::nullopt;
}

bool isInstallable(SkillVerdict v) { return v == SkillVerdict::clean || v == SkillVerdict::warning; }

namespace skillrecords {

std::optional<std::string> text(const object& o, std::string_view key) {
  auto t = records::keyedText(o, key);
  if (!t) return std::nullopt;
  return std::string(*t);
}

// An array of strings and nothing else.
std::optional<std::vector<std::string>> texts(const object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->get_array().size());
  for (const auto& e : v->get_array()) {
    if (!e.is_string()) return std::nullopt;
    out.emplace_back(e.get_string());
  }
  return out;
}

array textArray(const std::vector<std::string>& list) {
  array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

// Missing or null: absent (inner empty); another type than bool: malformed (outer empty).
std::optional<std::optional<bool>> optionalFlag(const object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_bool()) return std::nullopt;
  return std::optional<bool>{v->get_bool()};
}

// Every element read by `read`; nothing when one fails or the key is not an array.
template <class T>
std::optional<std::vector<T>> list(const object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(v->get_array().size());
  for (const auto& e : v->get_array()) {
    auto item = T::from(e);
    if (!item) return std::nullopt;
    out.push_back(std::move(*item));
  }
  return out;
}

template <class T>
array jsonArray(const std::vector<T>& list) {
  array a;
  a.reserve(list.size());
  for (const auto& e : list) a.emplace_back(e.json());
  return a;
}

}  // namespace skillrecords

std::optional<SkillCandidate> SkillCandidate::from(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto id = skillrecords::text(o, "id");
  auto source = skillrecords::text(o, "source");
  auto skillId = skillrecords::text(o, "skillId");
  auto installs = records::keyedInteger(o, "installs");
  if (!id || !source || !skillId || !installs) return std::nullopt;
  return SkillCandidate{std::move(*id), std::move(*source), std::move(*skillId), *installs};
}

object SkillCandidate::json() const {
  return object{{"id", id}, {"source", source}, {"skillId", skillId}, {"installs", installs}};
}

SkillOffer SkillOffer::marked(bool installedNow, bool updateNow) const {
  auto copy = *this;
  copy.installed = installedNow;
  copy.update = updateNow;
  return copy;
}

SkillOffer SkillOffer::judged(const SkillJudgement& judgement) const {
  auto copy = *this;
  copy.verdict = judgement.verdict;
  copy.reasons = judgement.reasons;
  return copy;
}

SkillOffer SkillOffer::picked(std::optional<std::string> note, bool chosen) const {
  auto copy = *this;
  copy.judge = std::move(note);
  copy.pick = chosen;
  return copy;
}

std::optional<SkillOffer> SkillOffer::from(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  SkillOffer offer;
  auto id = skillrecords::text(o, "id");
  auto source = skillrecords::text(o, "source");
  auto skillId = skillrecords::text(o, "skillId");
  auto installs = records::keyedInteger(o, "installs");
  auto verdictText = records::keyedText(o, "verdict");
  auto verdict = verdictText ? skillVerdictFrom(*verdictText) : std::nullopt;
  auto reasons = skillrecords::texts(o, "reasons");
  auto needs = skillrecords::texts(o, "needs");
  auto summary = skillrecords::text(o, "summary");
  auto hash = records::keyedOptionalText(o, "hash");
  auto installed = records::keyedFlag(o, "installed");
  auto update = records::keyedFlag(o, "update");
  auto judge = records::keyedOptionalText(o, "judge");
  auto pick = skillrecords::optionalFlag(o, "pick");
  if (!id || !source || !skillId || !installs || !verdict || !reasons || !needs || !summary || !hash || !installed ||
      !update || !judge || !pick)
    return std::nullopt;
  return SkillOffer{std::move(*id),      std::move(*source),  std::move(*skillId), *installs,
                    *verdict,            std::move(*reasons), std::move(*needs),   std::move(*summary),
                    std::move(*hash),    *installed,          *update,             std::move(*judge),
                    *pick};
}

object SkillOffer::json() const {
  object o{{"id", id},
           {"source", source},
           {"skillId", skillId},
           {"installs", installs},
           {"verdict", skillVerdictText(verdict)},
           {"reasons", skillrecords::textArray(reasons)},
           {"needs", skillrecords::textArray(needs)},
           {"summary", summary},
           {"installed", installed},
           {"update", update}};
  if (hash) o["hash"] = *hash;
  if (judge) o["judge"] = *judge;
  if (pick) o["pick"] = *pick;
  return o;
}

std::optional<AppSkills> AppSkills::from(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto bundleId = skillrecords::text(o, "bundleId");
  auto name = skillrecords::text(o, "name");
  auto skills = skillrecords::list<SkillOffer>(o, "skills");
  if (!bundleId || !name || !skills) return std::nullopt;
  return AppSkills{std::move(*bundleId), std::move(*name), std::move(*skills)};
}

object AppSkills::json() const {
  return object{{"bundleId", bundleId}, {"name", name}, {"skills", skillrecords::jsonArray(skills)}};
}

std::optional<SkillsResult> SkillsResult::from(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto id = skillrecords::text(o, "id");
  auto action = skillrecords::text(o, "action");
  auto ok = records::keyedFlag(o, "ok");
  auto error = records::keyedOptionalText(o, "error");
  if (!id || !action || !ok || !error) return std::nullopt;
  return SkillsResult{std::move(*id), std::move(*action), *ok, std::move(*error)};
}

object SkillsResult::json() const {
  object o{{"id", id}, {"action", action}, {"ok", ok}};
  if (error) o["error"] = *error;
  return o;
}

SkillsReport SkillsReport::with(std::optional<bool> scanningNow, std::optional<std::vector<AppSkills>> appsNow,
                                std::optional<std::vector<std::string>> freshNow,
                                std::optional<SkillsResult> resultNow) const {
  SkillsReport next;
  next.scanning = scanningNow.value_or(scanning);
  next.scannedAt = scannedAt;
  next.apps = appsNow ? std::move(*appsNow) : apps;
  next.fresh = freshNow ? std::move(*freshNow) : fresh;
  next.result = std::move(resultNow);
  return next;
}

std::vector<SkillOffer> SkillsReport::offers() const {
  std::vector<SkillOffer> all;
  for (const auto& app : apps) all.insert(all.end(), app.skills.begin(), app.skills.end());
  return all;
}

std::optional<SkillsReport> SkillsReport::from(const value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  SkillsReport report;
  auto scanning = records::keyedFlag(o, "scanning");
  auto apps = skillrecords::list<AppSkills>(o, "apps");
  auto fresh = skillrecords::texts(o, "fresh");
  if (!scanning || !apps || !fresh) return std::nullopt;
  report.scanning = *scanning;
  report.apps = std::move(*apps);
  report.fresh = std::move(*fresh);
  auto scannedAt = records::keyedOptionalText(o, "scannedAt");
  if (!scannedAt) return std::nullopt;
  if (*scannedAt) {
    report.scannedAt = SkillText::wholeSecondDate(**scannedAt);
    if (!report.scannedAt) return std::nullopt;
  }
  if (const auto* r = o.if_contains("result"); r && !r->is_null()) {
    report.result = SkillsResult::from(*r);
    if (!report.result) return std::nullopt;
  }
  return report;
}

object SkillsReport::json() const {
  object o{{"scanning", scanning}, {"apps", skillrecords::jsonArray(apps)}, {"fresh", skillrecords::textArray(fresh)}};
  if (scannedAt) o["scannedAt"] = IsoDate::format(*scannedAt);
  if (result) o["result"] = result->json();
  return o;
}

}  // namespace corvane
