#include "CorvaneEngine/Core/EngineCore.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Pairing/ConnectionAddress.h"
#include "CorvaneCore/Policies/ViewerPolicy.h"
#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneEngine/Iroh/TrustBook.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"

namespace corvane {

const std::array<std::string_view, 7> EngineCore::queueLabels{
    "vorn.conversations", "vorn.desk.push",  "vorn.accessibility",     "vorn.precision-touch",
    "vorn.text-caret",    "vorn.agent-focus", "com.qorm.vorn.text-read"};

// Conversations, desk pushes, accessibility reads, focus and text reading answer
// what a person just asked; disambiguating a precise tap may wait behind them;
// the caret follows the typing as it happens.
const std::array<QueuePriority, 7> EngineCore::queuePriorities{
    QueuePriority::userInitiated, QueuePriority::userInitiated,   QueuePriority::userInitiated,
    QueuePriority::utility,       QueuePriority::userInteractive, QueuePriority::userInitiated,
    QueuePriority::userInitiated};

bool EngineCallbacks::probeFullDiskAccess(const char* path) { return FullDiskAccess::opens(path); }

EngineCore::EngineCore(boost::asio::io_context& ctx, DaemonConfig config, HostTrials trials,
                       std::shared_ptr<ViewerChannel> channel)
    : context(ctx), config(std::move(config)), trials(trials), channel(std::move(channel)), serial(ctx) {
  for (std::size_t i = 0; i < queues_.size(); ++i)
    queues_[i] = std::make_unique<SerialQueue>(ctx, std::string(queueLabels[i]), queuePriorities[i]);
  main_ = std::make_unique<SerialQueue>(ctx, "main");
  // The context's shared utility and user-interactive queues are up from the start, as the named ones are.
  (void)GlobalQueue::executor(ctx, QueuePriority::utility);
  (void)GlobalQueue::executor(ctx, QueuePriority::userInteractive);
  callbacks.fullDiskAccess = [] { return FullDiskAccess::isGranted(); };
}

EngineCore::~EngineCore() = default;

namespace {
thread_local EngineCore::HeldLines* heldEngineLines = nullptr;
}  // namespace

void EngineCore::log(const std::string& line) const {
  for (auto* held = heldEngineLines; held; held = held->outer_)
    if (&held->core_ == this) {
      held->lines_.push_back(line);
      return;
    }
  if (callbacks.onLog) callbacks.onLog(line);
}

EngineCore::HeldLines::HeldLines(const EngineCore& core) : core_(core), outer_(heldEngineLines) {
  heldEngineLines = this;
}

EngineCore::HeldLines::~HeldLines() {
  heldEngineLines = outer_;
  for (const auto& line : lines_) core_.log(line);
}

std::optional<Viewer> EngineCore::viewer(ViewerId id) const {
  return viewerState.read([&](const std::map<ViewerId, Viewer>& roster) -> std::optional<Viewer> {
    auto it = roster.find(id);
    if (it == roster.end()) return std::nullopt;
    return it->second;
  });
}

namespace {
// Whose refused requests a line counts against: the device across its links, else the link.
std::string refusalKey(const std::optional<std::string>& deviceId, ViewerId id) {
  if (deviceId) return "device " + *deviceId;
  return "link " + std::to_string(id);
}
std::string refusalKey(const std::optional<Viewer>& record, ViewerId id) {
  return refusalKey(record ? record->deviceId : std::nullopt, id);
}

// `line` of `viewer` under one of the per-device bounds, the count of what it held back first.
void logBounded(const EngineCore& core, Box<RefusalLines>& bound, std::string_view about, ViewerId viewer,
                const std::string& line) {
  const auto key = refusalKey(core.viewer(viewer), viewer);
  const auto turn = bound.with([&](RefusalLines& lines) { return lines.admit(key, HostClock::now()); });
  if (!turn.write) return;
  if (turn.omitted > 0) core.log(RefusalLines::omittedLine(core.deviceName(viewer), turn.omitted, about));
  core.log(line);
}
}  // namespace

void EngineCore::logRefused(ViewerId viewer, const std::string& line) const {
  logBounded(*this, refusalLines, RefusalLines::refusedRequests, viewer, line);
}

void EngineCore::logRepeated(ViewerId viewer, const std::string& line) const {
  logBounded(*this, repeatedLines, RefusalLines::repeatedActivations, viewer, line);
}

namespace {
// An IPv6 address by its /64: one peer holds a whole prefix, and would otherwise write as many.
std::string helloPeerPrefix(const std::string& address) {
  in6_addr a{};
  if (address.find(':') == std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &a) != 1) return address;
  std::fill(std::begin(a.s6_addr) + 8, std::end(a.s6_addr), 0);
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET6, &a, text, sizeof text)) return address;
  return std::string(text) + "/64";
}
}  // namespace

