#include "CorvaneEngine/Iroh/SessionPaths.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ContextThreads.h"

namespace corvane {

namespace {

std::string_view tunnelWord(TunnelPath p) { return p == TunnelPath::direct ? "direto" : "relay"; }

// Runs the status reader on the blocking runner and resumes on the caller's
// executor with what it read.
boost::asio::awaitable<std::optional<std::string>> readOffEngine(SessionPaths::Blocking run,
                                                                 SessionPaths::Status status) {
  auto initiation = [run = std::move(run), status = std::move(status)](auto handler) mutable {
    auto ex = boost::asio::get_associated_executor(handler);
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    // Nobody waits on the tool's answer: its pipe is read at utility priority.
    std::function<void()> job = ContextThreads::atPriority(QueuePriority::utility, "vorn.tailscale", [ex, held, status] {
      std::optional<std::string> data = status ? status() : std::nullopt;
      boost::asio::post(ex, [held, data = std::move(data)]() mutable { (*held)(std::move(data)); });
    });
    if (run)
      run(std::move(job));
    else
      ContextThreads::run(boost::asio::query(ex, boost::asio::execution::context), std::move(job));
  };
  auto reading = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::optional<std::string>)>(
      std::move(initiation), boost::asio::use_awaitable);
  auto data = co_await std::move(reading);
  co_return data;
}

}  // namespace

class SessionPaths::Watcher {
 public:
  static boost::asio::awaitable<void> loop(std::weak_ptr<SessionPaths> weak) {
    for (;;) {
      Status status;
      Blocking run;
      std::map<ViewerId, std::optional<std::string>> links;
      {
        auto self = weak.lock();
        if (!self || !self->watchesPaths()) break;
        self->refreshTunnelPaths();
        links = self->tailscaleLinks();
        status = self->status_;
        run = self->runBlocking_;
      }
      // The tool runs only for Tailscale sessions, without holding the object.
      if (!links.empty()) {
        auto reading = readOffEngine(std::move(run), std::move(status));
        auto data = co_await std::move(reading);
        auto self = weak.lock();
        if (!self) break;
        self->noteTailscaleStatus(data, links);
      }
      // Ten seconds that count a sleep of the Mac.
      auto wait = afterCountingSleep(refreshEvery);
      co_await std::move(wait);
    }
    if (auto self = weak.lock()) {
      self->state_.with([](State& s) { s.watcher = false; });
      // A session that arrived while the loop was ending gets a watcher of its own.
      self->watch();
    }
  }
};

std::shared_ptr<SessionPaths> SessionPaths::make(boost::asio::any_io_executor executor, Status status, Clock now,
                                                 Blocking runBlocking) {
  return std::shared_ptr<SessionPaths>(
      new SessionPaths(std::move(executor), std::move(status), std::move(now), std::move(runBlocking)));
}

SessionPaths::SessionPaths(boost::asio::any_io_executor executor, Status status, Clock now, Blocking runBlocking)
    : executor_(std::move(executor)),
      status_(std::move(status)),
      now_(now ? std::move(now) : Clock(&HostClock::now)),
      runBlocking_(std::move(runBlocking)) {}

void SessionPaths::setLog(Sink sink) { sink_.set(std::move(sink)); }
void SessionPaths::setTunnelReader(TunnelReader reader) { tunnelReader_.set(std::move(reader)); }

void SessionPaths::log(const std::string& line) const {
  const auto sink = sink_.get();
  if (sink) sink(line);
}

void SessionPaths::begin(ViewerId link, std::string device, std::optional<std::string> host,
                         std::optional<DeviceNetwork> network, ViewerTransport transport) {
  // A dual-stack listener names an IPv4 device "::ffff:a.b.c.d"; its kind and
  // its Tailscale peer are those of the IPv4 address.
  if (host) host = ConnectionAddress::unmapped(*host);
  Entry e;
  e.address = transport == ViewerTransport::iroh ? ConnectionAddress::Kind::tunnel
              : !host                             ? ConnectionAddress::Kind::internet
                                                  : ConnectionAddress::kind(*host);
  e.stats = SessionPathStats(now_());
  if (network) e.stats.noteNetwork(network->kind());
  e.device = std::move(device);
  e.host = std::move(host);
  state_.with([&](State& s) { s.entries.try_emplace(link, std::move(e)); });
}

