#pragma once
// The assistant's own app on this Mac (Rodazi.app inside the host's package),
// run as the host's child: started with the host link on its standard input,
// restarted 2 s after an exit nobody asked for, left down after an exit that
// says it can never work (64: no usable link, 65: its resources are missing),
// and given up after the third counted exit within 120 s until the owner or
// the next host start asks again.
//
// Confined to the application's queue (`main`). A child's end is awaited on a
// thread of the io_context's own and reaches the launcher as a job posted to
// `main`, holding it weakly; the context's end kills a child still running.
#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace boost::asio {
class io_context;
}

namespace platform {
class ChildProcess;
struct ProcessResult;
}  // namespace platform

namespace corvane {

// What the host hands its app at start, written once as compact JSON and then end of file.
struct MacRodaziLink {
  std::string token;
  int64_t port = 0;
  // The host certificate's fingerprint; without TLS the key is left out, never written as null.
  std::optional<std::string> fingerprint;
  int32_t hostPid = 0;

  boost::json::object json() const;
  std::string encoded() const;
  bool operator==(const MacRodaziLink&) const = default;
};

class MacRodaziLauncher : public std::enable_shared_from_this<MacRodaziLauncher> {
 public:
  using LinkProvider = std::function<std::optional<MacRodaziLink>()>;
  using Log = std::function<void(const std::string&)>;

  static constexpr std::string_view executableInPackage = "Contents/Helpers/Rodazi.app/Contents/MacOS/RodaziMac";
  static constexpr std::string_view viewerLogVariable = "VORN_VIEWER_LOG";
  static constexpr HostClock::duration crashWindow = std::chrono::seconds(120);
  static constexpr HostClock::duration relaunchDelay = std::chrono::seconds(2);
  static constexpr std::size_t givingUpCount = 3;
  static bool permanentExit(int code) { return code == 64 || code == 65; }

  struct Setup {
    boost::asio::io_context& ctx;
    boost::asio::any_io_executor main;
    // The host's package ("…/Wendrel Host.app"); none: the app is never found.
    std::optional<std::filesystem::path> package;
    // The host's own environment, which the app inherits.
    std::map<std::string, std::string> environment;
    // The app's log file (the user's Library/Logs/RodaziMac.log).
    std::filesystem::path viewerLog;
    // The owner's switch, read at every `apply`; unset: on.
    std::function<bool()> switchOn;
  };

  static std::shared_ptr<MacRodaziLauncher> make(Setup setup, LinkProvider link, Log log);
  ~MacRodaziLauncher();
  MacRodaziLauncher(const MacRodaziLauncher&) = delete;
  MacRodaziLauncher& operator=(const MacRodaziLauncher&) = delete;

  // In line with the switch: started (the give-up and the counted exits forgotten) or stopped.
  void apply();
  // The app ends (SIGTERM); its end is then no news.
  void stop();

  // A child is recorded and has not ended.
  bool running() const;
  std::optional<int32_t> pid() const;
  bool wanted() const { return wanted_; }
  bool stoppedAfterCrashes() const { return stoppedAfterCrashes_; }
  std::filesystem::path executable() const;

  // After each change of the child's state.
  std::function<void()> onState;

  // The line of an exit: "sinal 15", "código 1".
  static std::string exitLine(bool bySignal, int status);

 private:
  MacRodaziLauncher(Setup setup, LinkProvider link, Log log);
  void launch();
  void ended(const std::shared_ptr<platform::ChildProcess>& process, bool bySignal, int status);
  void log(const std::string& line) const;
  void changed();
  std::map<std::string, std::string> childEnvironment() const;

  Setup setup_;
  LinkProvider link_;
  Log log_;
  std::shared_ptr<platform::ChildProcess> process_;
  std::deque<HostClock::WallTime> crashes_;
  bool wanted_ = false;
  bool stoppedAfterCrashes_ = false;
};

}  // namespace corvane
