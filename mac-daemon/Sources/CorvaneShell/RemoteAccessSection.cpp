#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
QString remoteText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QLabel* remoteSecondary(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(remoteText(text), parent);
  label->setFont(VornTheme::font(VornTheme::TextStyle::callout));
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel());
  label->setPalette(palette);
  return label;
}

// One numbered step: the number in a 20-point accent disc, then the text.
QWidget* remoteStep(int number, std::string_view text) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* disc = new QLabel(QString::number(number), line);
  disc->setFixedSize(20, 20);
  disc->setAlignment(Qt::AlignCenter);
  disc->setFont(VornTheme::font(VornTheme::TextStyle::caption, QFont::Bold));
  disc->setStyleSheet(QString("QLabel { color: white; background: %1; border-radius: 10px; }")
                          .arg(SystemColors::accent().name()));
  row->addWidget(disc, 0, Qt::AlignTop);
  row->addWidget(remoteSecondary(text, line), 1, Qt::AlignTop);
  return line;
}
}  // namespace

TailscaleMark::TailscaleMark(double size, QColor color, QWidget* parent)
    : QWidget(parent), geometry_(TailscaleMarkGeometry::of(size)), color_(color) {
  const int side = int(std::ceil(size));
  setFixedSize(side, side);
}

void TailscaleMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double origin = (width() - geometry_.size) / 2;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      QColor dot = color_;
      dot.setAlphaF(float(color_.alphaF() * TailscaleMarkGeometry::opacity(r, c)));
      p.setBrush(dot);
      p.drawEllipse(QRectF(origin + geometry_.offset(c), origin + geometry_.offset(r), geometry_.dot, geometry_.dot));
    }
}

RemoteAccessSection::RemoteAccessSection(std::shared_ptr<DashboardModel> model, QWidget* parent)
    : SectionPage(DashSection::remoteAccess, std::string(RemoteAccessContent::subtitle), parent),
      model_(std::move(model)) {
  drawFrom(model_, [this] { draw(); });
}

void RemoteAccessSection::openTailscale() {
  // The package's information file names the page, beside its Resources folder.
  const auto bundle = BundleIcon::resources().parent_path().parent_path();
  const auto address = RemoteAccessContent::downloadAddress(bundle);
  if (!address) return;
  // Once: through the workspace, and in the desktop's own browser only when the workspace did not open it.
  const auto& workspace = model_->platform().workspace;
  if (workspace && workspace->openURL(*address)) return;
  DesktopBrowser::open(*address);
}

void RemoteAccessSection::draw() {
  content_ = RemoteAccessContent::make(model_->tailscaleIP.get());
  restart();
  address_ = nullptr;

  auto* first = new SectionCard(std::nullopt);
  auto* status = new SettingsRow(std::string(content_.symbol), VornTheme::color(content_.color),
                                 std::string(content_.title), std::string(content_.detail));
  if (content_.address) {
    address_ = new QLabel(QString::fromStdString(*content_.address));
    address_->setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Normal, true));
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = address_->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel());
    address_->setPalette(palette);
    status->addTrailing(address_);
  }
  first->addRow(status);
  scaffold()->addBlock(first);

  auto* same = new SectionCard(std::string(RemoteAccessContent::sameNetworkCard));
  same->addRow(new SettingsRow(std::string(RemoteAccessContent::sameNetworkSymbol), VornTheme::azure(),
                               std::string(RemoteAccessContent::sameNetworkTitle),
                               std::string(RemoteAccessContent::sameNetworkDetail)));
  scaffold()->addBlock(same);

  auto* away = new SectionCard(std::string(RemoteAccessContent::awayCard));
  auto* intro = new QWidget;
  auto* introRow = new QHBoxLayout(intro);
  introRow->setContentsMargins(0, 0, 0, 0);
  introRow->setSpacing(12);
  auto* markBox = new QWidget(intro);
  markBox->setFixedWidth(22);
  auto* markLayout = new QHBoxLayout(markBox);
  markLayout->setContentsMargins(0, 0, 0, 0);
  markLayout->addWidget(new TailscaleMark(20, SystemColors::label(), markBox), 0, Qt::AlignCenter);
  introRow->addWidget(markBox, 0, Qt::AlignTop);
  introRow->addWidget(remoteSecondary(RemoteAccessContent::awayIntro, intro), 1, Qt::AlignTop);
  away->addRow(intro);
  away->addRow(new RowDivider(nullptr, 0));
  int number = 1;
  for (auto step : RemoteAccessContent::steps) away->addRow(remoteStep(number++, step));
  get_ = pageButton(std::string(RemoteAccessContent::getButton), PageButtonLook::prominent);
  QObject::connect(get_, &QPushButton::clicked, this, [this] { openTailscale(); });
  auto* getRow = new QWidget;
  auto* getLayout = new QHBoxLayout(getRow);
  getLayout->setContentsMargins(0, 2, 0, 0);
  getLayout->addWidget(get_);
  getLayout->addStretch(1);
  away->addRow(getRow);
  scaffold()->addBlock(away);

  auto* why = new SectionCard(std::string(RemoteAccessContent::whyCard));
  why->addRow(remoteSecondary(RemoteAccessContent::whyText, nullptr));
  scaffold()->addBlock(why);
}

}  // namespace corvane
