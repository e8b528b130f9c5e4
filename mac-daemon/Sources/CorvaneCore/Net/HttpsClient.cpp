#include "CorvaneCore/Net/HttpsClient.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <strings.h>

#include <cstdio>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Net/OutsideServices.h"

namespace corvane {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string_view> HttpsResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return std::string_view(v);
  return std::nullopt;
}

std::string HttpsError::describe(int code, std::string_view host) {
  switch (code) {
    case cancelled: return "cancelled";
    case badURL: return "bad URL";
    case timedOut: return "The request timed out.";
    case unsupportedURL: return "unsupported URL";
    case cannotFindHost: return "A server with the specified hostname could not be found.";
    case cannotConnectToHost: return "Could not connect to the server.";
    case networkConnectionLost: return "The network connection was lost.";
    case badServerResponse: return "bad server response";
    case dataLengthExceedsMaximum: return "resource exceeds maximum size";
    case secureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case serverCertificateUntrusted:
      return "The certificate for this server is invalid. You might be connecting to a server that is pretending "
             "to be \u201c" +
             std::string(host) + "\u201d which could put your confidential information at risk.";
    default: return "The operation couldn\u2019t be completed.";
  }
}

HttpsError HttpsError::of(int code, std::string_view host) { return HttpsError{code, describe(code, host)}; }

struct HttpsClient::Impl {
  explicit Impl(Options o) : options(std::move(o)), tls(asio::ssl::context::tls_client) {
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    boost::system::error_code ignored;
    if (options.useSystemStore) tls.set_default_verify_paths(ignored);
    // A file that cannot be read or parsed is refused out loud; the system's authorities stay.
    if (options.extraAuthorityFile) {
      const auto& file = *options.extraAuthorityFile;
      if (auto pem = Files::read(file, 4u << 20); !pem)
        refuse(file.string(), "não pôde ser lido");
      else if (auto why = addAuthority(*pem))
        refuse(file.string(), *why);
    }
    if (options.extraAuthorityPem)
      if (auto why = addAuthority(*options.extraAuthorityPem)) refuse("(texto PEM)", *why);
  }
  // Nothing when the PEM text gave at least one certificate, else why not.
  std::optional<std::string> addAuthority(const std::string& pem) {
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return std::string("não tem certificado PEM");
    boost::system::error_code ec;
    tls.add_certificate_authority(asio::buffer(pem), ec);
    if (ec) return "certificado ilegível (" + ec.message() + ")";
    return std::nullopt;
  }
  void refuse(const std::string& what, const std::string& why) {
    const std::string line = "https: autoridade extra " + what + " recusada: " + why;
    if (options.onLog) options.onLog(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
  }
  Options options;
  asio::ssl::context tls;
};

namespace {

// One request's socket and its idle watchdog, shared with the watchdog that may close it.
struct Exchange : std::enable_shared_from_this<Exchange> {
  Exchange(const asio::any_io_executor& ex, asio::ssl::context& tls) : executor(ex), resolver(ex), stream(ex, tls) {}
  asio::any_io_executor executor;
  tcp::resolver resolver;
  asio::ssl::stream<tcp::socket> stream;
  Scheduled watchdog;
  HostClock::duration idle{};
  bool timedOut = false;

  // Starts (or starts over) the idle time: called whenever a byte moved.
  void moved() {
    watchdog.cancel();
    watchdog = schedule(executor, idle, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->abort();
    });
  }
  void abort() {
    timedOut = true;
    resolver.cancel();
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  }
  void finish() {
    watchdog.cancel();
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  }
  // The error that ended the request in `phase`'s code, a time-out or a cancellation first.
  HttpsError failed(const boost::system::error_code& ec, int code, std::string_view host) {
    finish();
    if (timedOut) return HttpsError::of(HttpsError::timedOut);
    if (ec == asio::error::operation_aborted) return HttpsError::of(HttpsError::cancelled);
    return HttpsError::of(code, host);
  }
};

}  // namespace

