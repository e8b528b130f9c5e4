// The live reader: looks at a window and their changes, values and presses
// by element id, menu listings and menu commands by path. The remembered
// looks and listings are only touched under the memory's lock, never while
// an app is asked.
#include <climits>
#include <variant>

#include "CorvaneCore/Access/AXDiff.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"

namespace corvane {

namespace {

constexpr const char* noWindowText = "the app exposes no accessible window for this tab";
constexpr const char* noMenuBarText = "the app exposes no menu bar";

std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += by;
    out += parts[i];
  }
  return out;
}

std::string code(platform::AXError e) { return std::to_string(int32_t(e)); }

// Process ids the reader asks about: positive and within 32 bits.
bool validPid(int64_t pid) { return pid > 0 && pid <= INT32_MAX; }

}  // namespace

template <class K, class V>
V* LiveAXReader::Recent<K, V>::find(const K& key) {
  for (auto it = order.begin(); it != order.end(); ++it)
    if (it->first == key) {
      order.splice(order.begin(), order, it);
      return &order.front().second;
    }
  return nullptr;
}

template <class K, class V>
V& LiveAXReader::Recent<K, V>::put(const K& key, std::size_t limit) {
  if (V* v = find(key)) return *v;
  order.emplace_front(key, V{});
  while (order.size() > limit) order.pop_back();
  return order.front().second;
}

// ---- looks ------------------------------------------------------------------------------------

std::optional<LiveAXReader::Walked> LiveAXReader::look(int64_t pid, const platform::Rect& bounds) {
  if (!ax_ || !validPid(pid)) return std::nullopt;
  if (prepare_) prepare_(pid);
  const auto app = ax_->applicationElement(static_cast<platform::Pid>(pid));
  (void)ax_->setMessagingTimeout(app, messagingTimeout);
  const auto window = LiveAXReader::window(*ax_, app, bounds);
  if (!window) return std::nullopt;
  std::vector<AXNodePtr> extras;
  for (const auto& m : openMenus(*ax_, app)) extras.push_back(std::make_shared<const LiveAXNode>(ax_, m));
  Walked out;
  out.walk = AXWalker::walk(std::make_shared<const LiveAXNode>(ax_, *window), extras, bounds, AXWalker::maxItems);
  for (const auto& [id, node] : out.walk.nodes)
    if (const auto* live = dynamic_cast<const LiveAXNode*>(node.get())) out.elements.emplace(id, live->element());
  return out;
}

AXResult LiveAXReader::snapshot(int64_t pid, const platform::Rect& bounds, int64_t tab) {
  auto walked = look(pid, bounds);
  if (!walked) return AXResult::failure(noWindowText);
  memory_.with([&](Memory& m) {
    auto& look = m.looks.put(tab, rememberedTabs);
    look.seen = walked->walk.items;
    look.elements = std::move(walked->elements);
  });
  AXSnapshotInfo info;
  info.tab = tab;
  info.items = std::move(walked->walk.items);
  info.truncated = walked->walk.truncated;
  info.seq = 0;
  return AXResult{std::move(info)};
}

AXResult LiveAXReader::diff(int64_t pid, const platform::Rect& bounds, int64_t tab, bool consume) {
  auto walked = look(pid, bounds);
  if (!walked) return AXResult::failure(noWindowText);
  std::optional<std::vector<AXElementInfo>> previous;
  Elements previousElements;
  memory_.with([&](Memory& m) {
    if (auto* look = m.looks.find(tab)) {
      previous = look->seen;
      previousElements = look->elements;
    }
  });
  const auto& current = walked->walk.items;
  const auto& currentElements = walked->elements;
  const auto same = [&](const std::string& oldId, const std::string& newId) {
    auto a = previousElements.find(oldId);
    auto b = currentElements.find(newId);
    return a != previousElements.end() && b != currentElements.end() && a->second == b->second;
  };
  const auto outcome = AXDiff::compute(previous.value_or(std::vector<AXElementInfo>{}), current, same);

  AXChangesInfo changes;
  changes.tab = tab;
  changes.tree = true;
  if (previous) {
    changes.added = outcome.added;
    changes.removed = outcome.removed;
    changes.changed = outcome.changed;
    changes.marksStable = outcome.marksStable;
    changes.renumbered = outcome.renumbered;
  } else {
    changes.added = current;
    changes.marksStable = false;
    changes.renumbered = false;
  }
  changes.items = current;
  changes.truncated = walked->walk.truncated;
  if (consume)
    memory_.with([&](Memory& m) {
      auto& look = m.looks.put(tab, rememberedTabs);
      look.seen = walked->walk.items;
      look.elements = walked->elements;
    });
  return AXResult{std::move(changes)};
}

std::optional<platform::AXElement> LiveAXReader::resolve(int64_t tab, const std::string& element) {
  return memory_.with([&](Memory& m) -> std::optional<platform::AXElement> {
    auto* look = m.looks.find(tab);
    if (!look) return std::nullopt;
    auto it = look->elements.find(element);
    if (it == look->elements.end()) return std::nullopt;
    return it->second;
  });
}

namespace {
AXResult notInLook(const std::string& element, int64_t tab) {
  return AXResult::failure("no element " + element + " in the last look at tab " + std::to_string(tab) +
                           "; look again");
}
}  // namespace

