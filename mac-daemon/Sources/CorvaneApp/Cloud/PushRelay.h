#pragma once
// Pushes between the Mac and the owner's devices through the cloud service:
// each device's push token is registered once per run (a failed registration
// is tried again at the device's next announcement), and an unattended
// assistant event or coding-session notice becomes a notice to the owner's
// devices. Callable from any thread; each cloud request runs in its own
// detached task and only its outcome is logged (never a token).
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Records/PushDevice.h"

namespace corvane {

class PushRelay : public std::enable_shared_from_this<PushRelay> {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr std::string_view noTokenLine = "push · sem token do Vorn Cloud · aparelho não registrado";
  static constexpr std::string_view ridiriDefaultBody = "Claude finished.";
  static constexpr std::string_view assistantThread = "rodazi";
  static constexpr std::string_view ridiriThread = "ridirir";

  static std::shared_ptr<PushRelay> make(boost::asio::any_io_executor ex, CloudAccess cloud, Log log);

  // token|environment|kind|ref (ref empty when absent).
  static std::string registrationKey(const PushDevice& device);
  // Returns at once; the registration runs in the background.
  void registerDevice(const PushDevice& device);
  void send(AgentEventKind kind, const std::optional<std::string>& text);
  void sendRidirir(const std::string& title, const std::string& text);

  // "<sent> enviado(s), <unregistered> esquecido(s), <failed> falha(s) de <devices>"
  static std::string counts(const VornCloudPushReply& reply);

 private:
  PushRelay(boost::asio::any_io_executor ex, CloudAccess cloud, Log log)
      : ex_(std::move(ex)), cloud_(std::move(cloud)), log_(std::move(log)) {}
  void log(const std::string& line) const {
    if (log_) log_(line);
  }
  void forget(const std::string& key);

  boost::asio::any_io_executor ex_;
  CloudAccess cloud_;
  Log log_;
  std::mutex lock_;
  std::set<std::string> registered_;
};

}  // namespace corvane
