#pragma once
// Pieces of the transcript's line rows: text drawn whole with its markdown,
// which the owner can select, and a thought folded under its header.
#include <QLabel>
#include <QWidget>

#include <memory>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/MarkdownCache.h"
#include "TethraKit/Conversation/RodaziLineView.h"

namespace tethra::ui {

class CardLabel;

// A label that draws its text whole with its markdown in `color`; its text can be selected and
// copied, and a followable link opens on a click.
QLabel* richLabel(QWidget* parent, const QFont& font, QColor color);
void setRichText(QLabel* label, const MarkdownText& text);

// A thought of the assistant folded to one line. The header is one button, its whole width
// tappable: the chevron (a quarter turn as the thought unfolds, over the fold's 0.2 s), "Thought"
// and, folded, the preview; its accessible name says what a tap does. Unfolded, the body shows the
// thought's markdown, selectable. All in white at 60 %.
class ThoughtRowView : public QWidget {
 public:
  // `body`: the thought's markdown; none while it streams (its text is then shown as it is).
  ThoughtRowView(AgentLine line, MarkdownCache::Parsed body, std::shared_ptr<corvane::QtDisplayLink> link,
                 QWidget* parent = nullptr);
  void setLine(AgentLine line, MarkdownCache::Parsed body);
  const ThoughtRow& thought() const { return thought_; }

  QWidget* header() const { return header_; }
  QLabel* body() const { return body_; }
  QWidget* preview() const;
  // The chevron's turn as drawn: 0 folded, 1 unfolded.
  double chevronTurn() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Chevron;
  void present(corvane::HostClock::time_point now);
  void toggle();

  ThoughtRow thought_;
  MarkdownCache::Parsed markdown_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow fold_;
  QWidget* header_ = nullptr;
  Chevron* chevron_ = nullptr;
  CardLabel* preview_ = nullptr;
  QLabel* body_ = nullptr;
};

}  // namespace tethra::ui
