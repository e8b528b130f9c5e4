#include "VornTunnel/Relay/RelayWebSocket.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace corvane::relay {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct RelayWebSocket::Impl {
  template <class... Args>
  explicit Impl(Args&&... args) : ws(std::forward<Args>(args)...) {}
  websocket::stream<Upper> ws;
};

RelayWebSocket::RelayWebSocket(const boost::asio::any_io_executor& ex, boost::asio::ssl::context& tls)
    : impl_(std::make_unique<Impl>(ex, tls)) {}

RelayWebSocket::RelayWebSocket(TlsStream&& tls) : impl_(std::make_unique<Impl>(std::move(tls))) {}

RelayWebSocket::~RelayWebSocket() = default;

bool RelayWebSocket::isUpgrade(const Request& request) { return websocket::is_upgrade(request); }

RelayWebSocket::Upper& RelayWebSocket::upper() { return impl_->ws.next_layer(); }
const RelayWebSocket::Upper& RelayWebSocket::upper() const { return impl_->ws.next_layer(); }

void RelayWebSocket::binary(bool on) { impl_->ws.binary(on); }
void RelayWebSocket::autoFragment(bool on) { impl_->ws.auto_fragment(on); }
void RelayWebSocket::readMessageMax(std::size_t bytes) { impl_->ws.read_message_max(bytes); }
void RelayWebSocket::writeBufferBytes(std::size_t bytes) { impl_->ws.write_buffer_bytes(bytes); }

void RelayWebSocket::timeouts(std::chrono::steady_clock::duration handshake, std::chrono::steady_clock::duration idle) {
  impl_->ws.set_option(websocket::stream_base::timeout{handshake, idle, false});
}

bool RelayWebSocket::gotBinary() const { return impl_->ws.got_binary(); }
bool RelayWebSocket::isOpen() const { return impl_->ws.is_open(); }

RelayWebSocket::CloseReason RelayWebSocket::reason() const {
  const auto& why = impl_->ws.reason();
  return {static_cast<uint16_t>(why.code), std::string(why.reason.data(), why.reason.size())};
}

bool RelayWebSocket::isClosed(const boost::system::error_code& ec) { return ec == websocket::error::closed; }

void RelayWebSocket::accept(const Request& request, Done handler) { impl_->ws.async_accept(request, std::move(handler)); }

void RelayWebSocket::handshake(const std::string& host, const std::string& target, Done handler) {
  impl_->ws.async_handshake(host, target, std::move(handler));
}

void RelayWebSocket::read(beast::flat_buffer& buffer, DoneBytes handler) {
  impl_->ws.async_read(buffer, std::move(handler));
}

void RelayWebSocket::write(boost::asio::const_buffer bytes, DoneBytes handler) {
  impl_->ws.async_write(bytes, std::move(handler));
}

void RelayWebSocket::close(const CloseReason& why, Done handler) {
  websocket::close_reason reason;
  reason.code = why.code;
  reason.reason = why.reason;
  impl_->ws.async_close(reason, std::move(handler));
}

}  // namespace corvane::relay
