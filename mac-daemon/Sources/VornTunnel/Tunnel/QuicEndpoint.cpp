#include "VornTunnel/Tunnel/QuicEndpoint.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/DeadlineMark.h"
#include "CorvaneCore/Hex.h"
#include "VornTunnel/Relay/Reflector.h"
#include "VornTunnel/Relay/RelayClient.h"
#include "VornTunnel/Tunnel/DatagramSocket.h"
#include "VornTunnel/Tunnel/PunchMessage.h"

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace corvane {

// ---------------------------------------------------------------- identities

std::string EndpointId::text() const { return Hex::encode(key); }
std::string EndpointId::shortText() const { return text().substr(0, 10); }

std::optional<EndpointId> EndpointId::parse(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto bytes = Hex::decode(text);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  EndpointId id;
  std::memcpy(id.key.data(), bytes->data(), 32);
  return id;
}

std::optional<EndpointId> EndpointId::ofSecret(std::span<const uint8_t> secretKey) {
  if (secretKey.size() != 32) return std::nullopt;
  auto pub = Crypto::ed25519PublicKey(secretKey);
  if (!pub) return std::nullopt;
  return EndpointId{*pub};
}

namespace {

constexpr std::size_t kCidLen = 16;
constexpr std::size_t kMaxUdpPayload = 1452;
constexpr std::size_t kStreamWindow = 2u << 20;
constexpr std::size_t kConnWindow = 6u << 20;
constexpr std::size_t kMaxHandshaking = 256;
// Beyond this many handshakes in progress, a direct Initial must first prove
// its address with a Retry token.
constexpr std::size_t kRetryAbove = 8;
constexpr ngtcp2_duration kRetryTokenLife = 10 * NGTCP2_SECONDS;
// The smallest datagram that may open a connection (a dialer pads its first one to this).
constexpr std::size_t kMinFirstDatagram = 1200;

// The key of this process's Retry tokens: a token outlives no restart.
const std::array<uint8_t, 32>& retrySecret() {
  static const std::array<uint8_t, 32> secret = [] {
    std::array<uint8_t, 32> s{};
    auto bytes = Crypto::randomBytes(s.size());
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
  }();
  return secret;
}
constexpr int kMaxPacketsPerTurn = 512;
// Packets sent together: one system call on a direct path (44 full packets
// stay under the 64 KiB a segmentation-offload send takes), one message
// through a relay.
constexpr std::size_t kBatchPackets = 44;
constexpr std::size_t kBatchBytes = kBatchPackets * kMaxUdpPayload;

// TLS 1.3 only, QUIC's ciphers, raw public keys for both sides.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK:"
    "%DISABLE_TLS13_COMPAT_MODE";

ngtcp2_tstamp timestamp() { return static_cast<ngtcp2_tstamp>(HostClock::now().time_since_epoch().count()); }

HostClock::time_point fromTimestamp(ngtcp2_tstamp t) {
  return HostClock::time_point(HostClock::duration(static_cast<HostClock::rep>(t)));
}

void fillRandom(uint8_t* dest, std::size_t len) {
  auto bytes = Crypto::randomBytes(len);
  std::memcpy(dest, bytes.data(), len);
}

void randCallback(uint8_t* dest, size_t destlen, const ngtcp2_rand_ctx*) {
  fillRandom(dest, destlen);
  // The one single-byte draw of a connection decides whether it greases the
  // QUIC fixed bit (0x40) when the peer allows it, which this library always
  // announces. Our packets keep the bit, so that the punching messages that
  // share the socket and the relay path (which have it clear) never reach QUIC.
  if (destlen == 1) dest[0] &= 0xFE;
}

// Waits on a timer of the endpoint; in virtual time the driver learns the
// deadline, so a test's clock jumps to QUIC's own timers as to any other.
template <class Handler>
void waitOn(HostTimer& t, Handler&& h) {
  std::shared_ptr<DeadlineMark> mark;
  if (HostClock::isVirtual()) mark = std::make_shared<DeadlineMark>(t.expiry());
  t.async_wait([mark = std::move(mark), h = std::forward<Handler>(h)](const boost::system::error_code& ec) mutable {
    mark.reset();
    h(ec);
  });
}

std::string cidKey(const uint8_t* data, std::size_t len) { return std::string(reinterpret_cast<const char*>(data), len); }

// Peers reached through a relay get an address of 100::/64, the prefix set
// aside for discarding (RFC 6666), which no real path ever uses: the relay's
// number, then the peer's number on that relay.
constexpr std::array<uint8_t, 8> kRelayPrefix = {0x01, 0, 0, 0, 0, 0, 0, 0};

bool isRelayAddress(const udp::endpoint& ep) {
  if (!ep.address().is_v6()) return false;
  auto b = ep.address().to_v6().to_bytes();
  return std::equal(kRelayPrefix.begin(), kRelayPrefix.end(), b.begin());
}

udp::endpoint relayAddressOf(uint32_t relayNumber, uint32_t peerNumber) {
  asio::ip::address_v6::bytes_type b{};
  std::copy(kRelayPrefix.begin(), kRelayPrefix.end(), b.begin());
  for (int i = 0; i < 4; ++i) {
    b[8 + i] = static_cast<uint8_t>(relayNumber >> (24 - 8 * i));
    b[12 + i] = static_cast<uint8_t>(peerNumber >> (24 - 8 * i));
  }
  return udp::endpoint(asio::ip::address_v6(b), 1);
}

// The local side of a dialing connection's relayed path. A client migrates
// only between paths whose local addresses differ, and a relayed path and a
// direct one share the socket: so the dialing side names this address of the
// same prefix (relay and peer number 0, which no peer gets) as the local end
// of its relayed paths. The listening side keeps its real local address on
// every path, so to it a move is an ordinary change of the peer's address.
udp::endpoint relayLocalAddress() { return relayAddressOf(0, 0); }

uint32_t peerNumberOf(const udp::endpoint& ep) {
  auto b = ep.address().to_v6().to_bytes();
  return (uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) | (uint32_t(b[14]) << 8) | uint32_t(b[15]);
}

punch::Address punchAddress(const udp::endpoint& ep) {
  punch::Address a;
  if (ep.address().is_v4()) {
    auto b = ep.address().to_v4().to_bytes();
    a.ip.assign(b.begin(), b.end());
  } else {
    auto b = ep.address().to_v6().to_bytes();
    a.ip.assign(b.begin(), b.end());
  }
  a.port = ep.port();
  return a;
}

std::optional<udp::endpoint> endpointOf(const std::vector<uint8_t>& ip, uint16_t port) {
  if (ip.size() == 4) {
    asio::ip::address_v4::bytes_type b{};
    std::copy(ip.begin(), ip.end(), b.begin());
    return udp::endpoint(asio::ip::address_v4(b), port);
  }
  if (ip.size() == 16) {
    asio::ip::address_v6::bytes_type b{};
    std::copy(ip.begin(), ip.end(), b.begin());
    return udp::endpoint(asio::ip::address_v6(b), port);
  }
  return std::nullopt;
}

std::string addressText(const udp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(ep.port());
  return a.to_string() + ":" + std::to_string(ep.port());
}

udp::endpoint toEndpoint(const ngtcp2_addr& addr) {
  udp::endpoint ep;
  std::memcpy(ep.data(), addr.addr, addr.addrlen);
  ep.resize(addr.addrlen);
  return ep;
}

// The Ed25519 key of the peer's raw public key, when it sent exactly one.
std::optional<std::array<uint8_t, 32>> peerRawKey(gnutls_session_t session) {
  if (gnutls_certificate_type_get2(session, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_RAWPK) return std::nullopt;
  unsigned count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
  if (!certs || count != 1) return std::nullopt;
  gnutls_pubkey_t pub = nullptr;
  if (gnutls_pubkey_init(&pub) < 0) return std::nullopt;
  std::optional<std::array<uint8_t, 32>> key;
  gnutls_ecc_curve_t curve{};
  gnutls_datum_t x{};
  if (gnutls_pubkey_import(pub, &certs[0], GNUTLS_X509_FMT_DER) >= 0 &&
      gnutls_pubkey_export_ecc_raw2(pub, &curve, &x, nullptr, 0) >= 0) {
    if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) {
      key.emplace();
      std::memcpy(key->data(), x.data, 32);
    }
    gnutls_free(x.data);
  }
  gnutls_pubkey_deinit(pub);
  return key;
}

int verifyPeer(gnutls_session_t session);

// The endpoint's TLS identity: its raw public key and the priority in force.
struct Credentials {
  gnutls_certificate_credentials_t cred = nullptr;
  gnutls_priority_t priority = nullptr;
  ~Credentials() {
    if (cred) gnutls_certificate_free_credentials(cred);
    if (priority) gnutls_priority_deinit(priority);
  }

  bool make(const std::array<uint8_t, 32>& secret, bool presentKey, std::string& error) {
    if (!presentKey) {
      // Checks that a listener refuses a client that shows no key.
      if (gnutls_certificate_allocate_credentials(&cred) < 0) return false;
      gnutls_certificate_set_verify_function(cred, verifyPeer);
      const char* where = nullptr;
      return gnutls_priority_init(&priority, kPriority, &where) >= 0;
    }
    auto pub = Crypto::ed25519PublicKey(secret);
    if (!pub) {
      error = "chave secreta inválida";
      return false;
    }
    if (gnutls_certificate_allocate_credentials(&cred) < 0) {
      error = "não criei as credenciais TLS";
      return false;
    }
    gnutls_privkey_t priv = nullptr;
    gnutls_pubkey_t pubkey = nullptr;
    gnutls_datum_t x{pub->data(), 32};
    gnutls_datum_t k{const_cast<uint8_t*>(secret.data()), 32};
    int rc = gnutls_privkey_init(&priv);
    if (rc >= 0) rc = gnutls_privkey_import_ecc_raw(priv, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k);
    if (rc >= 0) rc = gnutls_pubkey_init(&pubkey);
    if (rc >= 0) rc = gnutls_pubkey_import_ecc_raw(pubkey, GNUTLS_ECC_CURVE_ED25519, &x, nullptr);
    gnutls_pcert_st pcert{};
    bool pcertMade = false;
    if (rc >= 0) {
      rc = gnutls_pcert_import_rawpk(&pcert, pubkey, 0);
      pcertMade = rc >= 0;
      if (pcertMade) pubkey = nullptr;  // now owned by pcert
    }
    if (rc >= 0) rc = gnutls_certificate_set_key(cred, nullptr, 0, &pcert, 1, priv);
    if (rc < 0) {
      error = gnutls_strerror(rc);
      if (pcertMade) gnutls_pcert_deinit(&pcert);
      if (pubkey) gnutls_pubkey_deinit(pubkey);
      if (priv) gnutls_privkey_deinit(priv);
      return false;
    }
    // pcert's contents and priv now belong to the credentials.
    gnutls_certificate_set_verify_function(cred, verifyPeer);
    const char* where = nullptr;
    rc = gnutls_priority_init(&priority, kPriority, &where);
    if (rc < 0) {
      error = std::string(gnutls_strerror(rc)) + (where ? std::string(" em ") + where : std::string());
      return false;
    }
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------- endpoint

class QuicConn;
class QuicStream;

struct QuicEndpoint::Impl : std::enable_shared_from_this<QuicEndpoint::Impl> {
  Impl(asio::io_context& c, QuicEndpointOptions o) : ctx(c), strand(asio::make_strand(c)), options(std::move(o)) {}

  asio::io_context& ctx;
  asio::strand<asio::io_context::executor_type> strand;
  std::shared_ptr<DatagramSocket> socket;
  QuicEndpointOptions options;
  EndpointId id;
  Credentials creds;
  udp::endpoint local;
  bool closed = false;

  std::unordered_map<std::string, std::shared_ptr<QuicConn>> byCid;
  std::vector<std::shared_ptr<QuicConn>> conns;
  std::deque<std::shared_ptr<QuicConn>> ready;
  std::deque<ConnectionHandler> waiters;
  std::vector<std::shared_ptr<QuicConn>> dirty;

  void onDatagram(const uint8_t* data, std::size_t len, const udp::endpoint& from);
  void flushDirty();
  void markDirty(const std::shared_ptr<QuicConn>& c);
  void send(const uint8_t* data, std::size_t len, const udp::endpoint& to);
  // Sends `len` bytes of back-to-back packets of `segment` bytes each (the
  // last may be shorter) in one system call where the kernel can split them.
  void sendBatch(const uint8_t* data, std::size_t len, std::size_t segment, const udp::endpoint& to);
  std::vector<uint8_t> batch = std::vector<uint8_t>(kBatchBytes);
  void deliverReady();
  void forget(const std::shared_ptr<QuicConn>& c);
  std::size_t handshaking() const;
  void closeNow();
  // The dialing connection, or nothing when it could not start (`handler` then already ran).
  std::shared_ptr<QuicConn> startDial(const udp::endpoint& to, EndpointId expected, std::string alpn,
                                      DialHandler handler);
  struct DialRace;
  void race(EndpointId expected, QuicDialTarget target, std::string alpn, std::function<void(QuicDialResult)> done);
  // Address validation of direct Initials while many handshakes are in progress.
  void sendRetry(const ngtcp2_pkt_hd& hd, const udp::endpoint& from);
  void sendVersionNegotiation(const ngtcp2_version_cid& vc, std::size_t len, const udp::endpoint& from);
  std::map<std::string, ngtcp2_tstamp> usedRetryTokens;  // token → when it was used

  // Relay servers, one link per URL for the endpoint's life; its client is
  // replaced on each reconnection, so relayed addresses stay valid.
  struct RelayLink {
    std::string url;
    uint32_t number = 0;
    std::optional<std::string> token;
    std::shared_ptr<RelayClient> client;
    uint64_t generation = 0;
    bool ready = false;
    std::vector<std::function<void(std::string error)>> waiting;
  };
  struct RelayPeer {
    uint32_t relay = 0;
    relay::Key key{};
  };
  std::map<std::string, std::shared_ptr<RelayLink>> relayByUrl;
  std::vector<std::shared_ptr<RelayLink>> relayByNumber;  // number - 1
  std::vector<RelayPeer> relayPeers;                      // number - 1
  std::map<std::pair<uint32_t, relay::Key>, uint32_t> relayPeerNumbers;
  std::vector<IrohRelayEntry> relays;  // the home relay candidates, in order
  std::size_t homeChoice = 0;
  int homeFailures = 0;
  bool everOnline = false;
  std::shared_ptr<RelayLink> home;
  Scheduled homeRetry;
  std::vector<std::function<void()>> onlineWaiters;
  mutable std::mutex homeLock;
  std::optional<std::string> homeUrl;

  std::shared_ptr<RelayLink> relayLink(const std::string& url);
  void openRelay(const std::shared_ptr<RelayLink>& link);
  void connectHome();
  void onHomeReady();
  void onHomeClosed(bool wasReady);
  udp::endpoint relayAddress(const RelayLink& link, const relay::Key& peer);
  void sendRelayed(const uint8_t* data, std::size_t len, std::size_t segment, const udp::endpoint& to);
  std::string relayUrlOf(const udp::endpoint& ep) const;
  void onPeerGone(uint32_t relayNumber, const relay::Key& peer);

  // Address discovery: each relay's reflector tells the address and port it
  // saw this socket's probe come from.
  struct ReflectorProbe {
    Reflector::TransactionId id{};
    udp::endpoint to;
  };
  std::vector<ReflectorProbe> reflectorProbes;
  std::vector<udp::endpoint> reflected;  // under homeLock
  std::optional<udp::resolver> resolver;
  void discover(const RelayLink& link);
  void probeReflector(const udp::endpoint& to);
  void onReflected(const uint8_t* data, std::size_t len, const udp::endpoint& from);
  // The direct addresses: the interfaces' addresses with the bound port, then
  // the reflected ones; at most 16.
  std::vector<udp::endpoint> candidates() const;
  // Hole punching: probes and answers arrive on the socket, candidates through a relay.
  void onPunchDirect(const uint8_t* data, std::size_t len, const udp::endpoint& from);
  void onPunchRelayed(const RelayLink& link, const relay::Key& from, std::span<const uint8_t> message);
  // A change of the host's network: the public addresses are learnt again and
  // relayed connections punch again once the burst of changes settled.
  std::shared_ptr<void> networkWatch;
  Scheduled networkSettled;
  void onNetworkChange();
};

class QuicStream : public TunnelStream, public std::enable_shared_from_this<QuicStream> {
 public:
  QuicStream(std::shared_ptr<QuicConn> conn, int64_t id) : conn_(std::move(conn)), id_(id) {}
  void read(std::size_t maxBytes, ReadHandler handler) override;
  void writeAll(TunnelBytes bytes, std::function<void(bool ok)> done) override;
  void finish() override;
  std::string writeError() const override { return writeError_; }

  // Strand side.
  struct Chunk {
    TunnelBytes bytes;
    uint64_t start = 0;
    std::function<void(bool)> done;
    bool handed = false;
    uint64_t end() const { return start + bytes.size(); }
  };
  std::shared_ptr<QuicConn> conn_;
  int64_t id_;
  std::deque<Chunk> chunks;
  uint64_t queued = 0;     // stream offset after the last queued byte
  uint64_t sent = 0;       // bytes handed to the connection
  uint64_t acked = 0;
  bool finRequested = false;
  bool finSent = false;
  bool writeFailed = false;

  std::vector<uint8_t> rbuf;
  std::size_t rpos = 0;
  bool recvFin = false;
  bool recvFailed = false;
  std::optional<std::pair<std::size_t, ReadHandler>> pendingRead;
  bool deliverPosted = false;

  bool hasWork() const { return !writeFailed && (sent < queued || (finRequested && !finSent)); }
  std::size_t collect(ngtcp2_vec* vecs, std::size_t max) const;
  void advance(uint64_t n, bool fin);
  void ackedUpTo(uint64_t offset);
  void deliver();
  void postDeliver();
  // The stream is over in both directions: writes fail, reads end after what arrived.
  void fail(std::string why);
  // Only our sending half is over (the peer stopped reading it): the peer's
  // bytes still arrive and are read up to its end.
  void failWrites(std::string why);
  // Set on the endpoint's strand before any write is failed, read after its `done(false)`.
  std::string writeError_;
};

class QuicConn : public TunnelConnection, public std::enable_shared_from_this<QuicConn> {
 public:
  enum class State { handshaking, open, closing, draining, gone };

  QuicConn(std::shared_ptr<QuicEndpoint::Impl> ep, bool server)
      : ep(std::move(ep)),
        isServer(server),
        timer(this->ep->strand),
        lingerTimer(this->ep->strand),
        punchTimer(this->ep->strand),
        directWatch(this->ep->strand) {}
  ~QuicConn() override {
    if (conn) ngtcp2_conn_del(conn);
    if (session) gnutls_deinit(session);
  }

  // TunnelConnection (any thread).
  EndpointId remoteId() const override { return EndpointId{peerKey.value_or(std::array<uint8_t, 32>{})}; }
  void acceptBiStream(StreamHandler handler) override;
  void openBiStream(StreamHandler handler) override;
  void close(uint64_t code, std::string_view reason) override;
  TunnelConnectionStats stats() const override {
    std::lock_guard lock(snapLock);
    return snapStats;
  }
  std::vector<TunnelPathInfo> paths() const override {
    std::lock_guard lock(snapLock);
    if (!snapPath) return {};
    return {*snapPath};
  }
  std::optional<int64_t> rttMs() const override {
    std::lock_guard lock(snapLock);
    return snapRtt;
  }
  void onClosed(std::function<void(TunnelCloseInfo)> handler) override;

  // Strand side.
  // A server connection after a Retry also gets the Retry's source id and
  // the token the client returned.
  bool setUp(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, const udp::endpoint& remote, uint32_t version,
             const ngtcp2_cid* originalDcid, std::string& error, const ngtcp2_cid* retryScid = nullptr,
             ngtcp2_vec token = {});
  void onPacket(const uint8_t* data, std::size_t len, const udp::endpoint& from);
  void writeOut();
  void scheduleWrite();
  void armTimer();
  void onTimer();
  void closeWith(const ngtcp2_connection_close_error& ccerr, TunnelCloseInfo info);
  void enterDraining();
  void end(TunnelCloseInfo info, bool removeNow);
  void remove();
  void updateSnapshot();
  int handshakeDone();
  // Hole punching of a connection that started through a relay.
  void sendCandidates(bool answerWanted);
  void onCandidates(const punch::Candidates& c);
  void probeTick();
  void onAnswer(const udp::endpoint& from);
  void pathValidated(const udp::endpoint& to, bool ok);
  void watchDirect();
  void fallBack();
  void networkChanged();
  void deliverStreams();
  void openPending();

  std::shared_ptr<QuicEndpoint::Impl> ep;
  bool isServer;
  ngtcp2_conn* conn = nullptr;
  gnutls_session_t session = nullptr;
  ngtcp2_crypto_conn_ref ref{};
  ngtcp2_sockaddr_union localAddr{}, remoteAddr{};
  udp::endpoint remote;
  std::vector<std::string> alpns;
  std::optional<std::array<uint8_t, 32>> expected;
  std::optional<std::array<uint8_t, 32>> peerKey;
  State state = State::handshaking;
  std::vector<std::string> cids;
  HostTimer timer;
  ngtcp2_tstamp armedAt = UINT64_MAX;
  bool writePosted = false;
  bool delivered = false;
  std::vector<uint8_t> closePacket;
  std::optional<TunnelCloseInfo> closeInfo;
  std::vector<std::function<void(TunnelCloseInfo)>> closedHandlers;
  QuicEndpoint::DialHandler dial;
  HostTimer lingerTimer;

  // Hole punching: the relayed path this connection started on, the nonce we
  // sent with our candidates (probes carrying it are answered), the peer's
  // nonce and candidates (probed every 100 ms for 2 s), and the direct path
  // in use once QUIC validated it.
  std::optional<udp::endpoint> relayPath;
  punch::Nonce ourNonce{};
  bool nonceIssued = false;
  std::optional<punch::Nonce> peerNonce;
  std::vector<udp::endpoint> peerCandidates;
  int probesLeft = 0;
  HostTimer punchTimer;
  bool migrating = false;
  std::optional<udp::endpoint> directPath;
  HostClock::time_point lastDirect{};
  HostTimer directWatch;
  Scheduled repunch;
  // The network changed while on a direct path: once it falls back, punch at once.
  bool networkMoved = false;
  // The listening side's name for the relayed path as QUIC sees it: the relay
  // address under one of two ports (the relay routes by address alone). On
  // moving to a direct path QUIC goes on checking the path it left for several
  // seconds and, while that check runs, never moves back to that path; so each
  // return to the relay comes in under the other name, a path QUIC has not
  // left, and the peer's first packet there that decrypts and is not a mere
  // probe moves the host, by QUIC's own rules (highest packet number, a path
  // check of its own through the relay).
  udp::endpoint relayName;
  bool onRelayName = false;
  void noteRelayName();

  std::map<int64_t, std::shared_ptr<QuicStream>> streams;
  std::deque<std::shared_ptr<QuicStream>> incoming;
  std::deque<StreamHandler> acceptWaiters;
  std::deque<StreamHandler> openWaiters;
  bool streamsPosted = false;

  TunnelConnectionStats counters;
  uint64_t congestionEvents = 0;
  ngtcp2_tstamp lastRecoveryStart = UINT64_MAX;
  uint64_t lostOfClosedStreams = 0;

  mutable std::mutex snapLock;
  TunnelConnectionStats snapStats;
  std::optional<TunnelPathInfo> snapPath;
  std::optional<int64_t> snapRtt;
};

namespace {

QuicConn* connOf(ngtcp2_crypto_conn_ref* ref) { return static_cast<QuicConn*>(ref->user_data); }
ngtcp2_conn* getConn(ngtcp2_crypto_conn_ref* ref) { return connOf(ref)->conn; }

int verifyPeer(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  if (!ref) return -1;
  auto* c = connOf(ref);
  auto key = peerRawKey(session);
  if (!key) return -1;
  if (c->expected && !Crypto::constantTimeEquals(*key, *c->expected)) return -1;
  c->peerKey = key;
  return 0;
}

QuicStream* streamOf(void* streamUserData) { return static_cast<QuicStream*>(streamUserData); }

int onHandshakeCompleted(ngtcp2_conn*, void* user) { return static_cast<QuicConn*>(user)->handshakeDone(); }

// Once the server confirmed the handshake, it has our proven key and QUIC
// allows migration: the dialing side of a relayed connection starts punching.
int onHandshakeConfirmed(ngtcp2_conn*, void* user) {
  auto* c = static_cast<QuicConn*>(user);
  if (!c->isServer && c->relayPath && c->ep->options.punch)
    asio::post(c->ep->strand, [self = c->shared_from_this()] { self->sendCandidates(true); });
  return 0;
}

int onRecvStreamData(ngtcp2_conn*, uint32_t flags, int64_t, uint64_t, const uint8_t* data, size_t len, void*,
                     void* streamUser) {
  auto* s = streamOf(streamUser);
  if (!s) return 0;
  if (len) {
    if (s->rpos > 0 && s->rpos * 2 >= s->rbuf.size()) {
      s->rbuf.erase(s->rbuf.begin(), s->rbuf.begin() + static_cast<std::ptrdiff_t>(s->rpos));
      s->rpos = 0;
    }
    s->rbuf.insert(s->rbuf.end(), data, data + len);
  }
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->recvFin = true;
  s->postDeliver();
  return 0;
}

int onAckedStreamData(ngtcp2_conn*, int64_t, uint64_t offset, uint64_t len, void*, void* streamUser) {
  if (auto* s = streamOf(streamUser)) s->ackedUpTo(offset + len);
  return 0;
}

int onStreamOpen(ngtcp2_conn*, int64_t streamId, void* user) {
  auto* c = static_cast<QuicConn*>(user);
  if (!ngtcp2_is_bidi_stream(streamId)) return 0;
  auto s = std::make_shared<QuicStream>(c->shared_from_this(), streamId);
  ngtcp2_conn_set_stream_user_data(c->conn, streamId, s.get());
  c->streams.emplace(streamId, s);
  c->incoming.push_back(s);
  c->deliverStreams();
  return 0;
}

int onStreamClose(ngtcp2_conn* conn, uint32_t, int64_t streamId, uint64_t code, void* user, void* streamUser) {
  auto* c = static_cast<QuicConn*>(user);
  if (auto* s = streamOf(streamUser)) {
    c->lostOfClosedStreams += ngtcp2_conn_get_stream_loss_count(conn, streamId);
    if (!s->recvFin) s->recvFailed = true;
    s->fail("the stream closed (code " + std::to_string(code) + ")");
  }
  c->streams.erase(streamId);
  return 0;
}

int onStreamReset(ngtcp2_conn*, int64_t, uint64_t, uint64_t, void*, void* streamUser) {
  if (auto* s = streamOf(streamUser)) {
    s->recvFailed = true;
    s->postDeliver();
  }
  return 0;
}

int onStopSending(ngtcp2_conn*, int64_t, uint64_t code, void*, void* streamUser) {
  if (auto* s = streamOf(streamUser)) s->failWrites("the peer stopped reading (code " + std::to_string(code) + ")");
  return 0;
}

int onExtendLocalBidi(ngtcp2_conn*, uint64_t, void* user) {
  auto* c = static_cast<QuicConn*>(user);
  asio::post(c->ep->strand, [self = c->shared_from_this()] { self->openPending(); });
  return 0;
}

int onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen, void* user) {
  auto* c = static_cast<QuicConn*>(user);
  fillRandom(cid->data, cidlen);
  cid->datalen = cidlen;
  fillRandom(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  auto key = cidKey(cid->data, cid->datalen);
  c->cids.push_back(key);
  c->ep->byCid[key] = c->shared_from_this();
  return 0;
}

int onPathValidation(ngtcp2_conn*, uint32_t, const ngtcp2_path* path, ngtcp2_path_validation_result res,
                     void* user) {
  static_cast<QuicConn*>(user)->pathValidated(toEndpoint(path->remote), res == NGTCP2_PATH_VALIDATION_RESULT_SUCCESS);
  return 0;
}

int onRemoveConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto* c = static_cast<QuicConn*>(user);
  auto key = cidKey(cid->data, cid->datalen);
  auto it = c->ep->byCid.find(key);
  if (it != c->ep->byCid.end() && it->second.get() == c) c->ep->byCid.erase(it);
  return 0;
}

ngtcp2_callbacks makeCallbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = randCallback;
  cb.get_new_connection_id = onNewConnectionId;
  cb.remove_connection_id = onRemoveConnectionId;
  cb.handshake_completed = onHandshakeCompleted;
  cb.handshake_confirmed = onHandshakeConfirmed;
  cb.recv_stream_data = onRecvStreamData;
  cb.acked_stream_data_offset = onAckedStreamData;
  cb.stream_open = onStreamOpen;
  cb.stream_close = onStreamClose;
  cb.stream_reset = onStreamReset;
  cb.stream_stop_sending = onStopSending;
  cb.extend_max_local_streams_bidi = onExtendLocalBidi;
  cb.path_validation = onPathValidation;
  return cb;
}

}  // namespace

// ---------------------------------------------------------------- stream

void QuicStream::read(std::size_t maxBytes, ReadHandler handler) {
  asio::post(conn_->ep->strand, [self = shared_from_this(), maxBytes, h = std::move(handler)]() mutable {
    if (self->pendingRead) {
      h(std::nullopt);  // one read at a time
      return;
    }
    self->pendingRead.emplace(maxBytes == 0 ? 1 : maxBytes, std::move(h));
    self->deliver();
  });
}

void QuicStream::writeAll(TunnelBytes bytes, std::function<void(bool)> done) {
  auto work = [self = shared_from_this(), b = std::move(bytes), d = std::move(done)]() mutable {
    auto& c = *self->conn_;
    if (self->writeFailed || self->finRequested || c.state != QuicConn::State::open) {
      if (self->writeError_.empty())
        self->writeError_ = self->finRequested ? "the stream was already finished" : "the connection is not open";
      if (d) d(false);
      return;
    }
    Chunk chunk{std::move(b), self->queued, std::move(d), false};
    self->queued = chunk.end();
    if (chunk.bytes.size() == 0) {
      chunk.handed = true;
      if (chunk.done) chunk.done(true);
      return;
    }
    self->chunks.push_back(std::move(chunk));
    c.scheduleWrite();
  };
  asio::post(conn_->ep->strand, std::move(work));
}

void QuicStream::finish() {
  asio::post(conn_->ep->strand, [self = shared_from_this()] {
    if (self->finRequested) return;
    self->finRequested = true;
    self->conn_->scheduleWrite();
  });
}

std::size_t QuicStream::collect(ngtcp2_vec* vecs, std::size_t max) const {
  std::size_t n = 0;
  for (const auto& c : chunks) {
    if (n >= max) break;
    if (c.end() <= sent) continue;
    uint64_t skip = sent > c.start ? sent - c.start : 0;
    const auto& head = c.bytes.head;
    if (skip < head.size()) {
      vecs[n++] = ngtcp2_vec{const_cast<uint8_t*>(head.data()) + skip, head.size() - skip};
      skip = 0;
    } else {
      skip -= head.size();
    }
    if (n < max && c.bytes.body && skip < c.bytes.body->size()) {
      vecs[n++] = ngtcp2_vec{const_cast<uint8_t*>(c.bytes.body->data()) + skip, c.bytes.body->size() - skip};
    }
  }
  return n;
}

void QuicStream::advance(uint64_t n, bool fin) {
  sent += n;
  if (fin) finSent = true;
  std::vector<std::function<void(bool)>> written;
  for (auto& c : chunks) {
    if (c.end() > sent) break;
    if (!c.handed) {
      c.handed = true;
      if (c.done) written.push_back(std::move(c.done));
      c.done = nullptr;
    }
  }
  // Completions run after the write loop, never inside it.
  for (auto& d : written) asio::post(conn_->ep->strand, [d = std::move(d)] { d(true); });
}

void QuicStream::ackedUpTo(uint64_t offset) {
  if (offset > acked) acked = offset;
  while (!chunks.empty() && chunks.front().handed && chunks.front().end() <= acked) chunks.pop_front();
}

void QuicStream::postDeliver() {
  if (deliverPosted || !pendingRead) return;
  deliverPosted = true;
  asio::post(conn_->ep->strand, [self = shared_from_this()] {
    self->deliverPosted = false;
    self->deliver();
  });
}

void QuicStream::deliver() {
  if (!pendingRead) return;
  auto& c = *conn_;
  std::size_t available = rbuf.size() - rpos;
  if (available > 0) {
    auto [max, handler] = std::move(*pendingRead);
    pendingRead.reset();
    std::size_t n = std::min(max, available);
    std::vector<uint8_t> chunk(rbuf.begin() + static_cast<std::ptrdiff_t>(rpos),
                               rbuf.begin() + static_cast<std::ptrdiff_t>(rpos + n));
    rpos += n;
    if (rpos == rbuf.size()) {
      rbuf.clear();
      rpos = 0;
    }
    if (c.conn && (c.state == QuicConn::State::open || c.state == QuicConn::State::handshaking)) {
      // The peer may send as much again: flow control follows what we consumed.
      ngtcp2_conn_extend_max_stream_offset(c.conn, id_, n);
      ngtcp2_conn_extend_max_offset(c.conn, n);
      c.scheduleWrite();
    }
    handler(std::move(chunk));
    return;
  }
  if (recvFin) {
    auto handler = std::move(pendingRead->second);
    pendingRead.reset();
    handler(std::vector<uint8_t>{});
    return;
  }
  if (recvFailed || c.state != QuicConn::State::open) {
    auto handler = std::move(pendingRead->second);
    pendingRead.reset();
    handler(std::nullopt);
  }
}

void QuicStream::fail(std::string why) {
  if (!recvFin) recvFailed = true;
  // What arrived before the end is handed to the pending read first, so a
  // reader that ends its link on the failed writes has it already.
  postDeliver();
  failWrites(std::move(why));
}

void QuicStream::failWrites(std::string why) {
  if (writeError_.empty()) writeError_ = std::move(why);
  writeFailed = true;
  for (auto& c : chunks) {
    if (!c.handed && c.done) asio::post(conn_->ep->strand, [d = std::move(c.done)] { d(false); });
    c.done = nullptr;
    c.handed = true;
  }
}

// ---------------------------------------------------------------- connection

bool QuicConn::setUp(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, const udp::endpoint& to, uint32_t version,
                     const ngtcp2_cid* originalDcid, std::string& error, const ngtcp2_cid* retryScid,
                     ngtcp2_vec token) {
  remote = to;
  if (isRelayAddress(to)) {
    relayPath = to;
    relayName = to;
    onRelayName = true;
  }
  const udp::endpoint localEnd = !isServer && isRelayAddress(to) ? relayLocalAddress() : ep->local;
  std::memcpy(&localAddr, localEnd.data(), localEnd.size());
  std::memcpy(&remoteAddr, remote.data(), remote.size());
  ngtcp2_path path{};
  path.local.addr = &localAddr.sa;
  path.local.addrlen = static_cast<ngtcp2_socklen>(localEnd.size());
  path.remote.addr = &remoteAddr.sa;
  path.remote.addrlen = static_cast<ngtcp2_socklen>(remote.size());

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = timestamp();
  settings.max_tx_udp_payload_size = kMaxUdpPayload;
  settings.handshake_timeout = uint64_t(ep->options.handshakeTimeoutMs) * NGTCP2_MILLISECONDS;
  settings.max_window = 4 * kConnWindow;
  settings.max_stream_window = 4 * kStreamWindow;
  if (token.len) settings.token = token;

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = kStreamWindow;
  params.initial_max_stream_data_bidi_remote = kStreamWindow;
  params.initial_max_stream_data_uni = 0;
  params.initial_max_data = kConnWindow;
  params.initial_max_streams_bidi = ep->options.peerStreams;
  params.initial_max_streams_uni = 0;
  params.max_idle_timeout = uint64_t(ep->options.idleTimeoutMs) * NGTCP2_MILLISECONDS;
  // Each move between the relay and a direct path takes a fresh connection id
  // of the peer's; with spares in hand a move never waits for one.
  params.active_connection_id_limit = 8;
  if (originalDcid) params.original_dcid = *originalDcid;
  if (retryScid) {
    params.retry_scid = *retryScid;
    params.retry_scid_present = 1;
  }

  auto callbacks = makeCallbacks(isServer);
  int rv = isServer ? ngtcp2_conn_server_new(&conn, &dcid, &scid, &path, version, &callbacks, &settings, &params,
                                             nullptr, this)
                    : ngtcp2_conn_client_new(&conn, &dcid, &scid, &path, version, &callbacks, &settings, &params,
                                             nullptr, this);
  if (rv != 0) {
    conn = nullptr;
    error = ngtcp2_strerror(rv);
    return false;
  }
  rv = gnutls_init(&session, (isServer ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_ENABLE_RAWPK |
                                 GNUTLS_NO_END_OF_EARLY_DATA);
  if (rv < 0) {
    session = nullptr;
    error = gnutls_strerror(rv);
    return false;
  }
  rv = gnutls_priority_set(session, ep->creds.priority);
  if (rv >= 0) rv = isServer ? ngtcp2_crypto_gnutls_configure_server_session(session)
                             : ngtcp2_crypto_gnutls_configure_client_session(session);
  if (rv < 0) {
    error = "não configurei a sessão TLS";
    return false;
  }
  ref.get_conn = getConn;
  ref.user_data = this;
  gnutls_session_set_ptr(session, &ref);
  rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, ep->creds.cred);
  if (rv < 0) {
    error = gnutls_strerror(rv);
    return false;
  }
  if (isServer) gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
  std::vector<gnutls_datum_t> protos;
  for (auto& a : alpns) protos.push_back({reinterpret_cast<unsigned char*>(a.data()), static_cast<unsigned>(a.size())});
  rv = gnutls_alpn_set_protocols(session, protos.data(), static_cast<unsigned>(protos.size()),
                                 isServer ? GNUTLS_ALPN_MANDATORY : 0);
  if (rv < 0) {
    error = gnutls_strerror(rv);
    return false;
  }
  ngtcp2_conn_set_tls_native_handle(conn, session);
  auto self = shared_from_this();
  auto key = cidKey(scid.data, scid.datalen);
  cids.push_back(key);
  ep->byCid[key] = self;
  // The client keeps addressing its first packets to the id it chose (or,
  // after a Retry, to the Retry's).
  if (const ngtcp2_cid* first = retryScid ? retryScid : originalDcid) {
    auto okey = cidKey(first->data, first->datalen);
    cids.push_back(okey);
    ep->byCid[okey] = self;
  }
  ep->conns.push_back(self);
  return true;
}

int QuicConn::handshakeDone() {
  // The key the handshake verified is the only source of the peer's identity.
  auto key = peerRawKey(session);
  if (!key || (expected && !Crypto::constantTimeEquals(*key, *expected))) return NGTCP2_ERR_CALLBACK_FAILURE;
  peerKey = key;
  gnutls_datum_t selected{};
  if (gnutls_alpn_get_selected_protocol(session, &selected) < 0) return NGTCP2_ERR_CALLBACK_FAILURE;
  std::string_view chosen(reinterpret_cast<const char*>(selected.data), selected.size);
  bool offered = false;
  for (const auto& a : alpns) offered = offered || a == chosen;
  if (!offered) return NGTCP2_ERR_CALLBACK_FAILURE;
  state = State::open;
  auto self = shared_from_this();
  if (isServer) {
    asio::post(ep->strand, [self] {
      if (self->state != State::open || self->ep->closed) return;
      self->delivered = true;
      self->ep->ready.push_back(self);
      self->ep->deliverReady();
    });
  } else if (dial) {
    asio::post(ep->strand, [self, d = std::move(dial)] {
      if (self->state == State::open) d(self, "");
      else d(nullptr, "a conexão terminou durante o aperto de mãos");
    });
    dial = nullptr;
  }
  return 0;
}

// ---------------------------------------------------------------- hole punching

namespace {
constexpr auto kProbeEvery = std::chrono::milliseconds(100);
constexpr int kProbeRounds = 20;  // 2 s
constexpr auto kDirectSilence = std::chrono::seconds(3);
constexpr auto kRepunchAfter = std::chrono::seconds(30);
// After a change of network, time for the burst of changes to end and the
// reflectors to tell the new public address.
constexpr auto kNetworkSettle = std::chrono::seconds(1);
// Keeps packets flowing on a direct path, so that silence means it died.
constexpr ngtcp2_duration kDirectKeepAlive = 1 * NGTCP2_SECONDS;
}  // namespace

void QuicConn::sendCandidates(bool answerWanted) {
  if (!relayPath || state != State::open) return;
  punch::Candidates c;
  c.answerWanted = answerWanted;
  fillRandom(ourNonce.data(), ourNonce.size());
  nonceIssued = true;
  c.nonce = ourNonce;
  for (const auto& a : ep->candidates()) c.addresses.push_back(punchAddress(a));
  auto bytes = punch::encode(c);
  ep->sendRelayed(bytes.data(), bytes.size(), bytes.size(), *relayPath);
}

void QuicConn::onCandidates(const punch::Candidates& c) {
  if (state != State::open) return;
  peerNonce = c.nonce;
  peerCandidates.clear();
  for (const auto& a : c.addresses) {
    auto to = endpointOf(a.ip, a.port);
    if (to && to->protocol() == ep->local.protocol()) peerCandidates.push_back(*to);
  }
  if (c.answerWanted) sendCandidates(false);
  probesLeft = kProbeRounds;
  punchTimer.cancel();
  probeTick();
}

void QuicConn::probeTick() {
  if (state != State::open || !peerNonce || probesLeft <= 0 || directPath) return;
  auto probe = punch::probe(*peerNonce);
  for (const auto& to : peerCandidates) ep->send(probe.data(), probe.size(), to);
  if (--probesLeft <= 0) return;
  punchTimer.expires_after(kProbeEvery);
  waitOn(punchTimer, [w = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = w.lock()) self->probeTick();
  });
}

void QuicConn::onAnswer(const udp::endpoint& from) {
  // Only the dialing side moves the connection, and only through QUIC's own
  // path validation: an answer alone proves nothing.
  if (isServer || !relayPath || directPath || migrating || state != State::open) return;
  ngtcp2_sockaddr_union l{}, r{};
  std::memcpy(&l, ep->local.data(), ep->local.size());
  std::memcpy(&r, from.data(), from.size());
  ngtcp2_path path{};
  path.local.addr = &l.sa;
  path.local.addrlen = static_cast<ngtcp2_socklen>(ep->local.size());
  path.remote.addr = &r.sa;
  path.remote.addrlen = static_cast<ngtcp2_socklen>(from.size());
  if (ngtcp2_conn_initiate_migration(conn, &path, timestamp()) != 0) return;  // a later answer tries again
  migrating = true;
  scheduleWrite();
}

void QuicConn::pathValidated(const udp::endpoint& to, bool ok) {
  if (isServer || isRelayAddress(to)) return;
  migrating = false;
  if (!ok || state != State::open) return;
  directPath = to;
  lastDirect = HostClock::now();
  punchTimer.cancel();
  ngtcp2_conn_set_keep_alive_timeout(conn, kDirectKeepAlive);
  watchDirect();
}

void QuicConn::watchDirect() {
  directWatch.expires_after(std::chrono::milliseconds(500));
  waitOn(directWatch, [w = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    auto self = w.lock();
    if (!self || !self->directPath || self->state != State::open) return;
    if (HostClock::now() - self->lastDirect > kDirectSilence) return self->fallBack();
    self->watchDirect();
  });
}

void QuicConn::fallBack() {
  const auto failed = directPath;
  directPath.reset();
  ngtcp2_conn_set_keep_alive_timeout(conn, 0);
  const auto localEnd = relayLocalAddress();
  ngtcp2_sockaddr_union l{}, r{};
  std::memcpy(&l, localEnd.data(), localEnd.size());
  std::memcpy(&r, relayPath->data(), relayPath->size());
  ngtcp2_path path{};
  path.local.addr = &l.sa;
  path.local.addrlen = static_cast<ngtcp2_socklen>(localEnd.size());
  path.remote.addr = &r.sa;
  path.remote.addrlen = static_cast<ngtcp2_socklen>(relayPath->size());
  // The relay path worked before: the connection moves now, validating on the way.
  if (ngtcp2_conn_initiate_immediate_migration(conn, &path, timestamp()) != 0) {
    // No spare connection id of the peer's yet (it arrives through the relay): again shortly.
    directPath = failed;
    ngtcp2_conn_set_keep_alive_timeout(conn, kDirectKeepAlive);
    return watchDirect();
  }
  remote = *relayPath;
  scheduleWrite();
  std::weak_ptr<QuicConn> weak = shared_from_this();
  const auto wait = networkMoved ? kNetworkSettle : kRepunchAfter;
  networkMoved = false;
  repunch = schedule(ep->strand, wait, [weak] {
    if (auto self = weak.lock()) self->sendCandidates(true);
  });
}

void QuicConn::networkChanged() {
  if (isServer || !relayPath || state != State::open || !ep->options.punch) return;
  if (directPath) {
    networkMoved = true;  // the direct path may be gone; the 3-s watch tells
    return;
  }
  repunch.cancel();
  sendCandidates(true);
}

void QuicConn::noteRelayName() {
  if (!isServer || !relayPath) return;
  if (remote == relayName) {
    onRelayName = true;
    return;
  }
  if (!onRelayName || isRelayAddress(remote)) return;
  // Moved off the relay to a direct path: the next return comes under the other name.
  onRelayName = false;
  relayName.port(relayName.port() == relayPath->port() ? relayPath->port() + 1 : relayPath->port());
}

void QuicConn::onPacket(const uint8_t* data, std::size_t len, const udp::endpoint& arrivedFrom) {
  // The relay's packets of this connection enter under the relayed path's current name.
  const udp::endpoint& from = isServer && relayPath && arrivedFrom == *relayPath ? relayName : arrivedFrom;
  if (state == State::gone || state == State::draining) return;
  if (state == State::closing) {
    if (!closePacket.empty()) ep->send(closePacket.data(), closePacket.size(), remote);
    return;
  }
  counters.udpDatagramsReceived += 1;
  counters.udpBytesReceived += static_cast<int64_t>(len);
  ngtcp2_sockaddr_union from_{}, local_{};
  std::memcpy(&from_, from.data(), from.size());
  const udp::endpoint localEnd = !isServer && isRelayAddress(from) ? relayLocalAddress() : ep->local;
  std::memcpy(&local_, localEnd.data(), localEnd.size());
  ngtcp2_path path{};
  path.local.addr = &local_.sa;
  path.local.addrlen = static_cast<ngtcp2_socklen>(localEnd.size());
  path.remote.addr = &from_.sa;
  path.remote.addrlen = static_cast<ngtcp2_socklen>(from.size());
  ngtcp2_pkt_info pi{};
  int rv = ngtcp2_conn_read_pkt(conn, &path, &pi, data, len, timestamp());
  if (rv != 0) {
    if (rv == NGTCP2_ERR_DRAINING) {
      enterDraining();
      return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN) {
      end({0, "dropped", false, false}, true);
      return;
    }
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (rv == NGTCP2_ERR_CRYPTO) {
      ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn), nullptr, 0);
    } else {
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    }
    closeWith(ccerr, {ccerr.error_code, ngtcp2_strerror(rv), false, false});
    return;
  }
  if (directPath && from == *directPath) lastDirect = HostClock::now();
  // Replies go where QUIC now sends: it follows a validated migration.
  remote = toEndpoint(ngtcp2_conn_get_path(conn)->remote);
  noteRelayName();
}

