// Installing and removing one offered skill. An install trusts nothing the scan
// saw: it fetches the skill again, compares its hash with the one the owner
// saw, audits and guards it again, then stages the adapted files, records the
// manifest and swaps the folder in. A removal checks the recorded folder name
// before it deletes anything.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "CorvaneCore/Support/SkillAdaptation.h"
#include "CorvaneCore/Support/SkillAudits.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"

namespace corvane {

namespace asio = boost::asio;

namespace {

const std::string manifestUnreadable = std::string("the list of imported skills (") + ImportedSkills::fileName +
                                       ") could not be read; nothing was changed";
constexpr std::string_view guardSilent = "the Skills Guard did not run; try again";
constexpr std::string_view changedSinceScan = "the skill changed since the scan; scan again and look at it first";

// The manifest on disk: empty when there is none, nothing when one is there but unreadable.
std::optional<ImportedSkills> installedManifest(const std::filesystem::path& home) {
  const auto file = home / ImportedSkills::fileName;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return ImportedSkills::empty();
  auto bytes = Files::read(file);
  if (!bytes) return std::nullopt;
  return ImportedSkills::parse(*bytes);
}

// Whether `target` lies strictly inside `base`, both normalised, compared part by part.
bool inside(const std::filesystem::path& base, const std::filesystem::path& target) {
  auto b = base.begin(), t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty()) continue;  // the trailing empty part of a path ending in "/"
    if (t == target.end() || *t != *b) return false;
  }
  for (; t != target.end(); ++t)
    if (!t->empty() && *t != "." && *t != "..") return true;
  return false;
}

// The Mac's words for a write refused for its file name.
std::string invalidFileName(const std::string& path) {
  return "The file “" + path + "” couldn’t be saved because the file name is invalid.";
}

// The staging folder goes on every way out of placing.
struct StagedFolder {
  std::filesystem::path path;
  ~StagedFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::optional<std::string> writeManifest(const std::filesystem::path& home, const ImportedSkills& manifest) {
  auto bytes = manifest.encoded();
  if (!bytes) return std::string("the list of imported skills could not be encoded");
  return Files::writeAtomically(home / ImportedSkills::fileName, *bytes);
}

}  // namespace

std::optional<std::string> SkillsService::place(const std::filesystem::path& home, const std::vector<SkillFile>& files,
                                                const std::string& directory, const ImportedSkills& recording,
                                                const ImportedSkills& otherwise) {
  std::error_code ec;
  StagedFolder stage{home / incomingFolder / (directory + "-" + AgentActivity::newId())};
  std::filesystem::create_directories(stage.path, ec);
  if (ec) return ec.message();
  const auto base = stage.path.lexically_normal();
  for (const auto& file : files) {
    const auto target = (stage.path / file.path).lexically_normal();
    if (!inside(base, target)) return invalidFileName(file.path);
    if (!Files::ensureFolder(target.parent_path())) return std::string("the folder of ") + file.path + " could not be made";
    if (auto failed = Files::writeAtomically(target, file.contents)) return failed;
  }
  if (auto failed = writeManifest(home, recording)) return failed;
  // From here a failure puts the previous manifest back, so it never names a folder not in place.
  const auto skills = home / "skills";
  std::filesystem::create_directories(skills, ec);
  if (ec) {
    (void)writeManifest(home, otherwise);
    return ec.message();
  }
  const auto destination = skills / directory;
  const bool replacing = std::filesystem::symlink_status(destination, ec).type() != std::filesystem::file_type::not_found;
  // Over an existing folder the two swap in one step; the old copy is then the stage, which goes.
  const int swapped = replacing ? ::renameat2(AT_FDCWD, stage.path.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE)
                                : ::rename(stage.path.c_str(), destination.c_str());
  if (swapped != 0) {
    const std::string why = std::error_code(errno, std::generic_category()).message();
    (void)writeManifest(home, otherwise);
    return why;
  }
  return std::nullopt;
}

SkillsReport SkillsService::finish(const std::string& id, const std::string& action, const std::string& problem) {
  return publish(report().with(std::nullopt, std::nullopt, std::nullopt, SkillsResult{id, action, false, problem}));
}

SkillsReport SkillsService::succeed(const std::string& id, const std::string& action) {
  OnInstalledChange handler;
  {
    std::lock_guard hold(lock_);
    handler = onInstalledChange_;
  }
  if (handler) handler();
  const SkillsReport now = report();
  return publish(now.with(std::nullopt, current(now.apps), std::nullopt, SkillsResult{id, action, true, std::nullopt}));
}

