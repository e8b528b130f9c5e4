#pragma once
// The host window's kit, its cards and rows: the card with its capitalised
// caption, the clickable card, the status and settings rows, the label and
// value row, the inset divider, the collapsible group, the badge, the small
// texts and an application's icon. Texts wrap; none is cut off in height.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace platform {
class Workspace;
}

namespace corvane {

class IconTile;
class SymbolView;

// The surface of a card: radius 12 with continuous corners, the control background, a 1-point border of the secondary colour at 12 %.
class CardSurface : public QWidget {
 public:
  static constexpr double radius = 12;
  explicit CardSurface(QWidget* parent = nullptr);
  static void paintSurface(QPainter& p, const QRectF& rect);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class SectionCard : public QWidget {
 public:
  // `title` is drawn in capitals above the card; without one only the card.
  explicit SectionCard(std::optional<std::string> title, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  QLabel* caption() const { return caption_; }
  CardSurface* card() const { return card_; }
  QVBoxLayout* rows() const { return rows_; }

 private:
  QLabel* caption_ = nullptr;
  CardSurface* card_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

// A card that is one button: a click anywhere inside it runs `action`.
class LinkCard : public QAbstractButton {
 public:
  LinkCard(const std::string& icon, const std::string& title, const std::string& detail, std::function<void()> action,
           QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The shape `StatusHeader` and `SettingsRow` share: a leading mark, the title
// with its detail under it, a spacer, then the trailing views.
class KitRow : public QWidget {
 public:
  void addTrailing(QWidget* view);
  QLabel* title() const { return title_; }
  // None when the detail is absent or empty.
  QLabel* detail() const { return detail_; }
  QWidget* leading() const { return leading_; }
  QHBoxLayout* trailing() const { return trailing_; }

 protected:
  struct Look {
    QFont::Weight titleWeight;
    bool calloutDetail;
    int spacerMinimum;
    int verticalPadding;
  };
  KitRow(QWidget* leading, const std::string& title, const std::optional<std::string>& detail, Look look,
         QWidget* parent);

 private:
  QWidget* leading_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
  QHBoxLayout* trailing_ = nullptr;
};

class StatusHeader : public KitRow {
 public:
  StatusHeader(const std::string& icon, QColor tint, const std::string& title, const std::optional<std::string>& detail,
               QWidget* parent = nullptr);
};

class SettingsRow : public KitRow {
 public:
  SettingsRow(const std::string& symbol, QColor color, const std::string& title,
              const std::optional<std::string>& detail, QWidget* parent = nullptr);
  IconTile* tile() const;
};

// A label in a 104-point column beside a selectable value.
class InfoRow : public QWidget {
 public:
  static constexpr int labelWidth = 104;
  InfoRow(const std::string& label, const std::string& value, bool monospaced, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QLabel* value() const { return value_; }

 private:
  QLabel* label_ = nullptr;
  QLabel* value_ = nullptr;
};

// A divider that starts under the settings rows' titles.
class RowDivider : public QWidget {
 public:
  static constexpr int inset = 38;
  explicit RowDivider(QWidget* parent = nullptr, int leadingInset = inset);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int inset_;
};

// A group that shows its content only while open; closed when first shown.
class AdvancedDisclosure : public QWidget {
 public:
  explicit AdvancedDisclosure(const std::string& title, QWidget* parent = nullptr);
  void addContent(QWidget* view);
  bool isOpen() const { return open_; }
  QToolButton* toggle() const { return toggle_; }
  QWidget* content() const { return content_; }

 private:
  void setOpen(bool open);
  bool open_ = false;
  QToolButton* toggle_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* items_ = nullptr;
};

class Badge : public QLabel {
 public:
  Badge(const std::string& text, QColor tint, QWidget* parent = nullptr);
  QColor tint() const { return tint_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor tint_;
};

// Secondary text in the callout style.
class Explanation : public QLabel {
 public:
  explicit Explanation(const std::string& text, QWidget* parent = nullptr);
};

// Secondary text in the caption style.
class Footnote : public QLabel {
 public:
  explicit Footnote(const std::string& text, QWidget* parent = nullptr);
};

// The icon of the application with this bundle identifier, looked up through
// the workspace each time it is made, filling the square; without one a gray
// "macwindow" tile at 0.86 of the size.
class AppIconImage : public QWidget {
 public:
  AppIconImage(std::shared_ptr<platform::Workspace> workspace, const std::optional<std::string>& bundleId, double size,
               QWidget* parent = nullptr);
  bool hasIcon() const { return !icon_.isNull(); }
  IconTile* fallback() const { return fallback_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage icon_;
  IconTile* fallback_ = nullptr;
};

}  // namespace corvane
