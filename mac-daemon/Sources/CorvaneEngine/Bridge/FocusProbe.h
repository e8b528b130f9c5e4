#pragma once
// What a tap did or is about to hit, read through the accessibility tree and
// the workspace: the app in front (leaving out the product's own), the
// focused element of an app, and whether a touch falls on the selected text.
// Reads never report errors: a failed or timed-out read counts as missing,
// and each probe bounds its own time. One FocusProbe serves the host, so an
// app's full accessibility tree is switched on once per process.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/Box.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace corvane {

struct FrontmostApp {
  int64_t pid = 0;
  std::optional<std::string> bundleId;
  bool operator==(const FrontmostApp&) const = default;

  // None when no app is in front or the app is one of the product's own.
  static std::optional<FrontmostApp> current(platform::Workspace& workspace);
};

class FocusProbe {
 public:
  static constexpr double appTimeout = 0.5;  // seconds, for the message to the application element

  struct Reading {
    bool editable = false;
    std::string role;  // empty when the element has none
    std::optional<std::string> subrole;
    std::optional<platform::Rect> frame;
    bool operator==(const Reading&) const = default;
  };

  // Forgets an app's process when it terminates, so a reused process id is prepared again.
  static std::shared_ptr<FocusProbe> make(std::shared_ptr<platform::Accessibility> ax,
                                          std::shared_ptr<platform::Workspace> workspace);

  // Switches on the app's full accessibility tree, once per process; ids below 1 do nothing.
  void prepare(std::optional<int64_t> pid);
  bool isPrepared(int64_t pid) const;
  // The focused element of the app (the frontmost app's when the id is missing or below 1).
  std::optional<Reading> read(std::optional<int64_t> pid);

  platform::Accessibility& ax() { return *ax_; }
  // The process to read: the given one, else the frontmost app's (own apps included).
  std::optional<platform::Pid> target(std::optional<int64_t> pid);
  // "AXPosition" and "AXSize" as one rectangle; none when either is missing or of another kind.
  std::optional<platform::Rect> frameOf(const platform::AXElement& element);
  std::optional<std::string> stringOf(const platform::AXElement& element, const char* attribute);

 private:
  FocusProbe(std::shared_ptr<platform::Accessibility> ax, std::shared_ptr<platform::Workspace> workspace);
  std::shared_ptr<platform::Accessibility> ax_;
  std::shared_ptr<platform::Workspace> workspace_;
  Box<std::set<int32_t>> prepared_;
};

class SelectionProbe {
 public:
  static constexpr double timeout = 0.05;  // seconds, per message to the app and the field
  static constexpr double walkLimit = 0.04;  // seconds for the whole marker walk
  static constexpr int notedCharacters = 8;

  struct Reading {
    FocusProbe::Reading focus;
    bool covers = false;
    std::string evidence;  // how the decision was reached, for the host log
    bool operator==(const Reading&) const = default;
  };

  explicit SelectionProbe(std::shared_ptr<FocusProbe> focus) : focus_(std::move(focus)) {}
  // None when there is no selection to test (none, empty, or in a password field).
  std::optional<Reading> read(std::optional<int64_t> pid, platform::Point point);

 private:
  std::shared_ptr<FocusProbe> focus_;
};

}  // namespace corvane
