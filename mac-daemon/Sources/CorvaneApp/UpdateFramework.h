#pragma once
// The host's software-update framework, written for this system: a signed
// feed, checks, the download, unpacking, installation and relaunch. The feed's
// address and the Ed25519 public key that signs archives live in the
// package's info file ("VornUpdateFeedURL", "VornUpdatePublicKey", base64).
// The feed is one JSON object fetched over HTTPS:
//   {"version":"0.2","build":"7","url":"https://…/host.tar.gz","length":123,"signature":"<base64>"}
// The archive (a tar.gz holding one "<name>.app" package) is downloaded whole,
// its length and Ed25519 signature checked before anything is unpacked, then
// unpacked beside the running package and swapped in by rename when the
// update is installed; the new package is then opened and the host ends.
//
// The framework talks to a user driver (every step, with replies it awaits)
// and a delegate (the relaunch questions and notices). Everything runs on
// the main executor.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneApp/AppLocation.h"
#include "CorvaneApp/UpdateQuestion.h"
#include "CorvaneCore/Async.h"

namespace corvane {

class HttpsSession;

struct UpdateItem {
  std::string displayVersion{};  // short version
  std::string build{};
  std::string url{};
  int64_t length = 0;
  std::string signature{};  // base64
  bool informationOnly = false;
};

enum class UpdateChoice { skip, install, dismiss };
enum class UpdateStage { notDownloaded, downloaded, installing };

struct UpdateError {
  // The framework's own codes.
  static constexpr int64_t noUpdate = 1001;
  static constexpr int64_t feedUnreadable = 1002;
  static constexpr int64_t feedMalformed = 1000;
  static constexpr int64_t downloadFailed = 2001;
  static constexpr int64_t signatureInvalid = 3001;
  static constexpr int64_t unpackFailed = 3002;
  static constexpr int64_t installFailed = 4005;
  static constexpr int64_t relaunchFailed = 4006;
  static constexpr int64_t notConfigured = 5001;

  bool framework = true;  // false: the network's error (its URL-loading code)
  int64_t code = 0;
  std::string message;
};

using UpdateReply = std::function<void(UpdateChoice)>;

// What the framework shows at each step; the driver answers through the replies.
class UpdateUserDriver {
 public:
  virtual ~UpdateUserDriver() = default;
  virtual void showUserInitiatedUpdateCheck(std::function<void()> cancel) = 0;
  virtual void showUpdateFound(const UpdateItem& item, UpdateStage stage, UpdateReply reply) = 0;
  virtual void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledge) = 0;
  virtual void showUpdaterError(const UpdateError& error, std::function<void()> acknowledge) = 0;
  virtual void showDownloadInitiated(std::function<void()> cancel) = 0;
  virtual void showDownloadDidReceiveExpectedContentLength(uint64_t length) = 0;
  virtual void showDownloadDidReceiveData(uint64_t length) = 0;
  virtual void showExtractionStarted() = 0;
  virtual void showReadyToInstallAndRelaunch(UpdateReply reply) = 0;
  virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminating) = 0;
  virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) = 0;
  virtual void dismissUpdateInstallation() = 0;
};

// The framework's standard interface. With `present` (the desktop's window,
// set by the shell) each question is asked there and the owner's button
// answers it; `withdraw` closes a question still open without an answer.
// Without a desktop this stand-in records each question and dismisses it (so
// an interactive check ends without installing); `holdQuestions` keeps the
// question waiting instead, as an owner who has not answered yet.
class RecordingUpdateInterface final : public UpdateUserDriver {
 public:
  std::vector<std::string> shown;
  bool holdQuestions = false;
  UpdateReply held;
  bool windowOpen = false;
  std::function<void(const std::string&)> log;
  std::function<void(const UpdateQuestion&, std::function<void(std::size_t button)>)> present;
  std::function<void()> withdraw;

  // What the owner sees for a found update, and for one ready to install; the
  // choice each button gives.
  static UpdateQuestion foundQuestion(const UpdateItem& item);
  static UpdateQuestion readyQuestion();
  static constexpr UpdateChoice foundChoices[] = {UpdateChoice::install, UpdateChoice::skip, UpdateChoice::dismiss};
  static constexpr UpdateChoice readyChoices[] = {UpdateChoice::install, UpdateChoice::dismiss};

  void closeInstallationWindow();

