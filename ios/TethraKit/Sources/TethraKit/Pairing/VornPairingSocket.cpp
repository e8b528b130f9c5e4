#include "TethraKit/Pairing/VornPairingSocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/url/parse.hpp>

#include <openssl/x509.h>

#include "CorvaneCore/Pairing/TextTools.h"
#include "TethraKit/Links/CertificatePinner.h"
#include "TethraKit/Links/ClientWebSocket.h"
#include "TethraKit/Pairing/PairingSuspend.h"

namespace tethra {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace pairing_socket {

// Awaits an operation without handing it the task's cancellation: the socket
// installs its own handler, which closes the connection instead.
inline auto uncancelled() {
  return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::as_tuple(asio::use_awaitable));
}

VornPairingError failure(VornPairingError::Kind k) { return VornPairingError::of(k); }

}  // namespace pairing_socket
using pairing_socket::uncancelled;

VornPairingEndpoint VornPairingEndpoint::ofService(platform::DiscoveredService s) {
  VornPairingEndpoint e;
  e.kind = Kind::service;
  e.service = std::move(s);
  return e;
}

VornPairingEndpoint VornPairingEndpoint::ofHost(HostKind kind, std::string host, uint16_t port) {
  VornPairingEndpoint e;
  e.kind = Kind::hostPort;
  e.hostKind = kind;
  e.host = std::move(host);
  e.port = port;
  return e;
}

VornPairingEndpoint VornPairingEndpoint::ofUrl(std::string url) {
  VornPairingEndpoint e;
  e.kind = Kind::url;
  e.url = std::move(url);
  return e;
}

namespace VornPairingAddress {

std::optional<VornPairingEndpoint> url(const VornPairingEndpoint& endpoint) {
  if (endpoint.kind != VornPairingEndpoint::Kind::hostPort) return std::nullopt;
  std::string host;
  switch (endpoint.hostKind) {
    case VornPairingEndpoint::HostKind::name: host = endpoint.host; break;
    case VornPairingEndpoint::HostKind::ipv4: {
      // An interface suffix ("%en0") is no part of the address.
      std::string_view text = endpoint.host;
      std::string_view first;
      while (!text.empty() && first.empty()) {
        auto cut = text.find('%');
        first = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
      }
      host = first.empty() ? endpoint.host : std::string(first);
      break;
    }
    case VornPairingEndpoint::HostKind::ipv6: return std::nullopt;
  }
  std::string text = "wss://" + host + ":" + std::to_string(endpoint.port) + "/";
  if (!boost::urls::parse_uri(text)) return std::nullopt;
  return VornPairingEndpoint::ofUrl(std::move(text));
}

asio::awaitable<VornPairingResult<VornPairingEndpoint>> resolve(VornPairingEndpoint endpoint,
                                                                platform::ServiceDiscovery& discovery) {
  if (endpoint.kind != VornPairingEndpoint::Kind::service) co_return endpoint;
  const auto unreachable = pairing_socket::failure(VornPairingError::Kind::unreachable);
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none) co_return unreachable;
  using Answer = std::optional<platform::ServiceAddress>;
  auto service = endpoint.service;
  std::function<void(std::shared_ptr<PairingResume<Answer>>)> begin =
      [&discovery, service](std::shared_ptr<PairingResume<Answer>> resume) {
        discovery.resolve(service, [resume](platform::Result<platform::ServiceAddress> r) {
          resume->resume(r.ok() ? Answer(r.value()) : Answer());
        });
      };
  auto waiting = suspendPairing<Answer>(std::move(begin));
  auto answer = co_await std::move(waiting);
  if (!answer || !*answer) co_return unreachable;
  auto address = VornPairingEndpoint::ofHost(VornPairingEndpoint::HostKind::ipv4, (*answer)->ipv4, (*answer)->port);
  auto wss = url(address);
  if (!wss) co_return unreachable;
  co_return *wss;
}

}  // namespace VornPairingAddress

struct VornPairingSocket::Impl : std::enable_shared_from_this<VornPairingSocket::Impl> {
  using Stream = ClientWebSocket;

  Impl(asio::any_io_executor ex, VornPairingEndpoint endpoint, Log log)
      : tls(asio::ssl::context::tls_client), stream(ex, tls), endpoint(std::move(endpoint)), log(std::move(log)) {}

  asio::ssl::context tls;
  Stream stream;
  VornPairingEndpoint endpoint;
  Log log;
  // Written during the handshake, read by the exchange.
  mutable std::mutex seenLock;
  std::optional<std::string> seen;
  bool cancelled = false;
  bool pongArrived = false;
  bool failedLogged = false;

  void say(const std::string& state) {
    if (log) log(std::string(pairingLogPrefix) + "conexão " + state);
  }

  void cancel() {
    if (cancelled) return;
    cancelled = true;
    boost::system::error_code ignored;
    stream.socket().close(ignored);
    say("cancelled");
  }

  // Closes the connection when the task is cancelled while a step waits.
  void closeOnCancel(asio::cancellation_slot slot) {
    if (!slot.is_connected()) return;
    slot.assign([weak = weak_from_this()](asio::cancellation_type) {
      if (auto self = weak.lock()) self->cancel();
    });
  }

