// Host messages about the Mac's screen: tabs and the active tab's stream
// geometry, windows, apps, the Trash, the Dock order, the wallpaper, and the
// notices about busy, gone and reshaped tabs, takeovers and failed opens.
#include <boost/json/parse.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Motion/Motion.h"

namespace tethra {

namespace json = boost::json;

namespace mirror_client_tabs_detail {
// The wallpaper text's signature: only compared within one run.
int64_t signatureOf(std::string_view text) { return static_cast<int64_t>(std::hash<std::string_view>{}(text)); }
}  // namespace mirror_client_tabs_detail

void MirrorClient::Dispatch::addTabs(Table& t) {
  t.emplace("tabs", [](C& c, const O& m) { c.receiveTabs(m); });
  t.emplace("app_opening", [](C& c, const O& m) { receiveAppOpening(c, m); });
  t.emplace("meta", [](C& c, const O& m) { c.handleMeta(m); });
  t.emplace("windows", [](C& c, const O& m) { c.handleWindows(m); });
  t.emplace("apps", [](C& c, const O& m) { c.receiveSummaries(m, false); });
  t.emplace("installed", [](C& c, const O& m) { c.receiveSummaries(m, true); });
  t.emplace("trash", [](C& c, const O& m) {
    auto state = TrashState::fromJson(m);
    if (!state) return;
    saveTrashIcon(*state);
    c.trash_ = std::move(*state);
  });
  t.emplace("window_shot_failed", [](C& c, const O& m) {
    auto id = hm::intAt(m, "windowId");
    auto seq = hm::intAt(m, "seq");
    if (!id || !seq || *seq != c.windowShotSeq_.get()) return;
    if (c.failedShots_.get().count(*id)) return;
    c.failedShots_.mutate([&](IdSet& s) { s.insert(*id); });
  });
  t.emplace("tab_busy", [](C& c, const O& m) {
    if (c.reactivating_.get() == -1) {
      c.pendingTakeover_ = TakeoverPrompt::fromJson(m);
      return;
    }
    c.log("aba " + std::to_string(c.reactivating_.get()) + " está com outro aparelho · reativação cancelada");
    giveUpReactivation(c);
  });
  t.emplace("tab_gone", [](C& c, const O& m) {
    auto tab = hm::intAt(m, "tab");
    auto returning = c.reactivating_.get();
    if (!tab || returning == -1 || *tab != returning) return;
    c.log("aba " + std::to_string(returning) + " não existe mais no Mac · lista do Mac vale já");
    giveUpReactivation(c);
  });
  t.emplace("tab_reshaping", [](C& c, const O& m) {
    auto tab = hm::intAt(m, "tab");
    if (!tab) return;
    c.tabReshaping_ = c.tabReshaping_.get().next(*tab);
    c.log("aba " + std::to_string(*tab) + " mudando de tamanho no Mac · capa");
  });
  t.emplace("mac_taken", [](C& c, const O& m) {
    c.drivesMac_ = false;
    c.macTaken_ = MacTaken::fromJson(m, nextSerial(c.macTaken_.get()));
  });
  t.emplace("open_failed", [](C& c, const O& m) {
    c.openFailure_ = OpenFailure::fromJson(m, nextSerial(c.openFailure_.get()));
    const auto& failure = c.openFailure_.get();
    stopBounce(c, failure);
    if (failure && failure->windowId) {
      auto window = *failure->windowId;
      if (c.promptsAsWindows_.get().count(window)) c.promptsAsWindows_.mutate([&](IdSet& s) { s.erase(window); });
      if (failure->reason == "Rodazi is using the Mac" && !c.promptsHeldByRodazi_.get().count(window))
        c.promptsHeldByRodazi_.mutate([&](IdSet& s) { s.insert(window); });
    }
    c.log("o Mac não abriu · " + (failure ? failure->reason : std::string()));
  });
  t.emplace("wallpaper", [](C& c, const O& m) { c.receiveWallpaper(m); });
  t.emplace("desktop_shape", [](C& c, const O& m) { c.desktopShaped_ = hm::boolAt(m, "on").value_or(false); });
  t.emplace("dock_order", [](C& c, const O& m) {
    if (auto order = hm::textsAt(m, "order")) c.dockOrder_ = std::move(*order);
  });
}

void MirrorClient::handleMeta(const boost::json::object& m) {
  // Read in one pass over the members.
  std::optional<int64_t> tabField, widthField, heightField, macWidthField, viewport;
  for (const auto& member : m) {
    const std::string_view key = member.key();
    if (hm::keyIs(key, "tab")) tabField = hm::integer(member.value());
    else if (hm::keyIs(key, "width")) widthField = hm::integer(member.value());
    else if (hm::keyIs(key, "height")) heightField = hm::integer(member.value());
    else if (hm::keyIs(key, "macWidth")) macWidthField = hm::integer(member.value());
    else if (hm::keyIs(key, "viewport")) viewport = hm::integer(member.value());
  }
  int64_t tab = tabField.value_or(activeTabId_.get());
  if (tab != activeTabId_.get()) return;
  int64_t width = widthField.value_or(0);
  int64_t height = heightField.value_or(0);
  if (const auto& offer = precisionOffer_.get(); offer && !offer->accepts(activeTabId_.get(), width, height))
    precisionOffer_ = std::nullopt;
  if (textCaret_.get()) Dispatch::refreshTextCaretSoon(*this, false);
  streamWidth_ = width;
  streamHeight_ = height;
  macWidth_ = macWidthField.value_or(0);
  isAwaitingFirstFrame_ = true;
  if (viewport) pendingMetaViewport_ = *viewport;
  metaGeneration_ = metaGeneration_.get() + 1;
  metaAt_ = corvane::HostClock::now();
  // "meta <width>x<height> gen=<n>", written in place: a meta comes with every picture size.
  char line[80] = "meta ";
  char* at = line + 5;
  char* const end = line + sizeof line;
  at = std::to_chars(at, end, streamWidth_.get()).ptr;
  *at++ = 'x';
  at = std::to_chars(at, end, streamHeight_.get()).ptr;
  for (char c : std::string_view(" gen=")) *at++ = c;
  at = std::to_chars(at, end, metaGeneration_.get()).ptr;
  log(std::string_view(line, std::size_t(at - line)));
}

void MirrorClient::handleWindows(const boost::json::object& m) {
  // Only a list of objects replaces the windows; one stray element leaves the last list standing.
  const auto* items = hm::objectsAt(m, "items");
  if (!items) return;
  Windows list;
  list.reserve(items->size());
  for (const auto& v : *items) {
    const auto& o = v.get_object();
    auto id = hm::intAt(o, "id");
    auto app = hm::textAt(o, "app");
    if (!id || !app) continue;
    list.push_back({*id, std::move(*app), hm::textAt(o, "title").value_or("")});
  }
  windows_ = std::move(list);
}

void MirrorClient::receiveWallpaper(const boost::json::object& m) {
  auto it = m.find("image");
  if (it == m.end() || !it->value().is_string()) return;
  std::string image(it->value().get_string());
  auto signature = mirror_client_tabs_detail::signatureOf(image);
  auto id = hm::textAt(m, "id");
  if (wallpaperSignature_.get() == signature) {
    wallpaperDecoded(KitImage{}, signature, std::move(id), std::move(image));
    return;
  }
  auto decoded = FindChannel::decodeImages({{"wallpaper", image}});
  auto found = decoded.find("wallpaper");
  // Not a picture: nothing changes and its id is not offered.
  if (found == decoded.end()) return;
  wallpaperDecoded(std::move(found->second), signature, std::move(id), std::move(image));
}

// `picture` is empty when the text is the one already shown.
void MirrorClient::wallpaperDecoded(KitImage picture, int64_t signature, std::optional<std::string> id,
                                    std::string text) {
  // The text already shown is not adopted again.
  if (picture && wallpaperSignature_.get() != signature) {
    wallpaperSignature_ = signature;
    adoptWallpaper(std::move(picture));
  }
  if (!id) return;
  heavyState_.with([&](HeavyIds& ids) { ids.wallpaper = *id; });
  if (const auto& cache = heavyCache_)
    KitBackground::post([cache = *cache, text = std::move(text)] { cache.write(text, "wallpaper.txt"); });
}

void MirrorClient::adoptWallpaper(KitImage image) {
  previousWallpaper_ = wallpaper_.get();
  int64_t next = wallpaperVersion_.get() + 1;
  // The picture and its version change together with the fade's start, so a
  // view that draws them eases from the previous picture to this one.
  wallpaperFadeStart_ = corvane::HostClock::now();
  wallpaper_ = std::move(image);
  wallpaperVersion_ = next;
  corvane::scheduleCountingSleep(main_.get_executor(), std::chrono::milliseconds(800), [weak = weak_from_this(), next] {
    auto self = weak.lock();
    if (!self || self->wallpaperVersion_.get() != next || !self->previousWallpaper_.get()) return;
    self->previousWallpaper_ = KitImage{};
  });
}

double MirrorClient::wallpaperMix(corvane::HostClock::time_point now) const {
  const auto& start = wallpaperFadeStart_.get();
  if (!start) return 1;
  return std::clamp(Motion::easeInOut(wallpaperFade).progress(corvane::HostClock::seconds(now - *start)), 0.0, 1.0);
}

// ---- what the tab model of the device owns; least form ----------------------

}  // namespace tethra
