#pragma once
// The host's client of the product's cloud service: a small value built for
// one piece of work from the service's address, the owner's account token and
// the shared HTTPS session. Every call is a JSON GET (15 s), a JSON POST (20 s)
// or a bare DELETE (20 s) with the token as bearer credential, no retries.
// Answers: 401 is `unauthorized`; another status outside 2xx, or a 2xx whose
// body is not the expected record, is `http(status)`; no answer at all is
// `unreachable` with the session's words. The token never appears in a failure.
// A client must outlive the calls made on it.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/IslandPush.h"
#include "CorvaneCore/Cloud/VornCloudAccount.h"
#include "CorvaneCore/Cloud/VornCloudRecords.h"
#include "CorvaneCore/Link/DeviceSessionLedger.h"
#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneCore/Pairing/TunnelRelay.h"
#include "CorvaneCore/Records/PushDevice.h"
#include "CorvaneCore/Records/VoiceSession.h"

namespace corvane {

class VornCloudClient {
 public:
  struct Failure {
    enum class Kind { http, unreachable, unauthorized };
    Kind kind = Kind::http;
    int status = 0;       // http
    std::string message;  // unreachable

    static Failure http(int status) { return {Kind::http, status, {}}; }
    static Failure unreachable(std::string message) { return {Kind::unreachable, 0, std::move(message)}; }
    static Failure unauthorized() { return {Kind::unauthorized, 0, {}}; }
    // http(500), unreachable("The request timed out."), unauthorized
    std::string text() const;
    bool operator==(const Failure&) const = default;
  };
  template <class T>
  using Result = std::variant<T, Failure>;
  using Done = std::monostate;

  static constexpr std::chrono::seconds getTimeout{15};
  static constexpr std::chrono::seconds sendTimeout{20};  // POST and DELETE
  static constexpr int64_t maxAnswerBytes = 4 * 1024 * 1024;

  VornCloudClient(std::string baseURL, std::string token, std::shared_ptr<HttpsSession> session);
  const std::string& baseURL() const { return baseURL_; }

  boost::asio::awaitable<Result<VornCloudAccount>> me() const;
  boost::asio::awaitable<Result<VornCloudUsage>> usageToday() const;
  boost::asio::awaitable<Result<std::vector<VornCloudModel>>> models() const;
  boost::asio::awaitable<Result<Done>> registerDevice(PushDevice device) const;
  boost::asio::awaitable<Result<VornCloudDevicesReply>> reportDevices(
      std::vector<std::pair<std::string, std::string>> devices, std::vector<DeviceSessionLedger::Session> sessions) const;
  // `pairing` is the route's lookup name (the hex SHA-256 proof of the pairing token), sent as given.
  boost::asio::awaitable<Result<Done>> publishRoute(std::string pairing, IrohAdvert advert) const;
  boost::asio::awaitable<Result<Done>> registerRelayKey(std::string key) const;
  // The key goes out as one path segment: every byte but letters, digits, "-",
  // "_" and "~" percent-encoded, so no key can name another path. An empty key
  // is refused unsent.
  boost::asio::awaitable<Result<Done>> deleteRelayKey(std::string key) const;
  boost::asio::awaitable<Result<VornCloudPushReply>> activity(IslandPush island) const;
  boost::asio::awaitable<Result<std::string>> widgetToken(std::string label) const;
  boost::asio::awaitable<Result<VoiceSession>> voiceSession(std::optional<std::string> language,
                                                            std::string hostName) const;
  boost::asio::awaitable<Result<VornCloudPushReply>> push(std::string title, std::string body,
                                                          std::optional<std::string> collapseId,
                                                          std::string thread) const;

  // The POST that hands back the raw answer (body and status) of a 2xx unread.
  struct RawAnswer {
    std::string body;
    int status = 0;
    bool operator==(const RawAnswer&) const = default;
  };
  boost::asio::awaitable<Result<RawAnswer>> postData(std::string path, boost::json::object body) const;

  // The absolute URL of a path text (which may carry a query) on this service.
  std::string url(std::string_view pathAndQuery) const;

 private:
  boost::asio::awaitable<Result<RawAnswer>> exchange(const char* method, std::string path,
                                                     std::optional<boost::json::object> body) const;
  template <class T>
  boost::asio::awaitable<Result<T>> get(std::string path) const;
  template <class T>
  boost::asio::awaitable<Result<T>> post(std::string path, boost::json::object body) const;

  std::string baseURL_;
  std::string token_;
  std::shared_ptr<HttpsSession> session_;
};

namespace VornCloudAccountRevocation {
// True exactly for `unauthorized`: the only failure after which the host forgets the token.
bool shouldForget(const VornCloudClient::Failure& failure);
}  // namespace VornCloudAccountRevocation

}  // namespace corvane
