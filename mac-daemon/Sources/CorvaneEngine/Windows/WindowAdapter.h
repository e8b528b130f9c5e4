#pragma once
// The keeper of one Mac window that was fitted to the viewers' screens and
// must be given back later. It finds the window of a process through the
// accessibility interface, saves its own frame, places it inside an area,
// fits its height to a viewport's aspect or sets its width, and learns what
// the window accepts: the narrowest width, whether it resizes at all and
// whether it keeps a shape of its own. `restore` returns the saved frame.
//
// Operations that wait are coroutines: every pause is an `after()` wait, so
// virtual time drives them. The lock guards the fields only; it is never held
// across an accessibility call, a wait or `onLog`. Two operations running at
// once are not serialised against each other.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Workspace.h"

namespace corvane {

class WindowAdapter {
 public:
  // Two sizes agree when they differ by at most this much in each dimension.
  static constexpr double tolerance = 4;
  // A found window farther than this from the expected size is no match.
  static constexpr double matchDistance = 100;
  // The lowest height a fit asks for.
  static constexpr double minimumHeight = 160;
  static constexpr int windowListReads = 8;
  static constexpr int adaptRetryRounds = 4;
  static constexpr int settleRounds = 3;

  // What the tab list reads of the window in one go.
  struct Shape {
    bool ownShape = false;
    std::optional<double> minimumWidth;  // points
    bool widthFixed = false;
    bool operator==(const Shape&) const = default;
  };

  struct Saved {
    platform::AXElement element;
    platform::Size size;
    platform::Point position;
    bool operator==(const Saved&) const = default;
  };

  struct Candidate {
    platform::AXElement element;
    double distance = 0;  // |width − asked| + |height − asked|
    bool titleMatches = false;
    bool operator==(const Candidate&) const = default;
  };

  struct ShapeVerdict {
    bool keepsOwnShape = false;
    std::optional<double> minimumWidth;
    bool operator==(const ShapeVerdict&) const = default;
  };

  // Where each asked size landed; one entry per asked size, newest last.
  struct WindowSizeCache {
    struct Entry {
      platform::Size asked;
      platform::Size landed;
      bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> accepted;

    void note(platform::Size asked, platform::Size landed);
    // The landed size of `wanted`, when the window shows exactly that now.
    std::optional<platform::Size> landing(platform::Size wanted, platform::Size current) const;
    bool operator==(const WindowSizeCache&) const = default;
  };

  // The window list of an app read with retries, and the last read's error.
  struct WindowList {
    std::vector<platform::AXElement> windows;
    platform::AXError error = platform::AXError::success;
  };

  // An adapter with nothing to act on: window operations find no window.
  WindowAdapter() = default;
  // An adapter that only carries learned values (the tab list's tests).
  explicit WindowAdapter(Shape shape);
  WindowAdapter(std::shared_ptr<platform::Accessibility> accessibility, std::shared_ptr<platform::Workspace> workspace);
  WindowAdapter(const WindowAdapter&) = delete;
  WindowAdapter& operator=(const WindowAdapter&) = delete;

  // Log sink, set once after creation; called outside the lock.
  std::function<void(const std::string&)> onLog;

  // --- acting on the window (waiting operations) ---
  // Finds the window, saves its frame, places it at `target`'s origin and
  // sizes it; the window's frame afterwards, or nothing when none was found.
  boost::asio::awaitable<std::optional<platform::Rect>> adapt(int32_t pid, std::optional<int64_t> windowId,
                                                              std::string title, platform::Size size,
                                                              platform::Rect target, platform::Rect within);
  // Keeps the width and fits the height to aspect = viewport height ÷ width.
  boost::asio::awaitable<std::optional<platform::Rect>> applyViewport(double aspect);
  // Sets the width (not below the learned minimum) and the matching height.
  boost::asio::awaitable<std::optional<platform::Rect>> applyWidth(double width, double aspect, bool refitsWider);
  // The narrowest width the window takes when asked for `width`; stores nothing.
  boost::asio::awaitable<std::optional<double>> probeMinimumWidth(double width);

