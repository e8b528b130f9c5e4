#pragma once
// The kit's small HTTPS client for the cloud service and relay pings: one
// request per connection, certificates verified against the system's store
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR count) plus an
// optional extra authority its creator passes, the host name checked,
// redirects never followed (a 3xx is just a status), and every request bounded
// by its own time-out on the host clock.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra {

struct HttpsRequest {
  std::string method = "GET";
  std::string url;  // must be https
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  corvane::HostClock::duration timeout = std::chrono::seconds(8);
};

struct HttpsResponse {
  int status = 0;  // 0 when no HTTP response arrived
  std::string body;
  std::string error;  // why no response arrived
  bool ok() const { return status != 0; }
};

class HttpsSession {
 public:
  struct Options {
    // PEM of one more certificate authority to trust besides the system's.
    std::optional<std::string> extraAuthorityPem{};
    bool useSystemStore = true;
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    // Where an extra authority that holds no readable certificate is reported (the session then
    // trusts the system's authorities only); standard error when unset.
    std::function<void(const std::string&)> onLog{};
  };

  HttpsSession();
  explicit HttpsSession(Options options);
  ~HttpsSession();
  HttpsSession(const HttpsSession&) = delete;
  HttpsSession& operator=(const HttpsSession&) = delete;

  // Sends one request; every failure (bad URL, refused, TLS, time-out, a body
  // over the limit) comes back as a response with status 0 and a reason.
  boost::asio::awaitable<HttpsResponse> send(HttpsRequest request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tethra
