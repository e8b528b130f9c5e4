#pragma once
// The host window's kit, its frame: the coloured symbol tile, the scrolling
// page body, the page heading and the segmented page tabs; and the plain
// symbol that the rows draw. Every block holds its inputs and no state of its
// own; sizes are in points (one pixel a point).
#include <QLabel>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Dashboard/DashSection.h"

class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

namespace corvane {

// One symbol by name in one colour, centred in a fixed box. It can bounce once
// (SymbolBounce), timed by the host clock and redrawn every refresh meanwhile.
class SymbolView : public QWidget {
 public:
  SymbolView(std::string symbol, QColor color, double points, QWidget* parent = nullptr);
  // A box wider than the symbol (the rows' 22-point column).
  SymbolView(std::string symbol, QColor color, double points, int boxWidth, QWidget* parent = nullptr);
  const std::string& symbol() const { return symbol_; }
  QColor color() const { return color_; }
  // The weight of the symbol's lines: 1 is regular, `IconTile::symbolWeight` semibold.
  double weight() const { return weight_; }
  void setWeight(double weight) {
    weight_ = weight;
    update();
  }

  // Starts the bounce at `startedAt` (host-clock seconds), by default now; a
  // bounce under way starts over. A view drawn anew carries on its bounce so.
  void bounce(std::optional<double> startedAt = std::nullopt);
  bool isBouncing() const;
  // When the last bounce started; none if it never bounced.
  std::optional<double> bounceStartedAt() const { return bouncedAt_; }
  // The symbol's scale now: 1 at rest.
  double scale() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string symbol_;
  QColor color_;
  double points_;
  double weight_ = 1;
  std::optional<double> bouncedAt_;  // host-clock seconds
  QTimer* redraw_ = nullptr;
};

class IconTile : public QWidget {
 public:
  static constexpr double cornerShare = 0.27;
  static constexpr double symbolShare = 0.52;
  // The symbol's lines at a semibold weight.
  static constexpr double symbolWeight = 1.3;
  static double cornerRadius(double size) { return size * cornerShare; }
  static double symbolSize(double size) { return size * symbolShare; }
  // The tile's rounded square, with continuous corners, at the origin.
  static QPainterPath outline(double size);

  IconTile(std::string symbol, QColor color, double size, QWidget* parent = nullptr);
  const std::string& symbol() const { return symbol_; }
  QColor color() const { return color_; }
  double tileSize() const { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string symbol_;
  QColor color_;
  double size_;
};

// The kit's overlay scroll bar for a scroll view of the dashboard: a thin
// rounded thumb over the content, no arrows and no track, shown only while
// there is something to scroll.
void overlayScrollBars(QAbstractScrollArea* area);

// A copy button's sign that it copied: its title reads "Copied" for `copiedMs`,
// then its own title again; the button keeps its width meanwhile.
inline constexpr const char* copiedTitle = "Copied";
inline constexpr int copiedMs = 1500;
void showCopied(QAbstractButton* button);

// Dresses `track` as the kit's segmented control: its checkable tool buttons
// lie on one rounded grey track, the checked one raised in white. The track's
// layout should leave 2 points around and between the segments.
void segmentedTrack(QWidget* track);

// A page: a vertical scroll view whose column holds the blocks 16 points
// apart with 22 points of padding, at most 720 points wide (676 of content)
// at the leading edge, however wide the page.
class SectionScaffold : public QScrollArea {
 public:
  static constexpr int spacing = 16, padding = 22, maximumWidth = 720;

  explicit SectionScaffold(QWidget* parent = nullptr);
  void addBlock(QWidget* block);
  // Takes every block away (a page drawn again).
  void clearBlocks();
  QWidget* column() const { return column_; }
  std::vector<QWidget*> blocks() const;

 private:
  QWidget* column_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
};

// The page heading: the section's 44-point tile, its title at 24 points bold
// and the subtitle under it, wrapping onto as many lines as it needs.
class PageHeader : public QWidget {
 public:
  PageHeader(DashSection section, const std::string& subtitle, QWidget* parent = nullptr);
  IconTile* tile() const { return tile_; }
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }

 private:
  IconTile* tile_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
};

// Segments at the left of the page, in the order of the tabs; the caller owns
// the selection: a choice is written through `onChoose` and then shown.
// A selection that names none of the tabs shows no segment selected.
class SubTabs : public QWidget {
 public:
  SubTabs(const std::vector<std::string>& titles, std::optional<std::size_t> selected,
          std::function<void(std::size_t)> onChoose, QWidget* parent = nullptr);
  void setSelection(std::optional<std::size_t> selected);
  std::optional<std::size_t> selection() const;
  std::size_t count() const;
  QWidget* segment(std::size_t index) const;

  // Over any kind of tab told apart by equality: `selection` reads and writes the caller's value.
  template <class Tab>
  static SubTabs* make(const std::vector<Tab>& tabs, std::function<Tab()> read, std::function<void(Tab)> write,
                       const std::function<std::string(const Tab&)>& title, QWidget* parent = nullptr) {
    std::vector<std::string> titles;
    std::optional<std::size_t> selected;
    const Tab now = read();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      titles.push_back(title(tabs[i]));
      if (!selected && tabs[i] == now) selected = i;
    }
    return new SubTabs(titles, selected, [tabs, write](std::size_t i) { write(tabs[i]); }, parent);
  }

 private:
  QButtonGroup* group_ = nullptr;
  std::function<void(std::size_t)> onChoose_;
};

}  // namespace corvane