  // --- acting on the window (no waits) ---
  void seed(std::optional<double> minimum, bool fixed, double above);
  // Returns the window to its saved frame and forgets it; true with nothing saved.
  bool restore();
  // Moves the window back to `home`'s x; the distance moved, or nothing.
  std::optional<double> returnHome();
  // Sets the position, then the size; true only when both succeed.
  bool place(const platform::Rect& frame);
  // "AXRaise" on the window, then activates its process.
  void raise();
  void shiftHome(double dx, double dy);
  double clamped(double width) const;

  // --- reads (under the lock, or of the window now) ---
  int32_t processId() const;
  std::optional<double> learnedMinimumWidth() const;
  bool hasFixedWidth() const;
  bool keepsOwnShape() const;
  bool isResizable() const;
  std::optional<platform::Size> trafficLightCluster() const;
  std::optional<platform::Rect> savedFrame() const;
  std::optional<platform::AXElement> savedElement() const;
  std::optional<platform::Rect> adaptedArea() const;
  platform::Point homePoint() const;
  WindowSizeCache sizeCache() const;
  std::optional<platform::Rect> currentFrame() const;
  std::optional<double> currentWidth() const;

  Shape shape() const;
  void setShape(Shape shape);

  // --- queries over an app's accessibility windows (no adapter needed) ---
  // "AXWindows" read once with a 1 s messaging time-out; empty on any failure.
  static std::vector<platform::AXElement> windowsNow(platform::Accessibility& ax, int32_t pid);
  // Up to 8 reads 0.25 s apart, stopping at the first non-empty list.
  static boost::asio::awaitable<WindowList> axWindows(platform::Accessibility& ax, int32_t pid);
  static std::vector<Candidate> ranked(platform::Accessibility& ax, const std::vector<platform::AXElement>& windows,
                                       const std::string& title, platform::Size size);
  static std::optional<Candidate> closest(const std::vector<Candidate>& candidates);
  static boost::asio::awaitable<bool> isStandardWindow(platform::Accessibility& ax, int32_t pid, std::string title,
                                                       platform::Size size);
  static bool isMinimizedStandardWindow(platform::Accessibility& ax, const std::vector<platform::AXElement>& windows,
                                        int64_t id);
  static bool isMinimizedStandardWindow(platform::Accessibility& ax, const std::vector<platform::AXElement>& windows,
                                        const std::string& title, platform::Size size);
  static bool isMinimizedStandardWindow(platform::Accessibility& ax, int32_t pid, const std::string& title,
                                        platform::Size size);
  static ShapeVerdict shapeVerdict(platform::Size wanted, platform::Size landed);
  // A window element's size read now; nothing when unreadable.
  static std::optional<platform::Size> size(platform::Accessibility& ax, const platform::AXElement& window);
  // The extent of the title-bar buttons from the window's top-left corner.
  static std::optional<platform::Size> measureTrafficLights(platform::Accessibility& ax,
                                                            const platform::AXElement& window);

 private:
  struct State {
    int32_t pid = 0;
    std::optional<platform::Size> measuredTrafficLights;
    std::optional<Saved> saved;
    std::optional<platform::Rect> adaptedTarget;
    platform::Point home;
    bool ownShape = false;
    bool sizeSettable = true;
    std::optional<double> minimumWidth;
    bool widthFixed = false;
    WindowSizeCache sizes;
  };

  boost::asio::awaitable<std::optional<platform::AXElement>> findWindow(int32_t pid, std::optional<int64_t> windowId,
                                                                       const std::string& title, platform::Size size);
  boost::asio::awaitable<platform::Size> settle(const platform::AXElement& window, platform::Size to);
  boost::asio::awaitable<std::optional<platform::Rect>> refitWider(const platform::AXElement& window,
                                                                   platform::Size asked, platform::Size first,
                                                                   platform::Size to);
  void noteShape(platform::Size wanted, platform::Size landed);
  void log(const std::string& line) const;

  std::shared_ptr<platform::Accessibility> ax_;
  std::shared_ptr<platform::Workspace> workspace_;
  Box<State> state_;
};

}  // namespace corvane
