#include "CorvaneShell/WendrelAccountCard.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
// The platform's small indeterminate progress indicator.
class SmallSpinner : public QWidget {
 public:
  explicit SmallSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      step_ = (step_ + 1) % 12;
      update();
    });
  }

 protected:
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
      const int age = (step_ - i + 12) % 12;
      p.setPen(QPen(QColor(0, 0, 0, int(200 * (1 - age / 13.0))), 1.6, Qt::SolidLine, Qt::RoundCap));
      const double a = 2 * M_PI * i / 12;
      p.drawLine(QPointF(3.5 * std::cos(a), 3.5 * std::sin(a)), QPointF(7 * std::cos(a), 7 * std::sin(a)));
    }
  }

 private:
  QTimer timer_;
  int step_ = 0;
};
}  // namespace

WendrelAccountCard::WendrelAccountCard(std::shared_ptr<RodaziModel> model, std::function<void()> onPair,
                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onPair_(std::move(onPair)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  card_ = new SectionCard(std::string(AccountCardContent::cardTitle), this);
  stack->addWidget(card_);
  if (!model_) model_ = RodaziModel::placeholder();
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { draw(); });
  redraw_->drawNow();
}

WendrelAccountCard::~WendrelAccountCard() = default;

void WendrelAccountCard::draw() {
  shown_ = AccountCardContent::state(model_->cloud.get());
  const auto content = AccountCardContent::row(shown_);
  if (row_) {
    card_->rows()->removeWidget(row_);
    row_->deleteLater();
  }
  row_ = new SettingsRow(std::string(content.symbol), VornTheme::color(content.color), std::string(content.title),
                         std::string(content.detail), card_->card());
  button_ = nullptr;
  spinner_ = nullptr;
  switch (content.trailing) {
    case AccountCardContent::Trailing::button: {
      auto* button = new QPushButton(QString::fromStdString(std::string(content.button)));
      // The state is taken again at the click: the card may be out of date by then.
      QObject::connect(button, &QPushButton::clicked, this, [this] {
        std::weak_ptr<RodaziModel> weak = model_;
        AccountCardContent::perform(model_->cloud.get(), {[weak] {
                                                             if (auto m = weak.lock()) m->forgetCloudToken();
                                                           },
                                                           [weak] {
                                                             if (auto m = weak.lock()) m->refreshCloud();
                                                           },
                                                           onPair_});
      });
      row_->addTrailing(button);
      button_ = button;
      break;
    }
    case AccountCardContent::Trailing::spinner:
      spinner_ = new SmallSpinner(nullptr);
      row_->addTrailing(spinner_);
      break;
    case AccountCardContent::Trailing::nothing:
      break;
  }
  card_->addRow(row_);
}

}  // namespace corvane
