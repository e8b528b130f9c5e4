#pragma once
// The screens as Qt sees them, for rules that run on another thread: a
// snapshot taken on Qt's thread whenever a screen comes, goes or changes (its
// available geometry included), and the observers told there. Frames are
// bottom-left global by the primary screen's height; the visible frame is the
// available geometry (what the window manager leaves free of panels and
// docks); display numbers are the screens' places in Qt's list plus one, as
// the app's still capture numbers them.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Screens.h"

class QObject;

namespace rodazi {

class QtScreens final : public platform::Screens, public std::enable_shared_from_this<QtScreens> {
 public:
  // On Qt's thread, once the application exists; `anchor` bounds the watches' life.
  static std::shared_ptr<QtScreens> make(QObject* anchor);

  std::vector<platform::Screen> screens() override;
  platform::DisplayID mainDisplay() override;
  // Told on Qt's thread.
  void observeScreenParameters(std::function<void()> onChange) override;

 private:
  QtScreens() = default;
  void snapshot();
  void changed();

  std::mutex m_;
  std::vector<platform::Screen> screens_;
  platform::DisplayID main_ = 0;
  std::vector<std::function<void()>> observers_;
};

}  // namespace rodazi
