// The store's byte streams: output frames placed without gaps or repeats and
// handed to each session's view (or kept until it comes), acknowledgements
// coalesced so that the Mac's flow control keeps sending, input as terminal
// bytes, and grid sizes coalesced per session.
#include <algorithm>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Terminal/TerminalKeys.h"
#include "TethraKit/Terminal/TerminalStore.h"

namespace tethra {

std::shared_ptr<TerminalSinking> TerminalStore::sink(const std::string& name) const {
  const auto& views = sinks_.get();
  auto it = views.find(name);
  return it == views.end() ? nullptr : it->second.lock();
}

void TerminalStore::feedView(TerminalSinking& view, std::span<const uint8_t> bytes) {
  feeding_ = true;
  view.feed(bytes);
  feeding_ = false;
}

bool TerminalStore::ackDue(const TerminalTab& tab, Time now) const {
  return !tab.lastFrame || tab.fed - tab.acked >= ackThreshold || now - *tab.lastFrame >= ackQuiet;
}

void TerminalStore::received(const corvane::TerminalFramePrefix& prefix, uint8_t flags, std::span<const uint8_t> data) {
  const auto name = corvane::TerminalSessionName{prefix.session}.text();
  if (!isTab(name)) return;
  const auto at = corvane::HostClock::now();
  const auto& known = states_.get();
  auto found = known.find(name);
  TerminalTab tab = found == known.end() ? TerminalTab{} : found->second;
  auto outcome = tab.receive(prefix, flags, data, at);
  states_.mutate([&](auto& s) { s[name] = tab; });
  if (std::holds_alternative<TerminalTab::Gap>(outcome)) {
    // The Mac resumes from where this device stands; bytes it sends again are stale.
    attach(name, true, true);
    return;
  }
  auto* fresh = std::get_if<TerminalTab::Fresh>(&outcome);
  if (!fresh) return;
  if (auto view = sink(name)) {
    feedView(*view, fresh->bytes);
  } else if (!shown_.get().contains(name) && !overflowed_.contains(name)) {
    const auto& kept = pending_.get();
    auto held = kept.find(name);
    const std::size_t already = held == kept.end() ? 0 : held->second.size();
    if (already + fresh->bytes.size() > pendingLimit) {
      overflowed_.insert(name);
      if (held != kept.end()) pending_.mutate([&](auto& p) { p.erase(name); });
      ViewerLog::log("terminal " + name + " · saída guardada demais sem janela · pede tudo de novo ao abrir");
    } else {
      pending_.mutate([&](auto& p) {
        auto& into = p[name];
        into.insert(into.end(), fresh->bytes.begin(), fresh->bytes.end());
      });
    }
  }
  // Output of an overflowed session is never acknowledged, so the Mac pauses it.
  if (overflowed_.contains(name) || tab.acked >= tab.fed) return;
  if (ackDue(tab, corvane::HostClock::now())) {
    tab.acked = tab.fed;
    states_.mutate([&](auto& s) { s[name] = tab; });
    client_->terminalAck({{name, TerminalAck{tab.generation, tab.fed}}});
  } else {
    scheduleAckFlush();
  }
}

void TerminalStore::scheduleAckFlush() {
  if (ackScheduled_.get()) return;
  ackScheduled_ = true;
  std::weak_ptr<TerminalStore> weak = weak_from_this();
  corvane::schedule(main_, ackFlushDelay, [weak] {
    if (auto s = weak.lock()) s->flushAcks(corvane::HostClock::now());
  });
}

void TerminalStore::flushAcks(Time now) {
  ackScheduled_ = false;
  std::map<std::string, TerminalAck> due;
  bool outstanding = false;
  const auto open = tabs_.get();
  for (const auto& name : open) {
    if (overflowed_.contains(name)) continue;
    const auto& known = states_.get();
    auto it = known.find(name);
    if (it == known.end() || it->second.acked >= it->second.fed) continue;
    if (ackDue(it->second, now)) {
      const auto fed = it->second.fed;
      const auto generation = it->second.generation;
      states_.mutate([&](auto& s) { s[name].acked = fed; });
      due[name] = TerminalAck{generation, fed};
    } else {
      outstanding = true;
    }
  }
  if (!due.empty()) client_->terminalAck(due);
  if (outstanding) scheduleAckFlush();
}

void TerminalStore::registerSink(const std::shared_ptr<TerminalSinking>& view, const std::string& name) {
  if (!view) return;
  sinks_.mutate([&](auto& s) { s[name] = view; });
  if (const auto& look = profile_.get()) view->apply(*look);
  if (!shown_.get().contains(name)) {
    shown_.mutate([&](NameSet& s) { s.insert(name); });
    Bytes kept;
    if (pending_.get().contains(name))
      pending_.mutate([&](auto& p) {
        kept = std::move(p[name]);
        p.erase(name);
      });
    if (overflowed_.erase(name) == 0) {
      if (!kept.empty()) feedView(*view, kept);
      return;
    }
    // What was kept no longer joins up with the stream: start the view afresh.
    if (ended_.get().contains(name)) {
      const std::string_view line = completionLine;
      feedView(*view, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    } else {
      attach(name, false, true);
    }
    return;
  }
  // A later view starts empty: refill it from a fresh snapshot, or show that the session ended.
  if (pending_.get().contains(name)) pending_.mutate([&](auto& p) { p.erase(name); });
  if (ended_.get().contains(name)) {
    const std::string_view line = completionLine;
    feedView(*view, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  } else {
    attach(name, false, true);
  }
}

void TerminalStore::send(const std::string& session, const Bytes& bytes) {
  if (feeding_.get() || ended_.get().contains(session)) return;
  client_->terminalInput(session, bytes);
}

void TerminalStore::type(std::span<const uint8_t> bytes, const std::string& session) {
  send(session, Bytes(bytes.begin(), bytes.end()));
}

void TerminalStore::key(std::string_view key, const std::vector<std::string>& modifiers) {
  const auto& front = active_.get();
  if (!front) return;
  auto view = sink(*front);
  auto bytes = TerminalKeys::bytes(key, modifiers, view && view->applicationCursor());
  if (!bytes) return;
  send(*front, *bytes);
}

void TerminalStore::text(std::string_view text) {
  const auto& front = active_.get();
  if (!front) return;
  send(*front, TerminalKeys::text(text));
}

void TerminalStore::paste(std::string_view text) {
  const auto& front = active_.get();
  if (!front || text.empty()) return;
  auto view = sink(*front);
  send(*front, TerminalKeys::paste(text, view && view->bracketedPaste()));
}

void TerminalStore::resize(const std::string& session, int64_t cols, int64_t rows) {
  size_.mutate([&](TerminalGrid& g) { g = {cols, rows}; });
  wanted_.mutate([&](auto& w) { w[session] = TerminalGrid{cols, rows}; });
  if (resizeScheduled_.get()) return;
  resizeScheduled_ = true;
  std::weak_ptr<TerminalStore> weak = weak_from_this();
  corvane::schedule(main_, resizeFlushDelay, [weak] {
    if (auto s = weak.lock()) s->flushResizes();
  });
}

void TerminalStore::flushResizes() {
  resizeScheduled_ = false;
  auto asked = wanted_.get();
  wanted_ = std::map<std::string, TerminalGrid>{};
  for (const auto& [session, grid] : asked) {
    if (!isTab(session)) continue;
    const auto& last = sent_.get();
    if (auto it = last.find(session); it != last.end() && it->second == grid) continue;
    sent_.mutate([&](auto& s) { s[session] = grid; });
    client_->terminalResize(session, grid.cols, grid.rows);
    ViewerLog::log("terminal " + session + " · tamanho " + std::to_string(grid.cols) + "×" + std::to_string(grid.rows));
  }
}

}  // namespace tethra
