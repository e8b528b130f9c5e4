#pragma once
// A device on loopback for the end-to-end tests: a blocking TLS WebSocket
// client that pins what the Mac serves (`pinned` is the fingerprint of the
// certificate seen in the handshake) and reads JSON messages by type.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CorvaneEngine/Identity/TLSIdentity.h"

namespace corvane::e2e {

class TlsDevice {
 public:
  // `patience` bounds each `readType`: a link that stays silent that long is
  // shut down, so a failing test ends instead of waiting forever.
  explicit TlsDevice(uint16_t port, std::chrono::seconds patience = std::chrono::seconds(20))
      : tls_(boost::asio::ssl::context::tls_client), patience_(patience) {
    namespace asio = boost::asio;
    tls_.set_verify_mode(asio::ssl::verify_none);  // a self-signed certificate, pinned below
    ws_ = std::make_unique<Stream>(io_, tls_);
    boost::beast::get_lowest_layer(*ws_).connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_->next_layer().handshake(asio::ssl::stream_base::client);
    if (X509* cert = SSL_get1_peer_certificate(ws_->next_layer().native_handle())) {
      unsigned char* der = nullptr;
      const int len = i2d_X509(cert, &der);
      if (len > 0) pinned = TLSIdentity::fingerprintOf(std::span<const uint8_t>(der, static_cast<std::size_t>(len)));
      OPENSSL_free(der);
      X509_free(cert);
    }
    ws_->handshake("127.0.0.1", "/");
    ws_->text(true);
  }

  void send(const boost::json::object& o) { ws_->write(boost::asio::buffer(boost::json::serialize(o))); }

  // The next text message, or nothing once the Mac closed the link.
  std::optional<boost::json::object> read() {
    Reading inRead(reading_);
    try {
      for (;;) {
        boost::beast::flat_buffer buf;
        ws_->read(buf);
        if (ws_->got_binary()) continue;
        return boost::json::parse(boost::beast::buffers_to_string(buf.data())).as_object();
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // The next message of the given type, skipping others; nothing when the
  // link closed first or stayed silent past the patience.
  std::optional<boost::json::object> readType(std::string_view type) {
    return watched([&] {
      std::optional<boost::json::object> answer;
      while (auto m = read())
        if (m->at("type").as_string() == type) {
          answer = std::move(m);
          break;
        }
      return answer;
    });
  }

  // One message of either kind: JSON text, or the bytes of a binary message.
  struct Message {
    std::optional<boost::json::object> text;
    std::vector<uint8_t> binary;
  };
  // The next message, text or binary; nothing when the link closed first or
  // stayed silent past the patience.
  std::optional<Message> next() {
    return watched([&]() -> std::optional<Message> {
      Reading inRead(reading_);
      try {
        boost::beast::flat_buffer buf;
        ws_->read(buf);
        Message m;
        const auto bytes = buf.data();
        if (ws_->got_binary()) {
          const auto* p = static_cast<const uint8_t*>(bytes.data());
          m.binary.assign(p, p + bytes.size());
        } else {
          m.text = boost::json::parse(boost::beast::buffers_to_string(bytes)).as_object();
        }
        return m;
      } catch (const std::exception&) {
        return std::nullopt;
      }
    });
  }

  // Unblocks a read that waits forever (a failing test).
  void abort() { ::shutdown(boost::beast::get_lowest_layer(*ws_).native_handle(), SHUT_RDWR); }

  // Whether the device's thread is inside a read: everything it meant to send
  // before that read is already in the Mac's socket, so the engine may move
  // virtual time on without running ahead of a request still being written.
  bool reading() const { return reading_.load(); }

  std::string pinned;

 private:
  struct Reading {
    explicit Reading(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~Reading() { flag_ = false; }
    std::atomic<bool>& flag_;
  };
  std::atomic<bool> reading_{false};

  // Runs blocking reads, shutting the link down when they stay silent past the patience.
  template <class F>
  auto watched(F reads) -> decltype(reads()) {
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread watchdog([&, fd = boost::beast::get_lowest_layer(*ws_).native_handle()] {
      if (done.wait_for(patience_) != std::future_status::ready) ::shutdown(fd, SHUT_RDWR);
    });
    auto answer = reads();
    finished.set_value();
    watchdog.join();
    return answer;
  }

  using Stream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>>;
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  std::chrono::seconds patience_;
  std::unique_ptr<Stream> ws_;
};

// Runs a device's blocking steps (`work`) on their own thread while `poll`
// runs the engine on this one; a device still waiting after 20 s is cut off
// and the test fails.
template <class Poll, class F>
auto driveDevice(TlsDevice* device, Poll poll, F work) -> decltype(work()) {
  auto done = std::async(std::launch::async, std::move(work));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    poll();
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() > giveUp && device) {
      ADD_FAILURE() << "the device waited too long";
      device->abort();
    }
  }
  return done.get();
}

}  // namespace corvane::e2e
