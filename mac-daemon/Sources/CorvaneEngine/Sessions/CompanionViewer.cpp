#include "CorvaneEngine/Sessions/CompanionViewer.h"

#include <unistd.h>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

bool askCompanion(const std::function<bool()>& question) { return question && question(); }

std::string processHostName() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
  return std::string(buf.data());
}

}  // namespace

CompanionViewer::CompanionViewer(EngineCore& core, Welcome welcome)
    : core_(core), welcome_(std::move(welcome)), ticker_(core.context, QueuePriority::utility) {}

std::shared_ptr<CompanionViewer> CompanionViewer::make(EngineCore& core, Welcome welcome) {
  std::shared_ptr<CompanionViewer> companion(new CompanionViewer(core, std::move(welcome)));
  companion->join();
  return companion;
}

void CompanionViewer::join() {
  std::weak_ptr<CompanionViewer> weak = weak_from_this();
  core_.hooks.handleLocal = [weak](ViewerId id, const ClientMessage& message) {
    auto self = weak.lock();
    return self && self->handleLocal(id, message);
  };
  core_.hooks.refusedKeysWhileLocalTypes = [weak](ViewerId id) {
    auto self = weak.lock();
    return self && self->refusedKeysWhileLocalTypes(id);
  };
  core_.hooks.localGone = [weak](ViewerId id) {
    if (auto self = weak.lock()) self->localGone(id);
  };
}

void CompanionViewer::presenceChanged() {
  if (welcome_.ownerPresenceChanged) welcome_.ownerPresenceChanged(std::nullopt);
}

// ---- Welcome ---------------------------------------------------------------------

void CompanionViewer::helloLocal(ViewerId id, const std::optional<std::string>& device,
                                 const std::optional<std::string>& deviceId) {
  auto& channel = *core_.channel;
  const auto host = channel.remoteHost(id);
  if (!LocalRole::isLoopback(host ? std::optional<std::string_view>(*host) : std::nullopt)) {
    core_.log("conexão local recusada · não veio do próprio Mac (" + host.value_or("?") + ")");
    channel.disconnect(id);
    return;
  }
  channel.markLocal(id);
  channel.setDevice(id, device);
  core_.withViewer(id, [&](Viewer& v) {
    v.deviceId = deviceId;
    v.role = std::string(LocalRole::name);
  });
  core_.log("Rodazi no Mac conectou");

  const bool hasAgent = askCompanion(welcome_.hasAgent);
  sm::AuthOk ok;
  ok.hostName = welcome_.hostName.empty() ? processHostName() : welcome_.hostName;
  ok.agent = hasAgent;
  ok.family = welcome_.family;
  if (welcome_.familyNow)
    if (auto now = welcome_.familyNow(); !now.empty()) ok.family = std::move(now);
  ok.version = welcome_.version;
  ok.terminal = false;
  channel.send(id, ok);
  channel.send(id, sm::LockState{askCompanion(welcome_.screenLocked), false});
  channel.send(id, sm::LocalMirroring{askCompanion(welcome_.localMirroring)});
  if (welcome_.setupState) channel.send(id, welcome_.setupState(id));
  if (hasAgent && welcome_.agentWelcome) welcome_.agentWelcome(id);
  channel.send(id, sm::AgentHolding{welcome_.heldWindowIds ? welcome_.heldWindowIds() : std::vector<int64_t>{}});
  channel.send(id, sm::AgentWindows{welcome_.agentWindows ? welcome_.agentWindows() : std::vector<AgentWindowInfo>{}});
  channel.send(id, sm::Voiceprint{welcome_.voiceprint ? welcome_.voiceprint() : std::nullopt});

  std::weak_ptr<CompanionViewer> weak = weak_from_this();
  ticker_.startIfStopped(localTick, [weak] {
    if (auto self = weak.lock()) self->presenceChanged();
  });
  presenceChanged();
}

// ---- What the companion may send -------------------------------------------------

