#include "TethraKit/Cloud/HttpsSession.h"

#include "CorvaneCore/Net/HttpsClient.h"

namespace tethra {

// The kit rides on the host's HTTPS client: one implementation of TLS,
// verification, time-outs and body limits for both sides.
struct HttpsSession::Impl {
  explicit Impl(const Options& o)
      : maxBodyBytes(static_cast<int64_t>(o.maxBodyBytes)),
        client(corvane::HttpsClient::Options{o.useSystemStore, std::nullopt, {}, o.extraAuthorityPem}) {}
  int64_t maxBodyBytes;
  corvane::HttpsClient client;
};

HttpsSession::HttpsSession() : HttpsSession(Options{}) {}
HttpsSession::HttpsSession(Options options) : impl_(std::make_unique<Impl>(options)) {}
HttpsSession::~HttpsSession() = default;

boost::asio::awaitable<HttpsResponse> HttpsSession::send(HttpsRequest request) {
  corvane::HttpsRequest r;
  r.method = std::move(request.method);
  r.url = std::move(request.url);
  r.headers = std::move(request.headers);
  r.body = std::move(request.body);
  r.timeout = request.timeout;
  r.maxBodyBytes = impl_->maxBodyBytes;
  corvane::HttpsResult result = co_await impl_->client.send(std::move(r));
  HttpsResponse out;
  if (auto* error = std::get_if<corvane::HttpsError>(&result)) {
    out.error = error->message;
  } else {
    auto& response = std::get<corvane::HttpsResponse>(result);
    out.status = response.status;
    out.body = std::move(response.body);
  }
  co_return out;
}

}  // namespace tethra
