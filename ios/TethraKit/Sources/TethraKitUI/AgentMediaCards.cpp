#include "TethraKitUI/AgentMediaCards.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "TethraKit/Motion/Motion.h"
#include "TethraKitUI/ClipPlayer.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/ScreenReader.h"

namespace tethra::ui {

namespace {
QString mediaText(const std::string& s) { return QString::fromStdString(s); }

// The 44-point round play/pause button on the owner's glass.
class RoundPlayButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  std::string symbol = "play.fill";
  QSize sizeHint() const override { return {44, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassSurface glass{userTint(), true, false, false};
    glass.paintBehind(p, circle);
    if (isDown()) p.fillPath(circle, withOpacity(Qt::white, 0.18));
    glass.paintOver(p, circle);
    const double side = 18;
    corvane::SymbolGlyphs::paint(p, symbol, QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::white,
                                 1.3);
  }
};

// The 3-point progress bar: a faint capsule track with a white capsule over
// it. On screen its changes run linearly over 0.2 s, bridging the player's
// five reports a second.
class ProgressBar : public QWidget {
 public:
  ProgressBar(std::shared_ptr<corvane::QtDisplayLink> link, QWidget* parent) : QWidget(parent), link_(std::move(link)) {
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setProgress(double progress) {
    if (progress == shown_.target()) return;
    const auto now = corvane::HostClock::now();
    if (link_ && isVisible()) shown_.animate(progress, Motion::linear(0.2), now);
    else shown_.set(progress);
    update();
    follow();
  }
  double shown() const { return shown_.value(corvane::HostClock::now()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(corvane::ContinuousCorners::capsule(QRectF(rect())), withOpacity(Qt::white, 0.2));
    const double w = width() * std::clamp(shown(), 0.0, 1.0);
    if (w <= 0) return;
    p.fillPath(corvane::ContinuousCorners::capsule(QRectF(0, 0, w, height())), Qt::white);
  }
  void hideEvent(QHideEvent*) override { follow_.set(false, link_, nullptr); }

 private:
  void follow() {
    follow_.set(isVisible() && shown_.isAnimating(corvane::HostClock::now()), link_, [this](double) {
      update();
      follow();
    });
  }
  std::shared_ptr<corvane::QtDisplayLink> link_;
  corvane::QtDisplayLink::Follow follow_;
  Animated<double> shown_{0.0};
};
}  // namespace

// ---- audio ----

AgentAudioCard::AgentAudioCard(AgentCard card, CardContext context, QWidget* parent)
    : AgentCardSurface(parent), card_(std::move(card)), context_(std::move(context)) {
  playback_ = AgentAudioPlayback::make(context_.audio, context_.views());
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* play = new RoundPlayButton(this);
  play->setFixedSize(44, 44);
  play->setCursor(Qt::PointingHandCursor);
  play->setAccessibleName("Play");
  play_ = play;
  header_ = new AgentCardHeader(card_, playback_->durationText(card_), this);
  spinner_ = new CardSpinner(context_.link, this);
  row->addWidget(play_);
  row->addWidget(header_, 1);
  row->addWidget(spinner_);
  content()->addLayout(row);
  bar_ = new ProgressBar(context_.link, this);
  bar_->setObjectName("progressBar");
  content()->addWidget(bar_);
  error_ = new AgentCardError(std::nullopt, this);
  content()->addWidget(error_);
  connect(play_, &QAbstractButton::clicked, this, [this] { toggle(); });
  QPointer<AgentAudioCard> self(this);
  auto changed = [self] {
    if (self) self->refresh();
  };
  phaseWatch_ = watchPhase(fetch_, changed);
  for (const char* name : {"isPlaying", "progress", "duration", "error"})
    playbackWatch_.push_back(playback_->registrar()->observe(name, [changed](std::string_view, auto phase) {
      if (phase == corvane::ObservationRegistrar::Phase::didSet) changed();
    }));
  refresh();
}

AgentAudioCard::~AgentAudioCard() { playback_->stop(); }

double AgentAudioCard::progressShown() const { return static_cast<const ProgressBar*>(bar_)->shown(); }

void AgentAudioCard::hideEvent(QHideEvent* e) {
  // The card left the screen: the sound stops with it.
  if (!e->spontaneous()) playback_->stop();
}

void AgentAudioCard::showEvent(QShowEvent* e) {
  AgentCardSurface::showEvent(e);
  // Scrolled out of the transcript counts as leaving the screen too.
  QObject::disconnect(scrollWatch_);
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* list = qobject_cast<QAbstractScrollArea*>(up)) {
      scrollWatch_ = connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { stopWhenOutOfView(); });
      break;
    }
}

void AgentAudioCard::stopWhenOutOfView() {
  if (playback_->isPlaying() && visibleRegion().isEmpty()) playback_->stop();
}

void AgentAudioCard::toggle() {
  boost::asio::co_spawn(context_.views(), toggleAudio(fetch_, playback_, card_, cardLocalFile(context_)),
                        boost::asio::detached);
}

void AgentAudioCard::refresh() {
  auto* play = static_cast<RoundPlayButton*>(play_);
  const bool playing = playback_->isPlaying();
  play->symbol = playing ? "pause.fill" : "play.fill";
  play->setAccessibleName(playing ? "Pause" : "Play");
  play->update();
  header_->setSubtitle(playback_->durationText(card_));
  spinner_->setVisible(fetch_->isLoading());
  static_cast<ProgressBar*>(bar_)->setProgress(playback_->progress());
  auto failure = fetch_->failureText();
  error_->setMessage(failure ? failure : playback_->error());
}

// ---- video sheet ----

class AgentVideoSheet::Screen : public QWidget {
 public:
  using QWidget::QWidget;
  KitImage picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!picture) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize s(picture->width, picture->height);
    s.scale(size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), wrap(picture));
  }
};

