#include "CorvaneShell/VornWindowView.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/RodaziPages.h"
#include "CorvaneShell/Fade.h"
#include "CorvaneShell/HomeSection.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
constexpr int sectionRole = Qt::UserRole + 1;

QString windowText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void fade(QWidget* widget, double from, double to, QParallelAnimationGroup* group) {
  fadeWidget(widget, from, to, VornWindowView::fadeMs, group);
}
}  // namespace

MacDashboardView::MacDashboardView(std::shared_ptr<DashboardModel> model, HostWindowActions actions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)) {
  setMinimumSize(minimumWidth, minimumHeight);
  QPalette tinted = palette();
  tinted.setColor(QPalette::Highlight, VornTheme::azure());
  setPalette(tinted);

  auto* split = new QHBoxLayout(this);
  split->setContentsMargins(0, 0, 0, 0);
  split->setSpacing(0);
  sidebar_ = new QListWidget(this);
  sidebar_->setFixedWidth(sidebarWidth);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  split->addWidget(sidebar_);
  detail_ = new QWidget(this);
  auto* detailLayout = new QVBoxLayout(detail_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->setSpacing(0);
  // The selected section's title heads the detail column, as the Mac's title bar shows it there.
  titleLine_ = new QLabel(detail_);
  titleLine_->setFont(VornTheme::font(VornTheme::TextStyle::headline));
  titleLine_->setContentsMargins(20, 12, 20, 6);
  detailLayout->addWidget(titleLine_);
  split->addWidget(detail_, 1);

  // Two groups without headers: a gap between them, which cannot be selected.
  auto addGroup = [this](auto sections) {
    for (DashSection section : sections) {
      auto* item = new QListWidgetItem(sidebar_);
      item->setData(sectionRole, windowText(DashSections::rawValue(section)));
      item->setSizeHint(QSize(sidebarWidth, rowHeight));
      auto* row = new QWidget;
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(10, 3, 10, 3);
      line->setSpacing(10);
      line->addWidget(new IconTile(std::string(DashSections::symbol(section)),
                                   VornTheme::color(DashSections::color(section)), 24, row));
      auto* title = new QLabel(windowText(DashSections::title(section)), row);
      title->setFont(VornTheme::font(VornTheme::TextStyle::body));
      line->addWidget(title, 1);
      if (section == DashSection::permissions) {
        mark_ = new SymbolView("exclamationmark.circle.fill", SystemColors::orange(), 14, row);
        line->addWidget(mark_);
      }
      row->setAttribute(Qt::WA_TransparentForMouseEvents);
      sidebar_->setItemWidget(item, row);
    }
  };
  addGroup(DashSections::primary);
  auto* gap = new QListWidgetItem(sidebar_);
  gap->setFlags(Qt::NoItemFlags);
  gap->setSizeHint(QSize(sidebarWidth, 12));
  addGroup(DashSections::system);

  sidebar_->setCurrentItem(row(DashSection::home));
  QObject::connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* now, QListWidgetItem*) {
    selectionChanged(now ? DashSections::from(now->data(sectionRole).toString().toStdString()) : std::nullopt);
  });
  showPage();
  markRedraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { drawMark(); });
  markRedraw_->drawNow();
}

MacDashboardView::~MacDashboardView() = default;

QListWidgetItem* MacDashboardView::row(DashSection section) const {
  const auto raw = windowText(DashSections::rawValue(section));
  for (int i = 0; i < sidebar_->count(); ++i)
    if (sidebar_->item(i)->data(sectionRole).toString() == raw) return sidebar_->item(i);
  return nullptr;
}

std::string MacDashboardView::navigationTitle() const {
  return std::string(DashSections::title(selection_.value_or(DashSection::home)));
}

bool MacDashboardView::permissionsMarked() const { return mark_ && !mark_->isHidden(); }

void MacDashboardView::drawMark() {
  const bool missing = !model_->screenRecording.get() || !model_->accessibility.get() || model_->needsRestart();
  mark_->setVisible(missing);
}

void MacDashboardView::select(DashSection section) { sidebar_->setCurrentItem(row(section)); }

void MacDashboardView::selectionChanged(std::optional<DashSection> section) {
  if (section == selection_) return;
  selection_ = section;
  showPage();
}

void MacDashboardView::showPage() {
  if (page_) {
    // The page may be the sender of what changed the selection: it goes once that is over.
    detail_->layout()->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
  }
  titleLine_->setText(windowText(navigationTitle()));
  auto goTo = [this](DashSection section) { return [this, section] { select(section); }; };
  switch (selection_.value_or(DashSection::home)) {
    case DashSection::home:
      page_ = new HomeSection(model_, actions_.onCloseTab, actions_.onDisconnect, goTo(DashSection::devices),
                              goTo(DashSection::remoteAccess));
      break;
    case DashSection::devices:
      page_ = new DevicesSection(model_, goTo(DashSection::remoteAccess));
      break;
    case DashSection::remoteAccess:
      page_ = new RemoteAccessSection(model_);
      break;
    case DashSection::rodazi:
      page_ = new RodaziSection(model_);
      break;
    case DashSection::permissions:
      page_ = new PermissionsSection(model_, actions_.onRestart);
      break;
    case DashSection::settings:
      page_ = new SettingsSection(model_, actions_.onToggleLogin, actions_.onQuit);
      break;
  }
  detail_->layout()->addWidget(page_);
  page_->show();
}

VornWindowView::VornWindowView(std::shared_ptr<DashboardModel> model, HostWindowActions actions,
                               OnboardingMaker onboarding, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)), onboarding_(std::move(onboarding)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  showsOnboarding_ = model_->showsOnboarding();
  current_ = makeBranch(showsOnboarding_);
  grid->addWidget(current_, 0, 0);
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model_->registrar}, [this] { draw(); });
  redraw_->drawNow();
}

VornWindowView::~VornWindowView() = default;

QWidget* VornWindowView::makeBranch(bool onboarding) {
  dashboard_ = nullptr;
  if (onboarding) {
    QWidget* flow = onboarding_ ? onboarding_(model_) : nullptr;
    if (!flow) {
      flow = new QWidget;
      flow->setAutoFillBackground(true);
      QPalette dark = flow->palette();
      dark.setColor(QPalette::Window, Qt::black);
      flow->setPalette(dark);
    }
    flow->setParent(this);
    return flow;
  }
  dashboard_ = new MacDashboardView(model_, actions_, this);
  return dashboard_;
}

void VornWindowView::draw() {
  const bool onboarding = model_->showsOnboarding();
  if (onboarding == showsOnboarding_) return;
  showsOnboarding_ = onboarding;
  QWidget* outgoing = current_;
  // Each branch is new: the dashboard starts again at Home after the onboarding.
  current_ = makeBranch(onboarding);
  static_cast<QGridLayout*>(layout())->addWidget(current_, 0, 0);
  current_->show();
  // The branch that leaves draws plainly under the root's fade.
  finishFades(outgoing);
  finishFades(this);
  auto* group = new QParallelAnimationGroup(this);
  fade(outgoing, 1, 0, group);
  fade(current_, 0, 1, group);
  QWidget* incoming = current_;
  QObject::connect(group, &QParallelAnimationGroup::finished, this, [this, group, outgoing, incoming] {
    layout()->removeWidget(outgoing);
    outgoing->deleteLater();
    // The page draws plainly again once it is in.
    if (current_ == incoming) incoming->setGraphicsEffect(nullptr);
    group->deleteLater();
  });
  group->start();
}

}  // namespace corvane
