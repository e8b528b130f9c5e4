#pragma once
// The host window's root: the onboarding while setup is incomplete, the
// dashboard otherwise, fading from one to the other; the dashboard is the
// sidebar of sections beside the page of the selected one.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneApp/Dashboard/DashSection.h"
#include "CorvaneApp/Shell/ShellView.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace corvane {

class DashboardModel;
class ModelRedraw;

class MacDashboardView : public QWidget {
 public:
  static constexpr int sidebarWidth = 220;
  static constexpr int rowHeight = 34;
  static constexpr int minimumWidth = 820, minimumHeight = 580;

  MacDashboardView(std::shared_ptr<DashboardModel> model, HostWindowActions actions, QWidget* parent = nullptr);
  ~MacDashboardView() override;

  // None is shown as Home.
  std::optional<DashSection> selection() const { return selection_; }
  QListWidget* sidebar() const { return sidebar_; }
  // The sidebar row of a section.
  QListWidgetItem* row(DashSection section) const;
  // The page on show, made when its section was selected.
  QWidget* page() const { return page_; }
  std::string navigationTitle() const;
  // The detail column's title line, where the window's title bar would show it on the Mac.
  QLabel* navigationTitleLabel() const { return titleLine_; }
  // The Permissions row's warning mark is drawn.
  bool permissionsMarked() const;

 private:
  void select(DashSection section);
  void selectionChanged(std::optional<DashSection> section);
  void showPage();
  void drawMark();

  std::shared_ptr<DashboardModel> model_;
  HostWindowActions actions_;
  std::optional<DashSection> selection_ = DashSection::home;
  QListWidget* sidebar_ = nullptr;
  QWidget* detail_ = nullptr;
  QLabel* titleLine_ = nullptr;
  QWidget* page_ = nullptr;
  QWidget* mark_ = nullptr;
  std::unique_ptr<ModelRedraw> markRedraw_;
};

class VornWindowView : public QWidget {
 public:
  static constexpr int fadeMs = 250;
  // Makes the onboarding flow over the model; unset: a plain dark page.
  using OnboardingMaker = std::function<QWidget*(std::shared_ptr<DashboardModel>)>;

  VornWindowView(std::shared_ptr<DashboardModel> model, HostWindowActions actions, OnboardingMaker onboarding = {},
                 QWidget* parent = nullptr);
  ~VornWindowView() override;

  // Which branch is on show.
  bool showsOnboarding() const { return showsOnboarding_; }
  // The dashboard on show; none while the onboarding is.
  MacDashboardView* dashboard() const { return dashboard_; }
  QWidget* current() const { return current_; }

 private:
  void draw();
  QWidget* makeBranch(bool onboarding);

  std::shared_ptr<DashboardModel> model_;
  HostWindowActions actions_;
  OnboardingMaker onboarding_;
  bool showsOnboarding_ = false;
  QWidget* current_ = nullptr;
  MacDashboardView* dashboard_ = nullptr;
  std::unique_ptr<ModelRedraw> redraw_;
};

}  // namespace corvane
