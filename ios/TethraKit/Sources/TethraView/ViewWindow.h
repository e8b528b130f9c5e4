#pragma once
// The window of `tethra view`: a strip of the Mac's tabs (the active one
// marked; a click activates one, its close button closes it), the active
// tab's live picture, and a status line with the route, the video's bitrate,
// frame rate and playout delay, or, while the link is down, the kit's
// problem card. Clicks, drags, the wheel and the keyboard on the picture
// become the kit's input calls at the tab's own coordinates; the picture
// area's size is offered to the Mac as the device's viewport. The window
// knows the session only through a snapshot of its state and the actions it
// calls, both on the GUI thread.
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraView/ViewInput.h"

class QLabel;
class QResizeEvent;
class QTabBar;

namespace tethra::ui {
class TabVideoView;
}

namespace tethra::view {

struct ViewTab {
  int64_t id = 0;
  std::string title;
  std::string app;
  friend bool operator==(const ViewTab&, const ViewTab&) = default;
};

struct ViewSnapshot {
  bool connected = false;
  bool connecting = false;
  std::string route;  // the link's address and path, while connected
  std::vector<ViewTab> tabs;
  int64_t active = -1;
  int64_t kbps = 0;
  int64_t fps = 0;
  int64_t delayMs = 0;
  std::string problem;  // the problem card and what to do, after a round that failed
  std::string note;     // what the view could not do as asked ("The Mac lists no tab 9 …")
  friend bool operator==(const ViewSnapshot&, const ViewSnapshot&) = default;
};

// The problem card as the window sets it apart: its heading, each cause with
// its detail and remedy, and the line that says why and what to do. Read from
// the card's text ("What might be wrong", "- cause", "  detail",
// "  [Remedy] command", then the error line).
struct ProblemCard {
  struct Cause {
    std::string title;
    std::string detail;
    std::string remedy;
    friend bool operator==(const Cause&, const Cause&) = default;
  };
  std::string heading;
  std::vector<Cause> causes;
  std::string next;
  static ProblemCard read(const std::string& problem);
  friend bool operator==(const ProblemCard&, const ProblemCard&) = default;
};

enum class Phase { began, changed, ended };

struct ViewActions {
  std::function<void(int64_t tab)> activate;
  std::function<void(int64_t tab)> close;
  std::function<void(double x, double y, int64_t clicks)> tap;
  std::function<void(std::string_view phase, double x, double y)> drag;
  std::function<void(double x, double y, double dx, double dy, Phase phase)> scroll;
  std::function<void(double x, double y, double delta, Phase phase)> zoom;
  std::function<void(const KeyAction& key)> key;
  // The picture area in device pixels.
  std::function<void(int64_t width, int64_t height)> viewport;
};

class ViewWindow : public QWidget {
 public:
  static constexpr int dragSlop = 4;  // pixels a press moves before it is a drag
  static constexpr std::chrono::milliseconds gestureEnd{200};
  static constexpr std::chrono::milliseconds viewportSettle{200};

  ViewWindow(std::shared_ptr<VideoRenderer> renderer, std::shared_ptr<corvane::QtDisplayLink> link,
             ViewActions actions, QWidget* parent = nullptr);
  ~ViewWindow() override;

  void apply(const ViewSnapshot& snapshot);
  const ViewSnapshot& snapshot() const { return snapshot_; }

  ui::TabVideoView& video() { return *video_; }
  QTabBar& tabBar() { return *tabs_; }
  // The status line's whole text, and the part that fits the window's width (cut with "…").
  QString statusText() const;
  QString shownStatusText() const;
  // The problem card's parts as the window shows them; none while no card shows.
  std::optional<ProblemCard> shownCard() const;
  // The status line's text for a snapshot.
  static QString statusLine(const ViewSnapshot& s);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildTabs();
  void showStatus();
  void showCard(const std::string& problem);
  void placeCard();
  void wheel(QPointF at, const WheelAction& action);
  void endWheel();

  ViewActions actions_;
  ViewSnapshot snapshot_;
  QTabBar* tabs_ = nullptr;
  ui::TabVideoView* video_ = nullptr;
  QLabel* status_ = nullptr;
  QString statusFull_;
  QWidget* card_ = nullptr;
  std::optional<ProblemCard> cardShown_;
  bool updatingTabs_ = false;

  // the mouse
  bool pressed_ = false;
  bool dragging_ = false;
  bool skipRelease_ = false;
  QPointF pressAt_;
  // the wheel: one gesture until it rests for `gestureEnd`
  QTimer wheelRest_;
  bool wheeling_ = false;
  bool wheelZooms_ = false;
  QPointF wheelAt_;
  QTimer viewportSettle_;
};

}  // namespace tethra::view
