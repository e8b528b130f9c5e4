#pragma once
// The Home page's card about this Mac's link to the owner's account: one
// settings row for the account's state, drawn again whenever the assistant
// model's account status changes, with the button of the useful next step.
#include <QWidget>

#include <functional>
#include <memory>

#include "CorvaneApp/Dashboard/AccountCardContent.h"

class QAbstractButton;

namespace corvane {

class ModelRedraw;
class RodaziModel;
class SectionCard;
class SettingsRow;

class WendrelAccountCard : public QWidget {
 public:
  WendrelAccountCard(std::shared_ptr<RodaziModel> model, std::function<void()> onPair, QWidget* parent = nullptr);
  ~WendrelAccountCard() override;

  // For tests: what the card shows now.
  HostAccountState state() const { return shown_; }
  SettingsRow* row() const { return row_; }
  QAbstractButton* button() const { return button_; }
  QWidget* spinner() const { return spinner_; }
  SectionCard* card() const { return card_; }

 private:
  void draw();

  std::shared_ptr<RodaziModel> model_;
  std::function<void()> onPair_;
  SectionCard* card_ = nullptr;
  SettingsRow* row_ = nullptr;
  QAbstractButton* button_ = nullptr;
  QWidget* spinner_ = nullptr;
  HostAccountState shown_ = HostAccountState::disconnected;
  std::unique_ptr<ModelRedraw> redraw_;
};

}  // namespace corvane
