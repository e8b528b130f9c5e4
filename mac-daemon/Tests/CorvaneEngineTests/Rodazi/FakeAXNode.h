#pragma once
// A node tree in memory for the walkers' tests: every property read is
// counted, per node and attribute, so tests can tell what a walk read.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneEngine/Rodazi/AXWalker.h"

namespace corvane::testing_ax {

struct Reads {
  std::map<std::string, int> byAttribute;  // "role", "frame", ... over all nodes
  int total = 0;
  void count(const char* what) {
    ++byAttribute[what];
    ++total;
  }
};

class FakeNode final : public AXNode, public std::enable_shared_from_this<FakeNode> {
 public:
  std::optional<std::string> role_, subrole_, title_, value_, help_, markChar_, identifier_;
  bool enabled_ = true, focused_ = false, settable_ = false;
  std::optional<bool> selected_;
  std::optional<platform::Rect> frame_;
  std::vector<std::string> actions_;
  std::vector<std::shared_ptr<FakeNode>> kids;
  std::optional<AXMenuShortcut> shortcut_;
  std::shared_ptr<Reads> reads;
  int ownReads = 0;

  std::optional<std::string> role() const override { return note("role", role_); }
  std::optional<std::string> subrole() const override { return note("subrole", subrole_); }
  std::optional<std::string> title() const override { return note("title", title_); }
  std::optional<std::string> value() const override { return note("value", value_); }
  std::optional<std::string> help() const override { return note("help", help_); }
  bool enabled() const override { return note("enabled", enabled_); }
  bool focused() const override { return note("focused", focused_); }
  std::optional<bool> selected() const override { return note("selected", selected_); }
  std::optional<platform::Rect> frame() const override { return note("frame", frame_); }
  std::vector<std::string> actions() const override { return note("actions", actions_); }
  bool isValueSettable() const override { return note("settable", settable_); }
  std::vector<AXNodePtr> children() const override {
    note("children", 0);
    return {kids.begin(), kids.end()};
  }
  std::optional<AXMenuShortcut> menuShortcut() const override { return note("shortcut", shortcut_); }
  std::optional<std::string> menuMarkChar() const override { return note("markChar", markChar_); }
  std::optional<std::string> identifier() const override { return note("identifier", identifier_); }

 private:
  template <class T>
  const T& note(const char* what, const T& v) const {
    ++const_cast<FakeNode*>(this)->ownReads;
    if (reads) reads->count(what);
    return v;
  }
};

using NodeRef = std::shared_ptr<FakeNode>;

// A small builder: node("AXButton", {x, y, w, h}).title("OK").kid(...)
class Build {
 public:
  explicit Build(std::shared_ptr<Reads> reads) : reads_(std::move(reads)) {}
  NodeRef node(std::optional<std::string> role, std::optional<platform::Rect> frame = std::nullopt,
               std::vector<NodeRef> kids = {}) const {
    auto n = std::make_shared<FakeNode>();
    n->role_ = std::move(role);
    n->frame_ = frame;
    n->kids = std::move(kids);
    n->reads = reads_;
    return n;
  }

 private:
  std::shared_ptr<Reads> reads_;
};

inline NodeRef with(NodeRef n, auto fn) {
  fn(*n);
  return n;
}

}  // namespace corvane::testing_ax
