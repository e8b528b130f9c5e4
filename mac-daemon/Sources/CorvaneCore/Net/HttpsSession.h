#pragma once
// The host's one way out to outside HTTPS services (the cloud service, the
// skill judge, registries, the updater's feed). `HttpsSession` is what callers
// hold, so their tests can swap in a scripted session that answers in virtual
// time; `HttpsClient` (HttpsClient.h) is the real one. Failures carry the
// Mac's URL-loading codes and words, so callers word them as the Mac would.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct HttpsRequest {
  std::string method = "GET";
  std::string url;  // an absolute "https" URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // No byte in either direction for this long ends the request.
  HostClock::duration timeout = std::chrono::seconds(60);
  // The largest body accepted: an announced length over it is refused on the
  // head, a body growing past it is cut there; exactly the cap passes.
  int64_t maxBodyBytes = 4 * 1024 * 1024;
};

struct HttpsResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Why no answer came, as the Mac's URL loading reports it.
struct HttpsError {
  static constexpr int cancelled = -999;
  static constexpr int badURL = -1000;
  static constexpr int timedOut = -1001;
  static constexpr int unsupportedURL = -1002;
  static constexpr int cannotFindHost = -1003;
  static constexpr int cannotConnectToHost = -1004;
  static constexpr int networkConnectionLost = -1005;
  static constexpr int badServerResponse = -1011;
  static constexpr int dataLengthExceedsMaximum = -1103;
  static constexpr int secureConnectionFailed = -1200;
  static constexpr int serverCertificateUntrusted = -1202;

  int code = 0;
  std::string message;  // the Mac's localized description of the code

  static HttpsError of(int code, std::string_view host = {});
  // The Mac's words for a code.
  static std::string describe(int code, std::string_view host = {});
  bool operator==(const HttpsError&) const = default;
};

using HttpsResult = std::variant<HttpsResponse, HttpsError>;

class HttpsSession {
 public:
  virtual ~HttpsSession() = default;
  // One request, one answer: a response of any status (a 3xx included, never
  // followed), or the error that ended it. Never throws.
  virtual boost::asio::awaitable<HttpsResult> send(HttpsRequest request) = 0;
};

}  // namespace corvane