bool SessionPaths::watchesPaths() const {
  return state_.read([](const State& s) {
    for (const auto& [link, e] : s.entries)
      if (e.address == ConnectionAddress::Kind::tailscale || e.address == ConnectionAddress::Kind::tunnel) return true;
    return false;
  });
}

bool SessionPaths::isWatching() const {
  return state_.read([](const State& s) { return s.watcher; });
}

std::optional<SessionPaths::Entry> SessionPaths::entry(ViewerId link) const {
  return state_.read([&](const State& s) -> std::optional<Entry> {
    auto it = s.entries.find(link);
    if (it == s.entries.end()) return std::nullopt;
    return it->second;
  });
}

void SessionPaths::watch() {
  if (!watchesPaths()) return;
  const bool start = state_.with([](State& s) { return !std::exchange(s.watcher, true); });
  if (!start) return;
  boost::asio::co_spawn(executor_, Watcher::loop(weak_from_this()), boost::asio::detached);
}

void SessionPaths::noteNetwork(ViewerId link, const DeviceNetwork& network) {
  state_.with([&](State& s) {
    if (auto it = s.entries.find(link); it != s.entries.end()) it->second.stats.noteNetwork(network.kind());
  });
}

void SessionPaths::noteTransfer(ViewerId link, const TransferSample& sample) {
  state_.with([&](State& s) {
    if (auto it = s.entries.find(link); it != s.entries.end()) it->second.stats.noteTransfer(sample);
  });
}

void SessionPaths::noteSample(ViewerId link, int64_t baselineMs, int64_t rttMs, bool pressured, int64_t videoBytes) {
  state_.with([&](State& s) {
    if (auto it = s.entries.find(link); it != s.entries.end())
      it->second.stats.noteSample(baselineMs, rttMs, pressured, videoBytes);
  });
}

void SessionPaths::end(ViewerId link) {
  const auto t = now_();
  const auto line = state_.with([&](State& s) -> std::optional<std::string> {
    auto it = s.entries.find(link);
    if (it == s.entries.end()) return std::nullopt;
    const Entry e = std::move(it->second);
    s.entries.erase(it);
    return e.stats.line(e.device, e.address, t);
  });
  if (line) log(*line);
}

void SessionPaths::refreshTunnelPaths() {
  const auto links = state_.read([](const State& s) {
    std::vector<ViewerId> out;
    for (const auto& [link, e] : s.entries)
      if (e.address == ConnectionAddress::Kind::tunnel) out.push_back(link);
    return out;
  });
  if (links.empty()) return;
  const auto reader = tunnelReader_.get();
  if (!reader) return;
  const auto t = now_();
  for (ViewerId link : links) {
    const auto p = reader(link);
    if (!p || *p == TunnelPath::unread) continue;
    const auto device = state_.with([&](State& s) -> std::optional<std::string> {
      auto it = s.entries.find(link);
      if (it == s.entries.end() || it->second.tunnel == p) return std::nullopt;
      it->second.tunnel = p;
      it->second.stats.notePath(tunnelWord(*p), t);
      return it->second.device;
    });
    if (device) log("caminho: " + *device + " tunnel → " + std::string(tunnelWord(*p)));
  }
}

std::map<ViewerId, std::optional<std::string>> SessionPaths::tailscaleLinks() const {
  return state_.read([](const State& s) {
    std::map<ViewerId, std::optional<std::string>> out;
    for (const auto& [link, e] : s.entries)
      if (e.address == ConnectionAddress::Kind::tailscale) out.emplace(link, e.host);
    return out;
  });
}

void SessionPaths::noteTailscaleStatus(const std::optional<std::string>& data,
                                       const std::map<ViewerId, std::optional<std::string>>& links) {
  if (!data) {
    const bool said = state_.with([](State& s) { return std::exchange(s.saidUnread, true); });
    if (!said) log(std::string(unreadLine));
    return;
  }
  const auto t = now_();
  for (const auto& [link, host] : links) {
    if (!host) continue;
    const auto p = TailscalePeerPath::reading(*data, *host);
    if (p.kind == TailscalePeerPath::Kind::unread) continue;
    const auto device = state_.with([&](State& s) -> std::optional<std::string> {
      auto it = s.entries.find(link);
      if (it == s.entries.end() || it->second.path == p) return std::nullopt;
      it->second.path = p;
      it->second.stats.notePath(p.kindText(), t);
      return it->second.device;
    });
    if (device) log("caminho: " + *device + " " + *host + " → " + p.label());
  }
}

}  // namespace corvane
