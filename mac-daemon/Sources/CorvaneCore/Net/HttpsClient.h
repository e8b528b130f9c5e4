#pragma once
// The real HTTPS session: one connection per request over TLS 1.2 or later,
// the server's certificate checked against the system's authorities (plus an
// optional extra authority file, a setting, refused with a log line when it
// cannot be read or parsed) and its host name verified. Only
// "https" URLs; redirects are answers, never followed; no cookies, no cache.
// Each request ends when no byte moves for its time-out (on HostClock).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Net/HttpsSession.h"

namespace corvane {

class HttpsClient final : public HttpsSession {
 public:
  struct Options {
    bool useSystemStore = true;
    // PEM file of one more certificate authority to trust.
    std::optional<std::filesystem::path> extraAuthorityFile{};
    // Tests only: host names answered from this map (name to IP address text)
    // instead of the system's resolver, so a test server can carry any name.
    std::map<std::string, std::string> resolve{};
    // One more certificate authority given as PEM text rather than a file.
    std::optional<std::string> extraAuthorityPem{};
    // Where an extra authority that cannot be read or holds no certificate is reported (the
    // session then trusts the system's authorities only); standard error when unset.
    std::function<void(const std::string&)> onLog{};
  };

  HttpsClient();
  explicit HttpsClient(Options options);
  ~HttpsClient() override;
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  boost::asio::awaitable<HttpsResult> send(HttpsRequest request) override;

  // The host's one shared session: the system's authorities plus the extra
  // authority file of the outside-services settings (read when first asked).
  static std::shared_ptr<HttpsSession> shared();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
