#pragma once
// A streaming reply drawn: its finished paragraphs plainly, the paragraph
// still growing through the glyph fade, frames from the one display link
// while the fade runs. White text on the panel's dark glass. Its text can be
// selected by dragging across it and copied with the platform's copy keys.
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
  // The text the owner has selected; empty when nothing is.
  QString selectedText() const;

  static QFont textFont();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void relayout();
  double spacing() const;
  void follow(time_point now);
  // A place in the text: the paragraph (finished ones first, then the growing one) and the
  // position in it.
  struct Spot {
    std::size_t paragraph = 0;
    int position = 0;
    friend auto operator<=>(const Spot&, const Spot&) = default;
  };
  Spot spotAt(QPointF at);
  // Every paragraph's layout and text, top to bottom, with its top.
  struct Placed {
    FadeLayout* layout;
    QString text;
    double top;
  };
  std::vector<Placed> placed();

  StreamingParagraphs model_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  std::vector<std::unique_ptr<FadeLayout>> finished_;
  std::vector<std::string> finishedTexts_;
  std::unique_ptr<FadeLayout> growing_;
  std::string growingText_;
  double laidOutWidth_ = -1;
  bool dirty_ = true;
  std::optional<Spot> anchor_, cursor_;
};

}  // namespace tethra::ui
