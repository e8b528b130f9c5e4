#pragma once
// The engine's side of the features switched on or off for this Mac as a whole, and of the
// terminal: the native-app access and the owner's terminal switch, a device's request to turn
// the terminal on, the routing of terminal requests to the terminal service, the host menu's
// terminal operations, and how the terminal service is built.
//
// Terminal requests are served for any viewer that declared the terminal feature, panes
// included (the device app shows sessions in panes), but a new shell is made only for a
// person's main viewer: a pane's open is answered with a failure.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Services/NativeAppAccess.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace platform {
class Workspace;
}  // namespace platform

namespace corvane {

class TerminalBoot;
class TerminalService;
class TerminalWindowOpening;
class TmuxRunning;

class NativeAppSwitches : public std::enable_shared_from_this<NativeAppSwitches> {
 public:
  // What the terminal service is built over. The tmux runner and the window opener replace
  // the real ones (tests); without them the tmux shipped in `bundle` is used.
  struct TerminalParts {
    std::shared_ptr<TmuxRunning> tmux;
    std::shared_ptr<TerminalWindowOpening> window;
    std::optional<std::filesystem::path> bundle;  // the application package; none: not shipped
    std::shared_ptr<platform::Workspace> workspace;
  };

  struct SessionRow {
    std::string name;
    std::string title;
    std::vector<std::string> attached;
    bool operator==(const SessionRow&) const = default;
  };

  static std::shared_ptr<NativeAppSwitches> make(EngineCore& core, TerminalParts parts);
  ~NativeAppSwitches();

  // For the host application and its menu.
  void setNativeApps(NativeAppAccess access);
  NativeAppAccess nativeApps() const { return nativeApps_.get(); }
  void setTerminalEnabled(bool on);
  bool isTerminalAvailable() const;
  void startTerminalSweeps();
  void openTerminalOnMac();
  void showTerminalOnMac(std::string_view name);
  void closeAllTerminals();
  std::vector<SessionRow> terminalSessions() const;

  // For the request dispatcher.
  bool allows(GatedApp app) const { return nativeApps_.get().allows(app); }
  bool terminalOn() const;
  bool isPersonMain(ViewerId viewer) const;
  void enableTerminal(const std::optional<std::string>& id, ViewerId from);
  void terminal(ViewerId viewer, const std::optional<std::string>& id, const TerminalRequest& request);
  // The current access, as a new viewer other than the assistant is told.
  void sendNativeApps(ViewerId viewer) const;

  TerminalBoot& boot() { return *boot_; }

  static std::shared_ptr<TerminalBoot> makeTerminalBoot(EngineCore& core, const TerminalParts& parts);
  static std::shared_ptr<TerminalService> makeTerminalService(EngineCore& core, const TerminalParts& parts);
  // The same over the engine's context and viewer channel; a failure to prepare tmux goes to `log`.
  static std::shared_ptr<TerminalService> makeTerminalService(boost::asio::io_context& context,
                                                              const std::shared_ptr<ViewerChannel>& channel,
                                                              const TerminalParts& parts,
                                                              const std::function<void(const std::string&)>& log);

 private:
  NativeAppSwitches(EngineCore& core, std::shared_ptr<TerminalBoot> boot);
  void join();
  // Every authenticated viewer but the assistant's.
  void toPeople(const std::function<void(ViewerId)>& send) const;

  EngineCore& core_;
  std::shared_ptr<TerminalBoot> boot_;
  Box<NativeAppAccess> nativeApps_{NativeAppAccess::signup()};
  Box<bool> terminalEnabled_{false};
};

}  // namespace corvane