void QuicConn::scheduleWrite() {
  if (writePosted) return;
  writePosted = true;
  ep->markDirty(shared_from_this());
}

void QuicConn::writeOut() {
  writePosted = false;
  if (state != State::open && state != State::handshaking) return;
  auto& batch = ep->batch;
  std::size_t used = 0, segment = 0;
  udp::endpoint batchTo;
  auto flush = [&] {
    if (used) ep->sendBatch(batch.data(), used, segment, batchTo);
    used = 0;
    segment = 0;
  };
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  auto ts = timestamp();
  std::vector<int64_t> blocked;
  int packets = 0;
  for (;;) {
    std::shared_ptr<QuicStream> s;
    if (state == State::open) {
      for (auto& [sid, st] : streams) {
        if (st->hasWork() && std::find(blocked.begin(), blocked.end(), sid) == blocked.end()) {
          s = st;
          break;
        }
      }
    }
    std::array<ngtcp2_vec, 16> vecs;
    std::size_t nv = 0;
    uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    int64_t sid = -1;
    uint64_t offered = 0;
    if (s) {
      sid = s->id_;
      nv = s->collect(vecs.data(), vecs.size());
      for (std::size_t i = 0; i < nv; ++i) offered += vecs[i].len;
      if (s->finRequested && !s->finSent && s->sent + offered == s->queued) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize ndatalen = -1;
    auto n = ngtcp2_conn_writev_stream(conn, &ps.path, &pi, batch.data() + used, kMaxUdpPayload, &ndatalen, flags,
                                       sid, nv ? vecs.data() : nullptr, nv, ts);
    if (n < 0) {
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        if (s && n != NGTCP2_ERR_STREAM_DATA_BLOCKED) s->failWrites(ngtcp2_strerror(int(n)));
        blocked.push_back(sid);
        continue;
      }
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, static_cast<int>(n), nullptr, 0);
      flush();
      closeWith(ccerr, {ccerr.error_code, ngtcp2_strerror(static_cast<int>(n)), false, false});
      return;
    }
    if (s && ndatalen >= 0) {
      bool fin = (flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && uint64_t(ndatalen) == offered;
      s->advance(uint64_t(ndatalen), fin);
    }
    if (n == 0) break;
    counters.udpDatagramsSent += 1;
    counters.udpBytesSent += n;
    auto size = static_cast<std::size_t>(n);
    auto to = toEndpoint(ps.path.remote);
    if (used && (size > segment || to != batchTo)) {
      // This packet cannot join the batch: send the batch, keep the packet.
      std::size_t before = used;
      ep->sendBatch(batch.data(), before, segment, batchTo);
      std::memmove(batch.data(), batch.data() + before, size);
      used = 0;
      segment = 0;
    }
    if (!used) {
      segment = size;
      batchTo = to;
    }
    used += size;
    // A short packet ends a batch, as does a full buffer.
    if (size < segment || used + kMaxUdpPayload > batch.size()) flush();
    if (++packets >= kMaxPacketsPerTurn) {
      // Let received packets (acknowledgements among them) in before going on.
      scheduleWrite();
      break;
    }
  }
  flush();
  ngtcp2_conn_update_pkt_tx_time(conn, ts);
  updateSnapshot();
  armTimer();
}

