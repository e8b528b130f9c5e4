#include "CorvaneShell/DashboardPages.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPolygonF>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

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
    case PageButtonLook::plain:
      // The kit's own secondary button: accent text on a light rounded fill, no bevel.
      button->setStyleSheet(QString("QPushButton { color: %1; background: rgba(118, 118, 128, 36); border: none;"
                                    " border-radius: 6px; %2 }"
                                    "QPushButton:hover { background: rgba(118, 118, 128, 56); }"
                                    "QPushButton:pressed { background: rgba(118, 118, 128, 80); }"
                                    "QPushButton:disabled { color: rgba(60, 60, 67, 90); }")
                                .arg(SystemColors::accent().name(), padding));
      break;
    case PageButtonLook::prominent:
      button->setStyleSheet(QString("QPushButton { color: white; background: %1; border: none; border-radius: 6px; %2 }"
                                    "QPushButton:disabled { background: rgba(0,122,255,90); }")
                                .arg(SystemColors::accent().name(), padding));
      break;
    case PageButtonLook::destructive:
      button->setStyleSheet(QString("QPushButton { color: %1; background: rgba(255, 59, 48, 28); border: none;"
                                    " border-radius: 6px; %2 }"
                                    "QPushButton:hover { background: rgba(255, 59, 48, 48); }"
                                    "QPushButton:disabled { color: rgba(60, 60, 67, 90); }")
                                .arg(SystemColors::red().name(), padding));
      break;
  }
  if (large) button->setFont(VornTheme::font(VornTheme::TextStyle::body, QFont::Medium));
  return button;
}

int buttonBaseline(const QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  option.rect = QRect(QPoint(0, 0), button->sizeHint());
  const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const QFontMetrics m(button->font());
  return contents.top() + (contents.height() - m.height()) / 2 + m.ascent();
}

namespace KitControlColors {
// The plain button's fill, so a picker sits beside the buttons as one of them.
QColor pickerFill() { return QColor(118, 118, 128, 36); }
QColor fieldFill() { return SystemColors::controlBackground(); }
QColor fieldBorder() { return SystemColors::tertiaryLabel(); }
}  // namespace KitControlColors

namespace {

// A colour as a style sheet takes it, its opacity kept.
QString css(const QColor& c) { return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()); }

class KitPicker : public QComboBox {
 public:
  static constexpr int rowHeight = 22, radius = 6, leading = 9, chevronBox = 20;

