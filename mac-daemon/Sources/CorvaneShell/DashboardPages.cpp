#include "CorvaneShell/DashboardPages.h"

#include <QVBoxLayout>

#include "CorvaneApp/Dashboard/DashSection.h"
#include "CorvaneShell/DashboardKit.h"

namespace corvane {

SectionPage::SectionPage(DashSection section, const char* subtitle, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scaffold_ = new SectionScaffold(this);
  layout->addWidget(scaffold_);
  scaffold_->addBlock(new PageHeader(section, subtitle));
}

DevicesSection::DevicesSection(std::shared_ptr<DashboardModel> model, std::function<void()> onGoToRemote,
                               QWidget* parent)
    : SectionPage(DashSection::devices,
                  "Pair your iPhone and iPad, and choose which of them can unlock this Mac.", parent),
      model_(std::move(model)),
      onGoToRemote_(std::move(onGoToRemote)) {}

RemoteAccessSection::RemoteAccessSection(std::shared_ptr<DashboardModel> model, QWidget* parent)
    : SectionPage(DashSection::remoteAccess,
                  "Reach this Mac from anywhere, with a private network only your devices share.", parent),
      model_(std::move(model)) {}

RodaziSection::RodaziSection(std::shared_ptr<DashboardModel> dashboard, QWidget* parent)
    : SectionPage(DashSection::rodazi, "", parent), dashboard_(std::move(dashboard)) {}

PermissionsSection::PermissionsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onRestart,
                                       QWidget* parent)
    : SectionPage(DashSection::permissions,
                  "What Wendrel Host is allowed to do on this Mac. Each one is asked once and can be changed in "
                  "System Settings.",
                  parent),
      model_(std::move(model)),
      onRestart_(std::move(onRestart)) {}

SettingsSection::SettingsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onToggleLogin,
                                 std::function<void()> onQuit, QWidget* parent)
    : SectionPage(DashSection::settings, "How Wendrel Host starts, updates and lets your devices into this Mac.",
                  parent),
      model_(std::move(model)),
      onToggleLogin_(std::move(onToggleLogin)),
      onQuit_(std::move(onQuit)) {}

}  // namespace corvane
