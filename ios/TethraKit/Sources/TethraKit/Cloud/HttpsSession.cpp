#include "TethraKit/Cloud/HttpsSession.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <cstdio>

#include "CorvaneCore/Async.h"

namespace tethra {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct HttpsSession::Impl {
  explicit Impl(Options o) : options(std::move(o)), tls(asio::ssl::context::tls_client) {
    tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1);
    boost::system::error_code ignored;
    if (options.useSystemStore) tls.set_default_verify_paths(ignored);
    if (options.extraAuthorityPem) {
      // An authority that does not parse is refused out loud; the system's authorities stay.
      const auto& pem = *options.extraAuthorityPem;
      boost::system::error_code ec;
      if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        refuse("holds no PEM certificate");
      else if (tls.add_certificate_authority(asio::buffer(pem), ec); ec)
        refuse("unreadable certificate (" + ec.message() + ")");
    }
  }
  void refuse(const std::string& why) {
    const std::string line = "https: extra certificate authority refused: " + why;
    if (options.onLog) options.onLog(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
  }
  Options options;
  asio::ssl::context tls;
};

namespace httpsdetail {

// One request's sockets and timer, shared with the time-out that may close them.
struct HttpsExchange {
  HttpsExchange(const asio::any_io_executor& ex, asio::ssl::context& tls) : resolver(ex), stream(ex, tls) {}
  tcp::resolver resolver;
  asio::ssl::stream<tcp::socket> stream;
  corvane::Scheduled timer;
  bool timedOut = false;

  void abort() {
    timedOut = true;
    resolver.cancel();
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  }
};

HttpsResponse httpsFailure(std::string why) {
  HttpsResponse r;
  r.error = std::move(why);
  return r;
}

// Stops the time-out and says why the request ended without a response.
HttpsResponse ended(HttpsExchange& exchange, std::string why) {
  exchange.timer.cancel();
  return httpsFailure(exchange.timedOut ? "timed out" : std::move(why));
}

}  // namespace httpsdetail
using httpsdetail::HttpsExchange;
using httpsdetail::httpsFailure;

HttpsSession::HttpsSession() : HttpsSession(Options{}) {}
HttpsSession::HttpsSession(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpsSession::~HttpsSession() = default;

asio::awaitable<HttpsResponse> HttpsSession::send(HttpsRequest request) {
  auto url = boost::urls::parse_uri(request.url);
  if (!url || url->scheme() != "https" || url->host_address().empty()) co_return httpsFailure("not an https URL");
  std::string host(url->host_address());
  std::string port = url->has_port() ? std::string(url->port()) : "443";
  std::string target = url->encoded_path().empty() ? "/" : std::string(url->encoded_path());
  if (url->has_query()) target += "?" + std::string(url->encoded_query());
  bool ipv6 = url->host_type() == boost::urls::host_type::ipv6;

  auto ex = co_await asio::this_coro::executor;
  auto exchange = std::make_shared<HttpsExchange>(ex, impl_->tls);
  exchange->timer = corvane::schedule(ex, request.timeout, [weak = std::weak_ptr<HttpsExchange>(exchange)] {
    if (auto e = weak.lock()) e->abort();
  });
  auto use = asio::as_tuple(asio::use_awaitable);

  auto [rec, results] = co_await exchange->resolver.async_resolve(host, port, use);
  if (rec || exchange->timedOut) co_return httpsdetail::ended(*exchange, rec.message());
  auto [cec, endpoint] = co_await asio::async_connect(exchange->stream.lowest_layer(), results, use);
  (void)endpoint;
  if (cec || exchange->timedOut) co_return httpsdetail::ended(*exchange, cec.message());

  exchange->stream.set_verify_mode(asio::ssl::verify_peer);
  exchange->stream.set_verify_callback(asio::ssl::host_name_verification(host));
  if (!ipv6 && url->host_type() == boost::urls::host_type::name)
    SSL_set_tlsext_host_name(exchange->stream.native_handle(), host.c_str());
  auto [hec] = co_await exchange->stream.async_handshake(asio::ssl::stream_base::client, use);
  if (hec || exchange->timedOut) co_return httpsdetail::ended(*exchange, hec.message());

  http::verb verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown) co_return httpsdetail::ended(*exchange, "unknown method");
  http::request<http::string_body> req{verb, target, 11};
  std::string hostHeader = ipv6 ? "[" + host + "]" : host;
  if (url->has_port()) hostHeader += ":" + port;
  req.set(http::field::host, hostHeader);
  for (const auto& [name, value] : request.headers) req.set(name, value);
  if (request.body) req.body() = *request.body;
  req.keep_alive(false);
  req.prepare_payload();
  auto [wec, written] = co_await http::async_write(exchange->stream, req, use);
  (void)written;
  if (wec || exchange->timedOut) co_return httpsdetail::ended(*exchange, wec.message());

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(impl_->options.maxBodyBytes);
  auto [rdec, read] = co_await http::async_read(exchange->stream, buffer, parser, use);
  (void)read;
  exchange->timer.cancel();
  if (rdec || exchange->timedOut) co_return httpsdetail::ended(*exchange, rdec.message());
  boost::system::error_code ignored;
  exchange->stream.lowest_layer().close(ignored);
  HttpsResponse response;
  response.status = static_cast<int>(parser.get().result_int());
  response.body = std::move(parser.get().body());
  co_return response;
}

}  // namespace tethra
