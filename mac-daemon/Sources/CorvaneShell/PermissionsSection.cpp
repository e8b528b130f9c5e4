#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/PermissionAsk.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

PermissionsSection::PermissionsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onRestart,
                                       QWidget* parent)
    : SectionPage(DashSection::permissions, std::string(PermissionsContent::subtitle), parent),
      model_(std::move(model)),
      onRestart_(std::move(onRestart)) {
  drawFrom(model_, [this] { draw(); });
}

QPushButton* PermissionsSection::rowButton(PermissionPane pane) const {
  auto it = buttons_.find(pane);
  return it == buttons_.end() ? nullptr : it->second;
}

void PermissionsSection::run(const PermissionsContent::Row& row) {
  using R = PermissionsContent::Request;
  if (row.trailing == PermissionsContent::Trailing::openSettings) {
    PermissionAsk::openSettings(*model_, row.pane);
    return;
  }
  switch (row.request) {
    case R::accessibility:
    case R::screenRecording: PermissionAsk::allow(*model_, row.pane); break;
    case R::microphone: {
      // The system answers on its own queue; the refresh comes back to this page's thread.
      QPointer<PermissionsSection> self(this);
      PermissionsContent::requestMicrophone(model_, [self](std::function<void()> refresh) {
        QMetaObject::invokeMethod(
            qApp, [self, refresh = std::move(refresh)] {
              if (self) refresh();
            },
            Qt::QueuedConnection);
      });
      break;
    }
    case R::none: break;
  }
}

void PermissionsSection::draw() {
  content_ = PermissionsContent::make(*model_);
  restart();
  buttons_.clear();
  restart_ = nullptr;
  if (content_.restartCard) {
    auto* card = new SectionCard(std::nullopt);
    auto* header = new StatusHeader(std::string(PermissionsContent::restartIcon), SystemColors::orange(),
                                    std::string(PermissionsContent::restartTitle),
                                    std::string(PermissionsContent::restartDetail));
    restart_ = pageButton(std::string(PermissionsContent::restartButton));
    QObject::connect(restart_, &QPushButton::clicked, this, [this] {
      if (onRestart_) onRestart_();
    });
    header->addTrailing(restart_);
    card->addRow(header);
    scaffold()->addBlock(card);
  }
  auto rowView = [this](const PermissionsContent::Row& row) -> QWidget* {
    auto* line = new SettingsRow(std::string(row.icon), VornTheme::color(row.color), std::string(row.title),
                                 std::string(row.detail));
    if (row.trailing == PermissionsContent::Trailing::allowed) {
      line->addTrailing(new Badge(std::string(PermissionsContent::allowedBadge), SystemColors::green()));
      return line;
    }
    auto* button = pageButton(std::string(row.trailing == PermissionsContent::Trailing::allow
                                              ? PermissionsContent::allowButton
                                              : PermissionsContent::openSettingsButton));
    QObject::connect(button, &QPushButton::clicked, this, [this, row] { run(row); });
    buttons_[row.pane] = button;
    line->addTrailing(button);
    return line;
  };
  for (auto [title, first] :
       {std::pair{PermissionsContent::mirroringCard, 0}, std::pair{PermissionsContent::rodaziCard, 2}}) {
    auto* card = new SectionCard(std::string(title));
    card->addRow(rowView(content_.rows[first]));
    card->addRow(new RowDivider);
    card->addRow(rowView(content_.rows[first + 1]));
    scaffold()->addBlock(card);
  }
}

}  // namespace corvane
