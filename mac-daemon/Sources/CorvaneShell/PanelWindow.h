#pragma once
// The window a person sees for one of the host's panels on the stand-in Mac (the floating widget,
// the assistant's arrow): frameless, above every other window, a tool window that never takes the
// focus and shows without activating, with a see-through background. It follows its panel on every
// refresh: shown while the panel is, at the panel's frame turned from the stand-in's bottom-left
// points into the desktop screen's top-left pixels (scaled when the two differ in size), and
// transparent to input exactly while the panel ignores the mouse. Its content fills it and is told
// after each refresh. GUI thread only.
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/Geometry.h"

namespace platform {
class Panel;
class Screens;
}  // namespace platform

namespace corvane {

class PanelWindow : public QWidget {
 public:
  // A refresh of the display while the panel shows; a hidden panel is looked at less often.
  static constexpr int refreshMs = 16;
  static constexpr int hiddenRefreshMs = 100;

  PanelWindow(std::shared_ptr<platform::Panel> panel, std::shared_ptr<platform::Screens> screens, QWidget* content);

  // Follows the panel now (the timer does it every refresh).
  void sync();
  // Told after each refresh, for the content to repaint when what it shows changed.
  std::function<void()> onSync;
  const std::shared_ptr<platform::Panel>& panel() const { return panel_; }
  QWidget* content() const { return content_; }

  // Where a panel's bottom-left frame on a Mac of `mac` size lands on a desktop screen.
  static QRect placed(const platform::Rect& frame, platform::Size mac, const QRect& screen);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<platform::Panel> panel_;
  std::shared_ptr<platform::Screens> screens_;
  QWidget* content_;
  QTimer timer_;
  bool passesInput_ = false;
};

}  // namespace corvane
