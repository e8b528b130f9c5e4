// The Mac's desk on the device: taken in on the thread that receives it, a
// repeat dropped before any decoding, the answer "same" served from the desk
// kept on disk, and only the finished snapshot handed to the main strand.
#include <boost/json/parse.hpp>

#include <chrono>
#include <functional>

#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

void MirrorClient::receiveDesk(std::string_view text, const boost::json::object& m) {
  if (hm::boolAt(m, "same").value_or(false)) {
    receiveDeskSame(hm::textAt(m, "id"));
    return;
  }
  auto id = hm::textAt(m, "id");
  bool alreadyCached = false;
  heavyState_.with([&](HeavyIds& ids) {
    alreadyCached = ids.cachedDesk && id && ids.cachedDesk->id == *id;
    ids.desk = id;
    if (id) ids.cachedDesk = HeavyIds::CachedDesk{*id, std::string(text)};
  });
  if (heavyCache_ && id && !alreadyCached)
    KitBackground::post([cache = *heavyCache_, body = std::string(text)] { cache.write(body, "desk.json"); });

  const auto print = static_cast<int64_t>(std::hash<std::string_view>{}(text));
  std::optional<int64_t> previous;
  deskPrint_.with([&](std::optional<int64_t>& held) {
    previous = held;
    held = print;
  });
  if (previous && *previous == print) {
    ViewerLog::log("mesa · itens iguais aos de antes · ignorados");
    return;
  }
  const auto started = corvane::HostClock::now();
  auto snapshot = DeskSnapshot::json(m);
  const auto decodeMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(corvane::HostClock::now() - started).count();
  runOnMain([snapshot = std::move(snapshot), decodeMs](MirrorClient& c) mutable {
    const auto applying = corvane::HostClock::now();
    const auto count = snapshot.items.size();
    c.desk_ = std::move(snapshot.items);
    c.deskStacks_ = snapshot.stacks;
    c.deskOpeners_ = std::move(snapshot.openers);
    const auto applyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(corvane::HostClock::now() - applying).count();
    ViewerLog::log("mesa · itens chegaram · " + std::to_string(count) + " · decodificados fora em " +
                   std::to_string(decodeMs) + " ms · aplicados em " + std::to_string(applyMs) + " ms");
  });
}

void MirrorClient::receiveDeskSame(std::optional<std::string> id) {
  HeavyIds held = heavyState_.get();
  if (id) {
    if (held.desk == id) {
      bool seen = deskPrint_.read([](const std::optional<int64_t>& p) { return p.has_value(); });
      if (seen) {
        ViewerLog::log("mesa · igual à do Mac · nada a baixar");
        return;
      }
    }
    if (held.cachedDesk && held.cachedDesk->id == *id) {
      boost::system::error_code ec;
      auto parsed = boost::json::parse(held.cachedDesk->text, ec);
      if (!ec && parsed.is_object()) {
        ViewerLog::log("mesa · igual à guardada · mostrada do cache");
        receiveDesk(held.cachedDesk->text, parsed.get_object());
        return;
      }
    }
  }
  // A "same" the device cannot honour costs one whole desk: its ids are forgotten first.
  heavyState_.with([](HeavyIds& ids) {
    ids.desk.reset();
    ids.cachedDesk.reset();
  });
  runOnMain([](MirrorClient& c) { c.send(boost::json::object{{"type", "desk"}}); });
}

void MirrorClient::requestDesk() {
  boost::json::object message{{"type", "desk"}};
  heavyState_.read([&](const HeavyIds& ids) {
    if (ids.desk) message["have"] = *ids.desk;
    else if (ids.cachedDesk) message["have"] = ids.cachedDesk->id;
  });
  send(message);
}

}  // namespace tethra