void QuicConn::armTimer() {
  if (!conn || state == State::gone) return;
  auto expiry = ngtcp2_conn_get_expiry(conn);
  // Some of ngtcp2's timers count as expired only once the clock is past
  // them: virtual time, which moves only to deadlines, steps just past.
  if (HostClock::isVirtual() && expiry != UINT64_MAX && expiry <= timestamp()) expiry = timestamp() + 1;
  // A timer already set earlier stays: firing early only re-reads the expiry,
  // and re-arming the kernel timer on every turn costs more than that.
  if (expiry >= armedAt) return;
  armedAt = expiry;
  timer.expires_at(fromTimestamp(expiry));
  waitOn(timer, [w = weak_from_this(), expiry](const boost::system::error_code& ec) {
    if (ec) return;
    auto self = w.lock();
    if (!self || self->armedAt != expiry) return;
    self->armedAt = UINT64_MAX;
    self->onTimer();
  });
}

void QuicConn::onTimer() {
  if (state != State::open && state != State::handshaking) return;
  int rv = ngtcp2_conn_handle_expiry(conn, timestamp());
  if (rv != 0) {
    if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
      end({0, rv == NGTCP2_ERR_IDLE_CLOSE ? "idle" : "handshake timeout", false, false}, true);
      return;
    }
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    closeWith(ccerr, {ccerr.error_code, ngtcp2_strerror(rv), false, false});
    return;
  }
  writeOut();
}

