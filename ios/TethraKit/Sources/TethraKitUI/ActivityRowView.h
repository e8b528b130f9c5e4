#pragma once
// The activity row drawn: the live status with her face at 34 points, the
// phrase, the latest thought, the step number and the clock; or the
// finished summary with its chevron, unfolding into the tally cells and her
// thoughts. One glass card; frames from the one display link while it is
// live (the clock) or animating. A press on the finished header unfolds it.
// The unfolded tally cells are small views of their own, so that a screen
// reader reaches each one; the thoughts are labels of their own, so that the
// owner can select and copy them; everything else the row draws.
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/ActivityRow.h"

class QGraphicsOpacityEffect;
class QLabel;

namespace tethra::ui {

class ActivityRowView : public QWidget {
 public:
  using time_point = corvane::HostClock::time_point;
  using WallTime = corvane::HostClock::WallTime;

  ActivityRowView(ActivityRow row, std::shared_ptr<corvane::QtDisplayLink> link,
                  MarkdownCache& markdown = MarkdownCache::shared(), QWidget* parent = nullptr);
  ~ActivityRowView() override;

  // A new row from the transcript list; an equal one changes nothing (and keeps the unfolding).
  void setRow(ActivityRow row, time_point now = corvane::HostClock::now());
  const ActivityRow& row() const { return row_; }
  // The header's tap.
  void toggle(time_point now = corvane::HostClock::now());
  // The step number as it changes: the part both numbers share stands still while the digits
  // that differ roll up, the old ones out above and the new ones in from below, with the phrase's
  // ease-out. `progress` is 1 once the new number stands alone.
  struct StepRoll {
    QString steady, leaving, entering;
    double progress = 1;
  };
  StepRoll stepRoll(time_point now) const;
  // The unfolded thoughts, in their order: selectable labels over the row.
  const std::vector<QLabel*>& thoughtLabels() const { return thoughtLabels_; }
  // The unfolded tally cells, in the tally's order, each read as its label and count.
  const std::vector<QWidget*>& tallyCells() const { return cellViews_; }
  // One frame: `now` drives the animations, `wall` the clock. The tally cells and the thoughts' labels
  // draw themselves.
  void render(QPainter& p, time_point now, WallTime wall);
  // The header's rectangle, where a press unfolds the finished row.
  QRectF headerRect() const;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  bool following() const { return follow_.active(); }

  static constexpr double padding = 14;
  static constexpr double finishedPaddingY = 11;
  static constexpr double liveRadius = 20;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  // The tally cells and the thoughts' labels follow the group, and stand where the details put
  // them, shown (fading with the details) only while the finished row is unfolded.
  void syncDetails();
  void placeDetails(time_point now);
  double thoughtsHeight(double width) const;
  double liveHeight() const;
  double finishedHeight(double width, double unfolded) const;
  void paintLive(QPainter& p, QRectF box, time_point now, WallTime wall) const;
  void paintFinished(QPainter& p, QRectF box, time_point now) const;
  void follow(time_point now);
  void relabel();

  ActivityRow row_;
  MarkdownCache& markdown_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  Animated<double> liveness_;  // 1 live … 0 finished, for the 0.25 s switch
  // The live phrase cross-fades from the one it replaced over 0.2 s.
  std::string oldPhrase_;
  Animated<double> phraseFade_{1.0};
  std::string shownClock_;
  std::string oldStep_;
  Animated<double> stepRoll_{1.0};
  QWidget* cells_ = nullptr;
  QGraphicsOpacityEffect* cellsFade_ = nullptr;
  std::vector<QWidget*> cellViews_;
  QWidget* thoughts_ = nullptr;
  QGraphicsOpacityEffect* thoughtsFade_ = nullptr;
  std::vector<QLabel*> thoughtLabels_;
};

}  // namespace tethra::ui