  explicit KitPicker(QWidget* parent) : QComboBox(parent) {
    setFont(VornTheme::font(VornTheme::TextStyle::body));
    setAttribute(Qt::WA_Hover);
    setFixedHeight(rowHeight);
    // The list it opens: the kit's white card with the accent on the hovered item.
    view()->setStyleSheet(QString("QAbstractItemView { background: white; border: 1px solid %1; outline: none;"
                                  " selection-background-color: %2; selection-color: white; padding: 4px; }")
                              .arg(css(KitControlColors::fieldBorder()), SystemColors::accent().name()));
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    return {leading + widest + 6 + chevronBox, rowHeight};
  }
  QSize minimumSizeHint() const override { return {leading + chevronBox + 12, rowHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QColor fill = KitControlColors::pickerFill();
    if (isEnabled() && (down_ || view()->isVisible())) fill.setAlpha(80);
    else if (isEnabled() && underMouse()) fill.setAlpha(56);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, fill);
    if (keyboardFocus_ && hasFocus()) {
      QColor ring = SystemColors::accent();
      ring.setAlpha(150);
      p.setPen(QPen(ring, 2));
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    const QColor ink = isEnabled() ? SystemColors::label() : SystemColors::tertiaryLabel();
    p.setPen(ink);
    p.setFont(font());
    const QRect textBox = rect().adjusted(leading, 0, -chevronBox, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(currentText(), Qt::ElideRight, textBox.width()));
    // The up-and-down chevrons of a pop-up button.
    const QColor glyph = isEnabled() ? SystemColors::secondaryLabel() : SystemColors::tertiaryLabel();
    p.setPen(QPen(glyph, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double cx = width() - chevronBox / 2.0 - 1, cy = rowHeight / 2.0;
    p.drawPolyline(QPolygonF({{cx - 3, cy - 2}, {cx, cy - 5}, {cx + 3, cy - 2}}));
    p.drawPolyline(QPolygonF({{cx - 3, cy + 2}, {cx, cy + 5}, {cx + 3, cy + 2}}));
  }
  void focusInEvent(QFocusEvent* e) override {
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    QComboBox::focusInEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    keyboardFocus_ = false;
    QComboBox::focusOutEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    down_ = true;
    update();
    QComboBox::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    down_ = false;
    update();
    QComboBox::mouseReleaseEvent(e);
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    down_ = false;
    update();
  }

 private:
  bool keyboardFocus_ = false, down_ = false;
};

}  // namespace

QComboBox* pagePicker(QWidget* parent) { return new KitPicker(parent); }

void kitField(QLineEdit* field) {
  field->setFont(VornTheme::font(VornTheme::TextStyle::body));
  field->setFrame(true);
  field->setStyleSheet(QString("QLineEdit { background: %1; color: black; border: 1px solid %2; border-radius: 6px;"
                               " padding: 2px 7px; selection-background-color: %3; selection-color: white; }"
                               "QLineEdit:focus { border: 1px solid %3; }"
                               "QLineEdit:disabled { color: %4; background: %5; }")
                           .arg(css(KitControlColors::fieldFill()), css(KitControlColors::fieldBorder()), SystemColors::accent().name(),
                                css(SystemColors::tertiaryLabel()), css(QColor(118, 118, 128, 20))));
}

KitSheet::KitSheet(QWidget* over, const std::string& title, const std::string& message)
    : QWidget(over ? over->window() : nullptr) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  hide();
  card_ = new QWidget(this);
  card_->setObjectName("kitSheet");
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setStyleSheet("#kitSheet { background: white; border-radius: 12px; border: 1px solid rgba(0, 0, 0, 30); }");
  card_->setFixedWidth(360);
  auto* stack = new QVBoxLayout(card_);
  stack->setContentsMargins(22, 20, 22, 18);
  stack->setSpacing(8);
  title_ = new QLabel(QString::fromStdString(title), card_);
  title_->setFont(VornTheme::font(VornTheme::TextStyle::body, QFont::DemiBold));
  title_->setWordWrap(true);
  message_ = new QLabel(QString::fromStdString(message), card_);
  message_->setFont(VornTheme::font(VornTheme::TextStyle::callout));
  message_->setWordWrap(true);
  QPalette dim = message_->palette();
  dim.setColor(QPalette::WindowText, SystemColors::secondaryLabel());
  message_->setPalette(dim);
  stack->addWidget(title_);
  stack->addWidget(message_);
  stack->addSpacing(8);
  row_ = new QHBoxLayout;
  row_->setSpacing(8);
  row_->addStretch(1);
  stack->addLayout(row_);
  if (parentWidget()) parentWidget()->installEventFilter(this);
}

QPushButton* KitSheet::addButton(const std::string& title, PageButtonLook look, bool cancels) {
  auto* button = pageButton(title, look, true);
  button->setParent(card_);
  const std::size_t index = buttons_.size();
  QObject::connect(button, &QPushButton::clicked, this, [this, index] { finish(index); });
  buttons_.push_back(button);
  row_->addWidget(button);
  if (cancels) cancel_ = button;
  return button;
}

void KitSheet::open() {
  if (auto* over = parentWidget()) setGeometry(over->rect());
  card_->adjustSize();
  card_->move((width() - card_->width()) / 2, std::max(24, (height() - card_->height()) / 3));
  show();
  raise();
  setFocus();
  // The safe choice has the focus, as a stock sheet's default button would.
  if (cancel_) cancel_->setFocus();
  else if (!buttons_.empty()) buttons_.back()->setFocus();
}

std::optional<std::size_t> KitSheet::exec() {
  std::optional<std::size_t> chosen;
  QEventLoop loop;
  auto before = onClosed;
  onClosed = [&, before](std::optional<std::size_t> c) {
    chosen = c;
    if (before) before(c);
    loop.quit();
  };
  open();
  if (!finished_) loop.exec();
  return chosen;
}

QString KitSheet::title() const { return title_->text(); }
QString KitSheet::message() const { return message_->text(); }

void KitSheet::finish(std::optional<std::size_t> chosen) {
  if (finished_) return;
  finished_ = true;
  hide();
  if (onClosed) onClosed(chosen);
}

void KitSheet::paintEvent(QPaintEvent*) {
  // The window behind, dimmed: it takes no input until a choice is made.
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 70));
}

void KitSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && cancel_) {
    cancel_->click();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !buttons_.empty()) {
    (cancel_ ? cancel_ : buttons_.back())->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool KitSheet::eventFilter(QObject* watched, QEvent* event) {
  // It keeps covering its window as the window is resized.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) open();
  return QWidget::eventFilter(watched, event);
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