std::optional<std::string> EngineCore::helloPeer(ViewerId viewer) const {
  if (!channel) return std::nullopt;
  if (auto peer = channel->irohPeer(viewer)) return peer;
  // A listener on both address families names an IPv4 device by its mapped form: one device, one key.
  if (auto host = channel->remoteHost(viewer)) return helloPeerPrefix(ConnectionAddress::unmapped(*host));
  return std::nullopt;
}

bool EngineCore::ownersDevice(const std::optional<std::string>& deviceId) const {
  if (!deviceId || deviceId->empty() || !callbacks.trustBook) return false;
  const auto book = callbacks.trustBook->current();
  return std::any_of(book.byClient.begin(), book.byClient.end(),
                     [&](const auto& entry) { return entry.second.deviceId == *deviceId; });
}

void EngineCore::logHello(ViewerId viewer, const std::string& line, const std::optional<std::string>& deviceId,
                          int64_t brings) const {
  const auto record = this->viewer(viewer);
  const auto key = deviceId ? refusalKey(deviceId, viewer) : refusalKey(record, viewer);
  const auto now = HostClock::now();
  if (ownersDevice(deviceId ? deviceId : (record ? record->deviceId : std::nullopt))) {
    const auto turn = helloLines.with([&](RefusalLines& devices) { return devices.admit(key, now); });
    if (!turn.write) return;
    if (turn.omitted > 0) log(RefusalLines::omittedLine(deviceName(viewer), turn.omitted, RefusalLines::hellos));
    log(line);
    return;
  }
  const auto peer = helloPeer(viewer);
  const std::string all(unknownDevices);
  // The line is written only when its device, its peer and the whole may each write one; the
  // bound that holds it back counts it, and none spends a line that was not written.
  RefusalLines::Turn turn, peerTurn{true, 0}, allTurn{true, 0};
  helloAllLines.with([&](RefusalLines& whole) {
    helloPeerLines.with([&](RefusalLines& peers) {
      helloLines.with([&](RefusalLines& devices) {
        if (peer && !peers.mayWrite(*peer, now)) {
          peerTurn = peers.admit(*peer, now);
          turn.write = false;
          return;
        }
        if (!whole.mayWrite(all, now)) {
          allTurn = whole.admit(all, now);
          turn.write = false;
          return;
        }
        turn = devices.admit(key, now);
        if (!turn.write) return;
        allTurn = whole.admit(all, now);
        if (peer) peerTurn = peers.admit(*peer, now);
        whole.spend(all, brings, now);
        if (peer) peers.spend(*peer, brings, now);
      });
    });
  });
  if (!turn.write || !peerTurn.write || !allTurn.write) return;
  if (allTurn.omitted > 0) log(RefusalLines::omittedLine(all, allTurn.omitted, RefusalLines::hellos));
  if (peerTurn.omitted > 0)
    log(RefusalLines::omittedLine(LogLine::field(*peer), peerTurn.omitted, RefusalLines::hellos));
  if (turn.omitted > 0) log(RefusalLines::omittedLine(deviceName(viewer), turn.omitted, RefusalLines::hellos));
  log(line);
}

