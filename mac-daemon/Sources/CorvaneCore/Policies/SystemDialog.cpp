#include "CorvaneCore/Policies/SystemDialog.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cmath>

namespace corvane {

namespace {

struct DialogNode {
  const DialogTree* element;
  std::vector<int64_t> path;
};

// Pre-order below the window, each element with its path of child indices. Stops as soon as more
// than `limit` elements are seen, so a huge tree costs no more than a small one.
bool flattenDialog(const DialogTree& parent, std::vector<int64_t>& path, std::vector<DialogNode>& out,
                   std::size_t limit) {
  for (std::size_t i = 0; i < parent.children.size(); ++i) {
    if (out.size() >= limit) return false;
    path.push_back(int64_t(i));
    out.push_back({&parent.children[i], path});
    const bool fits = flattenDialog(parent.children[i], path, out, limit);
    path.pop_back();
    if (!fits) return false;
  }
  return true;
}

}  // namespace

std::string_view DialogTree::text() const {
  for (const auto* t : {&value, &title, &description}) {
    if (*t && !(*t)->empty()) return **t;
  }
  return {};
}

std::optional<SystemDialog> SystemDialog::from(const DialogTree& window, int64_t id) {
  std::vector<DialogNode> nodes;
  std::vector<int64_t> path;
  if (!flattenDialog(window, path, nodes, maxNodes)) return std::nullopt;
  std::vector<std::string_view> texts;
  SystemDialog d;
  d.id = id;
  for (const auto& n : nodes) {
    const std::string& role = n.element->role;
    if (role == textRole) {
      if (auto t = n.element->text(); !t.empty()) texts.push_back(t);
    } else if (role == buttonRole) {
      const auto& title = n.element->title;
      if (!title || title->empty()) continue;
      d.buttons.push_back({int64_t(d.buttons.size()), *title,
                           n.element->identifier && *n.element->identifier == defaultButtonId, n.path});
    } else if (role != imageRole) {
      return std::nullopt;
    }
  }
  if (d.buttons.empty()) return std::nullopt;
  if (!texts.empty()) d.title = std::string(texts.front());
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (i > 1) d.message += '\n';
    d.message += texts[i];
  }
  return d;
}

std::optional<std::pair<std::size_t, SystemDialog>> SystemDialog::unique(
    const platform::Rect& promptFrame, const std::vector<std::pair<platform::Rect, std::optional<SystemDialog>>>& within,
    int64_t id, const std::optional<std::string>& message) {
  const platform::Rect widened = promptFrame.insetBy(-frameSlack, -frameSlack);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < within.size(); ++i) {
    const platform::Rect& f = within[i].first;
    if (f.isEmpty() || !widened.contains(f)) continue;
    if (found) return std::nullopt;  // two windows fit: which one is the alert is not clear
    found = i;
  }
  if (!found) return std::nullopt;
  const auto& alert = within[*found].second;
  if (!alert) return std::nullopt;
  if (message && *message != alert->message) return std::nullopt;
  return std::pair{*found, alert->with(id)};
}

SystemDialog SystemDialog::with(int64_t newId) const {
  SystemDialog copy = *this;
  copy.id = newId;
  return copy;
}

bool SystemDialog::isStuck(HostClock::time_point pressedAt, HostClock::time_point now) {
  return now - pressedAt >= pressSettle;
}

std::optional<SystemDialogButton> SystemDialog::button(int64_t index, std::string_view title) const {
  if (index < 0 || index >= int64_t(buttons.size())) return std::nullopt;
  const auto& b = buttons[std::size_t(index)];
  if (b.title != title) return std::nullopt;
  return b;
}

boost::json::object SystemDialog::fields() const {
  boost::json::array list;
  list.reserve(buttons.size());
  for (const auto& b : buttons) list.emplace_back(boost::json::object{{"index", b.index}, {"title", b.title}, {"default", b.isDefault}});
  return {{"type", "system_dialog"}, {"id", id}, {"title", title}, {"message", message}, {"buttons", std::move(list)}};
}

}  // namespace corvane
