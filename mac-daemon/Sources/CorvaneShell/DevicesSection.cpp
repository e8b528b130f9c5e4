#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/VornTheme.h"

namespace corvane {

namespace {
QString devicesText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

void devicesTint(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

QWidget* devicesColumn(QWidget* parent = nullptr, int spacing = 10) {
  auto* column = new QWidget(parent);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return column;
}
}  // namespace

DevicesSection::DevicesSection(std::shared_ptr<DashboardModel> model, std::function<void()> onGoToRemote,
                               QWidget* parent)
    : SectionPage(DashSection::devices, std::string(DevicesContent::subtitle), parent),
      model_(std::move(model)),
      onGoToRemote_(std::move(onGoToRemote)) {
  drawFrom(model_, [this] { draw(); });
}

KitSwitch* DevicesSection::unlockSwitch(const std::string& deviceId) const {
  auto it = switches_.find(deviceId);
  return it == switches_.end() ? nullptr : it->second;
}

void DevicesSection::draw() {
  // A field disabled by a running save keeps the focus it had before.
  if (field_ && field_->isEnabled()) fieldHadFocus_ = field_->hasFocus();
  else if (!field_) fieldHadFocus_ = fieldHadFocus_ && form_.editingPassword;
  content_ = DevicesContent::make(*model_, form_, HostClock::wallNow());
  restart();
  addressLine_ = nullptr;
  pairButton_ = copyLink_ = save_ = cancel_ = change_ = remove_ = allow_ = cancelUnlock_ = nullptr;
  field_ = nullptr;
  problem_ = nullptr;
  notice_ = nullptr;
  switches_.clear();

  auto* pairing = new SectionCard(std::string(content_.pairingTitle));
  pairing->addRow(pairingCard());
  scaffold()->addBlock(pairing);

  if (content_.emptyDevices) {
    auto* card = new SectionCard(std::string(DevicesContent::devicesCard));
    card->addRow(new SettingsRow(std::string(DevicesContent::emptySymbol), SystemColors::teal(),
                                 std::string(DevicesContent::emptyTitle), std::string(DevicesContent::emptyDetail)));
    scaffold()->addBlock(card);
  } else {
    if (!content_.devices.empty()) {
      auto* card = new SectionCard(std::string(DevicesContent::devicesCard));
      for (const auto& row : content_.devices) {
        if (row.divider) card->addRow(new RowDivider);
        card->addRow(deviceGroup(row));
      }
      scaffold()->addBlock(card);
    }
    if (!content_.peers.empty()) {
      auto* card = new SectionCard(std::string(DevicesContent::peersCard));
      for (const auto& peer : content_.peers) {
        if (peer.divider) card->addRow(new RowDivider);
        auto* line = new SettingsRow(std::string(DevicesContent::peerSymbol), SystemColors::gray(), peer.title,
                                     peer.detail);
        line->addTrailing(new Badge(std::string(DevicesContent::peerBadge), VornTheme::azure()));
        card->addRow(line);
      }
      scaffold()->addBlock(card);
    }
  }

  auto* unlock = new SectionCard(std::string(DevicesContent::unlockCardTitle));
  unlock->addRow(unlockCard());
  scaffold()->addBlock(unlock);

  remoteCard_ = new LinkCard(std::string(DevicesContent::remoteIcon), std::string(DevicesContent::remoteTitle),
                             std::string(DevicesContent::remoteDetail), [this] {
                               if (onGoToRemote_) onGoToRemote_();
                             });
  scaffold()->addBlock(remoteCard_);
}

QWidget* DevicesSection::pairingCard() {
  auto* orb = devicesColumn(nullptr, 12);
  auto* first = new QHBoxLayout;
  first->setSpacing(14);
  first->addWidget(new SymbolView(std::string(DevicesContent::orbSymbol), VornTheme::azure(), 24, 40, orb), 0,
                   Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* title = new QLabel(devicesText(DevicesContent::orbTitle), orb);
  title->setFont(VornTheme::font(VornTheme::TextStyle::body, QFont::Medium));
  texts->addWidget(title);
  texts->addWidget(new Explanation(std::string(DevicesContent::orbDetail), orb));
  first->addLayout(texts, 1);
  first->addSpacing(12);
  pairButton_ = pageButton(std::string(DevicesContent::pairButton), PageButtonLook::prominent, true);
  pairButton_->setParent(orb);
  QObject::connect(pairButton_, &QPushButton::clicked, this, [this] {
    if (const auto& pair = model_->onPairNewDevice.get()) pair();
  });
  first->addWidget(pairButton_, 0, Qt::AlignVCenter);
  orb->layout()->addItem(first);
  if (!content_.linkRow) return orb;
  orb->layout()->addWidget(new RowDivider(orb));
  auto* second = new QHBoxLayout;
  addressLine_ = new QLabel(QString::fromStdString(content_.addressSummary), orb);
  addressLine_->setFont(VornTheme::font(VornTheme::TextStyle::callout, QFont::Normal, true));
  addressLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  devicesTint(addressLine_, SystemColors::secondaryLabel());
  copyLink_ = pageButton(std::string(DevicesContent::copyLinkButton));
  copyLink_->setParent(orb);
  QObject::connect(copyLink_, &QPushButton::clicked, this, [this] { copyPairingLink(*model_); });
  // The row stands on the first text baseline: the address's first line level with the button's title.
  const int lower = buttonBaseline(copyLink_) - QFontMetrics(addressLine_->font()).ascent();
  addressLine_->setContentsMargins(0, std::max(lower, 0), 0, 0);
  second->addWidget(addressLine_, 0, Qt::AlignTop);
  second->addStretch(1);
  second->addSpacing(12);
  auto* button = new QWidget(orb);
  auto* buttonBox = new QVBoxLayout(button);
  buttonBox->setContentsMargins(0, std::max(-lower, 0), 0, 0);
  buttonBox->addWidget(copyLink_);
  second->addWidget(button, 0, Qt::AlignTop);
  orb->layout()->addItem(second);
  return orb;
}

QWidget* DevicesSection::deviceGroup(const DevicesContent::DeviceRow& row) {
  auto* group = devicesColumn(nullptr, 8);
  auto* line = new SettingsRow(row.symbol, SystemColors::teal(), row.name, row.detail);
  auto* label = new QLabel(devicesText(DevicesContent::switchLabel));
  label->setFont(VornTheme::font(VornTheme::TextStyle::caption));
  line->addTrailing(label);
  auto* toggle = new KitSwitch(
      row.canUnlock, [this, id = row.id](bool on) { model_->setCanUnlock(id, on); }, KitSwitch::Size::small);
  toggle->setIdentity(row.switchIdentity);
  toggle->setEnabled(row.switchEnabled);
  toggle->setToolTip(QString::fromStdString(row.switchHelp));
  toggle->setAccessibleName(devicesText(DevicesContent::switchLabel));
  line->addTrailing(toggle);
  switches_[row.id] = toggle;
  group->layout()->addWidget(line);
  if (row.confirmation) {
    auto* ask = new StatusHeader(std::string(DevicesContent::confirmIcon), SystemColors::orange(),
                                 row.confirmation->title, std::nullopt);
    cancelUnlock_ = pageButton(std::string(DevicesContent::cancelButton));
    QObject::connect(cancelUnlock_, &QPushButton::clicked, this, [this] { model_->pendingUnlock = std::nullopt; });
    ask->addTrailing(cancelUnlock_);
    allow_ = pageButton(std::string(DevicesContent::allowButton), PageButtonLook::prominent);
    QObject::connect(allow_, &QPushButton::clicked, this, [this] { model_->confirmUnlock(); });
    ask->addTrailing(allow_);
    group->layout()->addWidget(ask);
  }
  if (row.notice) {
    notice_ = new StatusHeader(std::string(DevicesContent::noticeIcon), SystemColors::orange(), *row.notice,
                               std::nullopt);
    group->layout()->addWidget(notice_);
  }
  return group;
}

QWidget* DevicesSection::unlockCard() {
  auto* card = devicesColumn(nullptr, 12);
  card->layout()->addWidget(new SettingsRow(std::string(DevicesContent::faceSymbol), SystemColors::green(),
                                            std::string(DevicesContent::faceTitle),
                                            std::string(DevicesContent::faceDetail)));
  if (content_.setAsideNotice) {
    card->layout()->addWidget(new RowDivider);
    card->layout()->addWidget(new StatusHeader(std::string(DevicesContent::setAsideIcon), SystemColors::orange(),
                                               *content_.setAsideNotice, std::nullopt));
  }
  if (content_.resetNotice) {
    card->layout()->addWidget(new RowDivider);
    card->layout()->addWidget(new StatusHeader(std::string(DevicesContent::resetIcon), SystemColors::blue(),
                                               std::string(DevicesContent::resetTitle), std::nullopt));
  }
  if (content_.passwordArea == DevicesContent::PasswordArea::stored) {
    auto* stored = new StatusHeader(std::string(DevicesContent::storedIcon), SystemColors::green(),
                                    std::string(DevicesContent::storedTitle), std::nullopt);
    change_ = pageButton(std::string(DevicesContent::changeButton));
    QObject::connect(change_, &QPushButton::clicked, this, [this] {
      form_.change();
      fieldHadFocus_ = true;
      drawSoon();
    });
    stored->addTrailing(change_);
    remove_ = pageButton(std::string(DevicesContent::removeButton));
    QObject::connect(remove_, &QPushButton::clicked, this, [this] { model_->clearUnlockPassword(); });
    stored->addTrailing(remove_);
    card->layout()->addWidget(stored);
    return card;
  }
  auto* form = devicesColumn(nullptr, 6);
  auto* line = new QHBoxLayout;
  line->setSpacing(10);
  field_ = new QLineEdit(form);
  kitField(field_);
  field_->setEchoMode(QLineEdit::Password);
  field_->setPlaceholderText(devicesText(DevicesContent::placeholder));
  field_->setText(QString::fromStdString(form_.password));
  field_->setEnabled(content_.formEnabled);
  QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Crypto::wipe(form_.password);
    form_.password = text.toStdString();
    if (save_) save_->setEnabled(!form_.password.empty() && !form_.saving);
  });
  // Return saves even while the field is empty: the account's check answers.
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { savePassword(); });
  line->addWidget(field_, 1);
  save_ = pageButton(std::string(DevicesContent::saveButton));
  save_->setParent(form);
  save_->setEnabled(content_.saveEnabled);
  QObject::connect(save_, &QPushButton::clicked, this, [this] { savePassword(); });
  line->addWidget(save_);
  if (content_.cancelShown) {
    cancel_ = pageButton(std::string(DevicesContent::cancelButton));
    cancel_->setParent(form);
    cancel_->setEnabled(content_.formEnabled);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
      form_.cancel();
      drawSoon();
    });
    line->addWidget(cancel_);
  }
  form->layout()->addItem(line);
  if (content_.passwordProblem) {
    problem_ = new QLabel(QString::fromStdString(*content_.passwordProblem), form);
    problem_->setFont(VornTheme::font(VornTheme::TextStyle::caption));
    problem_->setWordWrap(true);
    devicesTint(problem_, SystemColors::red());
    form->layout()->addWidget(problem_);
  }
  card->layout()->addWidget(form);
  // Once the new field is shown (the layout shows it on the next turn), it takes the focus back.
  if (fieldHadFocus_ && content_.formEnabled)
    QMetaObject::invokeMethod(field_, [field = field_] { field->setFocus(); }, Qt::QueuedConnection);
  return card;
}

void DevicesSection::savePassword() {
  if (form_.saving) return;
  form_.beginSave();
  // The model gets its own copy, which it wipes once checked; the form keeps the typed text for a retry.
  std::string typed = form_.password;
  fieldHadFocus_ = field_ && field_->hasFocus();
  if (field_) field_->setEnabled(false);
  if (save_) save_->setEnabled(false);
  if (cancel_) cancel_->setEnabled(false);
  drawSoon();
  QPointer<DevicesSection> self(this);
  model_->storeUnlockPassword(std::move(typed), [self](std::optional<DashboardModel::SaveFailure> failure) {
    if (!self) return;
    self->form_.finishSave(failure);
    self->drawSoon();
  });
}

}  // namespace corvane
