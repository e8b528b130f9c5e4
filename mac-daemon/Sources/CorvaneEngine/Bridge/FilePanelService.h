#pragma once
// Turns one answer to an app's open or save panel into the driver steps that
// answer it on the Mac, checks after each step that the panel shows what was
// asked, and reports success or one precise failure. It keeps no panel list
// and sends nothing: the engine keeps the panels (`OpenFilePanel`), the
// approvals it waits for (`FilePanelApprovalRequest`), and turns the outcome
// into its answer. It has no lock and no queue: its calls run in the caller's
// task and call the driver from there.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Transfers/FilePanel.h"
#include "CorvaneCore/Transfers/FilePanelWire.h"
#include "CorvaneEngine/Bridge/FilePanelDriving.h"
#include "CorvaneEngine/Core/Viewer.h"

namespace corvane {

// The engine's record of one answer (the client kit has its own of the same name).
struct FilePanelOutcome {
  std::optional<FilePanelError> error;  // none on success
  std::optional<std::string> question;  // only with `exists`: the replace sheet's text

  static FilePanelOutcome success() { return {}; }
  static FilePanelOutcome failure(FilePanelError e) { return {e, std::nullopt}; }
  bool ok() const { return !error; }
  bool operator==(const FilePanelOutcome&) const = default;
};

// One panel the engine knows, keyed by its window number.
struct OpenFilePanel {
  FilePanel panel;
  std::string app;
  int64_t pid = 0;
  std::optional<int64_t> tab;
  std::vector<ViewerId> notified;
  bool offered = false;
  bool busy = false;
  bool operator==(const OpenFilePanel&) const = default;
};

// An assistant's panel action waiting for the owner's approval.
struct FilePanelApprovalRequest {
  ViewerId agent = 0;
  std::string requestId;
  int64_t panel = 0;
  FilePanelAction action;
  HostClock::time_point asked;
  bool operator==(const FilePanelApprovalRequest&) const = default;
};

class FilePanelService {
 public:
  using IsOpen = std::function<bool()>;  // callable from any thread

  FilePanelService(std::shared_ptr<FilePanelDriving> driver, FilePanelTiming timing = FilePanelTiming::standard());

  const std::shared_ptr<FilePanelDriving>& driver() const { return driver_; }
  const FilePanelTiming& timing() const { return timing_; }

  // A reading with its prompt, or the last reading once the attempts are used up.
  boost::asio::awaitable<std::optional<FilePanelReading>> details(FilePanelTarget target) const;
  // Answers the panel; `isOpen` says whether the engine still counts it as open.
  boost::asio::awaitable<FilePanelOutcome> perform(FilePanelAction action, FilePanelTarget on, IsOpen isOpen) const;

 private:
  boost::asio::awaitable<std::optional<FilePanelError>> navigate(std::string folder, FilePanelTarget target) const;
  boost::asio::awaitable<FilePanelOutcome> choose(std::vector<std::string> paths, FilePanelTarget target,
                                                  IsOpen isOpen) const;
  boost::asio::awaitable<FilePanelOutcome> save(FilePanelAction::Save save, FilePanelTarget target,
                                                IsOpen isOpen) const;
  boost::asio::awaitable<FilePanelOutcome> confirm(FilePanelButton button, FilePanelTarget target,
                                                   IsOpen isOpen) const;
  boost::asio::awaitable<bool> gone(IsOpen isOpen) const;

  const std::shared_ptr<FilePanelDriving> driver_;
  const FilePanelTiming timing_;
};

}  // namespace corvane