  void showUserInitiatedUpdateCheck(std::function<void()>) override;
  void showUpdateFound(const UpdateItem& item, UpdateStage stage, UpdateReply reply) override;
  void showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledge) override;
  void showUpdaterError(const UpdateError& error, std::function<void()> acknowledge) override;
  void showDownloadInitiated(std::function<void()>) override { shown.push_back("download"); }
  void showDownloadDidReceiveExpectedContentLength(uint64_t) override {}
  void showDownloadDidReceiveData(uint64_t) override {}
  void showExtractionStarted() override { shown.push_back("extraction"); }
  void showReadyToInstallAndRelaunch(UpdateReply reply) override;
  void showInstallingUpdate(bool, std::function<void()>) override { shown.push_back("installing"); }
  void showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledge) override;
  void dismissUpdateInstallation() override;

 private:
  void ask(const std::string& question, const UpdateQuestion& window, std::span<const UpdateChoice> choices,
           UpdateReply reply);
  // Numbers the questions shown in a window: only the newest, still open, takes its window's
  // answer. Held weakly by the windows, which may outlive this interface.
  std::shared_ptr<uint64_t> asked_ = std::make_shared<uint64_t>(0);
};

class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  // Automatic installs: answering true means the delegate calls `installNow` when it suits.
  virtual bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) = 0;
  // True: the delegate holds the relaunch and calls `relaunch` later.
  virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> relaunch) = 0;
  virtual void willRelaunchApplication() = 0;
  virtual void didFinishUpdateCycle(const std::optional<UpdateError>& error) = 0;
};

class SoftwareUpdater : public std::enable_shared_from_this<SoftwareUpdater> {
 public:
  static constexpr std::string_view feedKey = "VornUpdateFeedURL";
  static constexpr std::string_view publicKeyKey = "VornUpdatePublicKey";
  static constexpr int64_t maxArchiveBytes = 512ll << 20;
  static constexpr std::string_view automaticKey = "vorn.update.automatic";
  // Background checks, while updates install automatically: the first a minute after start, then daily.
  static constexpr std::chrono::seconds firstBackgroundCheck{60};
  static constexpr std::chrono::hours backgroundInterval{24};

  struct Setup {
    boost::asio::any_io_executor main;
    std::shared_ptr<HttpsSession> https;
    HostPackage package;
    // The running build, compared as a number with the feed's.
    std::string build;
    // From the package's info file; none: the updater cannot start.
    std::optional<std::string> feedURL;
    std::optional<std::string> publicKey;
    // Ends the host once the new copy was opened.
    std::function<void()> terminate;
    // No byte moving for this long ends a request of the feed or the archive.
    HostClock::duration requestTimeout = std::chrono::seconds(60);
    std::function<bool()> readAutomatic;
    std::function<void(bool)> writeAutomatic;
  };

  ~SoftwareUpdater() { background_.cancel(); }
  static std::shared_ptr<SoftwareUpdater> make(Setup setup, UpdateUserDriver& driver, UpdaterDelegate& delegate);
  // The feed address and key from the package's info file.
  static void readInfo(Setup& setup);

  // Nothing when it can run, else why not.
  std::optional<UpdateError> start();
  bool canCheckForUpdates() const { return started_ && !inSession_; }
  bool sessionInProgress() const { return inSession_; }
  // An interactive check (the driver is told the user asked).
  void checkForUpdates();
  bool automaticallyDownloadsUpdates() const;
  void setAutomaticallyDownloadsUpdates(bool on);

 private:
  SoftwareUpdater(Setup setup, UpdateUserDriver& driver, UpdaterDelegate& delegate)
      : setup_(std::move(setup)), driver_(driver), delegate_(delegate) {}
  void runCycle(bool interactive);
  void scheduleBackgroundCheck(HostClock::duration after);
  void download(const UpdateItem& item, bool interactive);
  // The verified archive unpacked beside the running package: the new package, or why not.
  std::variant<std::filesystem::path, UpdateError> unpack(const std::string& archive);
  void finish(std::optional<UpdateError> error);
  void install(const UpdateItem& item, std::filesystem::path staged);

  Setup setup_;
  UpdateUserDriver& driver_;
  UpdaterDelegate& delegate_;
  bool started_ = false;
  bool inSession_ = false;
  Scheduled background_;
};

}  // namespace corvane