AXResult LiveAXReader::setValue(int64_t tab, const std::string& element, const std::string& value) {
  const auto target = resolve(tab, element);
  if (!target || !ax_) return notInLook(element, tab);
  const LiveAXNode node(ax_, *target);
  const auto role = node.role();
  const auto subrole = node.subrole();
  if (PasswordField::matches(role ? std::optional<std::string_view>(*role) : std::nullopt,
                             subrole ? std::optional<std::string_view>(*subrole) : std::nullopt))
    return AXResult::failure(std::string(secureFieldMessage));
  const auto settable = ax_->isAttributeSettable(*target, platform::AX::value);
  if (!settable.ok() || !settable.value)
    return AXResult::failure(role.value_or("this element") + " does not take a value; click it and type instead");
  const auto error = ax_->setAttributeValue(*target, platform::AX::value, platform::AXValue{value});
  if (error != platform::AXError::success) return AXResult::failure("the app refused the value (AX error " + code(error) + ")");
  return AXResult::done("set_value");
}

AXResult LiveAXReader::press(int64_t tab, const std::string& element) {
  const auto target = resolve(tab, element);
  if (!target || !ax_) return notInLook(element, tab);
  const auto error = ax_->performAction(*target, platform::AX::press);
  if (error == platform::AXError::success) return AXResult::done("press");
  if (ax_->performAction(*target, "AXOpen") == platform::AXError::success) return AXResult::done("press");
  return AXResult::failure("the element did not accept a press (AX error " + code(error) + "); click it instead");
}

// ---- menus ------------------------------------------------------------------------------------

std::optional<platform::AXElement> LiveAXReader::menuBar(int64_t pid) const {
  if (!ax_ || !validPid(pid)) return std::nullopt;
  const auto app = ax_->applicationElement(static_cast<platform::Pid>(pid));
  (void)ax_->setMessagingTimeout(app, messagingTimeout);
  auto r = ax_->copyAttributeValue(app, platform::AX::menuBar);
  if (!r.ok()) return std::nullopt;
  if (const auto* e = std::get_if<platform::AXElement>(&r.value)) return *e;
  return std::nullopt;
}

AXResult LiveAXReader::menus(int64_t pid, const std::string& scope) {
  return menus(pid, scope, std::nullopt, false, false);
}

AXResult LiveAXReader::menus(int64_t pid, const std::string& scope, const std::optional<std::string>& only,
                             bool titles, bool apple) {
  const auto bar = menuBar(pid);
  if (!bar) return AXResult::failure(noMenuBarText);
  auto walked = MenuWalker::walk(LiveAXNode(ax_, *bar), only, titles, apple);
  const auto live = [](const std::map<std::string, AXNodePtr>& nodes) {
    Elements out;
    for (const auto& [key, node] : nodes)
      if (const auto* l = dynamic_cast<const LiveAXNode*>(node.get())) out.emplace(key, l->element());
    return out;
  };
  auto nodes = live(walked.nodes);
  auto exactNodes = live(walked.exactNodes);
  const bool partial = only.has_value() || titles;
  memory_.with([&](Memory& m) {
    auto& items = m.menus.put(scope, rememberedScopes);
    if (!partial) {
      items.nodes = std::move(nodes);
      items.exactNodes = std::move(exactNodes);
      return;
    }
    for (auto& [k, e] : nodes) items.nodes.insert_or_assign(k, e);
    for (auto& [k, e] : exactNodes) items.exactNodes.insert_or_assign(k, e);
  });
  return AXResult{AXResult::Menus{std::move(walked.menus), std::nullopt}};
}

std::optional<platform::AXElement> LiveAXReader::menuElement(const std::string& scope,
                                                             const std::vector<std::string>& path) {
  const auto exact = MenuWalker::exactKey(path);
  const auto loose = MenuWalker::key(path);
  return memory_.with([&](Memory& m) -> std::optional<platform::AXElement> {
    auto* items = m.menus.find(scope);
    if (!items) return std::nullopt;
    if (auto it = items->exactNodes.find(exact); it != items->exactNodes.end()) return it->second;
    if (auto it = items->nodes.find(loose); it != items->nodes.end()) return it->second;
    return std::nullopt;
  });
}

AXResult LiveAXReader::pressMenuItem(const platform::AXElement& item, const std::vector<std::string>& path) {
  if (!LiveAXNode(ax_, item).enabled()) return AXResult::failure(joined(path, " > ") + " is disabled right now");
  const auto error = ax_->performAction(item, platform::AX::press);
  if (error != platform::AXError::success)
    return AXResult::failure("the menu item did not accept a press (AX error " + code(error) + ")");
  return AXResult::done("menu");
}

AXResult LiveAXReader::menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path, bool apple) {
  if (path.size() < 2)
    return AXResult::failure(joined(path, "") +
                             " is a menu, not a command; give the item inside it, like [\"File\", \"New Note\"]");
  // An id that no running process can have: nothing is asked of any app.
  if (!ax_ || !validPid(pid)) return AXResult::failure(noMenuBarText);
  if (const auto remembered = menuElement(scope, path)) {
    auto result = pressMenuItem(*remembered, path);
    if (!std::holds_alternative<AXResult::Failure>(result.value)) return result;
    if (LiveAXNode(ax_, *remembered).role()) return result;
    // The item is gone (a rebuilt menu): look for it again on the menu bar.
  }
  const auto bar = menuBar(pid);
  if (!bar) return AXResult::failure(noMenuBarText);
  const auto item = MenuWalker::find(path, LiveAXNode(ax_, *bar), apple);
  const auto* live = dynamic_cast<const LiveAXNode*>(item.get());
  if (!live)
    return AXResult::failure("no menu item at " + joined(path, " > ") + "; read the menus first and use a path from them");
  return pressMenuItem(live->element(), path);
}

}  // namespace corvane
