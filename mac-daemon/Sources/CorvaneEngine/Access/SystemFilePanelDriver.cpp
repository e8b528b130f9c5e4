#include "CorvaneEngine/Access/SystemFilePanelDriver.h"

#include <deque>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Transfers/FilePanelWire.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

namespace AX = platform::AX;

struct SystemFilePanelDriver::FileArea {
  platform::AXElement container;
  const char* selectionAttribute = AX::selectedChildren;
  std::vector<platform::AXElement> items;
  std::function<std::optional<std::string>(const platform::AXElement&)> nameOf;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(nameOf(item).value_or(""));
    return out;
  }
  std::vector<std::string> selectedNames(platform::Accessibility& ax) const {
    std::vector<std::string> out;
    for (const auto& e : axread::elements(ax, container, selectionAttribute))
      if (auto name = nameOf(e)) out.push_back(std::move(*name));
    return out;
  }
};

namespace {

std::optional<platform::AXElement> filePanelFirstWithId(platform::Accessibility& ax,
                                                        const std::vector<platform::AXElement>& walk,
                                                        std::string_view identifier) {
  for (const auto& e : walk)
    if (axread::text(ax, e, AX::identifier) == identifier) return e;
  return std::nullopt;
}

std::string filePanelRole(platform::Accessibility& ax, const platform::AXElement& e) {
  return axread::text(ax, e, AX::role).value_or("");
}

}  // namespace

SystemFilePanelDriver::SystemFilePanelDriver(platform::Platform mac, KeyPress key)
    : mac_(std::move(mac)), key_(std::move(key)) {}

const std::set<std::string>& SystemFilePanelDriver::bulky() {
  static const std::set<std::string> roles{AX::browserRole, AX::outlineRole, AX::listRole};
  return roles;
}

std::string_view SystemFilePanelDriver::buttonId(FilePanelButton button) {
  switch (button) {
    case FilePanelButton::ok: return "OKButton";
    case FilePanelButton::cancel: return "CancelButton";
    case FilePanelButton::discard: return "DontSaveButton";
    case FilePanelButton::replace: return "action-button-1";
    case FilePanelButton::keep: break;
  }
  return "action-button-2";
}

// ---------------------------------------------------------------- the walk

std::optional<platform::AXElement> SystemFilePanelDriver::element(platform::Accessibility& ax,
                                                                  const FilePanelTarget& target) {
  if (target.shape == FilePanel::Shape::window) return CorvaneCopyWindowElement(ax, target.pid, target.panel);
  const auto app = ax.applicationElement(platform::Pid(target.pid));
  (void)ax.setMessagingTimeout(app, timeout);
  for (const auto& window : axread::elements(ax, app, AX::windows))
    for (const auto& child : children(ax, window))
      if (filePanelRole(ax, child) == AX::sheetRole && int64_t(CorvaneWindowIdentifier(ax, child)) == target.panel)
        return child;
  return std::nullopt;
}

std::vector<platform::AXElement> SystemFilePanelDriver::children(platform::Accessibility& ax,
                                                                 const platform::AXElement& e) {
  return axread::elements(ax, e, AX::children);
}

std::vector<platform::AXElement> SystemFilePanelDriver::search(platform::Accessibility& ax,
                                                               const platform::AXElement& root, bool intoSheets,
                                                               const std::set<std::string>& skipping) {
  std::vector<platform::AXElement> out;
  auto first = children(ax, root);
  std::deque<platform::AXElement> queue(first.begin(), first.end());
  while (!queue.empty() && out.size() < walkLimit) {
    const auto e = queue.front();
    queue.pop_front();
    out.push_back(e);
    const auto role = filePanelRole(ax, e);
    if (skipping.contains(role)) continue;
    if (!intoSheets && role == AX::sheetRole) continue;
    for (auto& c : children(ax, e)) queue.push_back(c);
  }
  return out;
}

std::optional<std::string> SystemFilePanelDriver::string(platform::Accessibility& ax, const platform::AXElement& e,
                                                         const char* attribute) {
  return axread::text(ax, e, attribute);
}

bool SystemFilePanelDriver::hasButton(platform::Accessibility& ax, const platform::AXElement& e,
                                      std::string_view identifier) {
  for (const auto& x : search(ax, e, false, bulky()))
    if (filePanelRole(ax, x) == AX::buttonRole && axread::text(ax, x, AX::identifier) == identifier) return true;
  return false;
}

