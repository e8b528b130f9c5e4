#pragma once
// The precision lab's window and the whole life of a lab child: the host
// starts a copy of itself with "--precision-lab", and that copy shows this
// one window until it is closed or the host goes away. With the socket the
// host handed down, the window is also told to the stand-in Mac's window
// server (its elements, and a picture after each repaint), which mirrors it
// to devices and sends their presses back.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace corvane {

class PrecisionLabView;

class PrecisionLabWindowController {
 public:
  static constexpr int width = 900;
  static constexpr int height = 640;

  explicit PrecisionLabWindowController(std::function<void(int64_t windowNumber)> onClose);
  ~PrecisionLabWindowController();
  PrecisionLabWindowController(const PrecisionLabWindowController&) = delete;
  PrecisionLabWindowController& operator=(const PrecisionLabWindowController&) = delete;

  QWidget& window() { return *window_; }
  PrecisionLabView& view() { return *view_; }
  // The window's number: the window server's once it named it, else the toolkit's id.
  int64_t number() const { return number_; }
  void renumber(int64_t number) { number_ = number; }
  void windowWillClose();

  // Lab windows shown in this process, by number.
  static std::map<int64_t, std::unique_ptr<PrecisionLabWindowController>>& controllers();
  // Shows a lab window in this process; its number.
  static int64_t show(std::function<void(int64_t windowNumber)> onClose);
  // Closes a lab window of this process; false when there is none of that number.
  static bool close(int64_t windowNumber);
  // The lab child: 0 at once when the parent is gone or is the first
  // process; else the window until it closes or the parent ends, then 0.
  static int runAsChild(int& argc, char** argv);

 private:
  std::function<void(int64_t)> onClose_;
  std::unique_ptr<QWidget> window_;
  PrecisionLabView* view_ = nullptr;
  int64_t number_ = 0;
};

// Tells the window server about a lab window over the inherited socket:
// the window and its elements whenever they change, a picture after each
// repaint (at most 30 a second); presses and the close button come back.
class PrecisionLabMirror {
 public:
  static constexpr int minimumGapMilliseconds = 33;
  PrecisionLabMirror(int fd, PrecisionLabWindowController& controller);
  ~PrecisionLabMirror();
  PrecisionLabMirror(const PrecisionLabMirror&) = delete;
  PrecisionLabMirror& operator=(const PrecisionLabMirror&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace corvane