  bool verify(asio::ssl::verify_context& vc) {
    X509_STORE_CTX* ctx = vc.native_handle();
    // Only the certificate the Mac itself presents counts; the chain above it is not judged.
    if (X509_STORE_CTX_get_error_depth(ctx) != 0) return true;
    std::optional<std::string> fp;
    if (X509* leaf = X509_STORE_CTX_get_current_cert(ctx)) {
      unsigned char* der = nullptr;
      int length = i2d_X509(leaf, &der);
      if (length > 0 && der) fp = CertificatePinning::fingerprint({der, static_cast<std::size_t>(length)});
      OPENSSL_free(der);
    }
    {
      std::lock_guard lock(seenLock);
      seen = fp;
    }
    X509_STORE_CTX_set_error(ctx, fp ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
    return fp.has_value();
  }

  std::optional<VornPairingError> failOpening(const std::string& why) {
    if (!cancelled) say("failed(" + why + ")");
    boost::system::error_code ignored;
    stream.socket().close(ignored);
    return pairing_socket::failure(VornPairingError::Kind::unreachable);
  }
};

VornPairingSocket::VornPairingSocket(asio::any_io_executor executor, VornPairingEndpoint endpoint, Log log)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(endpoint), std::move(log))) {}

VornPairingSocket::~VornPairingSocket() {
  boost::system::error_code ignored;
  impl_->stream.socket().close(ignored);
}

void VornPairingSocket::cancel() { impl_->cancel(); }

std::optional<std::string> VornPairingSocket::fingerprint() const {
  std::lock_guard lock(impl_->seenLock);
  return impl_->seen;
}

asio::awaitable<std::optional<VornPairingError>> VornPairingSocket::start() {
  auto self = impl_;
  auto cs = co_await asio::this_coro::cancellation_state;
  self->closeOnCancel(cs.slot());
  self->say("preparing");
  if (cs.cancelled() != asio::cancellation_type::none) {
    self->cancel();
    co_return pairing_socket::failure(VornPairingError::Kind::unreachable);
  }
  auto parsed = boost::urls::parse_uri(self->endpoint.url);
  if (self->endpoint.kind != VornPairingEndpoint::Kind::url || !parsed || parsed->scheme() != "wss")
    co_return self->failOpening("not a wss address");
  const std::string host(parsed->host_address());
  const std::string port = parsed->has_port() ? std::string(parsed->port()) : "443";
  const std::string target = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());

  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto resolving = resolver.async_resolve(tcp::v4(), host, port, uncancelled());
  auto [rec, results] = co_await std::move(resolving);
  if (self->cancelled) co_return pairing_socket::failure(VornPairingError::Kind::unreachable);
  if (rec) co_return self->failOpening(rec.message());
  auto& socket = self->stream.socket();
  auto connecting = asio::async_connect(socket, results, uncancelled());
  auto [cec, to] = co_await std::move(connecting);
  if (self->cancelled) co_return pairing_socket::failure(VornPairingError::Kind::unreachable);
  if (cec) co_return self->failOpening(cec.message());

  auto& ssl = self->stream.tls();
  ssl.set_verify_mode(asio::ssl::verify_peer);
  std::weak_ptr<Impl> weak = self;
  ssl.set_verify_callback([weak](bool, asio::ssl::verify_context& vc) {
    auto s = weak.lock();
    return s && s->verify(vc);
  });
  auto shaking = self->stream.asyncTlsHandshake(uncancelled());
  auto [hec] = co_await std::move(shaking);
  if (self->cancelled) co_return pairing_socket::failure(VornPairingError::Kind::unreachable);
  if (hec || !SSL_get0_peer_certificate(ssl.native_handle()))
    co_return self->failOpening(hec ? hec.message() : "no certificate");

  self->stream.readMessageMax(maxMessageBytes);
  self->stream.autoFragment(false);
  self->stream.onControl([weak](ClientWebSocket::Control kind) {
    // A pong is a message the exchange never expects: the pending read fails.
    if (kind != ClientWebSocket::Control::pong) return;
    if (auto s = weak.lock()) {
      s->pongArrived = true;
      boost::system::error_code ignored;
      s->stream.socket().close(ignored);
    }
  });
  const std::string hostHeader = host + ":" + port;
  auto upgrading = self->stream.asyncHandshake(hostHeader, target, uncancelled());
  auto [wec] = co_await std::move(upgrading);
  if (self->cancelled) co_return pairing_socket::failure(VornPairingError::Kind::unreachable);
  if (wec) co_return self->failOpening(wec.message());
  self->say("ready");
  co_return std::nullopt;
}

asio::awaitable<std::optional<VornPairingError>> VornPairingSocket::send(std::string text) {
  auto self = impl_;
  self->stream.text(true);
  auto writing = self->stream.asyncWrite(asio::buffer(text), uncancelled());
  auto [ec, n] = co_await std::move(writing);
  if (ec) co_return pairing_socket::failure(VornPairingError::Kind::closed);
  co_return std::nullopt;
}

asio::awaitable<std::variant<std::string, VornPairingError>> VornPairingSocket::receive() {
  auto self = impl_;
  const auto closed = pairing_socket::failure(VornPairingError::Kind::closed);
  auto cs = co_await asio::this_coro::cancellation_state;
  self->closeOnCancel(cs.slot());
  if (cs.cancelled() != asio::cancellation_type::none) self->cancel();
  if (self->cancelled || self->pongArrived) co_return closed;
  beast::flat_buffer buffer;
  auto reading = self->stream.asyncRead(buffer, uncancelled());
  auto [ec, n] = co_await std::move(reading);
  if (ec || self->pongArrived || !self->stream.gotText() || buffer.size() == 0) co_return closed;
  // Beast has checked a text message's UTF-8 already.
  co_return beast::buffers_to_string(buffer.data());
}

}  // namespace tethra
