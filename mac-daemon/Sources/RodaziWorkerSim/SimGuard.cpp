#include "RodaziWorkerSim/SimGuard.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/Support/SkillGuard.h"
#include "CorvaneCore/Support/SkillInspection.h"
#include "CorvaneCore/Support/SkillText.h"

namespace json = boost::json;

namespace rodazi_sim {
namespace {

using GuardClock = std::chrono::steady_clock;

std::optional<std::string> wholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::optional<std::string> faultValue(const std::filesystem::path& instance, const std::string& key) {
  std::ifstream in(instance / "standin-faults");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::nullopt;
}

double faultSeconds(const std::filesystem::path& instance, const std::string& key, double otherwise) {
  auto v = faultValue(instance, key);
  if (!v) return otherwise;
  try {
    return std::stod(*v);
  } catch (...) {
    return otherwise;
  }
}

bool climbsOut(std::string_view path) {
  if (path.starts_with("/")) return true;
  for (auto piece : corvane::SkillText::pieces(path, '/'))
    if (piece == "..") return true;
  return false;
}

std::vector<corvane::GuardFinding> rated(const std::vector<corvane::SkillFile>& files) {
  std::vector<corvane::GuardFinding> findings;
  std::map<std::string, std::string> byFolded;
  for (const auto& f : files) {
    if (climbsOut(f.path))
      findings.push_back({"critical", "traversal", f.path, 0, "the path leaves the skill's folder"});
    auto folded = corvane::SkillText::lowered(f.path);
    if (auto [it, fresh] = byFolded.emplace(folded, f.path); !fresh && it->second != f.path)
      findings.push_back({"high", "collision", f.path, 0, "differs from " + it->second + " only in letter case"});
    int64_t number = 0;
    std::istringstream lines(f.contents);
    for (std::string line; std::getline(lines, line);) {
      ++number;
      if (corvane::SkillInspection::pipesToShell(line))
        findings.push_back({"critical", "pipe-to-shell", f.path, number, "runs a download in a shell"});
      if (line.find("rm -rf") != std::string::npos)
        findings.push_back({"high", "deletion", f.path, number, "deletes files without asking"});
    }
  }
  return findings;
}

json::object checked(const std::string& id, const std::vector<corvane::SkillFile>& files) {
  const auto findings = rated(files);
  auto verdict = corvane::GuardVerdict::safe;
  for (const auto& f : findings) {
    if (f.severity == "critical") verdict = corvane::GuardVerdict::dangerous;
    else if (f.severity == "high" && verdict == corvane::GuardVerdict::safe) verdict = corvane::GuardVerdict::caution;
  }
  json::array list;
  for (const auto& f : findings) list.emplace_back(f.json());
  return {{"id", id}, {"verdict", corvane::guardVerdictText(verdict)}, {"findings", std::move(list)}};
}

std::vector<corvane::SkillFile> filesOf(const json::object& skill) {
  std::vector<corvane::SkillFile> files;
  auto it = skill.find("files");
  if (it == skill.end() || !it->value().is_array()) return files;
  for (const auto& e : it->value().get_array())
    if (auto f = corvane::SkillFile::from(e)) files.push_back(std::move(*f));
  return files;
}

// A ZeltraHub skill from the instance's stand-in catalogue folder, its files in path order.
json::object zeltrahub(const std::filesystem::path& instance, const std::string& id, std::string name) {
  std::optional<std::string> owner;
  if (name.starts_with("@")) {
    auto slash = name.find('/');
    if (slash != std::string::npos) {
      owner = name.substr(1, slash - 1);
      name = name.substr(slash + 1);
    }
  }
  const auto folder = instance / "sim-zeltrahub" / name;
  std::error_code ec;
  if (!corvane::ZeltraHubSkill::isValidName(name) || !std::filesystem::is_directory(folder, ec))
    return {{"id", id}, {"error", "ZeltraHub has no skill " + name}};
  std::vector<corvane::SkillFile> files;
  for (auto e = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && e != std::filesystem::recursive_directory_iterator(); e.increment(ec)) {
    if (!e->is_regular_file()) continue;
    if (auto text = wholeFile(e->path()))
      files.push_back({std::filesystem::relative(e->path(), folder).generic_string(), std::move(*text)});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  auto answer = checked(id, files);
  json::array list;
  for (const auto& f : files) list.emplace_back(f.json());
  answer["files"] = std::move(list);
  if (owner) answer["owner"] = *owner;
  return answer;
}

}  // namespace

int runGuard(const std::filesystem::path& instance, const std::filesystem::path& check,
             const std::filesystem::path& answers) {
  const auto started = GuardClock::now();
  auto text = wholeFile(check);
  boost::system::error_code ec;
  auto doc = text ? json::parse(*text, ec) : json::value();
  if (!text || ec || !doc.is_object() || !doc.get_object().contains("skills") ||
      !doc.get_object().at("skills").is_array()) {
    std::printf("rodazi-guard: cannot read the check file %s\n", check.c_str());
    return 2;
  }
  std::FILE* out = std::fopen(answers.c_str(), "w");
  if (!out) {
    std::printf("rodazi-guard: cannot write %s\n", answers.c_str());
    return 2;
  }
  const double pause = faultSeconds(instance, "guard-pause", 0);
  const double budget = faultSeconds(instance, "guard-budget", 120);
  const auto garbled = faultValue(instance, "guard-garble");
  int count = 0;
  for (const auto& s : doc.get_object().at("skills").get_array()) {
    if (!s.is_object()) continue;
    const auto& skill = s.get_object();
    auto idIt = skill.find("id");
    if (idIt == skill.end() || !idIt->value().is_string()) continue;
    const std::string id(idIt->value().get_string());
    json::object answer;
    if (std::chrono::duration<double>(GuardClock::now() - started).count() >= budget) {
      answer = {{"id", id}, {"error", corvane::SkillGuard::outOfTime}};
    } else {
      if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
      auto name = skill.find("zeltrahub");
      if (name != skill.end() && name->value().is_string())
        answer = zeltrahub(instance, id, std::string(name->value().get_string()));
      else answer = checked(id, filesOf(skill));
    }
    const auto line = garbled && *garbled == id ? "not JSON for " + id : json::serialize(answer);
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
    ++count;
  }
  std::fclose(out);
  std::printf("rodazi-guard: %d skills checked\n", count);
  if (auto status = faultValue(instance, "guard-exit")) {
    try {
      return std::stoi(*status);
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace rodazi_sim
