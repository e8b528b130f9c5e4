#include "TethraKitUI/RodaziGalleryView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/RodaziGallery.h"
#include "TethraKit/Motion/Motion.h"
#include "TethraKitUI/AgentFileCards.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/RodaziPointerView.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

namespace gallery_view_detail {
constexpr double gap = 12;
constexpr double radius = 12;
Motion ringMotion() { return Motion::easeOut(0.25); }
}  // namespace gallery_view_detail

namespace gvd = gallery_view_detail;

GalleryLook GalleryLook::of(const MirrorClient& client) {
  return {client.agentWindows(), client.agentPointers(), client.rodaziHoldingWindowIds(), client.thumbnails()};
}

// The window's picture in its proportions: the thumbnail filling it (or a
// spinner on the dark backing), her pointer over it, the acting ring.
class TilePicture : public QWidget {
 public:
  TilePicture(double aspect, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
      : QWidget(parent), aspect_(aspect) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    spinner_ = new CardSpinner(link, this);
    pointer_ = new RodaziPointerView(std::nullopt, link, this);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return static_cast<int>(std::lround(width / aspect_)); }
  QSize sizeHint() const override { return {160, heightForWidth(160)}; }
  void setThumbnail(const KitImage& image) {
    if (image == shownImage_) return;
    shownImage_ = image;
    thumbnail_ = image ? wrap(image) : QImage();
    spinner_->setVisible(thumbnail_.isNull());
    update();
  }
  void setPointer(std::optional<AgentPointer> pointer) { pointer_->setPointer(std::move(pointer)); }
  void setRing(double opacity) {
    if (opacity == ring_) return;
    ring_ = opacity;
    update();
  }
  std::function<void()> onTap;

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The column gives the width; the height follows the window's proportions.
    if (const int h = heightForWidth(width()); height() != h) setFixedHeight(h);
    pointer_->setGeometry(rect());
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    const QPainterPath shape = corvane::ContinuousCorners::roundedRect(r, gvd::radius);
    p.save();
    p.setClipPath(shape);
    p.fillRect(r, QColor(0, 0, 0, 128));
    if (!thumbnail_.isNull()) {
      // Scaled to fill, keeping its proportions; what overflows is cropped by the rounded shape.
      const double scale = std::max(r.width() / thumbnail_.width(), r.height() / thumbnail_.height());
      const QSizeF size(thumbnail_.width() * scale, thumbnail_.height() * scale);
      p.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size), thumbnail_);
    }
    p.restore();
    if (ring_ > 0) {
      QColor c = WindowDotView::rodaziColor();
      c.setAlphaF(0.9 * ring_);
      const QPainterPath inner = corvane::ContinuousCorners::roundedRect(r.adjusted(1, 1, -1, -1), gvd::radius - 1);
      p.setPen(QPen(c, 2));
      p.setBrush(Qt::NoBrush);
      p.drawPath(inner);
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const QPainterPath shape = corvane::ContinuousCorners::roundedRect(QRectF(rect()), gvd::radius);
    if (e->button() == Qt::LeftButton && shape.contains(e->position()) && onTap) onTap();
  }

 private:
  double aspect_;
  KitImage shownImage_;
  QImage thumbnail_;
  double ring_ = 0;
  CardSpinner* spinner_ = nullptr;
  RodaziPointerView* pointer_ = nullptr;
};

