#pragma once
// A card line of a conversation read back from the stored history, which
// cannot reach the Mac: a file-backed card is its header with a note that the
// file itself was not kept; a structured answer is drawn with the same blocks
// as in the live transcript, its suggestions dimmed and leading nowhere; every
// other card shows what its record says.
#include <QWidget>

#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKitUI/AgentCardView.h"

namespace tethra::ui {

class AgentArchivedCardView : public QWidget {
 public:
  // `context` lends the copy button its pasteboard and main strand; without a main strand there is no copy button.
  explicit AgentArchivedCardView(AgentLine line, CardContext context = {}, QWidget* parent = nullptr);
  const AgentLine& line() const { return line_; }
  QWidget* content() const { return content_; }

 private:
  AgentLine line_;
  QWidget* content_ = nullptr;
};

}  // namespace tethra::ui
