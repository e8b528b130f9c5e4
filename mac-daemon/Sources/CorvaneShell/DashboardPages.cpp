#include "CorvaneShell/DashboardPages.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "CorvaneApp/Dashboard/DashSection.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/ModelRedraw.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"
#include "platform/Pasteboard.h"

namespace corvane {

void copyPairingLink(const DashboardModel& model) {
  const auto link = model.link.get();
  if (!link) return;
  if (auto pasteboard = model.platform().pasteboard) {
    pasteboard->clearContents();
    pasteboard->writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, *link}}}});
  }
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(*link));
}

namespace DesktopBrowser {
namespace {
std::function<void(const std::string&)>& browserOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}
}  // namespace

void open(const std::string& address) {
  if (const auto& opener = browserOpener()) {
    opener(address);
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

void useOpener(std::function<void(const std::string&)> opener) { browserOpener() = std::move(opener); }
}  // namespace DesktopBrowser

QPushButton* pageButton(const std::string& title, PageButtonLook look, bool large) {
  auto* button = new QPushButton(VornTheme::controlTitle(title));
  const char* padding = large ? "padding: 5px 14px;" : "padding: 3px 10px;";
  switch (look) {
    case PageButtonLook::plain: break;
    case PageButtonLook::prominent:
      button->setStyleSheet(QString("QPushButton { color: white; background: %1; border: none; border-radius: 6px; %2 }"
                                    "QPushButton:disabled { background: rgba(0,122,255,90); }")
                                .arg(SystemColors::accent().name(), padding));
      break;
    case PageButtonLook::destructive:
      button->setStyleSheet(QString("QPushButton { color: %1; %2 }").arg(SystemColors::red().name(), padding));
      break;
  }
  if (large) button->setFont(VornTheme::font(VornTheme::TextStyle::body, QFont::Medium));
  return button;
}

SectionPage::SectionPage(DashSection section, std::string subtitle, QWidget* parent)
    : QWidget(parent), section_(section), subtitle_(std::move(subtitle)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scaffold_ = new SectionScaffold(this);
  layout->addWidget(scaffold_);
  scaffold_->addBlock(new PageHeader(section_, subtitle_));
}

SectionPage::~SectionPage() = default;

void SectionPage::restart() {
  scaffold_->clearBlocks();
  scaffold_->addBlock(new PageHeader(section_, subtitle_));
}

void SectionPage::drawFrom(const std::shared_ptr<DashboardModel>& model, std::function<void()> draw) {
  redraw_ = std::make_unique<ModelRedraw>(this, std::vector{model->registrar}, std::move(draw));
  redraw_->drawNow();
}

void SectionPage::drawSoon() {
  if (drawPending_) return;
  drawPending_ = true;
  QTimer::singleShot(0, this, [this] {
    drawPending_ = false;
    if (redraw_) redraw_->drawNow();
  });
}

}  // namespace corvane