class RodaziGalleryView::Tile : public QWidget {
 public:
  Tile(const AgentWindow& window, std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
      : QWidget(parent), window(window) {
    // One item for a reader: the app, what she does there and what a tap does; the press is the tap.
    readAsOne(this, [this] {
      if (picture->onTap) picture->onTap();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    picture = new TilePicture(window.aspect(), std::move(link), this);
    column->addWidget(picture);
    auto* caption = new QWidget(this);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* lines = new QVBoxLayout(caption);
    lines->setContentsMargins(0, 0, 4, 0);
    lines->setSpacing(1);
    app = cardLabel(caption, TextStyle::footnote, QFont::DemiBold, 1, 1);
    detail = cardLabel(caption, TextStyle::caption2, QFont::Normal, 0.65, 1);
    lines->addWidget(app);
    lines->addWidget(detail);
    column->addWidget(caption);
  }
  void present(const GalleryLook& look, std::optional<int64_t> acting, corvane::HostClock::time_point now) {
    const bool isActing = acting && *acting == window.tab;
    const bool holding = look.holding.count(window.windowId) > 0;
    setCardText(app, window.app);
    setCardText(detail, RodaziGallery::detail(window, isActing, holding));
    setAccessibleName(qs(RodaziGallery::tileLabel(window, isActing, holding)));
    auto thumb = look.thumbnails.find(window.tab);
    picture->setThumbnail(thumb == look.thumbnails.end() ? nullptr : thumb->second);
    auto pointer = look.pointers.find(window.tab);
    picture->setPointer(pointer == look.pointers.end() ? std::nullopt : std::optional(pointer->second));
    const double ringTarget = isActing ? 1 : 0;
    if (ringTarget != ring.target()) ring.animate(ringTarget, gvd::ringMotion(), now);
    frame(now);
  }
  void frame(corvane::HostClock::time_point now) { picture->setRing(ring.value(now)); }

  AgentWindow window;
  TilePicture* picture = nullptr;
  CardLabel* app = nullptr;
  CardLabel* detail = nullptr;
  Animated<double> ring{0.0};
};

RodaziGalleryView::RodaziGalleryView(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), link_(std::move(link)) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 8, 16, 12);
  header->setSpacing(10);
  auto* dot = new WindowDotView(WindowDot::Value::rodazi, 6, link_, this);
  header->addWidget(dot, 0, Qt::AlignVCenter);
  auto* title = cardLabel(this, TextStyle::headline, QFont::Normal, 1, 1);
  setCardText(title, RodaziGallery::title);
  header->addWidget(title, 1, Qt::AlignVCenter);
  header->addSpacing(8);
  close_ = new GlassCircleButton("xmark", std::nullopt, std::nullopt, qs(RodaziGallery::closeLabel), 44,
                                 [this] {
                                   if (onClose) onClose();
                                 },
                                 link_, this);
  header->addWidget(close_);
  stack->addLayout(header);

  empty_ = cardLabel(this, TextStyle::subheadline, QFont::Normal, 0.7);
  setCardText(empty_, RodaziGallery::emptyLine);
  empty_->setAlignment(Qt::AlignCenter);
  stack->addWidget(empty_, 1);

  scroll_ = clearScroller(this);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* masonry = new QHBoxLayout(content);
  masonry->setContentsMargins(16, 0, 16, 24);
  masonry->setSpacing(static_cast<int>(gvd::gap));
  for (auto& column : columns_) {
    column = new QVBoxLayout;
    column->setSpacing(static_cast<int>(gvd::gap));
    column->setAlignment(Qt::AlignTop);
    masonry->addLayout(column, 1);
  }
  scroll_->setWidget(content);
  // The scroll area gives its page a ground of its own when it takes it; the gallery's black shows through.
  content->setAutoFillBackground(false);
  stack->addWidget(scroll_, 1);
  scroll_->hide();
}

RodaziGalleryView::~RodaziGalleryView() = default;

void RodaziGalleryView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.92))));
}

QWidget* RodaziGalleryView::tile(int64_t tab) const {
  auto it = tiles_.find(tab);
  return it == tiles_.end() ? nullptr : it->second;
}

QWidget* RodaziGalleryView::picture(int64_t tab) const {
  auto it = tiles_.find(tab);
  return it == tiles_.end() ? nullptr : it->second->picture;
}

std::vector<int64_t> RodaziGalleryView::column(int index) const { return shownWindows_[index]; }

double RodaziGalleryView::ringOpacity(int64_t tab) const {
  auto it = tiles_.find(tab);
  return it == tiles_.end() ? 0 : it->second->ring.value(corvane::HostClock::now());
}

void RodaziGalleryView::setLook(GalleryLook look) {
  const bool windowsChanged = look.windows != look_.windows;
  look_ = std::move(look);
  if (windowsChanged) rebuild();
  const auto acting = RodaziGallery::actingTab(look_.pointers);
  const auto now = corvane::HostClock::now();
  for (auto& [tab, t] : tiles_) t->present(look_, acting, now);
  empty_->setVisible(look_.windows.empty());
  scroll_->setVisible(!look_.windows.empty());
  follow();
}

void RodaziGalleryView::rebuild() {
  // The tiles of windows that stay keep their ring; the columns are laid out anew.
  std::map<int64_t, Tile*> kept;
  for (auto& column : columns_)
    while (column->count() > 0) delete column->takeAt(0);
  const auto [left, right] = Masonry::split(look_.windows);
  const std::vector<AgentWindow>* halves[2] = {&left, &right};
  for (int i = 0; i < 2; ++i) {
    shownWindows_[i].clear();
    for (const auto& w : *halves[i]) {
      Tile* t = nullptr;
      if (auto it = tiles_.find(w.tab); it != tiles_.end() && it->second->window == w) {
        t = it->second;
        tiles_.erase(it);
      } else {
        t = new Tile(w, link_, scroll_->widget());
        t->picture->onTap = [this, w] {
          if (onPick) onPick(w);
        };
      }
      columns_[i]->addWidget(t);
      t->show();
      kept.emplace(w.tab, t);
      shownWindows_[i].push_back(w.tab);
    }
  }
  for (auto& [tab, t] : tiles_) t->deleteLater();
  tiles_ = std::move(kept);
}

void RodaziGalleryView::follow() {
  const auto now = corvane::HostClock::now();
  bool moving = false;
  for (auto& [tab, t] : tiles_) moving = moving || t->ring.isAnimating(now);
  follow_.set(moving && isVisible(), link_, [this](double) {
    const auto at = corvane::HostClock::now();
    for (auto& [tab, t] : tiles_) t->frame(at);
    follow();
  });
  if (!moving) follow_.set(false, link_, nullptr);
}

}  // namespace tethra::ui
