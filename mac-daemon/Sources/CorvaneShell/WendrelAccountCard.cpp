#include "CorvaneShell/WendrelAccountCard.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "CorvaneShell/BusySpinner.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {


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
      // The platform's standard push button, with no look of the kit's own.
      auto* button = new QPushButton(VornTheme::controlTitle(content.button));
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
      // The platform's small indeterminate progress indicator.
      spinner_ = new BusySpinner(16, QColor(0, 0, 0, 200));
      row_->addTrailing(spinner_);
      break;
    case AccountCardContent::Trailing::nothing:
      break;
  }
  card_->addRow(row_);
}

}  // namespace corvane
