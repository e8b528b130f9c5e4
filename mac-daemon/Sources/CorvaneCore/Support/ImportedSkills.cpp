#include "CorvaneCore/Support/ImportedSkills.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"
#include "CorvaneCore/Records/WireJson.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

namespace imported {

std::optional<ImportedSkill> readSkill(const boost::json::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  auto id = records::keyedText(o, "id");
  auto directory = records::keyedText(o, "directory");
  auto hash = records::keyedText(o, "hash");
  auto verdictText = records::keyedText(o, "verdict");
  auto verdict = verdictText ? skillVerdictFrom(*verdictText) : std::nullopt;
  auto date = records::keyedText(o, "installedAt");
  auto installedAt = date ? SkillText::wholeSecondDate(*date) : std::nullopt;
  auto approvedBy = records::keyedText(o, "approvedBy");
  auto source = records::keyedOptionalText(o, "source");
  const auto* reasons = o.if_contains("reasons");
  if (!id || !directory || !hash || !verdict || !installedAt || !approvedBy || !source || !reasons ||
      !reasons->is_array())
    return std::nullopt;
  ImportedSkill skill{std::string(*id), std::string(*directory), std::string(*hash), *verdict, {},
                      *installedAt,     std::string(*approvedBy), std::move(*source)};
  for (const auto& r : reasons->get_array()) {
    if (!r.is_string()) return std::nullopt;
    skill.reasons.emplace_back(r.get_string());
  }
  return skill;
}

boost::json::object writeSkill(const ImportedSkill& s) {
  boost::json::array reasons;
  for (const auto& r : s.reasons) reasons.emplace_back(r);
  boost::json::object o{{"id", s.id},
                        {"directory", s.directory},
                        {"hash", s.hash},
                        {"verdict", skillVerdictText(s.verdict)},
                        {"reasons", std::move(reasons)},
                        {"installedAt", IsoDate::format(s.installedAt)},
                        {"approvedBy", s.approvedBy}};
  if (s.source) o["source"] = *s.source;
  return o;
}

}  // namespace imported

std::optional<ImportedSkills> ImportedSkills::parse(std::string_view bytes) {
  auto top = jr::parseObject(bytes);
  if (!top) return std::nullopt;
  const auto* list = top->if_contains("skills");
  if (!list || !list->is_array()) return std::nullopt;
  ImportedSkills out;
  for (const auto& e : list->get_array()) {
    auto skill = imported::readSkill(e);
    if (!skill) return std::nullopt;
    out.skills.push_back(std::move(*skill));
  }
  return out;
}

ImportedSkills ImportedSkills::decode(std::string_view bytes) { return parse(bytes).value_or(empty()); }

std::optional<std::string> ImportedSkills::encoded() const {
  boost::json::array list;
  for (const auto& s : skills) list.emplace_back(imported::writeSkill(s));
  return WireJson::writePretty(boost::json::object{{"skills", std::move(list)}});
}

const ImportedSkill* ImportedSkills::skill(std::string_view id) const {
  for (const auto& s : skills)
    if (s.id == id) return &s;
  return nullptr;
}

ImportedSkills ImportedSkills::adding(ImportedSkill skill) const {
  ImportedSkills next = removing(skill.id);
  next.skills.push_back(std::move(skill));
  return next;
}

ImportedSkills ImportedSkills::removing(std::string_view id) const {
  ImportedSkills next;
  for (const auto& s : skills)
    if (s.id != id) next.skills.push_back(s);
  return next;
}

}  // namespace corvane
