#include "CorvaneApp/DeviceUpdateDriver.h"

namespace corvane {

std::string_view DeviceUpdateDriver::reasonFor(const UpdateError& error) {
  return HostUpdateFailure::reason(error.code, error.framework);
}

void DeviceUpdateDriver::announce(HostUpdatePhase phase, std::optional<double> progress,
                                  std::optional<std::string> reason) {
  if (!isRequested_) return;
  HostUpdateState state{phase, target_, progress, std::move(reason)};
  phase_ = phase;
  if (state.isFinished()) {
    isRequested_ = false;
    target_.reset();
    sentProgress_.reset();
    phase_.reset();
  }
  if (onState) onState(state);
}

UpdateReply DeviceUpdateDriver::once(UpdateReply reply, bool found) {
  auto used = std::make_shared<bool>(false);
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, used, reply, found](UpdateChoice choice) {
    if (*used) return;
    *used = true;
    if (alive.lock()) {
      if (found) {
        foundReply_ = nullptr;
        foundItem_.reset();
      } else {
        readyReply_ = nullptr;
      }
    }
    if (reply) reply(choice);
  };
}

UpdateReply DeviceUpdateDriver::standardSide(UpdateReply reply) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, reply](UpdateChoice choice) {
    if (!alive.lock() || isRequested_) return;
    reply(choice);
  };
}

bool DeviceUpdateDriver::begin() {
  isRequested_ = true;
  if (foundReply_ && foundItem_) {
    auto reply = std::move(foundReply_);
    foundReply_ = nullptr;
    const UpdateItem item = *foundItem_;
    answer(item, foundStage_, std::move(reply));
    standard_.closeInstallationWindow();
    return true;
  }
  if (readyReply_) {
    auto reply = std::move(readyReply_);
    readyReply_ = nullptr;
    readyForInstall(std::move(reply));
    standard_.closeInstallationWindow();
    return true;
  }
  return false;
}

void DeviceUpdateDriver::readyForInstall(UpdateReply reply) {
  announce(HostUpdatePhase::waiting);
  if (onReady) onReady([reply] { reply(UpdateChoice::install); });
  else reply(UpdateChoice::install);
}

void DeviceUpdateDriver::answer(const UpdateItem& item, UpdateStage stage, UpdateReply reply) {
  target_ = HostVersion::text(item.displayVersion, item.build);
  if (item.informationOnly) {
    reply(UpdateChoice::dismiss);
    return announce(HostUpdatePhase::failed, std::nullopt, std::string(HostUpdateState::errorReason));
  }
  if (needsMac && needsMac()) {
    reply(UpdateChoice::dismiss);
    return announce(HostUpdatePhase::failed, std::nullopt, std::string(HostUpdateState::needsMacReason));
  }
  switch (stage) {
    case UpdateStage::notDownloaded:
      reply(UpdateChoice::install);
      return announce(HostUpdatePhase::downloading, 0.0);
    case UpdateStage::installing:
      return readyForInstall(std::move(reply));
    case UpdateStage::downloaded:
      break;
  }
  reply(UpdateChoice::install);
  announce(HostUpdatePhase::waiting);
}

void DeviceUpdateDriver::cycleFinished(const std::optional<UpdateError>& error) {
  if (!isRequested_ || phase_ == HostUpdatePhase::waiting || phase_ == HostUpdatePhase::installing) return;
  if (error && error->framework && error->code == UpdateError::noUpdate) return announce(HostUpdatePhase::current);
  if (error) return announce(HostUpdatePhase::failed, std::nullopt, std::string(reasonFor(*error)));
  announce(HostUpdatePhase::failed, std::nullopt, std::string(HostUpdateState::errorReason));
}

void DeviceUpdateDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel) {
  if (isRequested_) return announce(HostUpdatePhase::checking);
  standard_.showUserInitiatedUpdateCheck(std::move(cancel));
}

void DeviceUpdateDriver::showUpdateFound(const UpdateItem& item, UpdateStage stage, UpdateReply reply) {
  if (isRequested_) return answer(item, stage, once(std::move(reply), true));
  foundReply_ = once(std::move(reply), true);
  foundItem_ = item;
  foundStage_ = stage;
  standard_.showUpdateFound(item, stage, standardSide(foundReply_));
}

void DeviceUpdateDriver::showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledge) {
  if (!isRequested_) return standard_.showUpdateNotFound(error, std::move(acknowledge));
  announce(HostUpdatePhase::current);
  if (acknowledge) acknowledge();
}

void DeviceUpdateDriver::showUpdaterError(const UpdateError& error, std::function<void()> acknowledge) {
  if (!isRequested_) return standard_.showUpdaterError(error, std::move(acknowledge));
  announce(HostUpdatePhase::failed, std::nullopt, std::string(reasonFor(error)));
  if (acknowledge) acknowledge();
}

void DeviceUpdateDriver::showDownloadInitiated(std::function<void()> cancel) {
  expectedBytes_ = 0;
  receivedBytes_ = 0;
  if (!isRequested_) return standard_.showDownloadInitiated(std::move(cancel));
  announce(HostUpdatePhase::downloading, 0.0);
  sentProgress_ = 0.0;
}

void DeviceUpdateDriver::showDownloadDidReceiveExpectedContentLength(uint64_t length) {
  expectedBytes_ = length;
  if (!isRequested_) standard_.showDownloadDidReceiveExpectedContentLength(length);
}

void DeviceUpdateDriver::showDownloadDidReceiveData(uint64_t length) {
  receivedBytes_ += length;
  if (!isRequested_) return standard_.showDownloadDidReceiveData(length);
  auto fraction = HostUpdateProgress::fraction(receivedBytes_, expectedBytes_);
  if (!fraction || !HostUpdateProgress::worthSending(sentProgress_, *fraction)) return;
  sentProgress_ = *fraction;
  announce(HostUpdatePhase::downloading, *fraction);
}

void DeviceUpdateDriver::showExtractionStarted() {
  if (!isRequested_) standard_.showExtractionStarted();
}

void DeviceUpdateDriver::showReadyToInstallAndRelaunch(UpdateReply reply) {
  if (isRequested_) return readyForInstall(once(std::move(reply), false));
  readyReply_ = once(std::move(reply), false);
  standard_.showReadyToInstallAndRelaunch(standardSide(readyReply_));
}

void DeviceUpdateDriver::showInstallingUpdate(bool terminated, std::function<void()> retry) {
  if (isRequested_) return announce(HostUpdatePhase::installing);
  standard_.showInstallingUpdate(terminated, std::move(retry));
}

void DeviceUpdateDriver::showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) {
  if (!isRequested_) return standard_.showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledge));
  announce(HostUpdatePhase::current);
  if (acknowledge) acknowledge();
}

void DeviceUpdateDriver::dismissUpdateInstallation() {
  foundReply_ = nullptr;
  foundItem_.reset();
  readyReply_ = nullptr;
  if (!isRequested_) return standard_.dismissUpdateInstallation();
  if (phase_ != HostUpdatePhase::installing)
    announce(HostUpdatePhase::failed, std::nullopt, std::string(HostUpdateState::errorReason));
}

}  // namespace corvane
