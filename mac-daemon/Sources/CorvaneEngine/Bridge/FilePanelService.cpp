#include "CorvaneEngine/Bridge/FilePanelService.h"

#include <filesystem>

#include "CorvaneCore/Async.h"

namespace corvane {

namespace file_panel_service {

// Here a folder's display name is its last path component.
std::string displayName(const std::string& folder) {
  std::filesystem::path p(folder);
  auto name = p.filename().string();
  if (name.empty()) name = p.parent_path().filename().string();
  return name;
}

}  // namespace file_panel_service

FilePanelService::FilePanelService(std::shared_ptr<FilePanelDriving> driver, FilePanelTiming timing)
    : driver_(std::move(driver)), timing_(timing) {}

boost::asio::awaitable<std::optional<FilePanelReading>> FilePanelService::details(FilePanelTarget target) const {
  const int64_t attempts = timing_.detailsAttempts < 1 ? 1 : timing_.detailsAttempts;
  for (int64_t i = 0; i < attempts; ++i) {
    auto reading = driver_->read(target);
    if (reading && reading->prompt) co_return reading;
    co_await after(timing_.detailsDelay);
  }
  co_return driver_->read(target);
}

boost::asio::awaitable<FilePanelOutcome> FilePanelService::perform(FilePanelAction action, FilePanelTarget on,
                                                                   IsOpen isOpen) const {
  // Showing the panel as video is the engine's business: nothing touches the panel.
  if (std::holds_alternative<FilePanelAction::Video>(action.value)) co_return FilePanelOutcome::success();
  // A go-to-folder sheet left open by an earlier attempt would swallow the next steps.
  co_await driver_->closeGoTo(on);
  FilePanelOutcome outcome;
  if (const auto* c = std::get_if<FilePanelAction::Choose>(&action.value)) {
    outcome = co_await choose(c->paths, on, std::move(isOpen));
  } else if (const auto* s = std::get_if<FilePanelAction::Save>(&action.value)) {
    outcome = co_await save(*s, on, std::move(isOpen));
  } else if (std::holds_alternative<FilePanelAction::Discard>(action.value)) {
    const auto reading = driver_->read(on);
    if (!reading || !reading->discard) co_return FilePanelOutcome::failure(FilePanelError::noDiscard);
    outcome = co_await confirm(FilePanelButton::discard, on, std::move(isOpen));
  } else {
    outcome = co_await confirm(FilePanelButton::cancel, on, std::move(isOpen));
  }
  co_return outcome;
}

boost::asio::awaitable<FilePanelOutcome> FilePanelService::choose(std::vector<std::string> paths,
                                                                  FilePanelTarget target, IsOpen isOpen) const {
  const auto folder = FilePanelCheck::folder(paths);
  if (!folder) co_return FilePanelOutcome::failure(FilePanelError::oneFolder);
  const auto failed = co_await navigate(*folder, target);
  if (failed) {
    co_await driver_->closeGoTo(target);
    co_return FilePanelOutcome::failure(*failed);
  }
  const auto names = FilePanelCheck::names(paths);
  // What `select` says does not count: the read-back decides.
  driver_->select(target, names);
  co_await after(timing_.settle);
  const auto reading = driver_->read(target);
  if (!reading || !FilePanelCheck::selectionMatches(reading->selected, names))
    co_return FilePanelOutcome::failure(FilePanelError::mismatch);
  if (!reading->okEnabled) co_return FilePanelOutcome::failure(FilePanelError::typeRefused);
  const auto outcome = co_await confirm(FilePanelButton::ok, target, std::move(isOpen));
  co_return outcome;
}

boost::asio::awaitable<FilePanelOutcome> FilePanelService::save(FilePanelAction::Save save, FilePanelTarget target,
                                                                IsOpen isOpen) const {
  const auto failed = co_await navigate(save.directory, target);
  if (failed) {
    co_await driver_->closeGoTo(target);
    co_return FilePanelOutcome::failure(*failed);
  }
  if (!driver_->setName(target, save.name)) co_return FilePanelOutcome::failure(FilePanelError::mismatch);
  const auto reading = driver_->read(target);
  if (!reading || !reading->name || *reading->name != save.name)
    co_return FilePanelOutcome::failure(FilePanelError::mismatch);
  if (!reading->okEnabled) co_return FilePanelOutcome::failure(FilePanelError::typeRefused);
  if (!driver_->press(target, FilePanelButton::ok)) co_return FilePanelOutcome::failure(FilePanelError::panelStayed);
  const auto deadline = HostClock::now() + timing_.gone;
  for (;;) {
    if (HostClock::now() >= deadline)
      co_return isOpen() ? FilePanelOutcome::failure(FilePanelError::panelStayed) : FilePanelOutcome::success();
    if (!isOpen()) co_return FilePanelOutcome::success();
    const auto now = driver_->read(target);
    if (now && now->replaceQuestion) {
      if (save.replace) {
        const auto outcome = co_await confirm(FilePanelButton::replace, target, std::move(isOpen));
        co_return outcome;
      }
      if (!driver_->press(target, FilePanelButton::keep))
        co_return FilePanelOutcome::failure(FilePanelError::panelStayed);
      co_return FilePanelOutcome{FilePanelError::exists, now->replaceQuestion};
    }
    co_await after(timing_.poll);
  }
}

boost::asio::awaitable<std::optional<FilePanelError>> FilePanelService::navigate(std::string folder,
                                                                                 FilePanelTarget target) const {
  const bool front = co_await driver_->bringForward(target);
  if (!front) co_return FilePanelError::notFront;
  const bool entered = co_await driver_->goTo(target, folder);
  if (!entered) co_return FilePanelError::goToFailed;
  co_await after(timing_.settle);
  const auto reading = driver_->read(target);
  const auto shown = reading ? reading->whereShown : std::nullopt;
  if (!FilePanelCheck::whereMatches(shown, folder, file_panel_service::displayName(folder)))
    co_return FilePanelError::wrongFolder;
  co_return std::nullopt;
}

boost::asio::awaitable<FilePanelOutcome> FilePanelService::confirm(FilePanelButton button, FilePanelTarget target,
                                                                   IsOpen isOpen) const {
  if (!driver_->press(target, button)) co_return FilePanelOutcome::failure(FilePanelError::panelStayed);
  const bool closed = co_await gone(std::move(isOpen));
  co_return closed ? FilePanelOutcome::success() : FilePanelOutcome::failure(FilePanelError::panelStayed);
}

boost::asio::awaitable<bool> FilePanelService::gone(IsOpen isOpen) const {
  const auto deadline = HostClock::now() + timing_.gone;
  for (;;) {
    if (!isOpen() || HostClock::now() >= deadline) break;
    co_await after(timing_.poll);
  }
  co_return !isOpen();
}

}  // namespace corvane
