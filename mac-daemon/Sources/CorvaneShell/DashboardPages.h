#pragma once
// The dashboard's other pages, as far as the window needs them now: each
// opens with its section's heading over the same page frame as Home. Their
// cards come with their own work.
#include <QWidget>

#include <functional>
#include <memory>

#include "CorvaneApp/Dashboard/DashSection.h"

namespace corvane {

class DashboardModel;
class SectionScaffold;

// A page of one section: the scaffold with the section's heading.
class SectionPage : public QWidget {
 public:
  SectionScaffold* scaffold() const { return scaffold_; }

 protected:
  SectionPage(DashSection section, const char* subtitle, QWidget* parent);

 private:
  SectionScaffold* scaffold_ = nullptr;
};

class DevicesSection : public SectionPage {
 public:
  DevicesSection(std::shared_ptr<DashboardModel> model, std::function<void()> onGoToRemote, QWidget* parent = nullptr);

 private:
  std::shared_ptr<DashboardModel> model_;
  std::function<void()> onGoToRemote_;
};

class RemoteAccessSection : public SectionPage {
 public:
  explicit RemoteAccessSection(std::shared_ptr<DashboardModel> model, QWidget* parent = nullptr);

 private:
  std::shared_ptr<DashboardModel> model_;
};

class RodaziSection : public SectionPage {
 public:
  explicit RodaziSection(std::shared_ptr<DashboardModel> dashboard, QWidget* parent = nullptr);

 private:
  std::shared_ptr<DashboardModel> dashboard_;
};

class PermissionsSection : public SectionPage {
 public:
  PermissionsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onRestart, QWidget* parent = nullptr);

 private:
  std::shared_ptr<DashboardModel> model_;
  std::function<void()> onRestart_;
};

class SettingsSection : public SectionPage {
 public:
  SettingsSection(std::shared_ptr<DashboardModel> model, std::function<void()> onToggleLogin,
                  std::function<void()> onQuit, QWidget* parent = nullptr);

 private:
  std::shared_ptr<DashboardModel> model_;
  std::function<void()> onToggleLogin_, onQuit_;
};

}  // namespace corvane
