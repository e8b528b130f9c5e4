#include "CorvaneEngine/Files/FinderTrash.h"

#include <system_error>
#include <utility>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Transfers/FinderTrashScript.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Files/FileManager.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane::FinderTrash {

namespace {

// Valid UTF-8 as it is; anything else counts as no text.
std::string finderText(const std::string& bytes) { return jr::isUtf8(bytes) ? bytes : std::string(); }

std::string finderTrimmed(const std::string& text) { return std::string(jr::trimmed(text)); }

}  // namespace

FinderAnswer askFinder(const platform::ProcessRunner& runner, const std::vector<std::string>& paths) {
  platform::ProcessRequest request;
  request.executable = std::string(osascript);
  request.arguments = {"-e", std::string(FinderTrashScript::source)};
  request.arguments.insert(request.arguments.end(), paths.begin(), paths.end());
  request.limit = finderLimit;
  request.readErrors = true;
  const auto result = runner.run(request);
  if (result.end == platform::ProcessResult::End::notStarted)
    return Unavailable{std::generic_category().message(result.status)};
  if (result.timedOut) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(finderLimit).count();
    return Unavailable{"the Finder did not answer in " + std::to_string(seconds) + " s"};
  }
  if (result.end != platform::ProcessResult::End::exited || result.status != 0) {
    auto text = finderTrimmed(finderText(result.errors));
    // A signal is no exit status; it is told the same way with the signal number.
    if (text.empty()) text = "osascript exited with " + std::to_string(result.status);
    return Unavailable{std::move(text)};
  }
  return FinderTrashScript::failures(finderText(result.output));
}

std::map<Path, std::string> move(const std::vector<Path>& items, const Collaborators& with) {
  std::vector<Path> finderItems;
  std::map<Path, bool> presentBefore;
  for (const auto& item : items) {
    if (with.cloudOnly && with.cloudOnly(item)) continue;
    finderItems.push_back(item);
    presentBefore[item] = with.exists && with.exists(item);
  }

  // What the Finder said of each of its items that stayed.
  std::map<Path, std::string> finderFailed;
  if (!finderItems.empty()) {
    std::vector<std::string> paths;
    paths.reserve(finderItems.size());
    for (const auto& item : finderItems) paths.push_back(item.string());
    FinderAnswer answer = with.finder ? with.finder(paths) : FinderAnswer(Unavailable{"no Finder"});
    if (const auto* unavailable = std::get_if<Unavailable>(&answer)) {
      for (const auto& item : finderItems) finderFailed[item] = unavailable->reason;
    } else {
      const auto& failures = std::get<std::map<std::string, std::string>>(answer);
      for (const auto& item : finderItems) {
        if (auto it = failures.find(item.string()); it != failures.end()) finderFailed[item] = it->second;
      }
    }
  }

  const auto wentAway = [&](const Path& item) {
    auto before = presentBefore.find(item);
    return before != presentBefore.end() && before->second && !(with.exists && with.exists(item));
  };

  std::map<Path, std::string> stayed;
  for (const auto& item : items) {
    const bool viaFinder = presentBefore.contains(item);
    const auto failed = finderFailed.find(item);
    if (viaFinder && failed == finderFailed.end()) continue;  // the Finder moved it
    if (viaFinder && wentAway(item)) continue;                // it reported a failure, but the item went
    const auto error = with.fileManager ? with.fileManager(item) : std::optional<std::string>("no file manager");
    if (!error) continue;
    if (viaFinder && wentAway(item)) continue;
    stayed[item] = viaFinder ? "Finder: " + failed->second + " \u00b7 " + *error : *error;
  }
  return stayed;
}

Collaborators defaults(const FolderPolicy& policy, std::shared_ptr<const platform::ProcessRunner> runner,
                       std::shared_ptr<platform::Workspace> workspace) {
  Collaborators c;
  if (!runner) runner = std::make_shared<platform::ProcessRunner>();
  c.finder = [runner](const std::vector<std::string>& paths) { return askFinder(*runner, paths); };
  c.fileManager = [policy](const Path& item) -> std::optional<std::string> {
    auto failure = FileManager::trash(item, policy);
    if (!failure) return std::nullopt;
    return std::move(failure->reason);
  };
  c.cloudOnly = [workspace](const Path& item) { return workspace && CloudStatus::isCloudOnly(*workspace, item); };
  c.exists = [](const Path& item) {
    std::error_code ec;
    return std::filesystem::exists(item, ec);
  };
  return c;
}

}  // namespace corvane::FinderTrash
