#pragma once
// A loopback HTTPS server for the kit's cloud calls: its certificate comes
// from a test authority; it serves scripted replies, one connection each.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "KitTestCerts.h"

namespace httpstest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// What the server does with one request.
struct Reply {
  int status = 200;
  std::string body{};
  corvane::HostClock::duration advance{0};  // virtual time that passes before it answers
  bool hang = false;                         // never answers
  std::vector<std::pair<std::string, std::string>> headers{};
};

struct Seen {
  std::string method, target, body;
  std::map<std::string, std::string> headers;
  std::string everything;  // request line, fields and body, for leak checks
};

// Serves one connection per scripted reply, in order, on its own thread.
class LoopbackHttps {
 public:
  LoopbackHttps(const kittest::Pem& identity, std::vector<Reply> script) : tls_(asio::ssl::context::tls_server) {
    tls_.use_certificate_chain(asio::buffer(identity.certificate));
    tls_.use_private_key(asio::buffer(identity.key), asio::ssl::context::pem);
    thread_ = std::thread([this, script = std::move(script)] {
      for (const auto& reply : script) serve(reply);
    });
  }
  ~LoopbackHttps() { thread_.join(); }
  std::string base() const { return "https://localhost:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::vector<Seen> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }

 private:
  void serve(const Reply& reply) {
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) return;
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(stream, buffer, req, ec);
    if (ec) return;
    Seen s{std::string(req.method_string()), std::string(req.target()), req.body(), {}, {}};
    s.everything = std::string(req.method_string()) + " " + std::string(req.target()) + "\n" + req.body();
    for (const auto& f : req) {
      s.headers[std::string(f.name_string())] = std::string(f.value());
      s.everything += std::string(f.name_string()) + ": " + std::string(f.value()) + "\n";
    }
    {
      std::lock_guard lock(m_);
      seen_.push_back(std::move(s));
    }
    if (reply.advance.count()) corvane::HostClock::advanceBy(reply.advance);
    if (reply.hang) {
      http::read(stream, buffer, req, ec);  // until the client gives up and closes
      return;
    }
    http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
    res.body() = reply.body;
    for (const auto& [k, v] : reply.headers) res.set(k, v);
    res.keep_alive(false);
    res.prepare_payload();
    http::write(stream, res, ec);
    stream.shutdown(ec);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ssl::context tls_;
  std::mutex m_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

template <class T>
inline T await(asio::awaitable<T> work) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(work), asio::use_future);
  io.run();
  return result.get();
}

}  // namespace httpstest
