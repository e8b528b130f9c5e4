// The client kit's reading of the host's "tabs" and "desk" messages: no
// message may crash the readers, and the front tab the client picks from a
// list is always one of the tabs it keeps (or none).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Desk/DeskSnapshot.h"
#include "TethraKit/Tabs/FrontTabChoice.h"

namespace {

void checkChoice(const tethra::FrontTabChoice& choice, const tethra::FrontTabState& state) {
  const auto& tabs = choice.tabs;
  auto listed = [&](int64_t id) {
    return std::any_of(tabs.begin(), tabs.end(), [&](const tethra::MirrorTab& t) { return t.id == id; });
  };
  if (choice.front != tethra::MirrorTab::noActiveTab && !listed(choice.front))
    std::abort();
  for (const auto& t : tabs)
    if (state.setAsideWindowIds.count(t.windowId)) std::abort();
  if (!choice.yieldsFront && !choice.yielded.empty()) std::abort();
  if (choice.newlyYielded && !choice.yieldsFront) std::abort();
}

// A decoded picture keeps within the kit's caps; items nest no deeper than the reader's bound.
bool pictureFits(const tethra::KitImage& image) {
  return !image || (tethra::ImageCodec::fits(image->width, image->height) &&
                    image->rgba.size() == std::size_t(image->width) * std::size_t(image->height) * 4);
}

void checkDeskItem(const tethra::DeskItem& item, int depth) {
  if (depth > tethra::DeskItem::maxDepth || item.name.empty()) std::abort();
  if (!pictureFits(item.icon) || !pictureFits(item.thumbnail)) std::abort();
  for (const auto& child : item.items) checkDeskItem(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto message = corvane::jr::parseObject(in);
  if (!message) return 0;
  if (tethra::hm::textAt(*message, "type") == "desk") {
    auto snapshot = tethra::DeskSnapshot::json(*message);
    for (const auto& [id, opener] : snapshot.openers)
      if (id != opener.bundleId || !pictureFits(opener.icon)) std::abort();
    for (const auto& item : snapshot.items) checkDeskItem(item, 0);
    return 0;
  }
  auto tabs = tethra::MirrorTab::list(corvane::jr::find(*message, "items"));
  const int64_t active = tethra::hm::intAt(*message, "active").value_or(-1);
  // The same list twice: first from a client with no tabs, then from the one the first list left.
  tethra::FrontTabState state;
  tethra::BouncingApps bouncing;
  state.bouncing = &bouncing;
  state.keepsChosenActive = size % 2 == 0;
  if (!tabs.empty()) {
    state.setAsideWindowIds.insert(tabs.front().windowId);
    state.adoptionHold = size % 3 == 0 ? std::optional<int64_t>(tabs.back().windowId) : std::nullopt;
    bouncing.apps.push_back({tethra::AppViewSettings::appKey(tabs.back(), {}, {}), "app", {}, true, false});
  }
  auto first = tethra::FrontTabChoice::choose(state, active, tabs);
  checkChoice(first, state);
  state.active = first.front;
  state.tabs = &first.tabs;
  state.yielded = first.yielded;
  state.returning = tethra::ReturningTab::starting(first.front, state.now);
  auto second = tethra::FrontTabChoice::choose(state, active, tabs);
  checkChoice(second, state);
  return 0;
}