asio::awaitable<SkillsReport> SkillsService::installing(std::string id, std::optional<std::string> hash,
                                                        std::string approvedBy) {
  std::optional<SkillOffer> offer;
  for (auto& o : report().offers())
    if (o.id == id) {
      offer = std::move(o);
      break;
    }
  if (!offer) co_return finish(id, "install", "scan first: this skill is not in the list");
  if (!isInstallable(offer->verdict))
    co_return finish(id, "install", "the audit does not allow this skill: " + Format::join(offer->reasons, ", "));
  const auto expected = hash ? hash : offer->hash;
  if (!expected) co_return finish(id, "install", "this skill could not be read in the scan; scan again");

  auto fetched = co_await fetchedAgain(*offer, *expected);
  if (auto* problem = std::get_if<InstallProblem>(&fetched)) co_return finish(id, "install", problem->message);
  auto& [package, judgement] = std::get<Fetched>(fetched);

  // From here to the end nothing waits, so no other operation runs between reading the
  // manifest and writing it.
  auto manifest = installedManifest(home_);
  if (!manifest) co_return finish(id, "install", manifestUnreadable);
  auto files = SkillAdaptation::adapt(package, id, offer->source, services_.registryName);
  if (!files) co_return finish(id, "install", "the skill has no SKILL.md");
  const std::string directory = SkillAdaptation::directory(id);
  for (const auto& entry : manifest->skills)
    if (entry.directory == directory && entry.id != id)
      co_return finish(id, "install", entry.id + " already uses the name " + directory + "; remove it first");
  ImportedSkill record;
  record.id = id;
  record.directory = directory;
  record.hash = package.hash;
  record.verdict = judgement.verdict;
  record.reasons = judgement.reasons;
  record.installedAt = now_();
  record.approvedBy = std::move(approvedBy);
  record.source = offer->source;
  if (auto failed = place(home_, *files, directory, manifest->adding(std::move(record)), *manifest))
    co_return finish(id, "install", "could not write the skill: " + *failed);
  co_return succeed(id, "install");
}

asio::awaitable<std::variant<SkillsService::Fetched, SkillsService::InstallProblem>> SkillsService::fetchedAgain(
    SkillOffer offer, std::string expected) {
  using Result = std::variant<Fetched, InstallProblem>;
  auto problem = [](std::string text) { return Result{InstallProblem{std::move(text)}}; };
  // Findings on files the adaptation will not install stop counting once the judge has read it.
  auto narrowed = [&](const SkillCheckOutcome& outcome, const SkillPackage& package) {
    return offer.judge ? SkillGuard::floor(outcome, paths(package.files)) : outcome;
  };

  if (auto zeltra = ZeltraHubSkill::from(offer.id, offer.source)) {
    auto outcomes = co_await guardian_({SkillCheckRequest::zeltrahub(offer.id, offer.source, *zeltra)});
    auto it = outcomes.find(offer.id);
    if (it == outcomes.end()) co_return problem(std::string(guardSilent));
    if (const auto* failure = it->second.failure()) co_return problem("Skills Guard: " + *failure + "; try again");
    const SkillCheck* check = it->second.check();
    auto package = check->files ? SkillPackage::checked(*check->files) : std::nullopt;
    if (!package) co_return problem("ZeltraHub's copy could not be read; try again");
    if (package->hash != expected) co_return problem(std::string(changedSinceScan));
    const auto outcome = narrowed(it->second, *package);
    if (outcome.check()->verdict != GuardVerdict::safe)
      co_return problem("the Skills Guard now says: " + SkillGuard::summary(*outcome.check()));
    co_return Result{Fetched{std::move(*package), SkillGuard::zeltrahub(outcome)}};
  }

  const SkillCandidate candidate{offer.id, offer.source, offer.skillId, offer.installs};
  auto audit = co_await requester_.get(auditURL(candidate, services_));
  SkillJudgement audited;
  if (const auto* body = std::get_if<std::string>(&audit))
    audited = SkillAudits::judge(SkillAudits::parse(*body, offer.skillId));
  else
    audited = {SkillVerdict::unknown, {std::string(auditSilent)}};
  if (!audited.admitted()) co_return problem("the audit now says: " + Format::join(audited.reasons, ", "));

  auto download = co_await requester_.get(downloadURL(offer.id, services_));
  std::optional<SkillPackage> package;
  if (const auto* body = std::get_if<std::string>(&download)) package = SkillPackage::decode(*body);
  if (!package) co_return problem(services_.registryName + " did not send the skill; try again");
  if (package->hash != expected) co_return problem(std::string(changedSinceScan));

  auto outcomes = co_await guardian_({SkillCheckRequest::files(offer.id, offer.source, package->files)});
  auto it = outcomes.find(offer.id);
  if (it == outcomes.end()) co_return problem(std::string(guardSilent));
  const auto outcome = narrowed(it->second, *package);
  if (const auto* failure = outcome.failure()) co_return problem("Skills Guard: " + *failure + "; try again");
  auto judgement = SkillGuard::judged(audited.verdict, audited.reasons, outcome);
  if (!judgement.admitted()) co_return problem("the Skills Guard now says: " + SkillGuard::summary(*outcome.check()));
  co_return Result{Fetched{std::move(*package), std::move(judgement)}};
}

asio::awaitable<SkillsReport> SkillsService::removing(std::string id) {
  auto manifest = installedManifest(home_);
  if (!manifest) co_return finish(id, "remove", manifestUnreadable);
  const ImportedSkill* skill = manifest->skill(id);
  if (!skill) co_return finish(id, "remove", "this skill is not installed");
  const std::string directory = skill->directory;
  // The name comes from a file on disk: nothing is deleted unless it names one skill folder.
  if (!directory.starts_with("ext-") || !SkillAdaptation::isSafe(directory) ||
      directory.find('/') != std::string::npos)
    co_return finish(id, "remove", "the manifest names an unexpected folder: " + directory);
  const auto folder = home_ / "skills" / directory;
  std::error_code ec;
  // A link is removed as a link: remove_all never follows one.
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found) {
    std::filesystem::remove_all(folder, ec);
    if (ec) co_return finish(id, "remove", "could not remove the skill: " + ec.message());
  }
  if (auto failed = writeManifest(home_, manifest->removing(id)))
    co_return finish(id, "remove", "could not remove the skill: " + *failed);
  co_return succeed(id, "remove");
}

}  // namespace corvane
