// What a client does when it is built for one Mac beyond taking its starting
// state: the main role restores the saved transcript, loads the heavy cache
// and follows push-token changes. Also the heavy cache's load and the hello's
// offer of what the client holds.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/PushTokenStore.h"

namespace tethra {

std::shared_ptr<MirrorClient> MirrorClient::make(boost::asio::io_context& main, ConnectionRole role, Setup setup) {
  auto client = make(main, role);
  auto& c = *client;
  c.heavyCache_ = std::move(setup.heavyCache);
  c.hostUpdateStore_ = std::move(setup.hostUpdateStore);
  if (setup.clipboardKey) {
    c.clipboardStore_ = ClipboardSyncStore::forMac(*setup.clipboardKey);
    c.clipboardSync_ = c.clipboardStore_->load();
  }
  if (setup.transcriptStore) c.transcriptPersister_ = AgentTranscriptPersister(std::move(*setup.transcriptStore));
  if (role != ConnectionRole::main) return client;
  c.restoreTranscript();
  c.loadHeavyCache();
  c.pushTokenObserver_ = KitNotifications::observe(std::string(PushTokenStore::changed), [weak = client->weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->runOnMain([](MirrorClient& m) { m.sendPushRegistration(); });
  });
  return client;
}

std::function<void()> MirrorClient::keyframeHook() {
  return [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->runOnMain([](MirrorClient& c) { c.requestKeyframe(); });
  };
}

void MirrorClient::restoreTranscript() {
  if (!transcriptPersister_ || transcriptLoaded_.get()) return;
  transcriptPersister_->load([weak = weak_from_this()](AgentTranscript transcript) {
    auto self = weak.lock();
    if (!self) return;
    self->runOnMain([transcript = std::move(transcript)](MirrorClient& c) mutable {
      c.applySavedTranscript(std::move(transcript));
    });
  });
}

void MirrorClient::applySavedTranscript(AgentTranscript transcript) {
  // A transcript or an event already taken from the Mac is newer than the file.
  if (transcriptLoaded_.get()) return;
  transcriptLoaded_ = true;
  conversationEpoch_ = conversationEpoch_.get() + 1;
  agentTranscript_ = std::move(transcript);
}

boost::json::object MirrorClient::helloHave(bool transcriptLoaded) const {
  boost::json::object have;
  heavyState_.read([&](const HeavyIds& ids) {
    if (ids.wallpaper) have["wallpaper"] = *ids.wallpaper;
    if (ids.history && transcriptLoaded) have["history"] = *ids.history;
  });
  return have;
}

void MirrorClient::loadHeavyCache() {
  if (!heavyCache_) return;
  auto text = heavyCache_->read("wallpaper.txt");
  std::optional<std::string> id;
  if (text) id = HeavyCache::id(*text);
  heavyState_.with([&](HeavyIds& ids) { ids.wallpaper = id; });
  KitBackground::post([weak = weak_from_this(), cache = *heavyCache_, text = std::move(text), id = std::move(id)] {
    if (auto desk = cache.read("desk.json")) {
      boost::system::error_code ec;
      auto parsed = boost::json::parse(*desk, ec);
      if (!ec && parsed.is_object()) {
        if (auto deskId = hm::textAt(parsed.get_object(), "id")) {
          if (auto self = weak.lock())
            self->heavyState_.with([&](HeavyIds& ids) { ids.cachedDesk = HeavyIds::CachedDesk{*deskId, *desk}; });
        }
      }
    }
    if (!text || !id) return;
    KitImage image;
    if (auto bytes = corvane::Base64::decode(*text)) image = ImageCodec::standard().decode(*bytes);
    auto self = weak.lock();
    if (!self) return;
    auto signature = static_cast<int64_t>(std::hash<std::string_view>{}(*text));
    self->runOnMain([image = std::move(image), signature, id = *id](MirrorClient& c) mutable {
      if (image) {
        // The host's own wallpaper, shown meanwhile, wins over the cached one.
        if (c.wallpaperSignature_.get()) return;
        c.wallpaperSignature_ = signature;
        c.adoptWallpaper(std::move(image));
        return;
      }
      // A cached text that is not a picture is offered no longer.
      c.heavyState_.with([&](HeavyIds& ids) {
        if (ids.wallpaper == id) ids.wallpaper.reset();
      });
    });
  });
}

}  // namespace tethra