std::optional<std::string> SystemFilePanelDriver::itemName(platform::Accessibility& ax, const platform::AXElement& e) {
  for (const auto& c : children(ax, e))
    if (filePanelRole(ax, c) == AX::textFieldRole) return axread::text(ax, c, AX::value);
  return std::nullopt;
}

std::optional<std::string> SystemFilePanelDriver::rowName(platform::Accessibility& ax, const platform::AXElement& e) {
  const auto cells = children(ax, e);
  if (cells.empty()) return std::nullopt;
  for (const auto& c : children(ax, cells.front())) {
    const auto role = filePanelRole(ax, c);
    if (role == AX::textFieldRole || role == AX::staticTextRole) return axread::text(ax, c, AX::value);
  }
  return std::nullopt;
}

std::optional<SystemFilePanelDriver::FileArea> SystemFilePanelDriver::fileArea(
    platform::Accessibility& ax, const std::vector<platform::AXElement>& walk) {
  std::vector<std::optional<std::string>> identifiers;
  identifiers.reserve(walk.size());
  for (const auto& e : walk) identifiers.push_back(axread::text(ax, e, AX::identifier));
  const auto view = FilePanelViews::shown(identifiers);
  if (!view) return std::nullopt;

  FileArea area;
  switch (*view) {
    case FilePanelView::icons: {
      auto anchor = filePanelFirstWithId(ax, walk, "IconView");
      if (!anchor) return std::nullopt;
      area.container = *anchor;
      area.selectionAttribute = AX::selectedChildren;
      for (const auto& group : children(ax, *anchor))
        for (const auto& item : children(ax, group))
          if (filePanelRole(ax, item) == AX::groupRole) area.items.push_back(item);
      area.nameOf = [&ax](const platform::AXElement& e) { return axread::text(ax, e, AX::identifier); };
      return area;
    }
    case FilePanelView::list: {
      auto anchor = filePanelFirstWithId(ax, walk, "ListView");
      if (!anchor) return std::nullopt;
      area.container = *anchor;
      area.selectionAttribute = AX::selectedRows;
      for (const auto& row : axread::elements(ax, *anchor, AX::rows)) {
        // Rows inside an expanded folder are not items of the shown folder.
        auto level = axread::value<int64_t>(ax, row, AX::disclosureLevel);
        if (level && *level != 0) continue;
        area.items.push_back(row);
      }
      area.nameOf = [&ax](const platform::AXElement& e) { return rowName(ax, e); };
      return area;
    }
    case FilePanelView::columns: {
      auto anchor = filePanelFirstWithId(ax, walk, "ColumnView");
      if (!anchor) return std::nullopt;
      const auto under = search(ax, *anchor, false, {AX::listRole});
      std::optional<platform::AXElement> last;
      for (auto it = under.rbegin(); it != under.rend() && !last; ++it)
        if (filePanelRole(ax, *it) == AX::listRole) last = *it;
      if (!last) return std::nullopt;
      area.container = *last;
      area.selectionAttribute = AX::selectedChildren;
      area.items = children(ax, *last);
      area.nameOf = [&ax](const platform::AXElement& e) { return itemName(ax, e); };
      return area;
    }
  }
  return std::nullopt;
}

std::optional<FilePanelReading> SystemFilePanelDriver::readNow(platform::Accessibility& ax,
                                                               const FilePanelTarget& target) {
  const auto panel = element(ax, target);
  if (!panel) return std::nullopt;
  const auto walk = search(ax, *panel, false, bulky());

  FilePanelReading reading;
  const auto ok = filePanelFirstWithId(ax, walk, "OKButton");
  const auto dontSave = filePanelFirstWithId(ax, walk, "DontSaveButton");
  std::optional<platform::AXElement> replaceSheet;
  for (const auto& c : children(ax, *panel)) {
    if (filePanelRole(ax, c) == AX::sheetRole && hasButton(ax, c, buttonId(FilePanelButton::replace))) {
      replaceSheet = c;
      break;
    }
  }
  if (ok) reading.prompt = axread::text(ax, *ok, AX::title);
  if (auto field = filePanelFirstWithId(ax, walk, "saveAsNameTextField")) reading.name = axread::text(ax, *field, AX::value);
  if (auto where = filePanelFirstWithId(ax, walk, "where popup")) reading.whereShown = axread::text(ax, *where, AX::value);
  if (auto area = fileArea(ax, walk)) reading.selected = area->selectedNames(ax);
  reading.okEnabled = ok && axread::value<bool>(ax, *ok, AX::enabled).value_or(false);
  if (dontSave) {
    for (const auto& e : walk) {
      if (filePanelRole(ax, e) != AX::staticTextRole) continue;
      auto text = axread::text(ax, e, AX::value);
      if (text && text->ends_with("?")) {
        reading.question = std::move(text);
        break;
      }
    }
    reading.discard = axread::text(ax, *dontSave, AX::title);
  }
  if (replaceSheet) {
    for (const auto& e : search(ax, *replaceSheet, false, {})) {
      if (filePanelRole(ax, e) != AX::staticTextRole) continue;
      if (auto text = axread::text(ax, e, AX::value)) {
        reading.replaceQuestion = std::move(text);
        break;
      }
    }
  }
  return reading;
}

