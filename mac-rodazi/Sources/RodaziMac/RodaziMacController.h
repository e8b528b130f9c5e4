#pragma once
// The one object behind the assistant's app: it checks the kit's resources,
// connects back to the host as its local viewer and keeps that connection up,
// passes the host's notice that the live conversation moved on to the voice,
// and ends the process once the host is gone. It lives on the kit's main
// strand and waits on the host clock, so its rules run in virtual time.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "RodaziMac/HostLink.h"
#include "RodaziMac/LocalViewer.h"

namespace rodazi {

class RodaziMacController : public std::enable_shared_from_this<RodaziMacController> {
 public:
  // The process around the controller, as the app gives it (tests give their own).
  struct Process {
    std::function<bool(int32_t pid)> exists;             // signal 0 reaches the process
    std::function<int32_t()> parentPid;                  // this process's parent
    std::function<void(int status)> exit;                // ends the process with the status
    std::function<void(std::string_view line)> log;      // the kit's viewer log
    std::filesystem::path appPackage;                    // the "Rodazi.app" folder this program runs from
    std::function<void(const std::string& device)> voiceMoved;  // the voice facade's `moved`
    std::function<void()> showPanel;                     // shows the orb panel and readies the wave
  };

  static constexpr std::string_view loopback = "127.0.0.1";
  static constexpr std::chrono::seconds tick{2};
  static constexpr int missingResourcesStatus = 65;
  static constexpr int hostGoneStatus = 0;
  static constexpr std::string_view logPrefix = "rodazi no mac · ";
  static constexpr std::string_view missingResourcesLine = "rodazi no mac · recursos do kit não encontrados · saindo";
  static constexpr std::string_view hostGoneLine = "rodazi no mac · o host saiu · saindo";

  static std::shared_ptr<RodaziMacController> make(boost::asio::io_context& main, HostLink link,
                                                   std::shared_ptr<LocalViewer> viewer, Process process);

  // Once, on the main strand: may end the process (missing resources).
  void start();

  const HostLink& link() const { return link_; }
  const std::shared_ptr<LocalViewer>& viewer() const { return viewer_; }

 private:
  RodaziMacController(boost::asio::io_context& main, HostLink link, std::shared_ptr<LocalViewer> viewer,
                      Process process);
  void connectOnce();
  void end(std::string_view line, int status);
  static boost::asio::awaitable<void> keepConnected(std::weak_ptr<RodaziMacController> weak);
  static boost::asio::awaitable<void> watchHost(std::weak_ptr<RodaziMacController> weak);
  void observeVoiceMoves();

  boost::asio::io_context& main_;
  HostLink link_;
  std::shared_ptr<LocalViewer> viewer_;
  Process process_;
  bool ended_ = false;  // the process is ending: the loops stop asking
};

}  // namespace rodazi
