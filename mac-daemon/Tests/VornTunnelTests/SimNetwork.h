#pragma once
// An in-process network in virtual time for tunnel endpoints: hosts on the
// internet or behind NAT boxes, one-way delays, loss, cuts, a bottleneck, and
// a relay double with its address reflector. Everything runs on the thread that drives
// the io_context (VirtualTimeDriver); datagrams in flight are deadlines the
// driver jumps to, delivered in the order they were sent.
//
// NAT boxes come in two kinds:
//   punchable  endpoint-independent mapping (one public port per private
//              socket), address-dependent filtering (a datagram comes in only
//              from an address the socket has sent to, any port);
//   symmetric  endpoint-dependent mapping (a new public port per destination),
//              address-and-port-dependent filtering.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "VornTunnel/Relay/Reflector.h"
#include "VornTunnel/Relay/RelayClient.h"
#include "VornTunnel/Tunnel/DatagramSocket.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"

namespace corvane::testing::sim {

using Address = DatagramSocket::Address;
using namespace std::chrono_literals;

inline Address at(const std::string& ip, uint16_t port) { return Address(boost::asio::ip::make_address(ip), port); }

enum class NatKind { punchable, symmetric };

class SimNetwork;

class SimSocket : public DatagramSocket, public std::enable_shared_from_this<SimSocket> {
 public:
  SimSocket(std::shared_ptr<SimNetwork> net, boost::asio::any_io_executor ex, Address local)
      : net_(std::move(net)), ex_(std::move(ex)), local_(local) {}
  Address localAddress() const override { return local_; }
  void start(Handlers h) override { handlers_ = std::move(h); }
  void send(const uint8_t* data, std::size_t len, const Address& to) override;
  void sendBatch(const uint8_t* data, std::size_t len, std::size_t segment, const Address& to) override {
    for (std::size_t at = 0; segment && at < len; at += segment) send(data + at, std::min(segment, len - at), to);
  }
  bool isOpen() const override { return open_; }
  void close() override;

  // A datagram arrives from `from` (its source as the receiver sees it).
  void arrive(std::vector<uint8_t> bytes, Address from) {
    if (!open_) return;
    boost::asio::post(ex_, [self = shared_from_this(), bytes = std::move(bytes), from] {
      if (!self->open_) return;
      if (self->handlers_.datagram) self->handlers_.datagram(bytes.data(), bytes.size(), from);
      if (self->handlers_.burstDone) self->handlers_.burstDone();
    });
  }

 private:
  std::shared_ptr<SimNetwork> net_;
  boost::asio::any_io_executor ex_;
  Address local_;
  Handlers handlers_;
  bool open_ = true;
};

class SimNetwork : public std::enable_shared_from_this<SimNetwork> {
 public:
  explicit SimNetwork(boost::asio::io_context& ctx, uint32_t seed = 1) : ctx_(ctx), rng_(seed) {}

  // One-way delay of a datagram crossing the internet, and within one LAN.
  HostClock::duration delay = 20ms;
  HostClock::duration lanDelay = 1ms;
  // The chance that a datagram crossing the internet is lost.
  double loss = 0;
  // Drops datagrams crossing the internet (public source → public destination) while true.
  std::function<bool(const Address& from, const Address& to)> cut;
  // Sees every datagram that crosses the internet, as the wire carries it.
  std::function<void(const Address& from, const Address& to, std::span<const uint8_t>)> wire;
  // A narrow link on the way out of one public address: its datagrams leave
  // one after another at `bitsPerSecond`, at most `queueBytes` waiting behind
  // the one on the link; beyond that they are dropped (a drop-tail router).
  // Relayed datagrams do not cross it.
  struct Bottleneck {
    boost::asio::ip::address from;
    int64_t bitsPerSecond = 0;
    std::size_t queueBytes = 0;
  };
  std::optional<Bottleneck> bottleneck;
  // Datagrams the bottleneck dropped.
  int64_t bottleneckDropped = 0;

  // A NAT box at `publicIp`; hosts behind it get private addresses.
  int addNat(const std::string& publicIp, NatKind kind) {
    nats_.push_back({boost::asio::ip::make_address(publicIp), kind});
    return static_cast<int>(nats_.size()) - 1;
  }
  // The network of a host at `ip`: on the internet (`nat` -1) or behind a NAT box.
  std::shared_ptr<DatagramNetwork> host(const std::string& ip, int nat = -1) {
    auto a = boost::asio::ip::make_address(ip);
    siteOf_[a] = nat;
    return std::make_shared<HostNetwork>(shared_from_this(), a);
  }

