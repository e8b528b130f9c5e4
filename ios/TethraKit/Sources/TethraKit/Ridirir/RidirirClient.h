#pragma once
// What the coding-session store needs of the client session: the latest
// change notice and pushed setup state, the Mac's appearance, the handler
// that receives every live event (called on the main strand), and the
// requests. The client session is the one implementer; the tests have a fake.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Ridirir/RidirirModel.h"

namespace tethra {

using RidirirEventHandler = std::function<void(const RidirirEvent&)>;

class RidirirClient {
 public:
  template <class T>
  using Asked = boost::asio::awaitable<std::variant<T, FindError>>;

  virtual ~RidirirClient() = default;

  virtual const std::optional<RidirirChange>& ridirirChange() const = 0;
  virtual const std::optional<RidirirSetup>& ridirirProgress() const = 0;
  virtual std::optional<bool> macIsDark() const = 0;
  virtual Asked<RidirirSetup> ridirirSetup() = 0;
  virtual Asked<RidirirSetup> ridirirInstall() = 0;
  virtual Asked<std::vector<RidirirSession>> ridirirSessions(std::optional<int64_t> limit) = 0;
  virtual Asked<RidirirPage> ridirirOpen(std::string session, std::optional<int64_t> before,
                                         std::optional<int64_t> limit) = 0;
  // Sends at once, waits for nothing and never fails.
  virtual void ridirirClose() = 0;
  virtual const RidirirEventHandler& ridirirEvents() const = 0;
  virtual void ridirirEvents(RidirirEventHandler handler) = 0;
  virtual Asked<RidirirAck> ridirirSay(std::optional<std::string> session, std::optional<std::string> cwd,
                                       std::string text, std::optional<std::string> mode) = 0;
  virtual Asked<std::monostate> ridirirAnswer(std::string request, std::string decision,
                                              std::optional<std::string> message,
                                              std::map<std::string, std::string> answers) = 0;
  virtual Asked<std::monostate> ridirirStop(std::string session) = 0;
  virtual Asked<std::monostate> ridirirMode(std::string session, std::string mode) = 0;
  // The new session's id.
  virtual Asked<std::string> ridirirFork(std::string session) = 0;
  virtual Asked<std::monostate> ridirirPost(std::string session, std::string text) = 0;
  virtual Asked<std::monostate> ridirirNotify(std::string session, bool on) = 0;
};

}  // namespace tethra
