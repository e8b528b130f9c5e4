#include "RodaziWorkerSim/HostLink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace rodazi_sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace json = boost::json;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Socket = beast::websocket::stream<ssl::stream<tcp::socket>>;

struct HostLink::State {
  asio::io_context io;
  std::optional<Socket> ws;
  std::thread thread;
  std::mutex lock;
  std::deque<json::object> arrived;
  bool ended = false;
  int wake[2] = {-1, -1};
  beast::flat_buffer buffer;
  std::deque<std::string> outgoing;  // the front one is being written

  void arrive(std::optional<json::object> message) {
    {
      std::lock_guard guard(lock);
      if (message) arrived.push_back(std::move(*message));
      else ended = true;
    }
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
  }
  void writeNext() {
    ws->async_write(asio::buffer(outgoing.front()), [this](beast::error_code ec, std::size_t) {
      outgoing.pop_front();
      if (!ec && !outgoing.empty()) writeNext();
    });
  }
  void readNext() {
    ws->async_read(buffer, [this](beast::error_code ec, std::size_t) {
      if (ec) return arrive(std::nullopt);
      boost::system::error_code bad;
      auto v = json::parse(beast::buffers_to_string(buffer.data()), bad);
      buffer.consume(buffer.size());
      if (!bad && v.is_object()) arrive(std::move(v.get_object()));
      readNext();
    });
  }
};

namespace {

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The DER bytes of the certificate in a PEM file; empty when unreadable.
std::string certificateDer(const std::filesystem::path& file) {
  const auto pem = fileText(file);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  std::string der;
  if (cert) {
    unsigned char* bytes = nullptr;
    const int n = i2d_X509(cert, &bytes);
    if (n > 0) der.assign(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(n));
    OPENSSL_free(bytes);
    X509_free(cert);
  }
  if (bio) BIO_free(bio);
  return der;
}

}  // namespace

std::unique_ptr<HostLink> HostLink::open(const std::filesystem::path& hostFolder, std::string& why) {
  boost::system::error_code ec;
  auto config = json::parse(fileText(hostFolder / "config.json"), ec);
  if (ec || !config.is_object()) {
    why = "no readable config.json in " + hostFolder.string();
    return nullptr;
  }
  const auto& o = config.get_object();
  const auto* token = o.if_contains("token");
  const auto* port = o.if_contains("port");
  if (!token || !token->is_string() || !port || !port->is_int64()) {
    why = "config.json names no token and port";
    return nullptr;
  }
  const auto* tls = o.if_contains("tls");
  if (tls && tls->is_bool() && !tls->get_bool()) {
    why = "the host runs without TLS; her connection needs it";
    return nullptr;
  }
  // Only the host's own certificate is accepted.
  const std::string pinned = certificateDer(hostFolder / "tls" / "cert.pem");
  if (pinned.empty()) {
    why = "the host's certificate is not readable";
    return nullptr;
  }

  auto state = std::make_shared<State>();
  if (::pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = "no pipe";
    return nullptr;
  }
  ssl::context tlsContext(ssl::context::tls_client);
  tlsContext.set_verify_mode(ssl::verify_peer);
  tlsContext.set_verify_callback([pinned](bool, ssl::verify_context& context) {
    X509* cert = X509_STORE_CTX_get_current_cert(context.native_handle());
    unsigned char* bytes = nullptr;
    const int n = cert ? i2d_X509(cert, &bytes) : 0;
    const bool same = n > 0 && std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(n)) == pinned;
    OPENSSL_free(bytes);
    return same;
  });
  state->ws.emplace(state->io, tlsContext);
  auto& ws = *state->ws;
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port->get_int64()));
  beast::get_lowest_layer(ws).connect(at, ec);
  if (!ec) {
    const int fd = beast::get_lowest_layer(ws).native_handle();
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // A host that takes the connection but never answers does not hold her turn for ever.
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  if (!ec) ws.next_layer().handshake(ssl::stream_base::client, ec);
  if (!ec) ws.handshake("127.0.0.1", "/", ec);
  if (ec) {
    why = "the host did not take her connection (" + ec.message() + ")";
    return nullptr;
  }
  ws.text(true);
  ws.write(asio::buffer(json::serialize(json::object{{"type", "hello"},
                                                     {"token", token->get_string()},
                                                     {"device", "Rodazi"},
                                                     {"deviceId", "rodazi-worker-sim"},
                                                     {"protocol", 4},
                                                     {"role", "agent"}})),
           ec);
  // The host's first answer says whether it took her in.
  for (int i = 0; !ec && i < 16; ++i) {
    ws.read(state->buffer, ec);
    if (ec) break;
    auto v = json::parse(beast::buffers_to_string(state->buffer.data()), ec);
    state->buffer.consume(state->buffer.size());
    if (ec || !v.is_object()) break;
    const auto* type = v.get_object().if_contains("type");
    if (type && type->is_string() && type->get_string() == "auth_ok") {
      state->readNext();
      State* raw = state.get();
      state->thread = std::thread([raw] { raw->io.run(); });
      return std::unique_ptr<HostLink>(new HostLink(state));
    }
    if (type && type->is_string() && type->get_string() == "error") break;
  }
  why = "the host refused her hello";
  return nullptr;
}

HostLink::~HostLink() {
  asio::post(state_->io, [state = state_] {
    beast::error_code ignored;
    beast::get_lowest_layer(*state->ws).close(ignored);
  });
  if (state_->thread.joinable()) state_->thread.join();
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
}

void HostLink::send(const json::object& message) {
  auto text = std::make_shared<std::string>(json::serialize(message));
  asio::post(state_->io, [state = state_, text] {
    state->outgoing.push_back(std::move(*text));
    if (state->outgoing.size() == 1) state->writeNext();
  });
}

int HostLink::descriptor() const { return state_->wake[0]; }

std::optional<json::object> HostLink::next() {
  char drain[64];
  while (::read(state_->wake[0], drain, sizeof drain) > 0) {
  }
  std::lock_guard guard(state_->lock);
  if (state_->arrived.empty()) return std::nullopt;
  auto front = std::move(state_->arrived.front());
  state_->arrived.pop_front();
  // Another waits: the descriptor stays readable for it.
  if (!state_->arrived.empty()) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(state_->wake[1], &byte, 1);
  }
  return front;
}

bool HostLink::ended() const {
  std::lock_guard guard(state_->lock);
  return state_->ended;
}

}  // namespace rodazi_sim