  // The host at `ip` moves behind another NAT box (-1: onto the internet); its
  // old box forgets it, and the host's watchers hear of the change.
  void moveHost(const std::string& ip, int nat) {
    auto a = boost::asio::ip::make_address(ip);
    siteOf_[a] = nat;
    for (auto& n : nats_) {
      for (auto it = n.out.begin(); it != n.out.end();) {
        if (it->first.first.address() != a) {
          ++it;
          continue;
        }
        n.in.erase(it->second);
        it = n.out.erase(it);
      }
    }
    for (auto& [host, watch] : watchers_) {
      if (host != a) continue;
      if (auto w = watch.lock()) boost::asio::post(w->executor, w->changed);
    }
  }

  struct Watch {
    boost::asio::any_io_executor executor;
    std::function<void()> changed;
  };
  std::shared_ptr<void> watch(const boost::asio::ip::address& host, const boost::asio::any_io_executor& ex,
                              std::function<void()> changed) {
    auto w = std::make_shared<Watch>(Watch{ex, std::move(changed)});
    watchers_.emplace_back(host, w);
    return w;
  }

  // Runs `fn` after `d`, after everything due earlier or at the same time.
  void later(HostClock::duration d, std::function<void()> fn) {
    queue_.emplace(HostClock::now() + d, std::move(fn));
    schedule(ctx_.get_executor(), d, [w = weak_from_this()] {
      if (auto self = w.lock()) self->runDue();
    });
  }

  // A datagram from the socket at `from` (its own, private address) to `to`.
  void transmit(const Address& from, const Address& to, std::vector<uint8_t> bytes) {
    int site = siteOf(from.address());
    // Within one LAN (or to oneself): no NAT on the way.
    if (site >= 0 && siteOf(to.address()) == site && isHost(to.address())) {
      return later(lanDelay, [this, to, from, b = std::move(bytes)]() mutable { deliver(to, from, std::move(b)); });
    }
    Address source = from;
    if (site >= 0) source = mapOut(nats_[static_cast<std::size_t>(site)], from, to);
    // Private addresses are not routed on the internet.
    if (!isPublic(to.address())) return;
    if (wire) wire(source, to, bytes);
    if (loss > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < loss) return;
    if (cut && cut(source, to)) return;
    auto wait = delay;
    if (bottleneck && bottleneck->bitsPerSecond > 0 && source.address() == bottleneck->from) {
      const auto now = HostClock::now();
      const auto start = std::max(now, bottleneckFreeAt_);
      const double waiting = std::chrono::duration<double>(start - now).count() * double(bottleneck->bitsPerSecond) / 8;
      if (waiting > double(bottleneck->queueBytes)) {
        ++bottleneckDropped;
        return;
      }
      bottleneckFreeAt_ = start + std::chrono::duration_cast<HostClock::duration>(std::chrono::duration<double>(
                                      double(bytes.size()) * 8 / double(bottleneck->bitsPerSecond)));
      wait += bottleneckFreeAt_ - now;
    }
    later(wait, [this, to, source, b = std::move(bytes)]() mutable { arriveFromInternet(source, to, std::move(b)); });
  }

  // A datagram put on the internet with any source address (a forger).
  void inject(const Address& source, const Address& to, std::vector<uint8_t> bytes) {
    later(delay, [this, to, source, b = std::move(bytes)]() mutable { arriveFromInternet(source, to, std::move(b)); });
  }

  void unbind(const Address& a) { sockets_.erase(a); }
  std::shared_ptr<DatagramSocket> bindAt(const boost::asio::any_io_executor& ex, Address a, std::string& error) {
    if (a.port() == 0) {
      while (sockets_.count(Address(a.address(), nextPort_))) ++nextPort_;
      a.port(nextPort_++);
    }
    if (sockets_.count(a)) {
      error = "address in use";
      return nullptr;
    }
    auto s = std::make_shared<SimSocket>(shared_from_this(), ex, a);
    sockets_[a] = s;
    return s;
  }

 private:
  struct Nat {
    boost::asio::ip::address publicIp{};
    NatKind kind{};
    uint16_t nextPort = 40000;
    // Outgoing: private socket (and, symmetric, the destination) → public port.
    std::map<std::pair<Address, Address>, uint16_t> out{};
    struct Inbound {
      Address inside;
      std::set<boost::asio::ip::address> sentToIps;  // punchable
      Address peer;                                  // symmetric: the one destination
    };
    std::map<uint16_t, Inbound> in{};
  };

