#include "TlsDevice.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fstream>
#include <span>
#include <string>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"

namespace corvane::e2e {

namespace asio = boost::asio;

struct TlsDevice::Link {
  using Stream = boost::beast::websocket::stream<boost::beast::ssl_stream<asio::ip::tcp::socket>>;
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::unique_ptr<Stream> ws;
  int fd() { return boost::beast::get_lowest_layer(*ws).native_handle(); }
};

TlsDevice::TlsDevice(uint16_t port, std::chrono::seconds patience, std::string from)
    : patience_(patience), link_(std::make_unique<Link>()) {
  link_->tls.set_verify_mode(asio::ssl::verify_none);  // a self-signed certificate, pinned below
  link_->ws = std::make_unique<Link::Stream>(link_->io, link_->tls);
  auto& ws = *link_->ws;
  auto& socket = boost::beast::get_lowest_layer(ws);
  if (!from.empty()) {
    socket.open(asio::ip::tcp::v4());
    socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
  }
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  if (X509* cert = SSL_get1_peer_certificate(ws.next_layer().native_handle())) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len > 0) pinned = TLSIdentity::fingerprintOf(std::span<const uint8_t>(der, static_cast<std::size_t>(len)));
    OPENSSL_free(der);
    X509_free(cert);
  }
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
}

TlsDevice::~TlsDevice() = default;

TlsDevice::Reading::Reading(TlsDevice& device) : device_(device) {
  device_.readerThread_ = static_cast<int>(::gettid());
  device_.reading_ = true;
}

TlsDevice::Reading::~Reading() { device_.reading_ = false; }

bool TlsDevice::reading() const {
  if (!reading_.load()) return false;
  // The thread's state from the kernel: "S" while it sleeps in the socket's
  // wait; running or runnable ("R") once bytes for it came in.
  std::ifstream stat("/proc/self/task/" + std::to_string(readerThread_.load()) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return reading_.load();
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return reading_.load();
  return line[close + 2] == 'S' && reading_.load();
}

void TlsDevice::send(const boost::json::object& o) {
  link_->ws->write(asio::buffer(boost::json::serialize(o)));
}

void TlsDevice::sendText(std::string_view text) { link_->ws->write(asio::buffer(text.data(), text.size())); }

std::optional<boost::json::object> TlsDevice::read() {
  Reading inRead(*this);
  try {
    for (;;) {
      boost::beast::flat_buffer buf;
      link_->ws->read(buf);
      if (link_->ws->got_binary()) continue;
      return boost::json::parse(boost::beast::buffers_to_string(buf.data())).as_object();
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

uint16_t TlsDevice::closeWith(uint16_t code) {
  boost::beast::error_code ec;
  link_->ws->close(boost::beast::websocket::close_reason(code), ec);
  return closeCode();
}

uint16_t TlsDevice::closeCode() const { return static_cast<uint16_t>(link_->ws->reason().code); }

template <class F>
auto TlsDevice::watched(F reads) -> decltype(reads()) {
  std::promise<void> finished;
  auto done = finished.get_future();
  std::thread watchdog([&, fd = link_->fd()] {
    if (done.wait_for(patience_) != std::future_status::ready) ::shutdown(fd, SHUT_RDWR);
  });
  auto answer = reads();
  finished.set_value();
  watchdog.join();
  return answer;
}

std::optional<boost::json::object> TlsDevice::readType(std::string_view type) {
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

std::optional<TlsDevice::Message> TlsDevice::next() {
  return watched([&]() -> std::optional<Message> {
    Reading inRead(*this);
    try {
      boost::beast::flat_buffer buf;
      link_->ws->read(buf);
      Message m;
      const auto bytes = buf.data();
      if (link_->ws->got_binary()) {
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

void TlsDevice::abort() { ::shutdown(link_->fd(), SHUT_RDWR); }

std::optional<boost::json::object> pairByCode(TlsDevice& device, const VornPairingSecret& secret) {
  PairHello h;
  h.id = secret.pairId();
  auto nonce = Crypto::randomBytes(PairHello::nonceBytes);
  std::copy(nonce.begin(), nonce.end(), h.nonce.begin());
  device.send(VornPairingWire::hello(h));
  auto challenge = device.read();
  if (!challenge || challenge->at("type").as_string() != "pair_challenge") return challenge;
  const auto macNonce =
      Base64::decode(std::string_view(challenge->at("nonce").as_string())).value_or(std::vector<uint8_t>{});
  PairProof p;
  p.proof = secret.appProof(h.nonce, macNonce, device.pinned);
  device.send(VornPairingWire::proof(p));
  return device.read();
}

}  // namespace corvane::e2e
