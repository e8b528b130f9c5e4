#pragma once
// The updater's user driver. Normally every step goes to the standard
// interface, so the owner at the Mac answers; while an update asked for by a
// device runs, it shows nothing at the Mac, answers the framework's questions
// itself and turns each step into the state the devices are sent. A device
// that asks while the owner's question is still open takes it over: the
// window closes, and the owner's late answer does nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneApp/UpdateFramework.h"
#include "CorvaneCore/Link/HostUpdate.h"

namespace corvane {

class DeviceUpdateDriver final : public UpdateUserDriver {
 public:
  explicit DeviceUpdateDriver(RecordingUpdateInterface& standard) : standard_(standard) {}

  // Whether the host can replace itself (injected: a writability test of the package and its folder).
  std::function<bool()> needsMac = [] { return false; };
  std::function<void(const HostUpdateState&)> onState;
  std::function<void(std::function<void()> install)> onReady;

  bool isRequested() const { return isRequested_; }
  std::optional<HostUpdatePhase> phase() const { return phase_; }
  // A device asked: takes over a question left waiting (true) or finds none.
  bool begin();
  void announce(HostUpdatePhase phase, std::optional<double> progress = std::nullopt,
                std::optional<std::string> reason = std::nullopt);
  void cycleFinished(const std::optional<UpdateError>& error);
  static std::string_view reasonFor(const UpdateError& error);

  void showUserInitiatedUpdateCheck(std::function<void()> cancel) override;
  void showUpdateFound(const UpdateItem& item, UpdateStage stage, UpdateReply reply) override;
  void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledge) override;
  void showUpdaterError(const UpdateError& error, std::function<void()> acknowledge) override;
  void showDownloadInitiated(std::function<void()> cancel) override;
  void showDownloadDidReceiveExpectedContentLength(uint64_t length) override;
  void showDownloadDidReceiveData(uint64_t length) override;
  void showExtractionStarted() override;
  void showReadyToInstallAndRelaunch(UpdateReply reply) override;
  void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminating) override;
  void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) override;
  void dismissUpdateInstallation() override;

 private:
  void answer(const UpdateItem& item, UpdateStage stage, UpdateReply reply);
  // The first call forgets the stored question and passes the choice on; later calls do nothing.
  UpdateReply once(UpdateReply reply, bool found);
  // The owner's answer counts only while no device has taken the question over.
  UpdateReply standardSide(UpdateReply reply);
  void readyForInstall(UpdateReply reply);

  RecordingUpdateInterface& standard_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  UpdateReply foundReply_;
  std::optional<UpdateItem> foundItem_;
  UpdateStage foundStage_ = UpdateStage::notDownloaded;
  std::optional<HostUpdatePhase> phase_;
  UpdateReply readyReply_;
  uint64_t expectedBytes_ = 0;
  uint64_t receivedBytes_ = 0;
  std::optional<double> sentProgress_;
  bool isRequested_ = false;
  std::optional<std::string> target_;
};

}  // namespace corvane