void QuicConn::closeWith(const ngtcp2_connection_close_error& ccerr, TunnelCloseInfo info) {
  if (state == State::closing || state == State::draining || state == State::gone) return;
  std::array<uint8_t, kMaxUdpPayload> buf;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buf.data(), buf.size(), &ccerr, timestamp());
  if (n > 0) {
    closePacket.assign(buf.begin(), buf.begin() + n);
    counters.udpDatagramsSent += 1;
    counters.udpBytesSent += n;
    ep->send(closePacket.data(), closePacket.size(), remote);
  }
  state = State::closing;
  end(std::move(info), false);
}

void QuicConn::enterDraining() {
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_conn_get_connection_close_error(conn, &ccerr);
  TunnelCloseInfo info;
  info.code = ccerr.error_code;
  info.reason.assign(reinterpret_cast<const char*>(ccerr.reason), ccerr.reason ? ccerr.reasonlen : 0);
  info.byApplication = ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
  info.byPeer = true;
  state = State::draining;
  end(std::move(info), false);
}

void QuicConn::end(TunnelCloseInfo info, bool removeNow) {
  if (closeInfo) return;
  closeInfo = info;
  if (removeNow) state = State::gone;
  timer.cancel();
  punchTimer.cancel();
  directWatch.cancel();
  repunch.cancel();
  armedAt = UINT64_MAX;
  const std::string why = "the connection closed" + (info.reason.empty() ? std::string() : ": " + info.reason);
  for (auto& [sid, s] : streams) s->fail(why);
  for (auto& s : incoming) s->fail(why);
  incoming.clear();
  auto waiters = std::move(acceptWaiters);
  auto opens = std::move(openWaiters);
  for (auto& w : waiters) asio::post(ep->strand, [w = std::move(w)] { w(nullptr); });
  for (auto& w : opens) asio::post(ep->strand, [w = std::move(w)] { w(nullptr); });
  if (dial) {
    asio::post(ep->strand, [d = std::move(dial), reason = info.reason] {
      d(nullptr, reason.empty() ? std::string("a conexão foi recusada") : reason);
    });
    dial = nullptr;
  }
  for (auto& h : closedHandlers) asio::post(ep->strand, [h = std::move(h), info] { h(info); });
  closedHandlers.clear();
  updateSnapshot();
  if (removeNow) {
    remove();
    return;
  }
  // Answer stray packets with the close for a while, then forget the connection.
  auto pto = conn ? ngtcp2_conn_get_pto(conn) : 0;
  auto linger = std::chrono::nanoseconds(std::max<uint64_t>(3 * pto, 50 * NGTCP2_MILLISECONDS));
  lingerTimer.expires_at(HostClock::now() + linger);
  waitOn(lingerTimer, [self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->remove();
  });
}

