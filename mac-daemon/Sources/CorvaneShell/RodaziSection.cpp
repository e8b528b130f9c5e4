#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneShell/RodaziPageKit.h"
#include "CorvaneShell/RodaziPages.h"

#include <algorithm>

namespace corvane {

using namespace rodazikit;

ClippedLabel::ClippedLabel(std::string text, int lines, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(std::move(text)), lines_(std::max(1, lines)), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(lines_ > 1);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setToolTip(qs(full_));
  refit();
}

QSize ClippedLabel::sizeHint() const {
  const QFontMetrics m(font());
  if (lines_ == 1) return {std::min(m.horizontalAdvance(qs(full_)) + 2, 600), m.lineSpacing()};
  // A text of several lines would be as wide as its widest line: it wraps only where the room ends.
  int wide = 0;
  for (const auto& part : qs(full_).split('\n')) wide = std::max(wide, m.horizontalAdvance(part) + 2);
  return {wide, m.lineSpacing() * std::min(lines_, 2)};
}

QSize ClippedLabel::minimumSizeHint() const {
  const QFontMetrics m(font());
  return {0, m.lineSpacing()};
}

void ClippedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ClippedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // Painted in another font: the lines and the height are measured again.
  if (event->type() == QEvent::FontChange) refit();
}

void ClippedLabel::refit() {
  const QFontMetrics m(font());
  const int width = std::max(40, this->width());
  if (lines_ == 1) {
    QString one = qs(full_);
    one.replace('\n', ' ');
    setText(m.elidedText(one, mode_, width));
    setFixedHeight(m.lineSpacing());
    return;
  }
  // Lays the text out line by line and cuts the last line that fits. The text's own line breaks
  // break the layout's lines as they do the label's (the layout takes only the Unicode separator).
  QString all = qs(full_);
  all.replace('\n', QChar::LineSeparator);
  // A break that ends the text draws no line of its own.
  while (all.endsWith(QChar::LineSeparator)) all.chop(1);
  QTextLayout layout(all, font());
  layout.beginLayout();
  QString shown;
  int used = 0;
  while (true) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(width);
    if (used == lines_ - 1) {
      // The last line shown: what is left, up to its next break, with an ellipsis when more follows.
      const QString rest = all.mid(l.textStart());
      const qsizetype next = rest.indexOf(QChar::LineSeparator);
      const QString head = next < 0 ? rest : rest.left(next);
      shown += m.elidedText(next >= 0 ? head + QChar(0x2026) : head, Qt::ElideRight, width);
      ++used;
      break;
    }
    shown += all.mid(l.textStart(), l.textLength());
    ++used;
  }
  layout.endLayout();
  shown.replace(QChar::LineSeparator, '\n');
  setText(shown);
  setFixedHeight(m.lineSpacing() * std::max(1, used));
}

RodaziPageView::RodaziPageView(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard,
                               QWidget* parent)
    : QWidget(parent), model_(std::move(model)), dashboard_(std::move(dashboard)) {}

RodaziPageView::~RodaziPageView() = default;

void RodaziPageView::begin(std::function<void()> draw) {
  std::vector<std::shared_ptr<ObservationRegistrar>> read{model_->registrar};
  if (dashboard_) read.push_back(dashboard_->registrar);
  redraw_ = std::make_unique<ModelRedraw>(this, std::move(read), std::move(draw));
  redraw_->drawNow();
}

void RodaziPageView::drawSoon() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    if (redraw_) redraw_->drawNow();
  });
}

RodaziScaffoldPage::RodaziScaffoldPage(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard,
                                       QWidget* parent)
    : RodaziPageView(std::move(model), std::move(dashboard), parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scaffold_ = new SectionScaffold(this);
  layout->addWidget(scaffold_);
}

AdvancedDisclosure* RodaziScaffoldPage::disclosure(const std::string& key, const std::string& title) {
  auto* group = new AdvancedDisclosure(title);
  if (open_[key]) group->toggle()->click();
  QObject::connect(group->toggle(), &QToolButton::clicked, this, [this, key, group] { open_[key] = group->isOpen(); });
  return group;
}

// MARK: the section