// ---------------------------------------------------------------- the requirements

std::optional<FilePanelReading> SystemFilePanelDriver::read(const FilePanelTarget& target) {
  if (!mac_.accessibility) return std::nullopt;
  return readNow(*mac_.accessibility, target);
}

platform::AXElement SystemFilePanelDriver::app(platform::Pid pid) const {
  auto e = mac_.accessibility->applicationElement(pid);
  (void)mac_.accessibility->setMessagingTimeout(e, timeout);
  return e;
}

std::optional<platform::AXElement> SystemFilePanelDriver::focusedWindow(int64_t pid) const {
  if (!mac_.accessibility) return std::nullopt;
  return axread::element(*mac_.accessibility, app(platform::Pid(pid)), AX::focusedWindow);
}

std::optional<platform::AXElement> SystemFilePanelDriver::focused(int64_t pid) const {
  if (!mac_.accessibility) return std::nullopt;
  return axread::element(*mac_.accessibility, app(platform::Pid(pid)), AX::focusedUIElement);
}

bool SystemFilePanelDriver::isAppFront(int64_t pid) const {
  if (!mac_.accessibility || !mac_.workspace) return false;
  if (axread::value<bool>(*mac_.accessibility, app(platform::Pid(pid)), AX::frontmost) != true) return false;
  auto front = mac_.workspace->frontmostApplication();
  return front && int64_t(front->processIdentifier) == pid;
}

std::optional<platform::AXElement> SystemFilePanelDriver::owningWindow(const FilePanelTarget& target) const {
  if (!mac_.accessibility) return std::nullopt;
  auto panel = element(*mac_.accessibility, target);
  if (!panel || target.shape == FilePanel::Shape::window) return panel;
  return axread::element(*mac_.accessibility, *panel, AX::parent);
}

bool SystemFilePanelDriver::panelInFront(const FilePanelTarget& target) const {
  if (!isAppFront(target.pid)) return false;
  auto window = focusedWindow(target.pid);
  return window && int64_t(CorvaneWindowIdentifier(*mac_.accessibility, *window)) == target.panel;
}

std::optional<std::string> SystemFilePanelDriver::focusedWindowId(int64_t pid) const {
  auto window = focusedWindow(pid);
  if (!window) return std::nullopt;
  return axread::text(*mac_.accessibility, *window, AX::identifier);
}

boost::asio::awaitable<bool> SystemFilePanelDriver::bringForward(FilePanelTarget target) {
  if (!mac_.workspace || !mac_.accessibility) co_return false;
  if (!mac_.workspace->runningApplication(platform::Pid(target.pid))) co_return false;
  if (auto window = owningWindow(target)) (void)mac_.accessibility->performAction(*window, AX::raise);
  (void)mac_.workspace->activate(platform::Pid(target.pid));
  const auto deadline = HostClock::now() + frontWait;
  while (HostClock::now() < deadline) {
    if (panelInFront(target)) co_return true;
    co_await after(pollEvery);  // a cancelled pause still runs the loop to its deadline
  }
  co_return panelInFront(target);
}

boost::asio::awaitable<std::optional<platform::AXElement>> SystemFilePanelDriver::waitForGoToField(
    int64_t pid) const {
  const auto deadline = HostClock::now() + fieldWait;
  while (HostClock::now() < deadline) {
    if (auto e = focused(pid); e && axread::text(*mac_.accessibility, *e, AX::identifier) == pathFieldId) co_return e;
    co_await after(pollEvery);
  }
  co_return std::nullopt;
}

