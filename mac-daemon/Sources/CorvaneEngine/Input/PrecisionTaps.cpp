#include "CorvaneEngine/Input/PrecisionTaps.h"

#include <cmath>
#include <cstdio>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Bridge/InputInjector.h"

namespace corvane {

namespace {


int64_t precisionTapsPercent(double share) { return static_cast<int64_t>(Format::roundHalfAway(share * 100)); }

int64_t precisionTapsWhole(double points) { return static_cast<int64_t>(std::trunc(points)); }

std::string precisionTapsPoint(platform::Point p) {
  return std::to_string(precisionTapsWhole(p.x)) + "," + std::to_string(precisionTapsWhole(p.y));
}

}  // namespace

platform::Rect PendingPrecisionOffer::regionIn(const AXFrame& fraction, const platform::Rect& bounds) {
  return platform::Rect{bounds.minX() + fraction.x * bounds.width, bounds.minY() + fraction.y * bounds.height,
                        fraction.width * bounds.width, fraction.height * bounds.height};
}

std::shared_ptr<PrecisionTaps> PrecisionTaps::make(boost::asio::io_context& ctx, SerialQueue& queue,
                                                   Services services, QueuePriority timeOutLevel,
                                                   QueuePriority expiryLevel) {
  return std::shared_ptr<PrecisionTaps>(
      new PrecisionTaps(ctx, queue, std::move(services), timeOutLevel, expiryLevel));
}

PrecisionTaps::PrecisionTaps(boost::asio::io_context& ctx, SerialQueue& queue, Services services,
                             QueuePriority timeOutLevel, QueuePriority expiryLevel)
    : ctx_(ctx),
      queue_(queue),
      timeOutLevel_(timeOutLevel),
      expiryLevel_(expiryLevel),
      services_(std::move(services)) {}

void PrecisionTaps::log(const std::string& line) const {
  if (services_.log) services_.log(line);
}

void PrecisionTaps::send(ViewerId viewer, const ServerMessage& message) const {
  if (services_.send) services_.send(viewer, message);
}

bool PrecisionTaps::stillAims(ViewerId viewer, int64_t tabId, const platform::Rect& bounds) const {
  return services_.stillAims && services_.stillAims(viewer, tabId, bounds);
}

std::optional<PendingPrecisionTap> PrecisionTaps::pendingTap(ViewerId viewer) const {
  return taps_.read([&](const auto& taps) -> std::optional<PendingPrecisionTap> {
    auto it = taps.find(viewer);
    if (it == taps.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<PendingPrecisionOffer> PrecisionTaps::offer(ViewerId viewer) const {
  return offers_.read([&](const auto& offers) -> std::optional<PendingPrecisionOffer> {
    auto it = offers.find(viewer);
    if (it == offers.end()) return std::nullopt;
    return it->second;
  });
}

void PrecisionTaps::read(ViewerId viewer, const PendingPrecisionTap& given, std::optional<int64_t> pid) {
  auto tap = given;
  tap.owner = InputInjector::currentOwner();
  taps_.with([&](auto& taps) { taps[viewer] = tap; });
  const auto limit = HostClock::fromSeconds(services_.probeLimit);
  const auto deadline = HostClock::now() + limit;
  std::weak_ptr<PrecisionTaps> weak = weak_from_this();
  queue_.post([weak, viewer, tap, pid, deadline] {
    auto self = weak.lock();
    if (!self || self->pendingTap(viewer) != tap) return;
    const auto start = HostClock::now();
    std::vector<PrecisionTouchReading> readings;
    if (self->services_.reader)
      readings = self->services_.reader(pid, tap.point, tap.bounds, tap.finger.searchRadius(), deadline);
    const auto end = HostClock::now();
    // A reading that ends past its deadline lost the race: the time-out has
    // clicked (or is about to click) the tap, and a late answer changes nothing.
    if (end >= deadline) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    self->finish(viewer, tap, readings, ms, false);
  });
  const int64_t budgetMs = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  const boost::asio::any_io_executor onTimeOut = GlobalQueue::executor(ctx_, timeOutLevel_);
  schedule(onTimeOut, limit, [weak, viewer, tap, budgetMs] {
    if (auto self = weak.lock()) self->finish(viewer, tap, {}, budgetMs, true);
  });
}

void PrecisionTaps::finish(ViewerId viewer, const PendingPrecisionTap& tap,
                           const std::vector<PrecisionTouchReading>& readings, int64_t milliseconds, bool timedOut) {
  if (pendingTap(viewer) != tap) return;
  const bool focused = !services_.hasFocusedTab || services_.hasFocusedTab(viewer);
  if (!stillAims(viewer, tap.tabId, tap.bounds) || !focused) {
    const bool removed = taps_.with([&](auto& taps) {
      auto it = taps.find(viewer);
      if (it == taps.end() || it->second != tap) return false;
      taps.erase(it);
      return true;
    });
    if (removed)
      log("toque de precisão · sonda " + std::to_string(tap.seq) + " · descartada · a aba mudou durante a leitura");
    return;
  }
  const auto [streamWidth, streamHeight] =
      services_.nominalSize ? services_.nominalSize(tap.tabId) : std::pair<int64_t, int64_t>{0, 0};
  std::optional<PrecisionTouchRule::Decision> decision;
  if (!timedOut)
    decision = PrecisionTouchRule::decide(tap.seq, tap.tabId, tap.x, tap.y, tap.point, tap.finger, readings,
                                          tap.bounds, streamWidth, streamHeight);
  const bool offers = decision && decision->offer;

  // One hold of the tap table's lock: the tap leaves it and its click or offer
  // is issued before any settle can see the viewer again.
  const bool acted = taps_.with([&](auto& taps) {
    auto it = taps.find(viewer);
    if (it == taps.end() || it->second != tap) return false;
    taps.erase(it);
    if (!offers) {
      const InputInjector::OwnerScope sender(tap.owner);
      if (services_.click) services_.click(viewer, tap.tabId, tap.point, tap.preserveKeyboard);
    } else {
      PendingPrecisionOffer offer{tap.seq, tap.tabId, tap.preserveKeyboard, tap.bounds,
                                  PendingPrecisionOffer::regionIn(decision->offer->region, tap.bounds)};
      offers_.with([&](auto& offersByViewer) { offersByViewer[viewer] = offer; });
      send(viewer, sm::PrecisionOffer{decision->offer->json()});
    }
    return true;
  });
  if (!acted) return;

  log(finishLine(tap, decision, readings.size(), milliseconds));
  if (tap.explain) send(viewer, sm::PrecisionAnalysis{analysis(tap, decision, milliseconds).json()});
  if (offers) expireLater(viewer, tap.seq);
}

void PrecisionTaps::expireLater(ViewerId viewer, int64_t id) {
  std::weak_ptr<PrecisionTaps> weak = weak_from_this();
  const boost::asio::any_io_executor onExpiry = GlobalQueue::executor(ctx_, expiryLevel_);
  schedule(onExpiry, offerLife, [weak, viewer, id] {
    auto self = weak.lock();
    if (!self) return;
    const bool expired = self->offers_.with([&](auto& offers) {
      auto it = offers.find(viewer);
      if (it == offers.end() || it->second.id != id) return false;
      offers.erase(it);
      return true;
    });
    if (!expired) return;
    self->log("toque de precisão · janelinha " + std::to_string(id) + " expirou");
    self->send(viewer, sm::PrecisionGone{id});
  });
}

std::string PrecisionTaps::finishLine(const PendingPrecisionTap& tap,
                                      const std::optional<PrecisionTouchRule::Decision>& decision,
                                      std::size_t readings, int64_t milliseconds) {
  std::string line = "toque de precisão · sonda " + std::to_string(tap.seq) + " · ponto " +
                     precisionTapsPoint(tap.point) + " · dedo " +
                     Format::printfC("%.1f", tap.finger.sigma / tap.finger.displayScale) + " pt · escala " +
                     Format::printfC("%.3f", tap.finger.displayScale) + " · " + std::to_string(readings) +
                     " amostras · confiança " +
                     std::to_string(decision ? precisionTapsPercent(decision->confidence) : 0) + "% de " +
                     std::to_string(precisionTapsPercent(tap.finger.required)) + "% · " +
                     (decision ? decision->reason : std::string(timeoutReason)) + " · " +
                     std::to_string(milliseconds) + " ms · " +
                     ((decision && decision->offer) ? "janelinha" : "clique direto") + " [";
  if (decision) {
    bool first = true;
    for (const auto& c : decision->candidates) {
      if (!first) line += ",";
      first = false;
      const auto& f = c.reading.frame;
      line += (c.reading.role ? *c.reading.role : std::string("?")) + "@" + std::to_string(precisionTapsWhole(f.x)) +
              "," + std::to_string(precisionTapsWhole(f.y)) + ":" + std::to_string(precisionTapsWhole(f.width)) +
              "x" + std::to_string(precisionTapsWhole(f.height)) + "=" +
              std::to_string(precisionTapsPercent(c.probability)) + "%";
    }
  }
  return line + "]";
}

PrecisionTouchAnalysis PrecisionTaps::analysis(const PendingPrecisionTap& tap,
                                               const std::optional<PrecisionTouchRule::Decision>& decision,
                                               int64_t milliseconds) {
  PrecisionTouchAnalysis a;
  a.id = tap.seq;
  a.tab = tap.tabId;
  a.outcome = !decision ? "undetermined" : (decision->offer ? "offer" : "direct");
  a.reason = decision ? decision->reason : std::string(timeoutReason);
  a.milliseconds = milliseconds;
  a.confidence = decision ? decision->confidence : 0;
  a.required = tap.finger.required;
  a.displayScale = tap.finger.displayScale;
  if (decision)
    for (const auto& c : decision->candidates) {
      const auto clipped = c.reading.frame.intersection(tap.bounds);
      if (clipped.isEmpty()) continue;
      PrecisionTouchCandidateAnalysis item;
      item.frame = PrecisionTouchRule::normalized(clipped, tap.bounds);
      item.role = c.reading.role;
      item.probability = c.probability;
      item.size = PrecisionTouchRule::displayedSide(c.reading.frame, tap.finger.displayScale);
      item.direct = c.direct;
      item.treeOnly = c.reading.treeOnly;
      a.candidates.push_back(std::move(item));
    }
  return a;
}

void PrecisionTaps::clickNow(ViewerId viewer, int64_t tabId, platform::Point point, bool preserveKeyboard) {
  if (services_.click) services_.click(viewer, tabId, point, preserveKeyboard);
}

void PrecisionTaps::deliverPending(ViewerId viewer, const PendingPrecisionTap& tap, std::string_view reason) {
  if (stillAims(viewer, tap.tabId, tap.bounds)) {
    log("toque de precisão · sonda " + std::to_string(tap.seq) + " · clique direto · " + std::string(reason));
    const InputInjector::OwnerScope sender(tap.owner);
    clickNow(viewer, tap.tabId, tap.point, tap.preserveKeyboard);
  } else {
    log("toque de precisão · sonda " + std::to_string(tap.seq) + " · clique descartado · " + std::string(reason) +
        " · a aba mudou");
  }
}

void PrecisionTaps::settle(ViewerId viewer, std::string_view reason) {
  // The tap leaves the table and is clicked inside one hold of its lock, so a
  // reading or a time-out racing this settle finds it gone.
  taps_.with([&](auto& taps) {
    auto it = taps.find(viewer);
    if (it == taps.end()) return;
    const PendingPrecisionTap tap = it->second;
    taps.erase(it);
    deliverPending(viewer, tap, reason);
  });
  const auto withdrawn = offers_.with([&](auto& offers) -> std::optional<int64_t> {
    auto it = offers.find(viewer);
    if (it == offers.end()) return std::nullopt;
    const int64_t id = it->second.id;
    offers.erase(it);
    return id;
  });
  if (withdrawn) send(viewer, sm::PrecisionGone{*withdrawn});
}

void PrecisionTaps::pick(ViewerId viewer, int64_t id, double x, double y) {
  const auto taken = offers_.with([&](auto& offers) -> std::optional<PendingPrecisionOffer> {
    auto it = offers.find(viewer);
    if (it == offers.end() || it->second.id != id) return std::nullopt;
    auto offer = it->second;
    offers.erase(it);
    return offer;
  });
  std::optional<platform::Point> point;
  if (taken && stillAims(viewer, taken->tabId, taken->bounds) && services_.pointerPoint)
    point = services_.pointerPoint(viewer, x, y);
  if (point && taken->region.insetBy(-pickSlack, -pickSlack).contains(*point)) {
    if (services_.picked) services_.picked(viewer, x, y);
    clickNow(viewer, taken->tabId, *point, taken->preserveKeyboard);
    return;
  }
  log("toque de precisão · escolha " + std::to_string(id) + " recusada");
  send(viewer, sm::PrecisionGone{id});
}

void PrecisionTaps::cancel(ViewerId viewer, int64_t id) {
  const bool removed = offers_.with([&](auto& offers) {
    auto it = offers.find(viewer);
    if (it == offers.end() || it->second.id != id) return false;
    offers.erase(it);
    return true;
  });
  if (removed) log("toque de precisão · oferta " + std::to_string(id) + " cancelada");
}

void PrecisionTaps::forget(ViewerId viewer) {
  taps_.with([&](auto& taps) { taps.erase(viewer); });
  offers_.with([&](auto& offers) { offers.erase(viewer); });
}

}  // namespace corvane
