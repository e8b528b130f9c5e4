#pragma once
// The transcript's picture line and the full-size viewer it opens, drawn. The
// line shows the picture scaled to fit at most 320 points wide, rounded and
// outlined, as a button that opens the viewer; a line whose picture is gone
// shows the "photo" note instead; its words go below. The viewer is a black
// sheet that scrolls the picture at one point per pixel, titled with the
// line's words, with "Done".
#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>

#include "TethraKit/Conversation/AgentImageBubble.h"

class QLabel;
class QScrollArea;

namespace tethra::ui {

class CardLabel;

// A system symbol drawn at a size, in a colour: a step's dot, an error's triangle, the "photo" note.
class SymbolMark : public QWidget {
 public:
  SymbolMark(std::string symbol, double side, QColor color, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string symbol_;
  QColor color_;
};

class AgentImageBubbleView : public QWidget {
 public:
  explicit AgentImageBubbleView(AgentImageBubble bubble, QWidget* parent = nullptr);
  void setBubble(AgentImageBubble bubble);
  const AgentImageBubble& bubble() const { return bubble_; }
  // A press on the picture.
  std::function<void()> onTap;

  // The picture's button; none shown while the note stands in for it.
  QWidget* picture() const;
  QWidget* missingNote() const { return missing_; }
  CardLabel* caption() const { return caption_; }

 private:
  class Picture;
  AgentImageBubble bubble_;
  Picture* picture_ = nullptr;
  QWidget* missing_ = nullptr;
  CardLabel* caption_ = nullptr;
};

class AgentImageViewerSheet : public QDialog {
 public:
  explicit AgentImageViewerSheet(AgentImageViewer viewer, QWidget* parent = nullptr);
  const AgentImageViewer& viewer() const { return viewer_; }
  // The picture at one point per pixel (empty when it does not decode).
  QLabel* picture() const { return picture_; }
  QScrollArea* area() const { return area_; }
  QWidget* doneButton() const { return done_; }

 private:
  AgentImageViewer viewer_;
  QLabel* picture_ = nullptr;
  QScrollArea* area_ = nullptr;
  QWidget* done_ = nullptr;
};

}  // namespace tethra::ui
