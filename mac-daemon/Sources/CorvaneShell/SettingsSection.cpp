#include <QHBoxLayout>
#include <QPushButton>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

SettingsSection::SettingsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onToggleLogin,
                                 std::function<void()> onQuit, QWidget* parent)
    : SectionPage(DashSection::settings, std::string(SettingsContent::subtitle), parent),
      model_(std::move(model)),
      onToggleLogin_(std::move(onToggleLogin)),
      onQuit_(std::move(onQuit)) {
  drawFrom(model_, [this] { draw(); });
}

SettingsSection::~SettingsSection() {
  if (dialog_) dialog_->deleteLater();
}

QWidget* SettingsSection::control(SettingsContent::Action action, const std::string& deviceId) const {
  for (const auto& c : controls_)
    if (c.action == action && c.deviceId == deviceId) return c.widget;
  return nullptr;
}

void SettingsSection::run(const SettingsContent::Row& row, bool on) {
  using A = SettingsContent::Action;
  auto& m = *model_;
  auto call = [](const DashboardModel::Field<DashboardModel::Action>& action) {
    if (const auto& f = action.get()) f();
  };
  switch (row.action) {
    case A::toggleLogin:
      // Only the host's login change; the switch follows the value the host then reads back.
      if (onToggleLogin_) onToggleLogin_();
      drawSoon();
      break;
    case A::stayAwake: m.setStayAwake(on); break;
    case A::lidAwake: m.setLidAwake(on); break;
    case A::lidApproval: call(m.onLidApproval); break;
    case A::checkForUpdates: call(m.onCheckForUpdates); break;
    case A::autoUpdate: m.setInstallsUpdatesAutomatically(on); break;
    case A::terminal: m.setTerminal(on); break;
    case A::changeToken: confirmToken(); break;
    case A::removeTrusted: m.forgetTrusted(row.deviceId); break;
    case A::none: break;
  }
}

void SettingsSection::confirmToken() {
  if (dialog_) {
    dialog_->open();
    return;
  }
  dialog_ = new KitSheet(this, std::string(SettingsContent::tokenDialogTitle),
                         std::string(SettingsContent::tokenDialogMessage));
  dialog_->addButton("Cancel", PageButtonLook::plain, true);
  const std::size_t change =
      dialog_->buttons().size();
  dialog_->addButton(std::string(SettingsContent::tokenDialogAction), PageButtonLook::destructive);
  dialog_->onClosed = [this, change](std::optional<std::size_t> chosen) {
    // Any button closes the sheet; only the destructive one changes the token.
    if (chosen == change) SettingsContent::confirmTokenChange(*model_);
    if (dialog_) dialog_->deleteLater();
    dialog_ = nullptr;
  };
  dialog_->open();
}

QWidget* SettingsSection::card(std::string_view title, const std::vector<SettingsContent::Row>& rows) {
  auto* card = new SectionCard(std::string(title));
  for (const auto& row : rows) {
    if (row.divider) card->addRow(new RowDivider);
    auto* line = new SettingsRow(row.symbol, VornTheme::color(row.color), row.title, row.detail);
    QWidget* control = nullptr;
    if (row.trailing == SettingsContent::Trailing::toggle) {
      control = new KitSwitch(row.on, [this, row](bool on) { run(row, on); });
    } else if (row.trailing == SettingsContent::Trailing::button) {
      auto* button = pageButton(row.button);
      QObject::connect(button, &QPushButton::clicked, this, [this, row] { run(row, false); });
      control = button;
    }
    if (control) {
      line->addTrailing(control);
      controls_.push_back({row.action, row.deviceId, control});
    }
    card->addRow(line);
  }
  return card;
}

void SettingsSection::draw() {
  content_ = SettingsContent::make(*model_);
  restart();
  controls_.clear();
  scaffold()->addBlock(card(SettingsContent::generalCard, content_.general));
  scaffold()->addBlock(card(SettingsContent::updatesCard, content_.updates));
  scaffold()->addBlock(card(SettingsContent::terminalCard, content_.terminal));
  scaffold()->addBlock(card(SettingsContent::awayCard, content_.away));
  auto* quitRow = new QWidget;
  auto* line = new QHBoxLayout(quitRow);
  line->setContentsMargins(0, 0, 0, 0);
  line->addStretch(1);
  quit_ = pageButton(std::string(SettingsContent::quitButton), PageButtonLook::destructive, true);
  QObject::connect(quit_, &QPushButton::clicked, this, [this] {
    if (onQuit_) onQuit_();
  });
  line->addWidget(quit_);
  scaffold()->addBlock(quitRow);
}

}  // namespace corvane
