#include "TethraKitUI/AgentFileCards.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <numbers>
#include <thread>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKit/Cards/AgentPictures.h"
#include "TethraKit/Client/MirrorClient.h"

namespace tethra::ui {

namespace asio = boost::asio;

namespace {
QString fileText(const std::string& s) { return QString::fromStdString(s); }

void presentSheet(const CardContext& context, QDialog* sheet) {
  if (context.present) context.present(sheet);
  else sheet->show();
}

QPalette whiteOn(QPalette pal, double opacity = 1) {
  pal.setColor(QPalette::WindowText, withOpacity(Qt::white, opacity));
  return pal;
}
}  // namespace

namespace {
using LocalCopy = std::variant<std::string, AgentFileError>;

asio::awaitable<LocalCopy> localCopyOnClient(std::weak_ptr<MirrorClient> weak, AgentCard card) {
  auto client = weak.lock();
  if (!client) co_return AgentFileError::notConnected();
  co_return co_await client->localFile(std::move(card));
}

// Spawned on the client's strand and awaited from the cards' thread, which it resumes.
asio::awaitable<LocalCopy> localCopyThroughClient(std::weak_ptr<MirrorClient> weak, asio::any_io_executor main,
                                                 AgentCard card) {
  if (!main) co_return AgentFileError::notConnected();
  co_return co_await asio::co_spawn(main, localCopyOnClient(std::move(weak), std::move(card)), asio::use_awaitable);
}

asio::awaitable<std::optional<std::string>> loadThrough(std::shared_ptr<AgentFileFetch> fetch, AgentCard card,
                                                        AgentFileFetch::LocalFile localFile) {
  co_return co_await fetch->load(std::move(card), localFile);
}
}  // namespace

AgentFileFetch::LocalFile cardLocalFile(const CardContext& context) {
  return [weak = std::weak_ptr<MirrorClient>(context.client), main = context.main](AgentCard card) {
    return localCopyThroughClient(weak, main, std::move(card));
  };
}

void loadCardFile(const CardContext& context, const std::shared_ptr<AgentFileFetch>& fetch, const AgentCard& card,
                  std::function<void(std::optional<std::string>)> done) {
  asio::co_spawn(context.views(), loadThrough(fetch, card, cardLocalFile(context)),
                 [done = std::move(done)](std::exception_ptr e, std::optional<std::string> path) {
                   if (!e && done) done(std::move(path));
                 });
}

corvane::ObservationRegistrar::Observation watchPhase(const std::shared_ptr<AgentFileFetch>& fetch,
                                                      std::function<void()> changed) {
  return fetch->registrar()->observe("phase", [changed = std::move(changed)](std::string_view, auto phase) {
    if (phase == corvane::ObservationRegistrar::Phase::didSet) changed();
  });
}

// ---- spinner ----

CardSpinner::CardSpinner(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent)
    : QWidget(parent), link_(std::move(link)) {
  setFixedSize(20, 20);
  setAccessibleName("Loading");
}

void CardSpinner::showEvent(QShowEvent*) {
  QPointer<CardSpinner> self(this);
  follow_.set(link_ != nullptr, link_, [self](double now) {
    if (!self) return;
    self->angle_ = std::fmod(now, 1.0) * 360;
    self->update();
  });
}

void CardSpinner::hideEvent(QHideEvent*) { follow_.set(false, link_, nullptr); }

void CardSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
  p.setPen(QPen(withOpacity(Qt::white, 0.25), 2.5));
  p.drawEllipse(r);
  p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(r, static_cast<int>(-angle_ * 16), 100 * 16);
}

// ---- save ----

AgentSaveButton::AgentSaveButton(AgentCard card, CardContext context, std::shared_ptr<AgentFileFetch> fetch,
                                 QWidget* parent)
    : AgentCardButton("Save", "square.and.arrow.down", nullptr, parent),
      card_(std::move(card)),
      context_(std::move(context)),
      fetch_(std::move(fetch)) {
  connect(this, &QAbstractButton::clicked, this, [this] { pressed(); });
  QPointer<AgentSaveButton> self(this);
  watch_ = watchPhase(fetch_, [self] {
    if (self) self->refresh();
  });
  refresh();
}