bool CompanionViewer::handleLocal(ViewerId id, const ClientMessage& message) {
  const auto kind = message.kind();
  if (message.isLocalInteraction()) {
    const auto now = HostClock::now();
    presence_.with([&](LocalPresence& p) { p = p.interacted(now); });
    presenceChanged();
    return true;
  }
  if (kind == ClientKind::fileFetch || kind == ClientKind::filePart || kind == ClientKind::hello) return true;
  if (const auto* focus = message.as<client::LocalFocus>()) {
    focus_.with([&](std::set<ViewerId>& f) {
      if (focus->on) f.insert(id);
      else f.erase(id);
    });
    return false;
  }
  if (const auto* panels = message.as<client::LocalPanels>()) {
    panels_.with([&](auto& all) { all[id] = panels->rects; });
    const auto now = HostClock::now();
    const bool changed = presence_.with([&](LocalPresence& p) {
      const bool wasOpen = p.chatOpen.count(id) > 0;
      p = p.with(id, panels->chatOpen, now);
      return wasOpen != panels->chatOpen;
    });
    if (changed) core_.log(std::string("Rodazi no Mac · conversa ") + (panels->chatOpen ? "aberta" : "fechada"));
    presenceChanged();
    return false;
  }
  return false;
}

bool CompanionViewer::localIsPresent() const {
  const auto locals = core_.channel->localIDs();
  const bool locked = askCompanion(welcome_.screenLocked);
  const auto now = HostClock::now();
  return presence_.read([&](const LocalPresence& p) { return p.isPresent(locals, locked, now); });
}

void CompanionViewer::ownerTouchedMac() {
  const auto now = HostClock::now();
  presence_.with([&](LocalPresence& p) { p = p.ownerTouched(now); });
}

// ---- Panels in the assistant's way -------------------------------------------------

bool CompanionViewer::panelsCover(double x, double y) const {
  return panels_.read([&](const auto& all) {
    for (const auto& [id, rects] : all)
      for (const auto& r : rects)
        if (r.contains(x, y)) return true;
    return false;
  });
}

bool CompanionViewer::localCovers(double x, double y) {
  const bool covered = panelsCover(x, y);
  if (covered) coverHit_.set(true);
  return covered;
}

void CompanionViewer::sendYield() {
  for (ViewerId id : core_.channel->localIDs()) core_.channel->send(id, sm::LocalYield{LocalRole::yieldSeconds});
}

bool CompanionViewer::askToMakeWay() {
  const auto now = HostClock::now();
  const bool asking = wayAsked_.with([&](std::optional<HostClock::time_point>& asked) {
    if (asked && now - *asked < askedRecently) return false;
    asked = now;
    return true;
  });
  if (asking) sendYield();
  return asking;
}

void CompanionViewer::yieldLocalPanels() {
  if (coverHit_.exchange(false)) sendYield();
}

bool CompanionViewer::refusedKeysWhileLocalTypes(ViewerId from) {
  if (!core_.viewerIsAgent(from)) return false;
  if (focus_.read([](const std::set<ViewerId>& f) { return f.empty(); })) return false;
  core_.log("Rodazi tentou digitar com a conversa do Mac no teclado · recusado");
  core_.channel->send(from, sm::Error{std::string(LocalRole::refusedTyping)});
  return true;
}

// ---- Departure ---------------------------------------------------------------------

void CompanionViewer::localGone(ViewerId id) {
  presence_.with([&](LocalPresence& p) { p = p.forgetting(id); });
  panels_.with([&](auto& all) { all.erase(id); });
  focus_.with([&](std::set<ViewerId>& f) { f.erase(id); });
  core_.voiceHolder.with([&](std::optional<ViewerId>& holder) {
    if (holder == id) holder.reset();
  });
  core_.removeViewer(id);
  core_.log("Rodazi no Mac desconectou");
  // The channel may still list the departing link while it reports it gone.
  auto locals = core_.channel->localIDs();
  locals.erase(std::remove(locals.begin(), locals.end(), id), locals.end());
  if (locals.empty()) ticker_.stop();
  presenceChanged();
}

}  // namespace corvane
