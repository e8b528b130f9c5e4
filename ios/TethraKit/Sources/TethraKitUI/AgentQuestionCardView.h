#pragma once
// The question card drawn: the question beside its symbol, then the answer
// given, the options as glass capsules in one row (the first in the owner's
// tint; a press on one answers, the one under the pointer lit), the hint to type or say the answer, or
// "Not answered", on a tinted glass card.
#include <QWidget>

#include <vector>

#include "TethraKit/Conversation/AgentQuestionCard.h"

namespace tethra::ui {

class AgentQuestionCardView : public QWidget {
 public:
  explicit AgentQuestionCardView(AgentQuestionCard card, QWidget* parent = nullptr);

  void setCard(AgentQuestionCard card);
  const AgentQuestionCard& card() const { return card_; }
  // Where each option's capsule lies, in the card's order.
  std::vector<QRectF> optionRects() const;
  void render(QPainter& p);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  static constexpr double padding = 14;
  static constexpr double spacing = 12;
  static constexpr double radius = 18;
  static constexpr double tintOpacity = 0.12;
  // The owner's tint on the first option.
  static constexpr double userTintOpacity = 0.22;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  double questionHeight(double width) const;
  double noteHeight(double width) const;
  AgentQuestionCard card_;
};

}  // namespace tethra::ui