void QuicConn::remove() {
  state = State::gone;
  timer.cancel();
  lingerTimer.cancel();
  for (const auto& key : cids) {
    auto it = ep->byCid.find(key);
    if (it != ep->byCid.end() && it->second.get() == this) ep->byCid.erase(it);
  }
  cids.clear();
  // Dropping our streams breaks the stream → connection → stream cycle.
  streams.clear();
  ep->forget(shared_from_this());
}

void QuicConn::updateSnapshot() {
  if (!conn) return;
  ngtcp2_conn_stat cs;
  ngtcp2_conn_get_conn_stat(conn, &cs);
  // A new recovery period is one congestion event; readings between two turns
  // may fold several into one.
  if (cs.congestion_recovery_start_ts != lastRecoveryStart && cs.congestion_recovery_start_ts != UINT64_MAX &&
      cs.congestion_recovery_start_ts != 0) {
    congestionEvents += 1;
    lastRecoveryStart = cs.congestion_recovery_start_ts;
  }
  uint64_t lost = lostOfClosedStreams;
  if (state == State::open || state == State::handshaking) {
    for (auto& [sid, s] : streams) lost += ngtcp2_conn_get_stream_loss_count(conn, sid);
  }
  counters.lostPackets = static_cast<int64_t>(lost);
  // ngtcp2 counts lost packets, not bytes: a lost packet is taken as a full one.
  counters.lostBytes = static_cast<int64_t>(lost * cs.max_tx_udp_payload_size);
  bool measured = cs.first_rtt_sample_ts != UINT64_MAX;
  TunnelPathInfo path;
  const udp::endpoint current = toEndpoint(ngtcp2_conn_get_path(conn)->remote);
  path.isRelay = isRelayAddress(current);
  path.remoteAddress = path.isRelay ? ep->relayUrlOf(current) : addressText(current);
  path.id = path.isRelay ? "relay " + path.remoteAddress : path.remoteAddress;
  path.isSelected = state == State::open;
  path.rttMs = measured ? cs.smoothed_rtt / NGTCP2_MILLISECONDS : 0;
  path.cwndBytes = cs.cwnd;
  path.congestionEvents = congestionEvents;
  path.lostPackets = lost;
  std::lock_guard lock(snapLock);
  snapStats = counters;
  snapPath = path;
  if (measured) snapRtt = static_cast<int64_t>(cs.smoothed_rtt / NGTCP2_MILLISECONDS);
}

