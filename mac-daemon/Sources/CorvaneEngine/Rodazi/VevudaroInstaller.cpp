#include "CorvaneEngine/Rodazi/VevudaroInstaller.h"

#include <unistd.h>

#include <map>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"

namespace corvane {

std::optional<std::string> VevudaroInstaller::revision(std::string_view script) {
  std::size_t from = 0;
  while (from < script.size()) {
    auto nl = script.find('\n', from);
    if (nl == std::string_view::npos) nl = script.size();
    const auto line = script.substr(from, nl - from);
    from = nl + 1;
    if (!line.starts_with(revisionKey)) continue;
    auto value = line.substr(revisionKey.size());
    const auto first = value.find_first_not_of("\"' ");
    if (first == std::string_view::npos) return std::nullopt;
    value = value.substr(first, value.find_last_not_of("\"' ") - first + 1);
    return std::string(value);
  }
  return std::nullopt;
}

bool VevudaroInstaller::shouldInstall(std::optional<bool> wanted, bool wasInstalled, bool isCurrent,
                                      bool onAppleSilicon) {
  if (!onAppleSilicon || isCurrent) return false;
  return wanted ? *wanted : wasInstalled;
}

std::shared_ptr<VevudaroInstaller> VevudaroInstaller::make(RodaziInstance instance, std::filesystem::path bundledAgent,
                                                           std::shared_ptr<ProcessRunning> runner) {
  return std::shared_ptr<VevudaroInstaller>(
      new VevudaroInstaller(std::move(instance), std::move(bundledAgent), std::move(runner)));
}

VevudaroInstaller::VevudaroInstaller(RodaziInstance instance, std::filesystem::path bundledAgent,
                                     std::shared_ptr<ProcessRunning> runner)
    : instance_(std::move(instance)), bundledAgent_(std::move(bundledAgent)), runner_(std::move(runner)) {
  // The script is read as UTF-8 text: one that is not counts as empty, so it names no revision.
  auto script = Files::read(bundledAgent_ / "install.sh").value_or("");
  if (!jr::isUtf8(script)) script.clear();
  revision_ = revision(script);
  if (isCurrent()) state_ = State::installed();
}

bool VevudaroInstaller::wasInstalled() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(launcher(), ec) && ::access(launcher().c_str(), X_OK) == 0;
}

bool VevudaroInstaller::isCurrent() const {
  if (!wasInstalled() || !revision_) return false;
  return RodaziInstance::word(marker()) == *revision_;
}

VevudaroInstaller::State VevudaroInstaller::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

bool VevudaroInstaller::isRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

void VevudaroInstaller::stopRunning() {
  std::lock_guard guard(lock_);
  running_ = false;
}

boost::asio::awaitable<bool> VevudaroInstaller::install() {
  {
    std::lock_guard guard(lock_);
    if (running_) co_return false;
    running_ = true;
  }
  auto self = shared_from_this();  // the run keeps its installer
  setState(State::installing("libraries"));
  std::map<std::string, std::string> environment{
      {"INSTANCE_DIR", instance_.directory.string()},
      {"PATH", std::string(RodaziInstaller::path)},
      {"HOME", Paths::home().string()},
      {"LANG", "en_US.UTF-8"},
  };
  struct LastLine {
    std::mutex lock;
    std::string line;
  };
  auto last = std::make_shared<LastLine>();
  std::weak_ptr<VevudaroInstaller> weak = self;
  auto result = co_await runner_->run(
      std::string(RodaziInstaller::shell), {(bundledAgent_ / "install.sh").string(), "vevudaro"},
      std::move(environment), [weak, last](const std::string& line) {
        {
          std::lock_guard guard(last->lock);
          last->line = line;
        }
        auto installer = weak.lock();
        if (!installer) return;
        if (installer->onLog) installer->onLog(line);
        if (line.starts_with(progressPrefix))
          installer->setState(State::installing(line.substr(progressPrefix.size())));
      });
  if (!result) {
    const auto why = result.error().description;
    stopRunning();
    if (onLog) onLog("install.sh pelicula: " + why);
    setState(State::failed(why));
    co_return false;
  }
  const int32_t status = result.value();
  stopRunning();
  if (onLog) onLog("install.sh pelicula: exit " + std::to_string(status));
  if (status == 0 && isCurrent()) {
    setState(State::installed());
    co_return true;
  }
  std::string lastLine;
  {
    std::lock_guard guard(last->lock);
    lastLine = last->line;
  }
  if (status == 0) setState(State::failed("the install ended without the model's marker"));
  else if (!lastLine.empty()) setState(State::failed(lastLine));
  else setState(State::failed("install.sh exited with " + std::to_string(status)));
  co_return false;
}

void VevudaroInstaller::setState(State next) {
  {
    std::lock_guard guard(lock_);
    if (state_ == next) return;
    state_ = next;
  }
  if (onState) onState(next);
}

}  // namespace corvane
