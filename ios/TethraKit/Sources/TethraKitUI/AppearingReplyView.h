#pragma once
// A reply that arrived whole (or settled into its markdown) drawn as one
// appearing text over the whole line: while its characters fade in the view
// draws them through the glyph fade; once all are revealed it shows the
// selectable label, so the reply can be selected and copied and its links
// followed. A line older than the ledger shows the label at once.
#include <QWidget>

#include <memory>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/AppearingText.h"
#include "TethraKit/Conversation/MarkdownCache.h"
#include "TethraKitUI/GlyphFadeRenderer.h"

class QLabel;

namespace tethra::ui {

class AppearingReplyView : public QWidget {
 public:
  using time_point = corvane::HostClock::time_point;

  AppearingReplyView(int64_t lineId, corvane::HostClock::WallTime lineAt, std::shared_ptr<RevealLedger> ledger,
                     std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent = nullptr);
  ~AppearingReplyView() override;

  // `shown` is what is drawn (the markdown of a settled reply, the verbatim
  // text otherwise); `lineText` is the line's own text, whose characters the
  // fade counts.
  void setText(const MarkdownText& shown, const std::string& lineText, time_point now = corvane::HostClock::now());
  const AppearingText& model() const { return model_; }
  const MarkdownText& shown() const { return shown_; }
  // The selectable label; hidden while the fade runs.
  QLabel* label() const { return label_; }
  // Whether the glyph fade draws the text at `now` (the label shows otherwise).
  bool fading(time_point now) const;
  void render(QPainter& p, time_point now);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void follow(time_point now);
  void present(time_point now);

  AppearingText model_;
  MarkdownText shown_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  QLabel* label_ = nullptr;
  std::unique_ptr<FadeLayout> layout_;
  double laidOutWidth_ = -1;
};

}  // namespace tethra::ui
