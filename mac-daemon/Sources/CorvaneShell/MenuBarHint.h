#pragma once
// The first-run hint: a small frameless window hung under the tray icon (over
// it when a panel at the screen's bottom leaves no room below; at the screen's
// top-right corner when the tray gives no place) saying the host lives up
// there; "OK", the default button, closes it, and so does turning to another
// window, as a transient popover does.
#include <QDialog>
#include <QRect>

#include <functional>

namespace corvane {

class MenuBarHint : public QDialog {
 public:
  static constexpr int hintWidth = 268;
  static constexpr int padding = 16;
  static constexpr int spacing = 10;

  // `onDismiss` runs once, however the hint closes.
  explicit MenuBarHint(std::function<void()> onDismiss);
  // Places it under `icon` (screen coordinates); an empty rectangle: the top-right corner.
  void placeAt(const QRect& icon);

 protected:
  void done(int result) override;
  bool event(QEvent* event) override;

 private:
  std::function<void()> onDismiss_;
};

}  // namespace corvane
