// Her result cards: music and toggles cards filled from the Mac's present
// state, each card logged, kept in the history and the turn, and sent to every
// viewer that does not hide her. The shelf's shares take the same road.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>

#include <cstdio>
#include <utility>

#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneCore/Format.h"

namespace corvane {

std::string AgentIntegration::viewSummary(const AgentCard& card) {
  if (card.kind != AgentCard::Kind::view || !card.blocks) return {};
  boost::system::error_code failed;
  const auto parsed = boost::json::parse(*card.blocks, failed);
  if (failed || !parsed.is_array()) return {};
  std::string types;
  for (const auto& block : parsed.get_array()) {
    if (!block.is_object()) return {};
    const auto* type = block.get_object().if_contains("type");
    if (!type || !type->is_string()) continue;
    if (!types.empty()) types += ",";
    types += std::string(type->get_string());
  }
  const std::string size = Format::printfC("%.1f", static_cast<double>(card.blocks->size()) / 1024.0);
  return " · " + std::to_string(parsed.get_array().size()) + " blocos (" + types + ") · " + size + " KB";
}

void AgentIntegration::broadcastAgentCard(const AgentCard& card) {
  const auto now = HostClock::wallNow();
  if (services_.history) {
    const auto history = services_.history->with([&](AgentHistory& h) {
      h = h.recordingCard(card, now);
      return h;
    });
    if (services_.persist) services_.persist(history);
  }
  if (auto* store = services_.turnStore ? services_.turnStore() : nullptr) store->record(AgentTurnItem::fromCard(card, now));
  core_.channel->broadcastText(sm::AgentCard{card.json()}, rodaziHiddenViewers());
}

void AgentIntegration::agentCard(AgentCard card) {
  auto post = [](AgentIntegration& self, const AgentCard& filled) {
    std::string line = "cartão · " + std::string(filled.kind.raw()) + viewSummary(filled);
    if (filled.caption) line += " · " + leadingChars(*filled.caption, 60);
    self.core_.log(line);
    self.broadcastAgentCard(filled);
  };
  const bool live = card.kind == AgentCard::Kind::music || card.kind == AgentCard::Kind::toggles;
  auto reader = live && services_.controlCenter ? services_.controlCenter() : nullptr;
  if (!reader) return post(*this, card);
  // Only the Mac's live state costs a read; every other card passes at once.
  auto task = [weak = weak_from_this(), reader, card = std::move(card), post]() -> boost::asio::awaitable<void> {
    const auto info = co_await reader->snapshot(std::nullopt);
    auto self = weak.lock();
    if (!self) co_return;
    if (card.kind == AgentCard::Kind::music) {
      AgentCard::Music music;
      music.app = info.player.app;
      music.title = info.player.title;
      music.artist = info.player.artist;
      music.playing = info.player.playing;
      post(*self, card.with(music));
    } else {
      post(*self, card.with(AgentCard::Toggles{info.wifi.on, info.bluetooth.on, info.dark}));
    }
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

}  // namespace corvane