RodaziSection::RodaziSection(std::shared_ptr<DashboardModel> dashboard, QWidget* parent)
    : QWidget(parent), dashboard_(std::move(dashboard)) {
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);

  headerBox_ = new QWidget(this);
  auto* headerLayout = new QVBoxLayout(headerBox_);
  headerLayout->setContentsMargins(22, 22, 22, 0);
  header_ = new PageHeader(DashSection::rodazi, std::string(RodaziSectionState::notSetUpSubtitle), headerBox_);
  headerLayout->addWidget(header_);
  stack_->addWidget(headerBox_);

  std::vector<RodaziTab> tabs(RodaziTabs::allCases.begin(), RodaziTabs::allCases.end());
  tabs_ = SubTabs::make<RodaziTab>(
      tabs, [this] { return state_.tab; }, [this](RodaziTab tab) { selectTab(tab); },
      [](const RodaziTab& t) { return std::string(RodaziTabs::title(t)); }, this);
  stack_->addWidget(tabs_);

  adopt(dashboard_->rodazi.get());
  // A new assistant model (the host's own replacing the placeholder) shows its pages anew.
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{dashboard_->registrar}, [this] {
    auto model = dashboard_->rodazi.get();
    if (model && model != shownModel_)
      QTimer::singleShot(0, this, [this, model] {
        if (dashboard_->rodazi.get() == model) adopt(model);
      });
  });
  redraw_->drawNow();
}

RodaziSection::~RodaziSection() = default;

void RodaziSection::adopt(std::shared_ptr<RodaziModel> model) {
  if (!model) model = RodaziModel::placeholder();
  shownModel_ = std::move(model);
  // The heading follows the worker's state.
  status_ = std::make_unique<ModelRedraw>(this, std::vector{shownModel_->registrar}, [this] {
    header_->subtitle()->setText(qs(RodaziSectionState::subtitle(*shownModel_)));
  });
  status_->drawNow();
  showContent();
}

void RodaziSection::selectTab(RodaziTab tab) {
  if (tab == state_.tab) return;
  state_.tab = tab;
  tabs_->setSelection(std::size_t(std::find(RodaziTabs::allCases.begin(), RodaziTabs::allCases.end(), tab) -
                                  RodaziTabs::allCases.begin()));
  showContent();
}

void RodaziSection::selectPage(RodaziPage page) {
  const auto list = RodaziTabs::pages(state_.tab);
  if (std::find(list.begin(), list.end(), page) == list.end() || state_.page() == page) return;
  state_.choose(page);
  showContent();
}

void RodaziSection::showContent() {
  // The old bar and page may be the sender of this change: they go once it is over.
  for (QWidget* old : {static_cast<QWidget*>(pageBarBox_), content_}) {
    if (!old) continue;
    stack_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  pageBarBox_ = nullptr;
  pageBar_ = nullptr;
  content_ = nullptr;
  auto model = shownModel_ ? shownModel_ : RodaziModel::placeholder();

  const auto pages = RodaziTabs::pages(state_.tab);
  if (!pages.empty()) {
    pageBar_ = SubTabs::make<RodaziPage>(
        pages, [this] { return state_.page().value_or(RodaziPage::skills); },
        [this](RodaziPage page) { selectPage(page); },
        [](const RodaziPage& p) { return std::string(RodaziPages::title(p)); });
    for (std::size_t i = 0; i < pageBar_->count(); ++i)
      if (auto* segment = pageBar_->segment(i)) segment->setFont(VornTheme::font(VornTheme::TextStyle::callout));
    pageBarBox_ = pageBar_;
    stack_->addWidget(pageBarBox_);
  }

  if (state_.tab == RodaziTab::overview) {
    content_ = new RodaziOverviewView(model, dashboard_);
  } else {
    switch (*state_.page()) {
      case RodaziPage::skills: content_ = new RodaziSkillsView(model); break;
      case RodaziPage::recipes: content_ = new RodaziRecipesView(model); break;
      case RodaziPage::connectors: content_ = new RodaziConnectorsView(model); break;
      case RodaziPage::toolsets: content_ = new RodaziToolsetsView(model); break;
      case RodaziPage::keys: content_ = new RodaziKeysView(model); break;
      case RodaziPage::sessions: content_ = new RodaziSessionsView(model); break;
      case RodaziPage::activity: content_ = new RodaziActivityView(model); break;
    }
  }
  stack_->addWidget(content_, 1);
  content_->show();
  if (pageBarBox_) pageBarBox_->show();
}

void RodaziSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once each time the section comes on screen: a new one for each sidebar showing, and this one
  // again when the kept host window is opened on it once more. A window the desktop gives back
  // (from being minimised) shows nothing anew.
  if (event->spontaneous()) return;
  ++refreshes_;
  if (shownModel_) shownModel_->refresh();
}

}  // namespace corvane
