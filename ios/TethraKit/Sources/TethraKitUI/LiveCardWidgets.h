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

#include "TethraKit/Cards/AgentLiveCards.h"

class QLabel;
class QPainter;

namespace tethra::ui {

class AgentMusicCoverView;

// One switch: its symbol on a 30-point disc, its name, "On" or "Off".
class AgentTogglePillButton : public QAbstractButton {
 public:
  explicit AgentTogglePillButton(QWidget* parent = nullptr);
  void setPill(const AgentTogglePill& pill);
  const AgentTogglePill& pill() const { return pill_; }
  // The symbol's colour on a pill that is on.
  static QColor iconOn();
  static constexpr double disc = 30;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AgentTogglePill pill_;
};

// The three pills in a row; the frozen form adds "As of" and the time under them.
class AgentTogglesCardWidget : public QWidget {
 public:
  using Key = PendingToggles::Key;
  explicit AgentTogglesCardWidget(QWidget* parent = nullptr);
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
  explicit AgentMusicCardWidget(QWidget* parent = nullptr);
  // Without buttons the card is the frozen form.
  void setLook(const AgentMusicRow& row, const std::optional<std::array<AgentMusicButton, 3>>& buttons);
  QAbstractButton* button(Which which) const;
  std::function<void(Which)> onPress;

 private:
  AgentMusicCoverView* cover_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* artist_ = nullptr;
  QLabel* footnote_ = nullptr;
  QWidget* transport_ = nullptr;
  std::array<QAbstractButton*, 3> buttons_{};
};

}  // namespace tethra::ui