void QuicConn::deliverStreams() {
  if (streamsPosted) return;
  streamsPosted = true;
  asio::post(ep->strand, [self = shared_from_this()] {
    self->streamsPosted = false;
    while (!self->incoming.empty() && !self->acceptWaiters.empty()) {
      auto s = self->incoming.front();
      self->incoming.pop_front();
      auto w = std::move(self->acceptWaiters.front());
      self->acceptWaiters.pop_front();
      w(s);
    }
  });
}

void QuicConn::acceptBiStream(StreamHandler handler) {
  asio::post(ep->strand, [self = shared_from_this(), h = std::move(handler)]() mutable {
    if (self->closeInfo) {
      h(nullptr);
      return;
    }
    self->acceptWaiters.push_back(std::move(h));
    self->deliverStreams();
  });
}

void QuicConn::openBiStream(StreamHandler handler) {
  asio::post(ep->strand, [self = shared_from_this(), h = std::move(handler)]() mutable {
    if (self->state != State::open) {
      h(nullptr);
      return;
    }
    self->openWaiters.push_back(std::move(h));
    self->openPending();
  });
}

void QuicConn::openPending() {
  while (!openWaiters.empty() && state == State::open) {
    int64_t sid = -1;
    int rv = ngtcp2_conn_open_bidi_stream(conn, &sid, nullptr);
    if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return;  // waits for the peer's credit
    auto w = std::move(openWaiters.front());
    openWaiters.pop_front();
    if (rv != 0) {
      w(nullptr);
      continue;
    }
    auto s = std::make_shared<QuicStream>(shared_from_this(), sid);
    ngtcp2_conn_set_stream_user_data(conn, sid, s.get());
    streams.emplace(sid, s);
    w(s);
  }
}

void QuicConn::close(uint64_t code, std::string_view reason) {
  asio::post(ep->strand, [self = shared_from_this(), code, r = std::string(reason)] {
    if (self->state != State::open && self->state != State::handshaking) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(&ccerr, code, reinterpret_cast<const uint8_t*>(r.data()),
                                                       r.size());
    self->closeWith(ccerr, {code, r, true, false});
  });
}

void QuicConn::onClosed(std::function<void(TunnelCloseInfo)> handler) {
  asio::post(ep->strand, [self = shared_from_this(), h = std::move(handler)]() mutable {
    if (self->closeInfo) {
      h(*self->closeInfo);
      return;
    }
    self->closedHandlers.push_back(std::move(h));
  });
}

// ---------------------------------------------------------------- endpoint side

void QuicEndpoint::Impl::markDirty(const std::shared_ptr<QuicConn>& c) {
  bool first = dirty.empty();
  dirty.push_back(c);
  if (first) asio::post(strand, [self = shared_from_this()] { self->flushDirty(); });
}

void QuicEndpoint::Impl::flushDirty() {
  auto list = std::move(dirty);
  dirty.clear();
  for (auto& c : list) c->writeOut();
}

void QuicEndpoint::Impl::send(const uint8_t* data, std::size_t len, const udp::endpoint& to) {
  if (isRelayAddress(to)) return sendRelayed(data, len, len, to);
  if (!socket || (options.losesDirect && options.losesDirect())) return;
  socket->send(data, len, to);
}

void QuicEndpoint::Impl::sendBatch(const uint8_t* data, std::size_t len, std::size_t segment, const udp::endpoint& to) {
  if (isRelayAddress(to)) return sendRelayed(data, len, segment, to);
  if (!socket || (options.losesDirect && options.losesDirect())) return;
  socket->sendBatch(data, len, segment, to);
}

std::size_t QuicEndpoint::Impl::handshaking() const {
  std::size_t n = 0;
  for (auto& c : conns) n += c->state == QuicConn::State::handshaking ? 1 : 0;
  return n;
}

void QuicEndpoint::Impl::onDatagram(const uint8_t* data, std::size_t len, const udp::endpoint& from) {
  if (!isRelayAddress(from)) {
    if (len >= 4 && std::memcmp(data, "VRA1", 4) == 0) return onReflected(data, len, from);
    if (punch::isPunch({data, len})) return onPunchDirect(data, len, from);
  }
  ngtcp2_version_cid vc;
  const int decoded = ngtcp2_pkt_decode_version_cid(&vc, data, len, kCidLen);
  if (decoded == NGTCP2_ERR_VERSION_NEGOTIATION) return sendVersionNegotiation(vc, len, from);
  if (decoded != 0) return;
  auto it = byCid.find(cidKey(vc.dcid, vc.dcidlen));
  if (it != byCid.end()) {
    auto c = it->second;
    c->onPacket(data, len, from);
    c->scheduleWrite();
    return;
  }
  if (!options.acceptIncoming || closed) return;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, data, len) != 0) return;
  auto inProgress = handshaking();
  if (inProgress >= kMaxHandshaking) return;
  ngtcp2_cid originalDcid = hd.dcid;
  const ngtcp2_cid* retryScid = nullptr;
  ngtcp2_vec token{};
  // Relayed packets come through a relay that proved the sender's key, so
  // only direct Initials need to prove their address.
  if (!isRelayAddress(from) && hd.type == NGTCP2_PKT_INITIAL) {
    if (hd.token.len > 0) {
      // Only our own Retry tokens are good; anything else is dropped.
      if (hd.token.base[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) return;
      const auto& secret = retrySecret();
      auto now = timestamp();
      if (ngtcp2_crypto_verify_retry_token(&originalDcid, hd.token.base, hd.token.len, secret.data(), secret.size(),
                                           hd.version, reinterpret_cast<const ngtcp2_sockaddr*>(from.data()),
                                           static_cast<ngtcp2_socklen>(from.size()), &hd.dcid, kRetryTokenLife,
                                           now) != 0)
        return;
      // A token opens one connection: a copy of the same Initial is refused.
      for (auto it = usedRetryTokens.begin(); it != usedRetryTokens.end();) {
        it = now - it->second > kRetryTokenLife ? usedRetryTokens.erase(it) : std::next(it);
      }
      if (!usedRetryTokens.emplace(cidKey(hd.token.base, hd.token.len), now).second) return;
      retryScid = &hd.dcid;
      token = hd.token;
    } else if (inProgress > kRetryAbove) {
      sendRetry(hd, from);
      return;
    }
  }
  auto c = std::make_shared<QuicConn>(shared_from_this(), true);
  c->alpns = options.alpns;
  ngtcp2_cid scid;
  scid.datalen = kCidLen;
  fillRandom(scid.data, kCidLen);
  std::string error;
  if (!c->setUp(hd.scid, scid, from, hd.version, &originalDcid, error, retryScid, token)) {
    if (c->conn) c->remove();
    return;
  }
  c->onPacket(data, len, from);
  c->scheduleWrite();
}

// A dialer that speaks a version we do not gets the list of ours at once, instead of waiting out
// its timeout. Only an endpoint that takes connections answers, and only a datagram as large as a
// first packet must be: the answer is smaller than what asked for it, so it amplifies nothing.
void QuicEndpoint::Impl::sendVersionNegotiation(const ngtcp2_version_cid& vc, std::size_t len,
                                                const udp::endpoint& from) {
  if (!options.acceptIncoming || closed || len < kMinFirstDatagram) return;
  static constexpr std::array<uint32_t, 1> kOurVersions{NGTCP2_PROTO_VER_V1};
  uint8_t unused = 0;
  fillRandom(&unused, 1);
  // Room for both ids at their longest (255 bytes each) and our versions.
  std::array<uint8_t, 1 + 4 + 2 * (1 + 255) + 4 * kOurVersions.size()> packet;
  const auto n = ngtcp2_pkt_write_version_negotiation(packet.data(), packet.size(), unused, vc.scid, vc.scidlen,
                                                      vc.dcid, vc.dcidlen, kOurVersions.data(), kOurVersions.size());
  if (n > 0) send(packet.data(), static_cast<std::size_t>(n), from);
}

void QuicEndpoint::Impl::sendRetry(const ngtcp2_pkt_hd& hd, const udp::endpoint& from) {
  ngtcp2_cid scid;
  scid.datalen = kCidLen;
  fillRandom(scid.data, kCidLen);
  std::array<uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
  const auto& secret = retrySecret();
  auto tokenLen = ngtcp2_crypto_generate_retry_token(
      token.data(), secret.data(), secret.size(), hd.version, reinterpret_cast<const ngtcp2_sockaddr*>(from.data()),
      static_cast<ngtcp2_socklen>(from.size()), &scid, &hd.dcid, timestamp());
  if (tokenLen < 0) return;
  std::array<uint8_t, 256> packet;
  auto n = ngtcp2_crypto_write_retry(packet.data(), packet.size(), hd.version, &hd.scid, &scid, &hd.dcid,
                                     token.data(), static_cast<std::size_t>(tokenLen));
  if (n > 0) send(packet.data(), static_cast<std::size_t>(n), from);
}

void QuicEndpoint::Impl::deliverReady() {
  while (!ready.empty() && !waiters.empty()) {
    auto c = ready.front();
    ready.pop_front();
    if (c->state != QuicConn::State::open) continue;
    auto w = std::move(waiters.front());
    waiters.pop_front();
    w(c);
  }
}

void QuicEndpoint::Impl::forget(const std::shared_ptr<QuicConn>& c) {
  conns.erase(std::remove(conns.begin(), conns.end(), c), conns.end());
}

void QuicEndpoint::Impl::closeNow() {
  if (closed) return;
  closed = true;
  auto all = conns;
  for (auto& c : all) {
    if (c->state == QuicConn::State::open || c->state == QuicConn::State::handshaking) {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
      c->closeWith(ccerr, {0, "", true, false});
    }
    c->lingerTimer.cancel();
    c->remove();
  }
  ready.clear();
  homeRetry.cancel();
  networkWatch.reset();
  networkSettled.cancel();
  if (resolver) resolver->cancel();
  onlineWaiters.clear();
  {
    std::lock_guard lock(homeLock);
    homeUrl.reset();
  }
  for (auto& link : relayByNumber) {
    link->generation += 1;  // what the old client still reports is ignored
    link->ready = false;
    auto waiting = std::move(link->waiting);
    link->waiting.clear();
    for (auto& w : waiting) w("o ponto local está fechado");
    if (link->client) link->client->close();
    link->client.reset();
  }
  auto ws = std::move(waiters);
  waiters.clear();
  for (auto& w : ws) w(nullptr);
  if (socket) socket->close();
}

