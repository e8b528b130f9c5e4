#pragma once
// The wire of the scripted Mac hosts on loopback: a plain WebSocket server
// that serves one device after another until it is destroyed. Every JSON
// object a device sends goes to `answer`; what it returns is sent back in
// order. Declare it as the last member of the host that owns it: its thread
// starts at construction and calls `answer`, and it is stopped first. An
// answer object {"scripted.pauseMs": N} is not sent: the answers after it go
// N ms later, and meanwhile nothing is read (a ping goes unanswered, as from a
// Mac that froze). {"scripted.laterMs": N} holds the answers after it while
// reading goes on (pings are answered, as by a Mac busy with the request):
// they go with the first message read N ms or more later (a device's
// keep-alive comes every 3 s).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::e2e {

class ScriptedWebSocketHost {
 public:
  using object = boost::json::object;
  using Answer = std::function<std::vector<object>(const object&)>;

  explicit ScriptedWebSocketHost(Answer answer, std::size_t messageLimit = 16u << 20)
      : answer_(std::move(answer)), messageLimit_(messageLimit) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedWebSocketHost() {
    stopping_ = true;
    // Shutting the listening socket wakes an accept blocked on it; closing alone would not.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // A device still connected: its socket is shut so the blocked read ends.
    if (const int fd = connected_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    boost::beast::error_code ec;
    acceptor_.close(ec);
  }
  ScriptedWebSocketHost(const ScriptedWebSocketHost&) = delete;
  ScriptedWebSocketHost& operator=(const ScriptedWebSocketHost&) = delete;

  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // An answer that, in place of a message, ends the device's connection there
  // (the Mac restarting); the next device is served as usual.
  static object hangUp() { return {{"scripted.hangUp", true}}; }

  // The text under `key`, empty when it is missing or not a text.
  static std::string text(const object& m, const char* key) {
    const auto* v = m.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  }

 private:
  void serve() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      connected_ = socket.native_handle();
      talk(std::move(socket));
      connected_ = -1;
    }
  }

  void talk(boost::asio::ip::tcp::socket socket) {
    namespace websocket = boost::beast::websocket;
    boost::beast::error_code ec;
    websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
    ws.read_message_max(messageLimit_);
    ws.accept(ec);
    boost::beast::flat_buffer buffer;
    // Answers held back by "scripted.laterMs", each batch with the time it may go.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::vector<object>>> held;
    while (!ec && !stopping_) {
      buffer.consume(buffer.size());
      ws.read(buffer, ec);
      if (ec || !ws.got_text()) continue;
      boost::system::error_code parsed;
      auto value = boost::json::parse(boost::beast::buffers_to_string(buffer.data()), parsed);
      if (parsed || !value.is_object()) continue;
      ws.text(true);
      std::vector<object> outs;
      const auto now = std::chrono::steady_clock::now();
      for (auto it = held.begin(); it != held.end();)
        if (it->first <= now) {
          outs.insert(outs.end(), it->second.begin(), it->second.end());
          it = held.erase(it);
        } else {
          ++it;
        }
      auto answered = answer_(value.as_object());
      for (auto it = answered.begin(); it != answered.end(); ++it) {
        if (const auto* later = it->if_contains("scripted.laterMs"); later && later->is_int64()) {
          held.emplace_back(now + std::chrono::milliseconds(later->as_int64()), std::vector<object>(it + 1, answered.end()));
          break;
        }
        outs.push_back(*it);
      }
      for (const auto& out : outs) {
        if (const auto* pause = out.if_contains("scripted.pauseMs"); pause && pause->is_int64()) {
          // Keeps what comes after apart from what came before, as a Mac's later events are.
          std::this_thread::sleep_for(std::chrono::milliseconds(pause->as_int64()));
          continue;
        }
        if (out.contains("scripted.hangUp")) {
          // Half-closed first, then read until the device closes too: closing
          // with its bytes unread would reset the connection and could drop
          // what was sent just before.
          auto& raw = ws.next_layer();
          raw.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
          char sink[4096];
          while (!ec && !stopping_) raw.read_some(boost::asio::buffer(sink), ec);
          return;
        }
        ws.write(boost::asio::buffer(boost::json::serialize(out)), ec);
        if (ec) break;
      }
    }
  }

  Answer answer_;
  std::size_t messageLimit_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::atomic<bool> stopping_{false};
  std::atomic<int> connected_{-1};
  std::thread thread_;
};

}  // namespace corvane::e2e