AgentVideoSheet::AgentVideoSheet(std::string path, std::string title, CardContext context, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), context_(std::move(context)) {
  auto* column = new QVBoxLayout(this);
  auto [done, share] = addSheetBar(*this, column, title, true);
  QPalette white = palette();
  white.setColor(QPalette::WindowText, Qt::white);
  screen_ = new Screen(this);
  screen_->setMinimumSize(320, 180);
  column->addWidget(screen_, 1);
  auto* problem = new QLabel(this);
  problem->setPalette(white);
  problem->setAlignment(Qt::AlignCenter);
  problem->hide();
  column->addWidget(problem);
  done_ = done;
  connect(share, &QAbstractButton::clicked, this, [this, problem] {
    if (auto why = context_.share->share(path_)) {
      problem->setText(mediaText(*why));
      problem->show();
    }
  });
  auto opened = ClipPlayer::open(path_, context_.audioEngine, context_.views());
  if (auto* why = std::get_if<std::string>(&opened)) {
    problem_ = *why;
    problem->setText(mediaText(*why));
    problem->show();
  } else {
    player_ = std::get<std::shared_ptr<ClipPlayer>>(opened);
  }
  resize(720, 460);
}

AgentVideoSheet::~AgentVideoSheet() {
  if (player_) player_->pause();
}

void AgentVideoSheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!player_) return;
  player_->play();
  QPointer<AgentVideoSheet> self(this);
  follow_.set(true, context_.link, [self](double) {
    if (!self || !self->player_) return;
    auto picture = self->player_->frame();
    if (picture != self->screen_->picture) {
      self->screen_->picture = picture;
      self->screen_->update();
    }
  });
}

void AgentVideoSheet::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  if (player_) player_->pause();
  follow_.set(false, context_.link, nullptr);
}

// ---- video card ----

AgentMediaCard::AgentMediaCard(AgentCard card, CardContext context, QWidget* parent)
    : AgentCardSurface(parent), card_(std::move(card)), context_(std::move(context)) {
  content()->addWidget(new AgentCardHeader(card_, std::nullopt, this));
  struct Poster : QAbstractButton {
    using QAbstractButton::QAbstractButton;
    // 16:9, as wide as the card allows up to 320 points.
    QSize sizeHint() const override { return {320, 180}; }
    QSize minimumSizeHint() const override { return {64, 36}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return static_cast<int>(std::lround(std::min(w, 320) * 9.0 / 16)); }
    void resizeEvent(QResizeEvent*) override {
      if (const int h = heightForWidth(width()); h != height()) setFixedHeight(h);
    }
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      QSize s(16, 9);
      s.scale(std::min(width(), 320), height(), Qt::KeepAspectRatio);
      const QRectF box(0, 0, s.width(), s.height());
      p.fillPath(corvane::ContinuousCorners::roundedRect(box, 12), withOpacity(Qt::black, 0.35));
      const double side = 40;
      corvane::SymbolGlyphs::paint(p, "play.circle.fill",
                                   QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                                   withOpacity(Qt::white, 0.85));
    }
  };
  auto* poster = new Poster(this);
  QSizePolicy fits(QSizePolicy::Preferred, QSizePolicy::Fixed);
  fits.setHeightForWidth(true);
  poster->setSizePolicy(fits);
  poster->setMaximumWidth(320);
  poster->setCursor(Qt::PointingHandCursor);
  hideFromScreenReaders(poster);  // the Play button stands for it
  poster_ = poster;
  content()->addWidget(poster_, 0, Qt::AlignLeft);
  play_ = new AgentCardButton("Play", "play.fill", [this] { play(); }, this);
  auto actions = addCardActions(*this, play_, card_, context_, fetch_);
  save_ = actions.save;
  spinner_ = actions.spinner;
  error_ = actions.error;
  connect(poster_, &QAbstractButton::clicked, this, [this] { play(); });
  QPointer<AgentMediaCard> self(this);
  save_->onShareFailure = [self](std::string why) {
    if (self) self->error_->setMessage(why);
  };
  watch_ = watchPhase(fetch_, [self] {
    if (self) self->refresh();
  });
  refresh();
}

void AgentMediaCard::refresh() {
  spinner_->setVisible(fetch_->isLoading());
  error_->setMessage(fetch_->failureText());
}

void AgentMediaCard::play() {
  QPointer<AgentMediaCard> self(this);
  loadCardFile(context_, fetch_, card_, [self](std::optional<std::string> path) {
    if (!self || !path || self->playing_) return;
    self->playing_ = new AgentVideoSheet(*path, self->card_.displayName(), self->context_, self);
    self->playing_->setAttribute(Qt::WA_DeleteOnClose);
    if (self->context_.present) self->context_.present(self->playing_);
    else self->playing_->show();
  });
}

}  // namespace tethra::ui