boost::asio::awaitable<bool> SystemFilePanelDriver::goTo(FilePanelTarget target, std::string path) {
  if (!mac_.accessibility || !panelInFront(target)) co_return false;
  if (key_) (void)key_("g", {KeyModifier::command, KeyModifier::shift});
  co_await after(afterOpening);
  auto field = co_await waitForGoToField(target.pid);
  if (!field) co_return false;
  (void)mac_.accessibility->setAttributeValue(*field, AX::value, platform::AXValue{path});
  co_await after(afterWriting);
  // Only the exact path, with the field still holding the focus, is confirmed.
  if (axread::text(*mac_.accessibility, *field, AX::value) != path) co_return false;
  if (focused(target.pid) != field) co_return false;
  if (key_) (void)key_("return", {});
  co_await after(afterReturn);
  co_return true;
}

boost::asio::awaitable<void> SystemFilePanelDriver::closeGoTo(FilePanelTarget target) {
  if (!mac_.accessibility || focusedWindowId(target.pid) != goToWindowId) co_return;
  if (!isAppFront(target.pid) && mac_.workspace && mac_.workspace->runningApplication(platform::Pid(target.pid)))
    (void)mac_.workspace->activate(platform::Pid(target.pid));
  auto deadline = HostClock::now() + frontWait;
  while (HostClock::now() < deadline && !isAppFront(target.pid)) co_await after(pollEvery);
  if (!isAppFront(target.pid) || focusedWindowId(target.pid) != goToWindowId) co_return;
  if (key_) (void)key_("escape", {});
  deadline = HostClock::now() + goToCloseWait;
  while (HostClock::now() < deadline && focusedWindowId(target.pid) == goToWindowId) co_await after(pollEvery);
}

bool SystemFilePanelDriver::select(const FilePanelTarget& target, const std::vector<std::string>& names) {
  if (!mac_.accessibility) return false;
  auto& ax = *mac_.accessibility;
  auto panel = element(ax, target);
  if (!panel) return false;
  auto area = fileArea(ax, search(ax, *panel, false, bulky()));
  if (!area) return false;
  auto picks = FilePanelCheck::picks(names, area->names());
  if (!picks) return false;
  std::vector<platform::AXElement> chosen;
  chosen.reserve(picks->size());
  for (auto i : *picks) chosen.push_back(area->items.at(i));
  return ax.setAttributeValue(area->container, area->selectionAttribute, platform::AXValue{std::move(chosen)}) ==
         platform::AXError::success;
}

bool SystemFilePanelDriver::setName(const FilePanelTarget& target, const std::string& name) {
  if (!mac_.accessibility) return false;
  auto& ax = *mac_.accessibility;
  auto panel = element(ax, target);
  if (!panel) return false;
  const auto walk = search(ax, *panel, false, bulky());
  if (walk.empty()) return false;
  auto field = filePanelFirstWithId(ax, walk, "saveAsNameTextField");
  if (!field) return false;
  (void)ax.setAttributeValue(*field, AX::value, platform::AXValue{name});
  auto back = axread::text(ax, *field, AX::value);
  return back && *back == name;
}

bool SystemFilePanelDriver::press(const FilePanelTarget& target, FilePanelButton button) {
  if (!mac_.accessibility) return false;
  auto& ax = *mac_.accessibility;
  auto panel = element(ax, target);
  if (!panel) return false;
  const auto id = buttonId(button);
  std::vector<platform::AXElement> candidates;
  if (button == FilePanelButton::replace || button == FilePanelButton::keep) {
    for (const auto& c : children(ax, *panel)) {
      if (filePanelRole(ax, c) != AX::sheetRole) continue;
      auto inside = search(ax, c, false, bulky());
      candidates.insert(candidates.end(), inside.begin(), inside.end());
    }
  } else {
    candidates = search(ax, *panel, false, bulky());
  }
  for (const auto& e : candidates)
    if (filePanelRole(ax, e) == AX::buttonRole && axread::text(ax, e, AX::identifier) == id)
      return ax.performAction(e, AX::press) == platform::AXError::success;
  return false;
}

bool SystemFilePanelDriver::exists(const FilePanelTarget& target) {
  if (!mac_.windowServer) return false;
  auto list = mac_.windowServer->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow,
                                                platform::WindowNumber(target.panel));
  if (!list) return false;
  for (const auto& r : *list)
    if (r.number() == target.panel) return true;
  return false;
}

}  // namespace corvane
