// The device's readers of what the Mac shows beside its windows (its menus,
// prompts, panels, takeovers and control centre): the first
// byte picks the reader, the rest is the host's JSON message. No message may
// crash a reader, and what each yields keeps the rules it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/MacControlRecords.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/MacMenuFilter.h"

namespace {

using namespace tethra;

bool fraction(double v) { return v >= 0 && v <= 1; }

void checkLayout(const std::vector<ContextMenuNode>& nodes) {
  for (const auto& n : nodes) {
    if (n.kind != ContextMenuNode::Kind::section && n.title.empty()) std::abort();
    if ((n.kind == ContextMenuNode::Kind::action || n.kind == ContextMenuNode::Kind::deferred) && n.path.empty())
      std::abort();
    checkLayout(n.children);
  }
}

void menus(const boost::json::object& m) {
  const auto reply = MacMenuReply::from(m);
  if (reply.isFailure() && reply.failure.empty() && !m.contains("error")) std::abort();
  const auto top = MacMenuFilter::menus(reply.items);
  for (std::size_t i = 0; i < top.size(); ++i) {
    const auto place = MacMenuFilter::placeOf(top, i);
    const auto shown = MacMenuFilter::items(top[i].items, place);
    if (!shown.empty() && shown.front().separatorBefore) std::abort();
    for (const auto& item : shown) {
      (void)MacMenuFilter::question(item, top[i].items, place);
      if (MacMenuFilter::fullScreenShortcuts.count(item.shortcut.value_or(""))) std::abort();
    }
    (void)MacMenuFilter::appleSymbol(top[i], top);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!parsed) return 0;
  const auto& m = *parsed;
  switch (data[0] % 8) {
    case 0: {
      const auto caps = HostCapabilities::fromAuthOk(m);
      for (const auto& [name, on] : caps.predicates()) (void)on;
      break;
    }
    case 1:
      if (auto menu = MacContextMenu::fromJson(m)) {
        if (!fraction(menu->x) || !fraction(menu->y) || menu->items.empty()) std::abort();
        checkLayout(ContextMenuLayout::nodes(menu->items, {}));
      }
      break;
    case 2:
      if (auto reply = ContextMenuExpansion::Reply::fromJson(m)) {
        if (reply->path.empty()) std::abort();
        checkLayout(reply->nodes);
      }
      break;
    case 3: menus(m); break;
    case 4:
      if (auto card = SystemDialogCard::fromJson(m)) {
        if (card->choices.empty()) std::abort();
        for (const auto& c : card->choices)
          if (c.title.empty()) std::abort();
      }
      break;
    case 5:
      if (auto card = SystemPromptCard::fromJson(m)) {
        if (!(card->size.width > 0 && card->size.height > 0)) std::abort();
        if (card->closeAt && (!fraction(card->closeAt->x) || !fraction(card->closeAt->y))) std::abort();
        if (card->floats() == card->showsAsCard()) std::abort();
      }
      break;
    case 6:
      if (auto panel = FilePanelPrompt::fromJson(m)) {
        if (panel->confirmTitle().empty()) std::abort();
        // A proposed name with a line break in it is never typed into the Mac's panel.
        if (panel->name && panel->name->find('\n') != std::string::npos &&
            FilePanelPick::canSave(*panel->name, "/Users/o", true))
          std::abort();
      }
      (void)FilePanelOutcome::fromJson(m);
      break;
    default:
      if (auto busy = TakeoverPrompt::fromJson(m)) {
        if (busy->device.empty() || busy->title().empty()) std::abort();
      }
      if (auto taken = MacTaken::fromJson(m, 1)) {
        if (taken->device.empty()) std::abort();
      }
      if (auto state = ControlCenterState::fromJson(m)) {
        // Listed networks and devices keep their identities; what a list drops never leaves an empty one behind.
        for (const auto& n : state->wifi.networks.value_or(std::vector<ControlCenterState::Network>{}))
          if (n.name.empty()) std::abort();
        for (const auto& d : state->bluetooth.devices.value_or(std::vector<ControlCenterState::Device>{}))
          if (d.address.empty() || d.kind.empty() || d.symbol().empty()) std::abort();
        if (state->player.isEmpty() != !state->player.title) std::abort();
        if (state->player.artwork && (state->player.artwork->width <= 0 || state->player.artwork->height <= 0))
          std::abort();
      }
      break;
  }
  return 0;
}
