// The stand-in Finder as the trash script reaches it: "/usr/bin/osascript"
// answered in process, moving each named item into the owner's home trash.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/sim/SimAdmin.h"
#include "platform/sim/SimVolumes.h"
#include "platform/sim/SimControlCenter.h"

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Transfers/FinderTrashScript.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace {

namespace fs = std::filesystem;

// Moves the item into the trash under its own name, or a numbered one; the error number, or 0.
int simFinderTrash(const fs::path& item, const fs::path& bin) {
  std::error_code ec;
  fs::create_directories(bin, ec);
  const auto name = item.filename().string();
  const auto dot = name.rfind('.');
  const bool split = dot != std::string::npos && dot != 0;
  const auto stem = split ? name.substr(0, dot) : name;
  const auto ext = split ? name.substr(dot) : std::string();
  int error = 0;
  for (int n = 1; n <= 10000; ++n) {
    const auto target = n == 1 ? bin / name : bin / (stem + " " + std::to_string(n) + ext);
    error = ::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error != EEXIST) break;
  }
  return error;
}

}  // namespace

// The Finder's own script that empties the Trash.
constexpr const char* simEmptyScript = "tell application \"Finder\" to empty the trash";

ProcessResult SimMac::finderEmpty() {
  auto& s = *s_;
  ProcessResult out;
  out.end = ProcessResult::End::exited;
  std::optional<Fault> hang, failure;
  {
    std::lock_guard l(s.mutex);
    s.note("finder.empty", {});
    hang = s.fault("finder.empty.hang");
    failure = s.fault("finder.empty");
  }
  if (hang) {
    auto gate = finderGate_;
    std::unique_lock l(gate->lock);
    gate->cv.wait(l, [&] { return gate->released; });
  }
  if (failure) {
    out.status = static_cast<int>(failure->code);
    out.errors = failure->description;
    return out;
  }
  // Every trash place: the home trash, the iCloud Drive trash, each disk's per-user trash.
  const auto home = corvane::Paths::home();
  std::vector<fs::path> bins{home / ".Trash", home / "Library/Mobile Documents/.Trash"};
  // A trash or a disk that cannot be listed whole fails the run, as the Finder reports a Trash
  // it could not empty; the rest is emptied all the same.
  std::error_code failed;
  auto listed = [&failed](const fs::path& folder) {
    std::error_code ec;
    auto items = corvane::Files::folderItems(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && !failed) failed = ec;
    return items;
  };
  if (volumes_) {
    const auto folder = volumes_->folder();
    if (!folder.empty())
      for (const auto& entry : listed(folder)) {
        std::error_code ec;
        if (!entry.is_symlink(ec)) bins.push_back(entry.path() / ".Trashes" / std::to_string(::getuid()));
      }
  }
  for (const auto& bin : bins)
    for (const auto& entry : listed(bin)) {
      std::error_code rm;
      fs::remove_all(entry.path(), rm);
    }
  if (failed) {
    out.status = 1;
    out.errors = "the Trash could not be read: " + failed.message();
  }
  return out;
}

void SimMac::releaseFinder() {
  auto gate = finderGate_;
  {
    std::lock_guard l(gate->lock);
    gate->released = true;
  }
  gate->cv.notify_all();
}

ProcessResult SimMac::finderRun(const ProcessRequest& request) {
  auto& s = *s_;
  ProcessResult out;
  out.end = ProcessResult::End::exited;
  const auto& args = request.arguments;
  if (args.size() == 2 && args[0] == "-e" && args[1] == simEmptyScript) return finderEmpty();
  std::vector<std::string> paths;
  std::optional<Fault> hang, failure;
  std::map<std::string, std::string> refusals;
  {
    std::lock_guard l(s.mutex);
    boost::json::array list;
    for (std::size_t i = 2; i < args.size(); ++i) list.emplace_back(args[i]);
    boost::json::object detail{{"paths", std::move(list)}};
    if (request.limit)
      detail["limit"] = std::chrono::duration_cast<std::chrono::milliseconds>(*request.limit).count() / 1000.0;
    s.note("finder.trash", std::move(detail));
    hang = s.fault("finder.hang");
    failure = s.fault("finder.trash");
    refusals = s.finderRefusals;
  }
  if (args.size() < 2 || args[0] != "-e" || args[1] != corvane::FinderTrashScript::source) {
    out.status = 1;
    out.errors = "syntax error: the script is not the trash script";
    return out;
  }
  if (hang) {
    // The Finder never answers: the run is ended at its limit.
    out.end = ProcessResult::End::signaled;
    out.status = SIGTERM;
    out.timedOut = true;
    return out;
  }
  if (failure) {
    out.status = static_cast<int>(failure->code);
    out.errors = failure->description;
    return out;
  }
  const auto bin = corvane::Paths::home() / ".Trash";
  std::string lines;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto& path = args[i];
    std::string message;
    if (auto it = refusals.find(path); it != refusals.end()) {
      message = it->second;
    } else {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(path, ec))) {
        message = "File " + path + " wasn't found.";
      } else if (int error = simFinderTrash(path, bin)) {
        message = "The operation can't be completed. (" + std::generic_category().message(error) + ")";
      }
    }
    if (message.empty()) continue;
    if (!lines.empty()) lines += '\n';
    lines += path + '\t' + message;
  }
  out.output = std::move(lines);
  return out;
}

void SimMac::refuseFinderTrash(const std::string& path, std::string message) {
  std::lock_guard l(s_->mutex);
  s_->finderRefusals[path] = std::move(message);
}

std::shared_ptr<ProcessRunner> SimMac::processes() {
  auto runner = std::make_shared<ProcessRunner>();
  std::weak_ptr<SimMac> weak = shared_from_this();
  runner->answer("/usr/bin/osascript", [weak](const ProcessRequest& request) {
    auto mac = weak.lock();
    if (!mac) {
      ProcessResult gone;
      gone.status = ENOENT;
      return gone;
    }
    if (auto answered = mac->controlCenter()->script(request)) return *answered;
    return mac->finderRun(request);
  });
  // The microphone driver's install script goes to the administrator prompt.
  runner->answerStarted("/usr/bin/osascript", [weak](const ProcessRequest& request) -> std::unique_ptr<StartedProcess> {
    auto mac = weak.lock();
    return mac ? mac->admin()->start(request) : nullptr;
  });
  controlCenter_->answerTools(*runner);
  return runner;
}

}  // namespace platform::sim
