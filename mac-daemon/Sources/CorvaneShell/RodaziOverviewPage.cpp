#include <QComboBox>
#include <QHBoxLayout>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <QPushButton>
#include <QTimer>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/PackageInfo.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/BusySpinner.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneShell/RodaziPageKit.h"
#include "CorvaneShell/RodaziPages.h"
#include "CorvaneQtBase/SystemColors.h"

namespace corvane {

using namespace rodazikit;

namespace {

// A pop-up of titled items, showing the item of `selected` (none when no item has it).
QComboBox* overviewPicker(const std::vector<RodaziOnMacContent::Item>& items, const std::string& selected,
                          std::function<void(const std::string&)> choose) {
  auto* box = pagePicker();
  int at = -1;
  for (const auto& item : items) {
    box->addItem(qs(item.title), qs(item.tag));
    if (item.tag == selected) at = box->count() - 1;
  }
  box->setCurrentIndex(at);
  QObject::connect(box, QOverload<int>::of(&QComboBox::activated), box, [box, choose](int index) {
    choose(box->itemData(index).toString().toStdString());
  });
  return box;
}

}  // namespace

RodaziOnMacCard::RodaziOnMacCard(std::shared_ptr<DashboardModel> dashboard, QWidget* parent)
    : QWidget(parent), dashboard_(std::move(dashboard)) {
  content_ = RodaziOnMacContent::make(*dashboard_, RodaziVoiceLanguage::current());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* card = new SectionCard(std::string(RodaziOnMacContent::card));
  layout->addWidget(card);

  auto* app = new SettingsRow("sparkles", VornTheme::color(KitColor::purple), std::string(RodaziOnMacContent::appTitle),
                              content_.detail);
  if (content_.badge) app->addTrailing(badge(*content_.badge));
  switch_ = new KitSwitch(content_.on, [d = dashboard_](bool on) { d->setRodaziOnMac(on); });
  app->addTrailing(switch_);
  card->addRow(app);

  auto* language = new SettingsRow("globe", VornTheme::azure(), std::string(RodaziOnMacContent::languageTitle),
                                   std::nullopt);
  language->addTrailing(overviewPicker(content_.languages, content_.language,
                                       [this](const std::string& tag) { chooseLanguage(tag); }));
  card->addRow(language);

  auto* microphone = new SettingsRow("mic.fill", VornTheme::color(KitColor::orange),
                                     std::string(RodaziOnMacContent::microphoneTitle),
                                     std::string(RodaziOnMacContent::microphoneDetail));
  microphone->addTrailing(overviewPicker(content_.microphones, content_.microphone,
                                         [this](const std::string& tag) { chooseMicrophone(tag); }));
  card->addRow(microphone);

  // The languages are fetched off the main queue while the list is empty; the answer lands on
  // the main queue, and is dropped when this card's picker is gone by then.
  if (content_.fetchLanguages) {
    std::weak_ptr<bool> shown = shown_;
    dashboard_->fetchRodaziLanguages([shown] { return !shown.expired(); });
  }
}

void RodaziOnMacCard::chooseLanguage(const std::string& tag) {
  RodaziVoiceLanguage::choose(dashboard_->rodaziSuite().get(), tag);
  dashboard_->rodaziLanguage = tag;
}

void RodaziOnMacCard::chooseMicrophone(const std::string& tag) {
  RodaziMicrophone::choose(dashboard_->rodaziSuite().get(), tag);
  dashboard_->rodaziMicrophone = tag;
}

RodaziOverviewContent::Inputs RodaziOverviewView::inputs() {
  RodaziOverviewContent::Inputs in;
  in.onAppleSilicon = RodaziInstaller::onAppleSilicon();
  in.locale = icu::Locale::getDefault().getName();
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString zoneId;
  if (zone) zone->getID(zoneId);
  zoneId.toUTF8String(in.timeZone);
  // The stand-in Mac meets the system version the assistant's own app needs.
  in.showsOnMac = true;
  const auto bundle = BundleIcon::resources().parent_path().parent_path();
  in.productLocation = PackageInfo::text(bundle, "VornProductLocation");
  return in;
}

RodaziOverviewView::RodaziOverviewView(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard,
                                       QWidget* parent)
    : RodaziOverviewView(std::move(model), std::move(dashboard), inputs(), parent) {}

RodaziOverviewView::RodaziOverviewView(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard,
                                       RodaziOverviewContent::Inputs inputs, QWidget* parent)
    : RodaziScaffoldPage(std::move(model), std::move(dashboard), parent), inputs_(std::move(inputs)) {
  begin([this] { draw(); });
}

void RodaziOverviewView::draw() {
  content_ = RodaziOverviewContent::make(*model_, inputs_);
  scaffold_->clearBlocks();
  restart_ = install_ = nullptr;
  const auto& c = content_;

  auto* status = new SectionCard(std::nullopt);
  auto* row = new SettingsRow(c.status.symbol, VornTheme::color(c.status.color), c.status.title, c.status.detail);
  if (c.status.restart) {
    restart_ = pageButton(std::string(RodaziOverviewContent::restartButton));
    restart_->setToolTip(qs(RodaziOverviewContent::restartHelp));
    QObject::connect(restart_, &QPushButton::clicked, this, [m = model_] {
      if (auto relaunch = m->onRelaunch.get()) relaunch();
    });
    row->addTrailing(restart_);
  }
  status->addRow(row);
  if (c.status.footnote) status->addRow(new Footnote(*c.status.footnote));
  scaffold_->addBlock(status);

  auto* voice = new SectionCard(std::nullopt);
  voice->addRow(new SettingsRow("person.wave.2.fill", VornTheme::color(c.voice.color), "Voice", c.voice.detail));
  scaffold_->addBlock(voice);

  if (c.onMac && dashboard_) scaffold_->addBlock(new RodaziOnMacCard(dashboard_));

  if (c.install) {
    auto* card = new SectionCard(std::string(RodaziOverviewContent::installCard));
    const auto& in = *c.install;
    using Look = RodaziOverviewContent::Install::Look;
    // At most six lines on screen: a long log line wraps, and the card keeps its size.
    auto tailLabel = [&] {
      TextLook look = tinted(VornTheme::TextStyle::caption2, KitColor::secondary);
      look.monospaced = true;
      look.selectable = true;
      auto* tail = new ClippedLabel(in.tail.value_or(""), int(RodaziOverviewContent::tailLines));
      paint(tail, look);
      return tail;
    };
    auto button = [&] {
      install_ = pageButton(in.button);
      install_->setEnabled(in.enabled);
      if (in.look == Look::staged) install_->setToolTip(qs(RodaziOverviewContent::reinstallHelp));
      QObject::connect(install_, &QPushButton::clicked, this, [m = model_] { m->installRodazi(); });
      return install_;
    };
    switch (in.look) {
      case Look::intro:
        card->addRow(text(in.text, tinted(VornTheme::TextStyle::callout, KitColor::secondary)));
        card->addRow(line({button()}));
        break;
      case Look::installing:
        card->addRow(line({new BusySpinner(14, SystemColors::secondaryLabel()),
                           text(in.text, primary(VornTheme::TextStyle::callout))},
                          8));
        card->addRow(tailLabel());
        break;
      case Look::staged:
        card->addRow(new InfoRow("Staged by", in.text, false));
        card->addRow(line({button()}, 10));
        break;
      case Look::failed:
        card->addRow(text(in.text, tinted(VornTheme::TextStyle::callout, KitColor::red)));
        card->addRow(tailLabel());
        card->addRow(line({button()}));
        break;
    }
    if (c.precise) {
      card->addRow(new RowDivider);
      auto* precise = new SettingsRow("scope", VornTheme::color(KitColor::pink), "Precise clicking", c.precise->detail);
      using T = RodaziOverviewContent::Precise::Trailing;
      switch (c.precise->trailing) {
        case T::install:
        case T::tryAgain: {
          auto* b = pageButton(c.precise->button);
          QObject::connect(b, &QPushButton::clicked, this, [m = model_] { m->installVevudaro(true); });
          precise->addTrailing(b);
          break;
        }
        case T::spinner: precise->addTrailing(new BusySpinner(14, SystemColors::secondaryLabel())); break;
        case T::ready: precise->addTrailing(badge({"Ready", KitColor::green})); break;
      }
      card->addRow(precise);
    }
    scaffold_->addBlock(card);
  }

  if (c.brain) {
    const auto& b = *c.brain;
    auto* card = new SectionCard(std::string("Brain"));
    auto* modelLabel = text("Model", tinted(VornTheme::TextStyle::callout, KitColor::secondary));
    modelLabel->setFixedWidth(InfoRow::labelWidth);
    TextLook value = primary(VornTheme::TextStyle::callout);
    value.selectable = true;
    value.wraps = false;
    auto* modelRow = line({modelLabel, text(b.model, value),
                           text(b.provider, tinted(VornTheme::TextStyle::callout, KitColor::secondary)),
                           b.modelNote ? text(*b.modelNote, tinted(VornTheme::TextStyle::caption, KitColor::tertiary))
                                       : nullptr},
                          6, true, Qt::AlignBaseline);
    modelRow->setToolTip(qs(RodaziOverviewContent::modelHelp));
    card->addRow(modelRow);
    card->addRow(new InfoRow("Reasoning", b.reasoning, false));
    auto* advanced = disclosure("brain");
    advanced->addContent(new InfoRow("Running on", b.runningOn, false));
    if (b.runningOnNote) advanced->addContent(new Footnote(*b.runningOnNote));
    advanced->addContent(new InfoRow("Version", b.version, false));
    advanced->addContent(new InfoRow("Toolsets", b.toolsets, false));
    advanced->addContent(new InfoRow("Plugins", b.plugins, false));
    advanced->addContent(new InfoRow("MCP servers", b.mcpServers, false));
    advanced->addContent(new InfoRow("Transport", b.transport, false));
    auto* path = new ClippedLabel(b.folder.string(), 1, Qt::ElideMiddle);
    TextLook mono = tinted(VornTheme::TextStyle::caption, KitColor::secondary);
    mono.monospaced = true;
    paint(path, mono);
    auto* show = pageButton(std::string(RodaziOverviewContent::showInFinder));
    QObject::connect(show, &QPushButton::clicked, this, [d = dashboard_, folder = b.folder] {
      if (d)
        if (const auto& workspace = d->platform().workspace) workspace->activateFileViewerSelecting({folder.string()});
    });
    auto* folderRow = new QWidget;
    auto* folderLine = new QHBoxLayout(folderRow);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderLine->addWidget(path, 1);
    folderLine->addWidget(show);
    advanced->addContent(folderRow);
    card->addRow(advanced);
    scaffold_->addBlock(card);
  } else {
    auto* card = new SectionCard(std::string("Set up"));
    card->addRow(new Explanation(std::string(RodaziOverviewContent::setUpText)));
    auto* advanced = disclosure("setUp");
    advanced->addContent(new Footnote(c.setUpFootnote));
    card->addRow(advanced);
    scaffold_->addBlock(card);
  }

  if (c.loadError) scaffold_->addBlock(text(*c.loadError, tinted(VornTheme::TextStyle::caption, KitColor::red)));
}

}  // namespace corvane