HttpsClient::HttpsClient() : HttpsClient(Options{}) {}
HttpsClient::HttpsClient(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpsClient::~HttpsClient() = default;

std::shared_ptr<HttpsSession> HttpsClient::shared() {
  static const std::shared_ptr<HttpsSession> session = [] {
    Options options;
    if (auto file = OutsideServices::current().extraAuthorityFile) options.extraAuthorityFile = *file;
    return std::make_shared<HttpsClient>(std::move(options));
  }();
  return session;
}

asio::awaitable<HttpsResult> HttpsClient::send(HttpsRequest request) {
  auto url = boost::urls::parse_absolute_uri(request.url);
  if (!url) co_return HttpsError::of(HttpsError::badURL);
  if (url->scheme_id() != boost::urls::scheme::https) co_return HttpsError::of(HttpsError::unsupportedURL);
  if (!url->has_authority() || url->host_address().empty()) co_return HttpsError::of(HttpsError::badURL);
  http::verb verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown) co_return HttpsError::of(HttpsError::badURL);
  bool ipv6 = url->host_type() == boost::urls::host_type::ipv6;
  bool named = url->host_type() == boost::urls::host_type::name;
  std::string host = named ? std::string(url->encoded_host_address().decode()) : std::string(url->host_address());
  std::string port = url->has_port() ? std::string(url->port()) : "443";
  std::string target = url->encoded_path().empty() ? "/" : std::string(url->encoded_path());
  if (url->has_query()) target += "?" + std::string(url->encoded_query());

  auto ex = co_await asio::this_coro::executor;
  auto x = std::make_shared<Exchange>(ex, impl_->tls);
  x->idle = request.timeout;
  x->moved();
  auto use = asio::as_tuple(asio::use_awaitable);

  tcp::resolver::results_type endpoints;
  if (auto mapped = impl_->options.resolve.find(host); mapped != impl_->options.resolve.end()) {
    boost::system::error_code aec;
    auto address = asio::ip::make_address(mapped->second, aec);
    if (aec) co_return x->failed(aec, HttpsError::cannotFindHost, host);
    unsigned short number = url->has_port() ? url->port_number() : 443;
    endpoints = tcp::resolver::results_type::create(tcp::endpoint(address, number), host, port);
  } else {
    auto [rec, results] = co_await x->resolver.async_resolve(host, port, use);
    if (rec || x->timedOut) co_return x->failed(rec, HttpsError::cannotFindHost, host);
    endpoints = std::move(results);
  }
  auto [cec, endpoint] = co_await asio::async_connect(x->stream.lowest_layer(), endpoints, use);
  (void)endpoint;
  if (cec || x->timedOut) co_return x->failed(cec, HttpsError::cannotConnectToHost, host);
  x->moved();

  x->stream.set_verify_mode(asio::ssl::verify_peer);
  x->stream.set_verify_callback(asio::ssl::host_name_verification(host));
  if (named) SSL_set_tlsext_host_name(x->stream.native_handle(), host.c_str());
  auto [hec] = co_await x->stream.async_handshake(asio::ssl::stream_base::client, use);
  if (hec || x->timedOut) {
    bool untrusted = SSL_get_verify_result(x->stream.native_handle()) != X509_V_OK;
    co_return x->failed(hec, untrusted ? HttpsError::serverCertificateUntrusted : HttpsError::secureConnectionFailed,
                        host);
  }
  x->moved();

  http::request<http::string_body> req{verb, target, 11};
  std::string hostHeader = ipv6 ? "[" + host + "]" : host;
  if (url->has_port()) hostHeader += ":" + port;
  req.set(http::field::host, hostHeader);
  for (const auto& [name, value] : request.headers) req.set(name, value);
  if (request.body) req.body() = *request.body;
  req.keep_alive(false);
  req.prepare_payload();
  http::request_serializer<http::string_body> writer(req);
  while (!writer.is_done()) {
    auto [wec, written] = co_await http::async_write_some(x->stream, writer, use);
    (void)written;
    if (wec || x->timedOut) co_return x->failed(wec, HttpsError::networkConnectionLost, host);
    x->moved();
  }

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(static_cast<std::uint64_t>(std::max<int64_t>(request.maxBodyBytes, 0)));
  while (!parser.is_done()) {
    auto [rdec, read] = co_await http::async_read_some(x->stream, buffer, parser, use);
    (void)read;
    if (rdec || x->timedOut) {
      int code = rdec == http::error::body_limit                                            ? HttpsError::dataLengthExceedsMaximum
                 : rdec == asio::error::eof || rdec == asio::ssl::error::stream_truncated ||
                         rdec == http::error::partial_message || rdec == asio::error::connection_reset
                     ? HttpsError::networkConnectionLost
                     : HttpsError::badServerResponse;
      co_return x->failed(rdec, code, host);
    }
    x->moved();
  }
  x->finish();
  HttpsResponse response;
  response.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get())
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  response.body = std::move(parser.get().body());
  co_return response;
}

}  // namespace corvane