  class HostNetwork : public DatagramNetwork {
   public:
    HostNetwork(std::shared_ptr<SimNetwork> net, boost::asio::ip::address ip) : net_(std::move(net)), ip_(ip) {}
    std::shared_ptr<DatagramSocket> bind(const boost::asio::any_io_executor& ex, const Address& a,
                                         std::string& error) override {
      if (!a.address().is_unspecified() && a.address() != ip_) {
        error = "no such address on this host";
        return nullptr;
      }
      return net_->bindAt(ex, Address(ip_, a.port()), error);
    }
    std::shared_ptr<void> watchChanges(const boost::asio::any_io_executor& ex, std::function<void()> changed) override {
      return net_->watch(ip_, ex, std::move(changed));
    }

   private:
    std::shared_ptr<SimNetwork> net_;
    boost::asio::ip::address ip_;
  };

  int siteOf(const boost::asio::ip::address& a) const {
    auto it = siteOf_.find(a);
    return it == siteOf_.end() ? -1 : it->second;
  }
  bool isHost(const boost::asio::ip::address& a) const { return siteOf_.count(a) > 0; }
  bool isPublic(const boost::asio::ip::address& a) const {
    for (const auto& n : nats_)
      if (n.publicIp == a) return true;
    return isHost(a) && siteOf(a) < 0;
  }

  Address mapOut(Nat& n, const Address& inside, const Address& to) {
    auto key = std::make_pair(inside, n.kind == NatKind::symmetric ? to : Address());
    auto it = n.out.find(key);
    if (it == n.out.end()) {
      it = n.out.emplace(key, n.nextPort++).first;
      n.in[it->second] = {inside, {}, to};
    }
    n.in[it->second].sentToIps.insert(to.address());
    return Address(n.publicIp, it->second);
  }

  void arriveFromInternet(const Address& source, const Address& to, std::vector<uint8_t> bytes) {
    for (auto& n : nats_) {
      if (n.publicIp != to.address()) continue;
      auto it = n.in.find(to.port());
      if (it == n.in.end()) return;
      const auto& m = it->second;
      bool allowed = n.kind == NatKind::punchable ? m.sentToIps.count(source.address()) > 0 : m.peer == source;
      if (!allowed) return;
      return deliver(m.inside, source, std::move(bytes));
    }
    deliver(to, source, std::move(bytes));
  }

  void deliver(const Address& to, const Address& from, std::vector<uint8_t> bytes) {
    auto it = sockets_.find(to);
    if (it == sockets_.end()) return;
    if (auto s = it->second.lock()) s->arrive(std::move(bytes), from);
  }

  void runDue() {
    const auto now = HostClock::now();
    while (!queue_.empty() && queue_.begin()->first <= now) {
      auto fn = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
      fn();
    }
  }

  boost::asio::io_context& ctx_;
  std::mt19937 rng_;
  std::vector<Nat> nats_;
  std::map<boost::asio::ip::address, int> siteOf_;
  std::map<Address, std::weak_ptr<SimSocket>> sockets_;
  std::multimap<HostClock::time_point, std::function<void()>> queue_;
  std::vector<std::pair<boost::asio::ip::address, std::weak_ptr<Watch>>> watchers_;
  uint16_t nextPort_ = 5000;
  HostClock::time_point bottleneckFreeAt_{};
};

inline void SimSocket::send(const uint8_t* data, std::size_t len, const Address& to) {
  if (open_) net_->transmit(local_, to, std::vector<uint8_t>(data, data + len));
}

inline void SimSocket::close() {
  if (!open_) return;
  open_ = false;
  net_->unbind(local_);
}

// A relay server double: endpoints reach it through the connector, it knows
// each by the key of its secret (as the real relay does once the proof
// checked), forwards datagrams between them with the network's delay, and
// answers reflector probes on its UDP port with the address it saw.
class SimRelay : public std::enable_shared_from_this<SimRelay> {
 public:
  static std::shared_ptr<SimRelay> make(std::shared_ptr<SimNetwork> net, boost::asio::io_context& ctx,
                                        const std::string& ip) {
    auto r = std::shared_ptr<SimRelay>(new SimRelay(std::move(net), ip));
    std::string error;
    r->reflector_ = r->net_->host(ip)->bind(ctx.get_executor(), at(ip, Reflector::port), error);
    std::weak_ptr<SimRelay> weak = r;
    r->reflector_->start({[weak](const uint8_t* d, std::size_t n, const Address& from) {
                            auto self = weak.lock();
                            if (!self) return;
                            Reflector::Observed seen;
                            if (from.address().is_v4()) {
                              auto b = from.address().to_v4().to_bytes();
                              seen.address.assign(b.begin(), b.end());
                            } else {
                              auto b = from.address().to_v6().to_bytes();
                              seen.address.assign(b.begin(), b.end());
                            }
                            seen.port = from.port();
                            if (auto a = Reflector::answer({d, n}, seen)) self->reflector_->send(a->data(), a->size(), from);
                          },
                          nullptr});
    return r;
  }
  ~SimRelay() { reflector_->close(); }