void AgentSaveButton::refresh() {
  const bool ready = fetch_->readyPath().has_value();
  setLabel("Save", ready ? "square.and.arrow.up" : "square.and.arrow.down");
  setAccessibleDescription(ready ? fileText(std::string(ShareSink::title)) : QString());
}

void AgentSaveButton::pressed() {
  if (auto path = fetch_->readyPath()) {
    if (auto failed = context_.share->share(*path); failed && onShareFailure) onShareFailure(*failed);
    return;
  }
  // The first press only brings the file; the control then turns into the share control.
  loadCardFile(context_, fetch_, card_, nullptr);
}

// ---- sheets ----

SheetBar addSheetBar(QDialog& sheet, QBoxLayout* column, const std::string& title, bool dark) {
  sheet.setWindowTitle(fileText(title));
  if (dark) {
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, Qt::black);
    sheet.setPalette(pal);
    sheet.setAutoFillBackground(true);
  }
  auto* bar = new QHBoxLayout;
  auto* done = new QPushButton(fileText(std::string(tethra::AgentQuickLookSheet::done)), &sheet);
  auto* heading = new QLabel(fileText(title), &sheet);
  heading->setTextFormat(Qt::PlainText);
  heading->setAlignment(Qt::AlignCenter);
  QFont f = ui::font(TextStyle::headline);
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  if (dark) heading->setPalette(whiteOn(heading->palette()));
  auto* share = new QPushButton(fileText(std::string(ShareSink::title)), &sheet);
  bar->addWidget(done);
  bar->addWidget(heading, 1);
  bar->addWidget(share);
  column->insertLayout(0, bar);
  QObject::connect(done, &QPushButton::clicked, &sheet, &QDialog::accept);
  return {done, share};
}

AgentQuickLookSheet::AgentQuickLookSheet(std::string path, CardContext context, QWidget* parent)
    : QDialog(parent), model_{std::move(path)}, context_(std::move(context)) {
  auto* column = new QVBoxLayout(this);
  auto [done, share] = addSheetBar(*this, column, model_.title(), false);
  auto* link = new QPushButton(fileText(model_.linkTitle()), this);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet("QPushButton { color: #4aa3ff; text-decoration: underline; border: none; }");
  column->addStretch(1);
  column->addWidget(link, 0, Qt::AlignCenter);
  problem_ = new QLabel(this);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setAlignment(Qt::AlignCenter);
  problem_->setPalette(whiteOn(problem_->palette()));
  problem_->hide();
  column->addWidget(problem_);
  column->addStretch(1);
  link_ = link;
  done_ = done;
  share_ = share;
  connect(link, &QPushButton::clicked, this, [this] {
    auto why = context_.opener->open(model_.path);
    problem_->setText(why ? fileText(*why) : QString());
    problem_->setVisible(why.has_value());
  });
  connect(share, &QAbstractButton::clicked, this, [this] {
    if (auto why = context_.share->share(model_.path)) {
      problem_->setText(fileText(*why));
      problem_->show();
    }
  });
  resize(480, 320);
}

std::optional<std::string> AgentQuickLookSheet::problem() const {
  if (problem_->isHidden() || problem_->text().isEmpty()) return std::nullopt;
  return problem_->text().toStdString();
}

// ---- file card ----

CardActions addCardActions(AgentCardSurface& card, AgentCardButton* first, const AgentCard& shown,
                           const CardContext& context, const std::shared_ptr<AgentFileFetch>& fetch) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  CardActions out{new AgentSaveButton(shown, context, fetch, &card), new CardSpinner(context.link, &card),
                  new AgentCardError(std::nullopt, &card)};
  row->addWidget(first);
  row->addWidget(out.save);
  row->addWidget(out.spinner);
  row->addStretch(1);
  card.content()->addLayout(row);
  card.content()->addWidget(out.error);
  return out;
}

AgentFileCard::AgentFileCard(AgentCard card, CardContext context, QWidget* parent)
    : AgentCardSurface(parent), card_(std::move(card)), context_(std::move(context)) {
  content()->addWidget(new AgentCardHeader(card_, std::nullopt, this));
  open_ = new AgentCardButton("Open", "eye", [this] { open(); }, this);
  auto actions = addCardActions(*this, open_, card_, context_, fetch_);
  save_ = actions.save;
  spinner_ = actions.spinner;
  error_ = actions.error;
  QPointer<AgentFileCard> self(this);
  save_->onShareFailure = [self](std::string why) {
    if (!self) return;
    self->shareFailure_ = std::move(why);
    self->refresh();
  };
  watch_ = watchPhase(fetch_, [self] {
    if (self) self->refresh();
  });
  refresh();
}