void EngineCore::removeViewer(ViewerId id) {
  const auto key = refusalKey(viewer(id), id);
  const auto now = HostClock::now();
  if (const auto omitted = refusalLines.with([&](RefusalLines& lines) { return lines.takeOmitted(key); }); omitted > 0)
    log(RefusalLines::omittedLine(deviceName(id), omitted));
  if (const auto omitted = repeatedLines.with([&](RefusalLines& lines) { return lines.takeOmitted(key); }); omitted > 0)
    log(RefusalLines::omittedLine(deviceName(id), omitted, RefusalLines::repeatedActivations));
  // Every hello is a link of its own: a count line at each link's end would be a line a hello.
  if (const auto omitted = helloLines.with([&](RefusalLines& lines) { return lines.tellOmitted(key, now); });
      omitted > 0)
    log(RefusalLines::omittedLine(deviceName(id), omitted, RefusalLines::hellos));
  if (const auto peer = helloPeer(id))
    if (const auto omitted = helloPeerLines.with([&](RefusalLines& lines) { return lines.tellOmitted(*peer, now); });
        omitted > 0)
      log(RefusalLines::omittedLine(LogLine::field(*peer), omitted, RefusalLines::hellos));
  const std::string all(unknownDevices);
  if (const auto omitted = helloAllLines.with([&](RefusalLines& lines) { return lines.tellOmitted(all, now); });
      omitted > 0)
    log(RefusalLines::omittedLine(all, omitted, RefusalLines::hellos));
  viewerState.with([&](std::map<ViewerId, Viewer>& roster) { roster.erase(id); });
}

std::optional<std::string> EngineCore::viewerRole(ViewerId id) const {
  auto v = viewer(id);
  return v ? v->role : std::nullopt;
}

bool EngineCore::viewerIsAgent(ViewerId id) const {
  // Asked on every gesture: reads the role in place instead of copying the record.
  return viewerState.read([&](const std::map<ViewerId, Viewer>& roster) {
    auto it = roster.find(id);
    return it != roster.end() && it->second.isAgent();
  });
}

bool EngineCore::conductorIsAgent() const {
  auto seat = activeViewer.get();
  return seat && viewerIsAgent(*seat);
}

std::string EngineCore::deviceName(ViewerId id) const {
  auto name = channel ? channel->deviceName(id) : std::nullopt;
  return name ? LogLine::field(*name) : std::string(unnamedDevice);
}

ConductorID EngineCore::identity(ViewerId id) const {
  auto v = viewer(id);
  return v ? v->identity(id) : ConductorID::connection(id);
}

std::optional<ViewerId> EngineCore::launchHeir(ViewerId requester, const ConductorID& identity) const {
  const auto seat = activeViewer.get();
  if (!seat || this->identity(*seat) != identity) return std::nullopt;
  return channel->isAuthed(requester) ? requester : *seat;
}

bool EngineCore::drives(ViewerId id) const {
  auto seat = activeViewer.get();
  // Each record is read under the roster's lock in turn, never together with the seat's.
  const std::optional<ConductorID> active = seat ? std::optional(identity(*seat)) : std::nullopt;
  return ViewerPolicy::mayDrive(active, identity(id));
}

void EngineCore::claimIfFree(ViewerId id) {
  const bool claimed = activeViewer.with([&](std::optional<ViewerId>& seat) {
    if (seat) return false;
    seat = id;
    return true;
  });
  if (claimed) log(deviceName(id) + " assumiu o Mac");
}

void EngineCore::emitStatus() const {
  auto copy = status.get();
  if (callbacks.onStatus) callbacks.onStatus(copy);
}

void EngineCore::clearStream() {
  const EngineStatus idle;
  status.with([&](EngineStatus& s) { s = EngineStatus(s.viewers, idle.source, 0, 0); });
  emitStatus();
}

}  // namespace corvane
