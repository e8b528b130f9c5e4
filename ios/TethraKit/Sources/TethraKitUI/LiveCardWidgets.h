#pragma once
// The toggles and music cards drawn: dumb widgets over the values of the
// Qt-free card models. They show what they are given and report taps; the
// caller moves taps to the client's strand and hands back each new look.
#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Cards/AgentLiveCards.h"
#include "TethraKit/Motion/Motion.h"

class QLabel;
class QPainter;

namespace tethra::ui {

class AgentMusicCoverView;

// One switch: its symbol on a 30-point disc, its name, "On" or "Off". A
// change of on or off eases in and out over 0.2 s where a display link is given.
class AgentTogglePillButton : public QAbstractButton {
 public:
  explicit AgentTogglePillButton(QWidget* parent = nullptr, std::shared_ptr<corvane::QtDisplayLink> link = nullptr);
  void setPill(const AgentTogglePill& pill);
  const AgentTogglePill& pill() const { return pill_; }
  static Motion switchMotion() { return Motion::easeInOut(0.2); }
  // 0 off … 1 on, as drawn now.
  double onness() const { return onness_.value(corvane::HostClock::now()); }
  // The symbol's colour on a pill that is on.
  static QColor iconOn();
  static constexpr double disc = 30;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void follow();
  AgentTogglePill pill_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  Animated<double> onness_{0.0};
  bool drawn_ = false;
};

// The three pills in a row; the frozen form adds "As of" and the time under them.
class AgentTogglesCardWidget : public QWidget {
 public:
  using Key = PendingToggles::Key;
  explicit AgentTogglesCardWidget(QWidget* parent = nullptr, std::shared_ptr<corvane::QtDisplayLink> link = nullptr);
  void setPills(const AgentTogglePills& pills, const std::optional<std::string>& asOf = std::nullopt);
  AgentTogglePillButton* pill(Key key) const { return pills_[static_cast<int>(key)]; }
  // A tap on a pill that can be tapped.
  std::function<void(Key)> onToggle;

 private:
  std::array<AgentTogglePillButton*, 3> pills_{};
  QLabel* asOf_ = nullptr;
};

// A music card: the 52-point cover, the title, artist and footnote, and for the
// live form the previous, play/pause and next buttons.
class AgentMusicCardWidget : public QWidget {
 public:
  using Which = AgentMusicButton::Which;
  // With a display link the play/pause symbol swaps with the replace transition; without one, at once.
  explicit AgentMusicCardWidget(QWidget* parent = nullptr, std::shared_ptr<corvane::QtDisplayLink> link = nullptr);
  // Without buttons the card is the frozen form.
  void setLook(const AgentMusicRow& row, const std::optional<std::array<AgentMusicButton, 3>>& buttons);
  QAbstractButton* button(Which which) const;
  QWidget* row() const { return row_; }
  // How far a button's symbol swap has come at `now` (1: none running).
  double swapProgress(Which which, corvane::HostClock::time_point now) const;
  std::function<void(Which)> onPress;

 private:
  QWidget* row_ = nullptr;  // the cover and the texts
  AgentMusicCoverView* cover_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* artist_ = nullptr;
  QLabel* footnote_ = nullptr;
  QWidget* transport_ = nullptr;
  std::array<QAbstractButton*, 3> buttons_{};
};

}  // namespace tethra::ui