// ---------------------------------------------------------------- relays

std::shared_ptr<QuicEndpoint::Impl::RelayLink> QuicEndpoint::Impl::relayLink(const std::string& url) {
  auto& link = relayByUrl[url];
  if (!link) {
    link = std::make_shared<RelayLink>();
    link->url = url;
    relayByNumber.push_back(link);
    link->number = static_cast<uint32_t>(relayByNumber.size());
  }
  return link;
}

void QuicEndpoint::Impl::openRelay(const std::shared_ptr<RelayLink>& link) {
  if (closed || link->client) return;
  if (link == home) homeRetry.cancel();
  RelayClientOptions o;
  o.url = link->url;
  o.secretKey = options.secretKey;
  o.token = link->token;
  o.caFile = options.relayCaFile;
  auto client = options.relayConnector ? options.relayConnector(o) : RelayClient::make(strand, o);
  if (!client) return;
  link->client = client;
  auto generation = ++link->generation;
  std::weak_ptr<Impl> weak = shared_from_this();
  auto current = [weak, link, generation]() -> std::shared_ptr<Impl> {
    auto self = weak.lock();
    if (!self || self->closed || link->generation != generation) return nullptr;
    return self;
  };
  RelayClient::Handlers h;
  h.ready = [current, link] {
    auto self = current();
    if (!self) return;
    link->ready = true;
    auto waiting = std::move(link->waiting);
    link->waiting.clear();
    for (auto& w : waiting) w("");
    if (self->home == link) self->onHomeReady();
    self->discover(*link);
  };
  h.datagram = [current, link](const relay::Key& from, std::span<const uint8_t> datagram) {
    auto self = current();
    if (!self) return;
    // Punching messages come only through a relay, which proved their sender.
    if (punch::isPunch(datagram)) return self->onPunchRelayed(*link, from, datagram);
    // A relayed packet enters as one from the peer's relayed address.
    self->onDatagram(datagram.data(), datagram.size(), self->relayAddress(*link, from));
  };
  h.peerGone = [current, link](const relay::Key& peer) {
    if (auto self = current()) self->onPeerGone(link->number, peer);
  };
  h.closed = [current, link](RelayEnd end) {
    auto self = current();
    if (!self) return;
    link->ready = false;
    link->client.reset();
    std::string error = end.refused ? "o relay recusou o token · " + end.reason : "relay indisponível · " + end.reason;
    auto waiting = std::move(link->waiting);
    link->waiting.clear();
    for (auto& w : waiting) w(error);
    if (self->home == link) self->onHomeClosed(end.wasReady);
  };
  client->start(std::move(h));
}

void QuicEndpoint::Impl::connectHome() {
  if (closed || relays.empty()) return;
  const auto& entry = relays[homeChoice % relays.size()];
  home = relayLink(entry.url);
  home->token = entry.token;
  if (home->ready) return onHomeReady();
  openRelay(home);
}

void QuicEndpoint::Impl::onHomeReady() {
  homeFailures = 0;
  everOnline = true;
  {
    std::lock_guard lock(homeLock);
    homeUrl = home->url;
  }
  auto waiting = std::move(onlineWaiters);
  onlineWaiters.clear();
  for (auto& w : waiting) w();
}

void QuicEndpoint::Impl::onHomeClosed(bool wasReady) {
  {
    std::lock_guard lock(homeLock);
    homeUrl.reset();
  }
  // Until one relay has taken us, the first of the list that accepts becomes home.
  if (!wasReady && !everOnline && homeChoice + 1 < relays.size()) {
    homeChoice += 1;
    return connectHome();
  }
  // Then the same relay again after 1 s, doubling to 30 s; after that the next one.
  if (homeFailures > 5) {
    if (relays.size() > 1) {
      homeFailures = 0;
      homeChoice = (homeChoice + 1) % relays.size();
    } else {
      homeFailures = 5;
    }
  }
  auto wait = std::chrono::seconds(std::min<int64_t>(int64_t(1) << homeFailures, 30));
  homeFailures += 1;
  std::weak_ptr<Impl> weak = shared_from_this();
  homeRetry = schedule(strand, wait, [weak] {
    if (auto self = weak.lock()) self->connectHome();
  });
}

udp::endpoint QuicEndpoint::Impl::relayAddress(const RelayLink& link, const relay::Key& peer) {
  auto [it, fresh] = relayPeerNumbers.try_emplace({link.number, peer}, 0);
  if (fresh) {
    relayPeers.push_back({link.number, peer});
    it->second = static_cast<uint32_t>(relayPeers.size());
  }
  return relayAddressOf(link.number, it->second);
}

void QuicEndpoint::Impl::sendRelayed(const uint8_t* data, std::size_t len, std::size_t segment,
                                     const udp::endpoint& to) {
  auto number = peerNumberOf(to);
  if (number == 0 || number > relayPeers.size() || segment == 0) return;
  const auto& peer = relayPeers[number - 1];
  const auto& link = relayByNumber[peer.relay - 1];
  // A relay that is away loses the packets, as a broken path would; QUIC recovers.
  if (!link->ready || !link->client) return;
  link->client->sendBatch(peer.key, std::span<const uint8_t>(data, len), segment);
}

std::string QuicEndpoint::Impl::relayUrlOf(const udp::endpoint& ep) const {
  auto number = peerNumberOf(ep);
  if (number == 0 || number > relayPeers.size()) return {};
  return relayByNumber[relayPeers[number - 1].relay - 1]->url;
}

void QuicEndpoint::Impl::discover(const RelayLink& link) {
  auto url = RelayUrl::parse(link.url);
  if (!url || !socket || !socket->isOpen()) return;
  uint16_t port = IrohRelayMode::relayQuicPort;
  for (const auto& entry : relays)
    if (entry.url == link.url) port = entry.quicPort;
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(url->host, ec);
  if (!ec) return probeReflector(udp::endpoint(ip, port));
  if (!resolver) resolver.emplace(strand);
  std::weak_ptr<Impl> weak = shared_from_this();
  resolver->async_resolve(url->host, std::to_string(port),
                          [weak](const boost::system::error_code& e, udp::resolver::results_type results) {
                            auto self = weak.lock();
                            if (e || !self || self->closed) return;
                            for (const auto& r : results) {
                              if (r.endpoint().protocol() != self->local.protocol()) continue;
                              return self->probeReflector(r.endpoint());
                            }
                          });
}

void QuicEndpoint::Impl::probeReflector(const udp::endpoint& to) {
  if (to.protocol() != local.protocol()) return;
  ReflectorProbe p;
  fillRandom(p.id.data(), p.id.size());
  p.to = to;
  if (reflectorProbes.size() >= 8) reflectorProbes.erase(reflectorProbes.begin());
  reflectorProbes.push_back(p);
  auto bytes = Reflector::probe(p.id);
  send(bytes.data(), bytes.size(), to);
}

void QuicEndpoint::Impl::onReflected(const uint8_t* data, std::size_t len, const udp::endpoint& from) {
  // Only the answer of the reflector we asked, to the question we asked it.
  for (auto it = reflectorProbes.begin(); it != reflectorProbes.end(); ++it) {
    if (it->to != from) continue;
    auto seen = Reflector::read({data, len}, it->id);
    if (!seen) continue;
    reflectorProbes.erase(it);
    auto at = endpointOf(seen->address, seen->port);
    if (!at || at->protocol() != local.protocol() || !punch::usable(punchAddress(*at))) return;
    std::lock_guard lock(homeLock);
    if (std::find(reflected.begin(), reflected.end(), *at) == reflected.end()) {
      if (reflected.size() >= 4) reflected.erase(reflected.begin());
      reflected.push_back(*at);
    }
    return;
  }
}

std::vector<udp::endpoint> QuicEndpoint::Impl::candidates() const {
  std::vector<udp::endpoint> out;
  auto add = [&](const udp::endpoint& e) {
    if (out.size() < punch::maxCandidates && punch::usable(punchAddress(e)) &&
        std::find(out.begin(), out.end(), e) == out.end())
      out.push_back(e);
  };
  if (local.address().is_unspecified()) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
      for (auto* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        if (local.address().is_v4() && i->ifa_addr->sa_family == AF_INET) {
          auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
          asio::ip::address_v4 ip(ntohl(a->sin_addr.s_addr));
          add(udp::endpoint(ip, local.port()));
        } else if (local.address().is_v6() && i->ifa_addr->sa_family == AF_INET6) {
          auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
          asio::ip::address_v6::bytes_type b{};
          std::memcpy(b.data(), &a->sin6_addr, 16);
          asio::ip::address_v6 ip(b);
          if (ip.is_link_local()) continue;  // needs a scope the peer cannot know
          add(udp::endpoint(ip, local.port()));
        }
      }
      ::freeifaddrs(list);
    }
  } else {
    add(local);
  }
  std::lock_guard lock(homeLock);
  for (const auto& r : reflected) add(r);
  return out;
}

void QuicEndpoint::Impl::onPunchDirect(const uint8_t* data, std::size_t len, const udp::endpoint& from) {
  if (auto nonce = punch::readProbe({data, len})) {
    // Answered only when we issued the nonce, and with fewer bytes than the probe.
    for (const auto& c : conns) {
      if (c->state != QuicConn::State::open || !c->nonceIssued || c->ourNonce != *nonce) continue;
      auto reply = punch::answer(*nonce);
      send(reply.data(), reply.size(), from);
      return;
    }
    return;
  }
  if (auto nonce = punch::readAnswer({data, len})) {
    for (const auto& c : conns) {
      if (c->state != QuicConn::State::open || !c->peerNonce || *c->peerNonce != *nonce) continue;
      c->onAnswer(from);
      return;
    }
  }
}

void QuicEndpoint::Impl::onPunchRelayed(const RelayLink& link, const relay::Key& from,
                                        std::span<const uint8_t> message) {
  if (!options.punch) return;
  auto candidates = punch::readCandidates(message);
  if (!candidates) return;
  auto it = relayPeerNumbers.find({link.number, from});
  if (it == relayPeerNumbers.end()) return;
  const auto path = relayAddressOf(link.number, it->second);
  // Only the connection with that very peer, over that relay, takes them.
  for (const auto& c : conns) {
    if (c->state != QuicConn::State::open || c->relayPath != path || !c->peerKey || *c->peerKey != from) continue;
    c->onCandidates(*candidates);
    return;
  }
}

void QuicEndpoint::Impl::onNetworkChange() {
  {
    // What the reflectors saw may be the old network's; they are asked again.
    std::lock_guard lock(homeLock);
    reflected.clear();
  }
  for (const auto& link : relayByNumber)
    if (link->ready) discover(*link);
  networkSettled.cancel();
  std::weak_ptr<Impl> weak = shared_from_this();
  networkSettled = schedule(strand, kNetworkSettle, [weak] {
    auto self = weak.lock();
    if (!self || self->closed) return;
    auto all = self->conns;
    for (auto& c : all) c->networkChanged();
  });
}

void QuicEndpoint::Impl::onPeerGone(uint32_t relayNumber, const relay::Key& peer) {
  auto it = relayPeerNumbers.find({relayNumber, peer});
  if (it == relayPeerNumbers.end()) return;
  auto to = relayAddressOf(relayNumber, it->second);
  // A dial to a peer the relay does not have fails now instead of timing out.
  auto all = conns;
  for (auto& c : all) {
    if (!c->isServer && c->state == QuicConn::State::handshaking && c->remote == to)
      c->end({0, "o par não está conectado ao relay", false, false}, true);
  }
}