void AgentFileCard::refresh() {
  if (!fetch_->readyPath()) shareFailure_.clear();
  spinner_->setVisible(fetch_->isLoading());
  auto failure = fetch_->failureText();
  if (!failure && !shareFailure_.empty()) failure = shareFailure_;
  error_->setMessage(failure);
}

void AgentFileCard::open() {
  QPointer<AgentFileCard> self(this);
  loadCardFile(context_, fetch_, card_, [self](std::optional<std::string> path) {
    if (!self || !path) return;
    if (self->previewing_) {
      self->previewing_->raise();
      return;
    }
    self->previewing_ = new AgentQuickLookSheet(*path, self->context_, self);
    self->previewing_->setAttribute(Qt::WA_DeleteOnClose);
    presentSheet(self->context_, self->previewing_);
  });
}

// ---- full picture ----

AgentFullImageSheet::AgentFullImageSheet(AgentCard card, CardContext context, QWidget* parent)
    : QDialog(parent), card_(std::move(card)), context_(std::move(context)) {
  auto* column = new QVBoxLayout(this);
  auto [done, share] = addSheetBar(*this, column, card_.displayName(), true);
  const QPalette pal = palette();
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setPalette(pal);
  picture_ = new QLabel;
  picture_->setPalette(pal);
  picture_->setAutoFillBackground(true);
  scroll_->setWidget(picture_);
  column->addWidget(scroll_, 1);
  // The spinner floats over the middle of the picture, the error line over its bottom edge.
  spinner_ = new CardSpinner(context_.link, this);
  error_ = new AgentCardError(std::nullopt, this);
  scroll_->installEventFilter(this);
  share_ = share;
  (void)done;
  connect(share, &QAbstractButton::clicked, this, [this] {
    if (auto path = fetch_->readyPath())
      if (auto why = context_.share->share(*path)) error_->setMessage(*why);
  });
  setPicture(AgentImageCard::previewImage(card_));
  QPointer<AgentFullImageSheet> self(this);
  watch_ = watchPhase(fetch_, [self] {
    if (self) self->refresh();
  });
  refresh();
  resize(720, 540);
}

void AgentFullImageSheet::setPicture(KitImage image) {
  shown_ = std::move(image);
  if (!shown_) {
    picture_->clear();
    picture_->resize(0, 0);
    return;
  }
  // One point per pixel; the owner pans a large picture by scrolling.
  picture_->setPixmap(QPixmap::fromImage(wrap(shown_)));
  picture_->resize(shown_->width, shown_->height);
}

void AgentFullImageSheet::refresh() {
  spinner_->setVisible(fetch_->isLoading());
  error_->setMessage(fetch_->failureText());
  share_->setVisible(fetch_->readyPath().has_value());
  placeOverlays();
}

bool AgentFullImageSheet::eventFilter(QObject* watched, QEvent* e) {
  if (watched == scroll_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) placeOverlays();
  return QDialog::eventFilter(watched, e);
}

void AgentFullImageSheet::placeOverlays() {
  const QRect area = scroll_->geometry();
  spinner_->move(area.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
  spinner_->raise();
  const int width = std::max(1, area.width() - 2 * overlayInset);
  const int height = error_->heightForWidth(width);
  error_->setGeometry(area.left() + overlayInset, area.bottom() + 1 - overlayInset - height, width, height);
  error_->raise();
}

void AgentFullImageSheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_) return;
  started_ = true;
  load();
}

void AgentFullImageSheet::load() {
  QPointer<AgentFullImageSheet> self(this);
  const auto gui = context_.views();
  loadCardFile(context_, fetch_, card_, [self, gui](std::optional<std::string> path) {
    if (!self || !path) return;
    // Decoding a large picture takes a while: off the GUI thread, the result handed back to it.
    AgentPictures::fullOffMain(*path, [self, gui](KitImage picture) {
      asio::post(gui, [self, picture = std::move(picture)] {
        if (!self || !picture) return;  // not a picture: the preview stays
        self->full_ = picture;
        self->setPicture(picture);
      });
    });
  });
}

