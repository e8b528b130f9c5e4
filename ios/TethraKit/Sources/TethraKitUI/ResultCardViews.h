#pragma once
// The second half of the result cards as the conversation shows them: text,
// code and mail cards, the live and frozen toggles and music cards, and the
// structured view card. Each sits on the card surface; the live ones hold
// the Mac's control feed while they are shown and drive the Mac through the
// card context's client: their models live on the client's strand, which
// hands each new look to the GUI thread, and taps go back there as posts.
#include <QAbstractButton>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Cards/AgentLiveCards.h"
#include "TethraKit/Cards/AgentTextCards.h"
#include "TethraKit/Cards/AgentViewCard.h"
#include "TethraKitUI/AgentCardView.h"
#include "TethraKitUI/LiveCardWidgets.h"

class QScrollArea;

namespace tethra::ui {

class CardLabel;

// A system symbol drawn at a size, in a colour.
class SymbolView : public QWidget {
 public:
  SymbolView(std::string name, double points, QColor color, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string name_;
  double points_;
  QColor color_;
};

// "Show more" / "Show less": footnote, semibold, white at 85 %.
class AgentMoreButton : public QAbstractButton {
 public:
  explicit AgentMoreButton(QWidget* parent = nullptr);
  void setExpanded(bool expanded);
  bool expanded() const { return expanded_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool expanded_ = false;
};

// The text and code cards share the fold: 40 lines until "Show more".
class AgentBodyCardView : public AgentCardSurface {
 public:
  CardLabel* body() const { return body_; }
  AgentMoreButton* more() const { return more_; }
  AgentCopyButton* copy() const { return copy_; }
  bool expanded() const { return expanded_; }
  // Folds or unfolds; on screen with a display link the body's height eases there over 0.2 s.
  void setExpanded(bool expanded);
  bool folding() const { return follow_.active(); }

 protected:
  AgentBodyCardView(const std::string& body, const CardContext& context, bool wraps, QWidget* parent);
  void addFooter(const std::string& body, const CardContext& context);
  // After each change of the body's fold, and on every step while it eases.
  virtual void bodyMoved() {}
  CardLabel* body_ = nullptr;

 private:
  void foldFrame();
  AgentMoreButton* more_ = nullptr;
  AgentCopyButton* copy_ = nullptr;
  bool expanded_ = false;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  Animated<double> foldHeight_{0.0};
};

class AgentTextCardView : public AgentBodyCardView {
 public:
  AgentTextCardView(const AgentCard& card, const CardContext& context, QWidget* parent = nullptr);
  const AgentTextCard& model() const { return model_; }

 private:
  AgentTextCard model_;
};

class AgentCodeCardView : public AgentBodyCardView {
 public:
  AgentCodeCardView(const AgentCard& card, const CardContext& context, QWidget* parent = nullptr);
  const AgentCodeCard& model() const { return model_; }
  QScrollArea* scroller() const { return scroller_; }

 protected:
  void bodyMoved() override;

 private:
  AgentCodeCard model_;
  QScrollArea* scroller_ = nullptr;
};

class AgentMailCardView : public AgentCardSurface {
 public:
  AgentMailCardView(const AgentCard& card, QWidget* parent = nullptr);
  const AgentMailCard& model() const { return model_; }
  CardLabel* snippet() const { return snippet_; }

 private:
  AgentMailCard model_;
  CardLabel* snippet_ = nullptr;
};

// The toggles card: live over the Mac's state while `isLive`, else frozen with the line's time.
class AgentTogglesCardView : public AgentCardSurface {
 public:
  AgentTogglesCardView(const AgentCard& card, const CardContext& context, bool isLive,
                       corvane::HostClock::WallTime at, QWidget* parent = nullptr);
  ~AgentTogglesCardView() override;
  AgentTogglesCardWidget* pills() const { return widget_; }
  bool isLive() const { return live_ != nullptr; }
  struct Live;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  AgentTogglesCardWidget* widget_ = nullptr;
  std::shared_ptr<Live> live_;
};

class AgentMusicCardView : public AgentCardSurface {
 public:
  AgentMusicCardView(const AgentCard& card, const CardContext& context, bool isLive, corvane::HostClock::WallTime at,
                     QWidget* parent = nullptr);
  ~AgentMusicCardView() override;
  AgentMusicCardWidget* widget() const { return widget_; }
  bool isLive() const { return live_ != nullptr; }
  struct Live;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  AgentMusicCardWidget* widget_ = nullptr;
  std::shared_ptr<Live> live_;
};

// The tone's ink and its two-stop gradient, fixed colours.
struct ViewToneColors {
  static QColor color(ViewTone tone);
  static std::pair<QColor, QColor> gradient(ViewTone tone);
};

// An icon tile: the tone's gradient in a rounded square behind a white symbol.
void paintIconTile(QPainter& p, const QPointF& topLeft, const ViewIconTile& tile);

class ViewIconTileView : public QWidget {
 public:
  ViewIconTileView(ViewIconTile tile, QWidget* parent = nullptr);
  const ViewIconTile& tile() const { return tile_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ViewIconTile tile_;
};

// One suggestion chip; known by its place among the card's chips.
class ViewSuggestionChip : public QAbstractButton {
 public:
  ViewSuggestionChip(std::string text, bool live, QWidget* parent = nullptr);
  const std::string& suggestion() const { return text_; }
  void setLive(bool live);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string text_;
  bool live_;
};

class ViewCompareView : public QWidget {
 public:
  ViewCompareView(std::vector<ViewColumn> columns, std::vector<ViewCompareRow> rows, QWidget* parent = nullptr);
  // One view per criterion, in order; each carries a hairline over its top edge.
  const std::vector<QWidget*>& rowViews() const { return rows_; }
  static constexpr double hairline = 0.5;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<QWidget*> rows_;
};

// The structured card: one view per block, 12 points apart; no surface of its own.
class AgentViewCardView : public QWidget {
 public:
  AgentViewCardView(std::vector<ViewBlock> blocks, bool suggestionsLive,
                    std::function<void(const std::string&)> onSuggestion, QWidget* parent = nullptr);
  const std::vector<ViewSuggestionChip*>& chips() const { return chips_; }
  // The chips turn on and off in place as the conversation moves on.
  void setSuggestionsLive(bool live);

 private:
  QWidget* blockView(const ViewBlock& block);
  std::vector<ViewSuggestionChip*> chips_;
  bool live_;
  std::function<void(const std::string&)> onSuggestion_;
};

}  // namespace tethra::ui