std::shared_ptr<QuicConn> QuicEndpoint::Impl::startDial(const udp::endpoint& to, EndpointId expected,
                                                        std::string alpn, DialHandler handler) {
  auto c = std::make_shared<QuicConn>(shared_from_this(), false);
  c->alpns = {std::move(alpn)};
  c->expected = expected.key;
  c->dial = std::move(handler);
  ngtcp2_cid dcid, scid;
  dcid.datalen = 18;
  fillRandom(dcid.data, dcid.datalen);
  scid.datalen = kCidLen;
  fillRandom(scid.data, kCidLen);
  std::string error;
  if (!c->setUp(dcid, scid, to, NGTCP2_PROTO_VER_V1, nullptr, error)) {
    auto d = std::move(c->dial);
    c->dial = nullptr;
    if (c->conn) c->remove();
    d(nullptr, error);
    return nullptr;
  }
  c->writeOut();
  return c;
}

// One dial over several paths: the first connection that completes its
// handshake wins; the other attempts end at once with a close of their own.
struct QuicEndpoint::Impl::DialRace {
  std::function<void(QuicDialResult)> done;
  std::vector<std::weak_ptr<QuicConn>> attempts;
  int outstanding = 0;
  bool settled = false;
  std::optional<bool> reachedRelay;
  std::string lastError;

  void closeLosers(const QuicConn* winner) {
    for (auto& w : attempts) {
      auto c = w.lock();
      if (!c || c.get() == winner) continue;
      if (c->state != QuicConn::State::open && c->state != QuicConn::State::handshaking) continue;
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
      c->closeWith(ccerr, {0, "outro caminho venceu", true, false});
    }
  }
  void finished(std::shared_ptr<TunnelConnection> c, std::string error) {
    outstanding -= 1;
    if (settled) {
      // A late winner of a decided race is closed as soon as it opens.
      if (c) c->close(0, "");
      return;
    }
    if (c) {
      settled = true;
      closeLosers(static_cast<QuicConn*>(c.get()));
      auto d = std::move(done);
      done = nullptr;
      d({std::move(c), "", reachedRelay});
      return;
    }
    if (!error.empty()) lastError = std::move(error);
    if (outstanding > 0) return;
    settled = true;
    auto d = std::move(done);
    done = nullptr;
    d({nullptr, lastError.empty() ? std::string("sem caminho até o par") : lastError, reachedRelay});
  }
};

void QuicEndpoint::Impl::race(EndpointId expected, QuicDialTarget target, std::string alpn,
                              std::function<void(QuicDialResult)> done) {
  auto r = std::make_shared<DialRace>();
  r->done = std::move(done);
  std::vector<udp::endpoint> direct;
  for (const auto& text : target.directAddresses) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) continue;
    auto host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(host, ec);
    unsigned long port = 0;
    auto portText = text.substr(colon + 1);
    if (ec || portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
        (port = std::stoul(portText)) == 0 || port > 65535)
      continue;
    udp::endpoint to(ip, static_cast<uint16_t>(port));
    if (to.protocol() != local.protocol() || isRelayAddress(to) || ip.is_unspecified() || ip.is_multicast()) continue;
    if (std::find(direct.begin(), direct.end(), to) == direct.end()) direct.push_back(to);
  }
  const bool viaRelay = target.relayUrl && RelayUrl::parse(*target.relayUrl);
  r->outstanding = static_cast<int>(direct.size()) + (viaRelay ? 1 : 0);
  if (r->outstanding == 0) {
    r->outstanding = 1;
    r->finished(nullptr, "sem caminho até o par: nem endereço nem relay");
    return;
  }
  auto onDial = [r](std::shared_ptr<TunnelConnection> c, std::string error) { r->finished(std::move(c), std::move(error)); };
  if (viaRelay) {
    auto link = relayLink(*target.relayUrl);
    if (link != home && !link->client && target.relayToken) link->token = target.relayToken;
    std::weak_ptr<Impl> weak = shared_from_this();
    auto go = [weak, r, link, expected, alpn, onDial](std::string error) {
      auto self = weak.lock();
      if (!error.empty() || !self) {
        r->reachedRelay = false;
        return r->finished(nullptr, error.empty() ? std::string("o ponto local está fechado") : error);
      }
      r->reachedRelay = true;
      if (r->settled) return r->finished(nullptr, "");
      if (auto c = self->startDial(self->relayAddress(*link, expected.key), expected, alpn, onDial))
        r->attempts.push_back(c);
    };
    if (link->ready) {
      go("");
    } else {
      link->waiting.push_back(std::move(go));
      openRelay(link);
    }
  }
  for (const auto& to : direct) {
    if (r->settled) break;
    if (auto c = startDial(to, expected, alpn, onDial)) r->attempts.push_back(c);
  }
}

// ---------------------------------------------------------------- public face

QuicEndpoint::QuicEndpoint(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

QuicEndpoint::~QuicEndpoint() { close(); }

std::shared_ptr<QuicEndpoint> QuicEndpoint::bind(asio::io_context& ctx, QuicEndpointOptions options,
                                                 std::string& error) {
  auto id = EndpointId::ofSecret(options.secretKey);
  if (!id) {
    error = "chave secreta inválida";
    return nullptr;
  }
  // "host:port", with the host in brackets for IPv6.
  const auto& addr = options.bindAddress;
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) {
    error = "endereço sem porta: " + addr;
    return nullptr;
  }
  std::string host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string portText = addr.substr(colon + 1);
  unsigned long port = 0;
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      (port = std::stoul(portText)) > 65535) {
    error = "porta inválida: " + addr;
    return nullptr;
  }
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) {
    error = "endereço inválido: " + addr;
    return nullptr;
  }
  auto impl = std::make_shared<Impl>(ctx, std::move(options));
  impl->id = *id;
  if (!impl->creds.make(impl->options.secretKey, impl->options.presentKey, error)) return nullptr;
  udp::endpoint at(ip, static_cast<uint16_t>(port));
  auto network = impl->options.network ? impl->options.network : DatagramNetwork::system();
  impl->socket = network->bind(impl->strand, at, error);
  if (!impl->socket) return nullptr;
  impl->local = impl->socket->localAddress();
  impl->relays = impl->options.relayMode.inUse();
  asio::post(impl->strand, [impl, network] {
    if (impl->closed) return;
    std::weak_ptr<Impl> weak = impl;
    DatagramSocket::Handlers h;
    h.datagram = [weak](const uint8_t* data, std::size_t len, const udp::endpoint& from) {
      if (auto self = weak.lock(); self && !self->closed) self->onDatagram(data, len, from);
    };
    h.burstDone = [weak] {
      if (auto self = weak.lock()) self->flushDirty();
    };
    impl->socket->start(std::move(h));
    impl->networkWatch = network->watchChanges(impl->strand, [weak] {
      if (auto self = weak.lock(); self && !self->closed) self->onNetworkChange();
    });
    impl->connectHome();
  });
  return std::shared_ptr<QuicEndpoint>(new QuicEndpoint(impl));
}

EndpointId QuicEndpoint::id() const { return impl_->id; }

std::vector<std::string> QuicEndpoint::boundSockets() const { return {addressText(impl_->local)}; }

uint16_t QuicEndpoint::port() const { return impl_->local.port(); }

void QuicEndpoint::acceptNext(ConnectionHandler handler) {
  asio::post(impl_->strand, [impl = impl_, h = std::move(handler)]() mutable {
    if (impl->closed) {
      h(nullptr);
      return;
    }
    impl->waiters.push_back(std::move(h));
    impl->deliverReady();
  });
}

void QuicEndpoint::connect(const std::string& host, uint16_t port, EndpointId expected, std::string alpn,
                           DialHandler handler) {
  asio::post(impl_->strand, [impl = impl_, host, port, expected, alpn = std::move(alpn),
                             h = std::move(handler)]() mutable {
    if (impl->closed) {
      h(nullptr, "o ponto local está fechado");
      return;
    }
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(host, ec);
    if (ec) {
      h(nullptr, "endereço inválido: " + host);
      return;
    }
    udp::endpoint to(ip, port);
    if (to.protocol() != impl->local.protocol() || isRelayAddress(to)) {
      h(nullptr, "família de endereço diferente do ponto local");
      return;
    }
    impl->startDial(to, expected, std::move(alpn), std::move(h));
  });
}

void QuicEndpoint::connect(EndpointId expected, QuicDialTarget target, std::string alpn, DialHandler handler) {
  if (target.host) return connect(*target.host, target.port, expected, std::move(alpn), std::move(handler));
  asio::post(impl_->strand, [impl = impl_, expected, target = std::move(target), alpn = std::move(alpn),
                             h = std::move(handler)]() mutable {
    if (impl->closed) {
      h(nullptr, "o ponto local está fechado");
      return;
    }
    if (!target.relayUrl || !RelayUrl::parse(*target.relayUrl)) {
      h(nullptr, "sem caminho até o par: nem endereço nem relay");
      return;
    }
    auto link = impl->relayLink(*target.relayUrl);
    // The peer's token is for the peer's relay; our own home keeps our token.
    if (link != impl->home && !link->client && target.relayToken) link->token = target.relayToken;
    auto go = [impl, link, expected, alpn = std::move(alpn), h = std::move(h)](std::string error) mutable {
      if (!error.empty()) return h(nullptr, error);
      impl->startDial(impl->relayAddress(*link, expected.key), expected, std::move(alpn), std::move(h));
    };
    if (link->ready) return go("");
    link->waiting.push_back(std::move(go));
    impl->openRelay(link);
  });
}

void QuicEndpoint::dial(EndpointId expected, QuicDialTarget target, std::string alpn,
                        std::function<void(QuicDialResult)> done) {
  asio::post(impl_->strand, [impl = impl_, expected, target = std::move(target), alpn = std::move(alpn),
                             done = std::move(done)]() mutable {
    if (impl->closed) return done({nullptr, "o ponto local está fechado", std::nullopt});
    if (target.host) {
      auto host = target.host->find(':') == std::string::npos ? *target.host : "[" + *target.host + "]";
      target.directAddresses.insert(target.directAddresses.begin(), host + ":" + std::to_string(target.port));
    }
    impl->race(expected, std::move(target), std::move(alpn), std::move(done));
  });
}

std::vector<std::string> QuicEndpoint::directAddresses() const {
  std::vector<std::string> out;
  for (const auto& c : impl_->candidates()) out.push_back(addressText(c));
  return out;
}

std::optional<std::string> QuicEndpoint::homeRelay() const {
  std::lock_guard lock(impl_->homeLock);
  return impl_->homeUrl;
}

void QuicEndpoint::whenOnline(std::function<void()> done) {
  asio::post(impl_->strand, [impl = impl_, done = std::move(done)]() mutable {
    if (impl->closed) return;
    bool online = false;
    {
      std::lock_guard lock(impl->homeLock);
      online = impl->homeUrl.has_value();
    }
    if (online) return done();
    impl->onlineWaiters.push_back(std::move(done));
  });
}

void QuicEndpoint::close() { close(nullptr); }

void QuicEndpoint::close(std::function<void()> done) {
  if (!impl_) {
    if (done) done();
    return;
  }
  asio::post(impl_->strand, [impl = impl_, done = std::move(done)] {
    impl->closeNow();
    if (done) asio::post(impl->strand, done);  // after what closing queued
  });
}

}  // namespace corvane