// ---- picture card ----

KitImage AgentImageCard::previewImage(const AgentCard& card) {
  if (!card.preview || card.preview->size() == 0) return nullptr;
  return AgentPictures::preview(*card.preview);
}

AgentImageCard::AgentImageCard(AgentCard card, CardContext context, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), context_(std::move(context)), preview_(previewImage(card_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  const QString label = fileText(card_.caption ? *card_.caption : card_.displayName());
  if (preview_) {
    // The preview stretches to the room it has, at most 320 points wide, however many pixels it
    // holds; its height follows from its aspect ratio and is never cut.
    struct Picture : QAbstractButton {
      KitImage image;
      int heightAt(int w) const {
        return std::max(1, static_cast<int>(std::lround(double(image->height) * w / std::max(1, image->width))));
      }
      QSize sizeHint() const override { return {AgentImageCard::maxWidth, heightAt(AgentImageCard::maxWidth)}; }
      QSize minimumSizeHint() const override { return {1, 1}; }
      bool hasHeightForWidth() const override { return true; }
      int heightForWidth(int w) const override { return heightAt(std::clamp(w, 1, AgentImageCard::maxWidth)); }
      void resizeEvent(QResizeEvent*) override {
        if (const int h = heightForWidth(width()); h != height()) setFixedHeight(h);
      }
      void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, width(), height());
        const QPainterPath shape = corvane::ContinuousCorners::roundedRect(box, 14);
        p.setClipPath(shape);
        p.drawImage(box, wrap(image));
        p.setClipping(false);
        p.setClipPath(shape);
        p.setPen(QPen(withOpacity(Qt::white, 0.2), 2));
        p.drawPath(shape);
      }
    };
    auto* picture = new Picture;
    picture->setParent(this);
    picture->image = preview_;
    QSizePolicy fits(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fits.setHeightForWidth(true);
    picture->setSizePolicy(fits);
    picture->setMaximumWidth(maxWidth);
    picture->resize(picture->sizeHint());
    picture->setFixedHeight(picture->sizeHint().height());
    button_ = picture;
    column->addWidget(picture, 0, Qt::AlignLeft);
  } else {
    struct HeaderButton : QAbstractButton {
      AgentCardSurface* surface;
      explicit HeaderButton(const AgentCard& card) : surface(new AgentCardSurface(this)) {
        surface->content()->addWidget(new AgentCardHeader(card, std::nullopt, surface));
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(surface);
        surface->setAttribute(Qt::WA_TransparentForMouseEvents);
      }
      void paintEvent(QPaintEvent*) override {}
    };
    auto* header = new HeaderButton(card_);
    header->setParent(this);
    button_ = header;
    column->addWidget(header);
  }
  button_->setAccessibleName(label);
  button_->setCursor(Qt::PointingHandCursor);
  connect(button_, &QAbstractButton::clicked, this, [this] { open(); });
  if (card_.kind == AgentCard::Kind::photo) {
    auto* photo = new QWidget(this);
    auto* row = new QHBoxLayout(photo);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    struct Symbol : QWidget {
      using QWidget::QWidget;
      void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        corvane::SymbolGlyphs::paint(p, "photo.on.rectangle", QRectF(rect()), withOpacity(Qt::white, 0.7));
      }
    };
    QFont f = ui::font(TextStyle::caption2);
    f.setWeight(QFont::Medium);
    auto* symbol = new Symbol(photo);
    const int side = static_cast<int>(QFontMetricsF(f).height());
    symbol->setFixedSize(side, side);
    auto* text = new QLabel("Photo", photo);
    text->setFont(f);
    text->setPalette(whiteOn(text->palette(), 0.7));
    row->addWidget(symbol);
    row->addWidget(text);
    row->addStretch(1);
    photo->setObjectName("photoLabel");
    column->addWidget(photo);
  }
}

void AgentImageCard::open() {
  if (viewing_) {
    viewing_->raise();
    return;
  }
  viewing_ = new AgentFullImageSheet(card_, context_, this);
  viewing_->setAttribute(Qt::WA_DeleteOnClose);
  presentSheet(context_, viewing_);
}

}  // namespace tethra::ui
