#include "TethraKit/Links/ClientWebSocket.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <optional>

namespace tethra {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct ClientWebSocket::Impl {
  std::optional<websocket::stream<Socket>> plain;
  std::optional<websocket::stream<TlsStream>> secure;

  template <class F>
  decltype(auto) with(F&& f) {
    if (secure) return f(*secure);
    return f(*plain);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    if (secure) return f(*secure);
    return f(*plain);
  }
};

ClientWebSocket::ClientWebSocket(const asio::any_io_executor& ex) : impl_(std::make_unique<Impl>()) {
  impl_->plain.emplace(ex);
}

ClientWebSocket::ClientWebSocket(const asio::any_io_executor& ex, asio::ssl::context& tls)
    : impl_(std::make_unique<Impl>()) {
  impl_->secure.emplace(ex, tls);
  tls_ = &impl_->secure->next_layer();
}

ClientWebSocket::~ClientWebSocket() = default;

ClientWebSocket::Socket& ClientWebSocket::socket() {
  return impl_->with([](auto& s) -> Socket& { return beast::get_lowest_layer(s); });
}

void ClientWebSocket::readMessageMax(std::size_t bytes) {
  impl_->with([&](auto& s) { s.read_message_max(bytes); });
}

void ClientWebSocket::autoFragment(bool on) {
  impl_->with([&](auto& s) { s.auto_fragment(on); });
}

void ClientWebSocket::text(bool on) {
  impl_->with([&](auto& s) { s.text(on); });
}

void ClientWebSocket::onControl(std::function<void(Control)> callback) {
  impl_->with([&](auto& s) {
    s.control_callback([callback](websocket::frame_type kind, beast::string_view) {
      callback(kind == websocket::frame_type::ping   ? Control::ping
               : kind == websocket::frame_type::pong ? Control::pong
                                                     : Control::close);
    });
  });
}

uint16_t ClientWebSocket::peerCloseCode() const {
  return impl_->with([](const auto& s) { return static_cast<uint16_t>(s.reason().code); });
}

void ClientWebSocket::authorization(std::string value) {
  impl_->with([&](auto& s) {
    s.set_option(websocket::stream_base::decorator(
        [value = std::move(value)](websocket::request_type& req) { req.set(beast::http::field::authorization, value); }));
  });
}

bool ClientWebSocket::gotText() const {
  return impl_->with([](const auto& s) { return s.got_text(); });
}

bool ClientWebSocket::gotBinary() const {
  return impl_->with([](const auto& s) { return s.got_binary(); });
}

bool ClientWebSocket::isMessageDone() const {
  return impl_->with([](const auto& s) { return s.is_message_done(); });
}

std::size_t ClientWebSocket::readSizeHint(BytesBuffer& buffer) const {
  return impl_->with([&](const auto& s) { return s.read_size_hint(buffer); });
}

void ClientWebSocket::tlsHandshake(Done handler) {
  impl_->secure->next_layer().async_handshake(asio::ssl::stream_base::client, std::move(handler));
}

void ClientWebSocket::handshake(const std::string& host, const std::string& target, Done handler) {
  impl_->with([&](auto& s) { s.async_handshake(host, target, std::move(handler)); });
}

void ClientWebSocket::read(beast::flat_buffer& buffer, DoneBytes handler) {
  impl_->with([&](auto& s) { s.async_read(buffer, std::move(handler)); });
}

void ClientWebSocket::readSome(BytesBuffer& buffer, std::size_t limit, DoneBytes handler) {
  impl_->with([&](auto& s) { s.async_read_some(buffer, limit, std::move(handler)); });
}

void ClientWebSocket::write(asio::const_buffer bytes, DoneBytes handler) {
  impl_->with([&](auto& s) { s.async_write(bytes, std::move(handler)); });
}

void ClientWebSocket::ping(Done handler) {
  impl_->with([&](auto& s) { s.async_ping({}, std::move(handler)); });
}

void ClientWebSocket::close(uint16_t code, Done handler) {
  impl_->with([&](auto& s) { s.async_close(websocket::close_reason(code), std::move(handler)); });
}

}  // namespace tethra
