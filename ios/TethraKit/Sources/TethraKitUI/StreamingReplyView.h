#pragma once
// A streaming reply drawn: its finished paragraphs plainly, the paragraph
// still growing through the glyph fade, frames from the one display link
// while the fade runs. White text on the panel's dark glass.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/AppearingText.h"
#include "TethraKitUI/GlyphFadeRenderer.h"

namespace tethra::ui {

class StreamingReplyView : public QWidget {
 public:
  using time_point = corvane::HostClock::time_point;

  StreamingReplyView(int64_t lineId, corvane::HostClock::WallTime lineAt, std::shared_ptr<RevealLedger> ledger,
                     std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  ~StreamingReplyView() override;

  // The line's whole streamed text so far.
  void setText(const std::string& text, time_point now = corvane::HostClock::now());
  const StreamingParagraphs& model() const { return model_; }
  // One frame at `now`, the text's top-left at the widget's.
  void render(QPainter& p, time_point now);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  bool following() const { return follow_.active(); }

  static QFont textFont();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void relayout();
  double spacing() const;
  void follow(time_point now);

  StreamingParagraphs model_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  std::vector<std::unique_ptr<FadeLayout>> finished_;
  std::vector<std::string> finishedTexts_;
  std::unique_ptr<FadeLayout> growing_;
  std::string growingText_;
  double laidOutWidth_ = -1;
  bool dirty_ = true;
};

}  // namespace tethra::ui