  const std::string& url() const { return url_; }
  // Sees every datagram the relay forwards, with the sender's and receiver's keys.
  std::function<void(const relay::Key& from, const relay::Key& to, std::span<const uint8_t>)> tap;
  std::size_t forwarded = 0;

  std::function<std::shared_ptr<RelayClient>(RelayClientOptions)> connector() {
    return [weak = weak_from_this()](RelayClientOptions o) -> std::shared_ptr<RelayClient> {
      auto self = weak.lock();
      if (!self) return nullptr;
      return std::make_shared<Client>(self, std::move(o));
    };
  }

  // Hands `bytes` to the client of `to` as a datagram from `from`, as the relay would.
  void forward(const relay::Key& from, const relay::Key& to, std::vector<uint8_t> bytes) {
    net_->later(net_->delay, [w = weak_from_this(), from, to, b = std::move(bytes)] {
      auto self = w.lock();
      if (!self) return;
      auto it = self->clients_.find(to);
      if (it == self->clients_.end()) return;
      auto c = it->second.lock();
      if (!c || !c->ready) return;
      self->forwarded += 1;
      if (c->handlers.datagram) c->handlers.datagram(from, b);
    });
  }

 private:
  SimRelay(std::shared_ptr<SimNetwork> net, const std::string& ip) : net_(std::move(net)), url_("https://" + ip + "/") {}

  struct Client : RelayClient, std::enable_shared_from_this<Client> {
    Client(std::shared_ptr<SimRelay> r, RelayClientOptions o) : relay(r), options(std::move(o)) {
      if (auto id = EndpointId::ofSecret(options.secretKey)) key = id->key;
    }
    void start(Handlers h) override {
      handlers = std::move(h);
      auto r = relay.lock();
      if (!r) return;
      r->net_->later(2 * r->net_->delay, [w = weak_from_this()] {
        auto self = w.lock();
        auto r = self ? self->relay.lock() : nullptr;
        if (!self || !r || self->closed) return;
        // A newer connection of one key replaces the older.
        if (auto old = r->clients_.find(self->key); old != r->clients_.end())
          if (auto o = old->second.lock()) o->end("replaced");
        r->clients_[self->key] = self;
        self->ready = true;
        if (self->handlers.ready) self->handlers.ready();
      });
    }
    void send(const relay::Key& to, std::span<const uint8_t> d) override {
      auto r = relay.lock();
      if (!r || !ready || d.size() > relay::maxDatagram) return;
      if (r->tap) r->tap(key, to, d);
      std::vector<uint8_t> bytes(d.begin(), d.end());
      r->net_->later(r->net_->delay, [wr = relay, from = key, to, b = std::move(bytes), w = weak_from_this()] {
        auto r = wr.lock();
        if (!r) return;
        if (r->clients_.count(to)) return r->forward(from, to, b);
        if (auto self = w.lock(); self && self->ready && self->handlers.peerGone) self->handlers.peerGone(to);
      });
    }
    void close() override { end("closed"); }
    const std::string& url() const override { return options.url; }
    bool isReady() const override { return ready; }
    void end(const std::string& reason) {
      if (closed) return;
      closed = true;
      bool was = ready;
      ready = false;
      if (auto r = relay.lock()) {
        if (auto it = r->clients_.find(key); it != r->clients_.end() && it->second.lock().get() == this)
          r->clients_.erase(it);
      }
      auto h = std::move(handlers.closed);
      handlers = {};
      if (h) h({was, false, reason});
    }

    std::weak_ptr<SimRelay> relay;
    RelayClientOptions options;
    relay::Key key{};
    Handlers handlers;
    bool ready = false;
    bool closed = false;
  };

  std::shared_ptr<SimNetwork> net_;
  std::string url_;
  std::shared_ptr<DatagramSocket> reflector_;
  std::map<relay::Key, std::weak_ptr<Client>> clients_;
};

}  // namespace corvane::testing::sim
