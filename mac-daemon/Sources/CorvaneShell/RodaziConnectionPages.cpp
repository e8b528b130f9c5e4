#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneShell/VornTheme.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneShell/RodaziPageKit.h"
#include "CorvaneShell/RodaziPages.h"

namespace corvane {

using namespace rodazikit;

namespace {

// The intro's backquoted argument as inline code, the rest as plain text.
QString connectionMarkup(const std::string& source) {
  QString out;
  bool code = false;
  QString piece;
  auto flush = [&] {
    out += code ? "<code style=\"font-family: monospace\">" + piece.toHtmlEscaped() + "</code>" : piece.toHtmlEscaped();
    piece.clear();
  };
  for (QChar ch : qs(source)) {
    if (ch == '`') {
      flush();
      code = !code;
    } else {
      piece += ch;
    }
  }
  flush();
  return out;
}

QLineEdit* connectionField(const std::string& placeholder, const std::string& value, int width) {
  auto* field = new QLineEdit(qs(value));
  kitField(field);
  field->setPlaceholderText(qs(placeholder));
  if (width > 0) field->setFixedWidth(width);
  return field;
}

}  // namespace

// MARK: toolsets

RodaziToolsetsView::RodaziToolsetsView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziScaffoldPage(std::move(model), nullptr, parent) {
  begin([this] { draw(); });
}

void RodaziToolsetsView::draw() {
  content_ = RodaziToolsetsContent::make(*model_);
  scaffold_->clearBlocks();
  auto* first = new SectionCard(std::nullopt);
  // The card's two texts are one column, closer together than the card's rows.
  auto* column = new QWidget;
  auto* lines = new QVBoxLayout(column);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(6);
  auto* intro = new QLabel(connectionMarkup(content_.intro));
  intro->setTextFormat(Qt::RichText);
  intro->setWordWrap(true);
  paint(intro, primary(VornTheme::TextStyle::callout));
  lines->addWidget(intro);
  lines->addWidget(text(RodaziToolsetsContent::alwaysNote, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
  first->addRow(column);
  scaffold_->addBlock(first);

  if (content_.placeholder) {
    auto* card = new SectionCard(std::string(RodaziToolsetsContent::placeholderCard));
    card->addRow(new Explanation(std::string(RodaziToolsetsContent::placeholderText)));
    auto* advanced = disclosure("toolsets");
    advanced->addContent(new Footnote(std::string(RodaziToolsetsContent::placeholderNote)));
    card->addRow(advanced);
    scaffold_->addBlock(card);
    return;
  }
  // The placeholder is gone: when it is shown anew its disclosure starts closed.
  forgetDisclosure("toolsets");
  for (const auto& g : content_.groups) {
    auto* card = new SectionCard(g.title);
    card->addRow(text(g.note, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
    for (const auto& r : g.rows) {
      card->addRow(divider());
      auto* row = new QWidget;
      QHBoxLayout* across = nullptr;
      auto* stack = infoColumn(row, across);
      auto* toggle = new KitSwitch(r.on, [m = model_, name = r.name](bool on) { m->setToolset(name, on); },
                                   KitSwitch::Size::small);
      toggle->setIdentity(r.name);
      across->insertWidget(0, toggle, 0, Qt::AlignTop);
      TextLook name = primary(VornTheme::TextStyle::body, QFont::Medium);
      name.wraps = false;
      stack->addWidget(line({text(r.name, name), text(r.size, tinted(VornTheme::TextStyle::caption, KitColor::secondary))}));
      stack->addWidget(text(r.description, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
      if (r.tools) {
        TextLook tools = tinted(VornTheme::TextStyle::caption2, KitColor::tertiary);
        tools.monospaced = true;
        stack->addWidget(text(*r.tools, tools));
      }
      card->addRow(row);
    }
    scaffold_->addBlock(card);
  }
}

// MARK: connectors and MCP servers

RodaziConnectorsView::RodaziConnectorsView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziScaffoldPage(std::move(model), nullptr, parent) {
  begin([this] { draw(); });
}

QLineEdit* RodaziConnectorsView::field(const std::string& placeholder) const {
  auto it = fields_.find(placeholder);
  return it == fields_.end() ? nullptr : it->second;
}

void RodaziConnectorsView::add() { RodaziConnectorsContent::add(*model_, draft_); }

void RodaziConnectorsView::confirmRemoval() {
  if (!removing_) return;
  if (confirmed(this, RodaziConnectorsContent::removeTitle, RodaziConnectorsContent::removeMessage,
                RodaziConnectorsContent::removeButton(removing_)))
    RodaziConnectorsContent::confirmRemoval(*model_, removing_);
  removing_.reset();
  drawSoon();
}

QWidget* RodaziConnectorsView::connectorRow(const RodaziConnectorsContent::Row& r) {
  auto* row = new QWidget;
  QHBoxLayout* across = nullptr;
  auto* stack = infoColumn(row, across);
  TextLook title = primary(VornTheme::TextStyle::body, QFont::Medium);
  title.wraps = false;
  stack->addWidget(line({text(r.title, title), text(r.kind, tinted(VornTheme::TextStyle::caption, KitColor::secondary)),
                         badge(r.status)}));
  if (r.reason) {
    TextLook look = tinted(VornTheme::TextStyle::caption, KitColor::red);
    look.selectable = true;
    stack->addWidget(text(*r.reason, look));
  }
  if (r.note) stack->addWidget(text(r.note->text, tinted(VornTheme::TextStyle::caption, r.note->color)));
  if (r.permission)
    stack->addWidget(text(r.permission->text, tinted(VornTheme::TextStyle::caption, r.permission->color)));
  if (r.fullDisk) {
    if (r.fullDisk->on) {
      stack->addWidget(text(RodaziConnectorsContent::fullDiskOn, tinted(VornTheme::TextStyle::caption, KitColor::green)));
    } else {
      auto* open = pageButton("Open System Settings");
      open->setFont(VornTheme::font(VornTheme::TextStyle::caption2));
      QObject::connect(open, &QPushButton::clicked, this, [m = model_] { m->openFullDiskAccessSettings(); });
      stack->addWidget(
          line({text(RodaziConnectorsContent::fullDiskOff, tinted(VornTheme::TextStyle::caption, KitColor::orange)), open},
               8));
    }
  }
  if (r.policy) {
    const auto policy = *r.policy;
    auto* controls = new QWidget;
    auto* controlLine = new QHBoxLayout(controls);
    controlLine->setContentsMargins(0, 0, 0, 0);
    controlLine->setSpacing(10);
    if (policy.picker) {
      auto* picker = pagePicker();
      picker->setFixedWidth(96);
      for (auto p : {ScriptPolicy::allow, ScriptPolicy::ask})
        picker->addItem(qs(ScriptPolicies::title(p)), int(p));
      picker->setCurrentIndex(policy.policy == ScriptPolicy::allow ? 0 : 1);
      QObject::connect(picker, QOverload<int>::of(&QComboBox::activated), this, [this, picker, key = policy.key](int i) {
        model_->setScriptPolicy(ScriptPolicy(picker->itemData(i).toInt()), key);
      });
      controlLine->addWidget(picker);
    }
    auto* usage = new KitSwitch(policy.on, [this, key = policy.key](bool on) {
      model_->setScriptPolicy(on ? RodaziConnectorsContent::turnedOn(*model_, key) : ScriptPolicy::off, key);
    }, KitSwitch::Size::small);
    usage->setToolTip(qs(policy.help));
    usage->setIdentity(policy.key);
    controlLine->addWidget(usage);
    across->addWidget(controls, 0, Qt::AlignTop);
  } else if (r.connect) {
    auto* connect = pageButton("Connect");
    connect->setEnabled(content_.commandsEnabled);
    QObject::connect(connect, &QPushButton::clicked, this, [m = model_, c = r.connector.connector] {
      if (auto command = ConnectorCatalog::command(c)) m->run(*command, true);
    });
    across->addWidget(connect, 0, Qt::AlignTop);
  }
  return row;
}

QWidget* RodaziConnectorsView::addServerCard() {
  auto* card = new SectionCard(std::string(RodaziConnectorsContent::addCard));
  auto* transports = new QWidget;
  transports->setFixedWidth(320);
  segmentedTrack(transports);
  auto* segments = new QHBoxLayout(transports);
  segments->setContentsMargins(2, 2, 2, 2);
  segments->setSpacing(2);
  auto* group = new QButtonGroup(transports);
  for (auto t : MCPServerDraft::transports) {
    auto* segment = new QToolButton;
    segment->setText(VornTheme::controlTitle(MCPServerDraft::title(t)));
    segment->setCheckable(true);
    segment->setChecked(t == draft_.transport);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(segment, int(t));
    segments->addWidget(segment);
  }
  QObject::connect(group, &QButtonGroup::idClicked, this, [this](int id) {
    draft_.transport = MCPServerDraft::Transport(id);
    drawSoon();
  });
  card->addRow(transports);

  fields_.clear();
  auto* fieldsLine = new QWidget;
  auto* across = new QHBoxLayout(fieldsLine);
  across->setContentsMargins(0, 0, 0, 0);
  across->setSpacing(8);
  auto bind = [&](const char* placeholder, std::string MCPServerDraft::*member, int width) {
    auto* f = connectionField(placeholder, draft_.*member, width);
    QObject::connect(f, &QLineEdit::textEdited, this, [this, member](const QString& t) { draft_.*member = t.toStdString(); });
    fields_[placeholder] = f;
    across->addWidget(f, width > 0 ? 0 : 1);
    return f;
  };
  bind("Name (e.g. jira)", &MCPServerDraft::name, 160);
  if (draft_.transport == MCPServerDraft::Transport::local) {
    bind("Command (e.g. npx)", &MCPServerDraft::command, 160);
    bind("Arguments", &MCPServerDraft::arguments, 0);
  } else {
    bind("https://\u2026/mcp", &MCPServerDraft::url, 0);
  }
  add_ = pageButton("Add");
  add_->setEnabled(content_.commandsEnabled);
  QObject::connect(add_, &QPushButton::clicked, this, [this] { add(); });
  across->addWidget(add_);
  card->addRow(fieldsLine);
  card->addRow(text(draft_.transport == MCPServerDraft::Transport::local ? RodaziConnectorsContent::localNote
                                                                         : RodaziConnectorsContent::remoteNote,
                    tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
  return card;
}

void RodaziConnectorsView::draw() {
  // The field being typed in keeps the focus across a drawing.
  focused_.clear();
  for (const auto& [name, f] : fields_)
    if (f->hasFocus()) focused_ = name;
  int cursor = focused_.empty() ? 0 : fields_[focused_]->cursorPosition();

  content_ = RodaziConnectorsContent::make(*model_);
  scaffold_->clearBlocks();
  fields_.clear();
  const auto& c = content_;

  auto* first = new SectionCard(std::nullopt);
  first->addRow(text(RodaziConnectorsContent::intro, primary(VornTheme::TextStyle::callout)));
  scaffold_->addBlock(first);

  if (c.output) {
    auto* card = new SectionCard(c.output->title);
    TextLook out = primary(VornTheme::TextStyle::caption);
    out.monospaced = true;
    out.selectable = true;
    card->addRow(text(c.output->text, out));
    scaffold_->addBlock(card);
  }

  if (c.serversShown) {
    auto* card = new SectionCard(std::string(RodaziConnectorsContent::serversCard));
    if (c.serversProblem) card->addRow(text(*c.serversProblem, tinted(VornTheme::TextStyle::caption, KitColor::red)));
    bool firstRow = true;
    for (const auto& s : c.servers) {
      if (!firstRow) card->addRow(divider());
      firstRow = false;
      auto* row = new QWidget;
      auto* across = new QHBoxLayout(row);
      across->setContentsMargins(0, 0, 0, 0);
      auto* info = new QWidget;
      auto* stack = column(info, 2);
      TextLook name = primary(VornTheme::TextStyle::body, QFont::Medium);
      name.wraps = false;
      stack->addWidget(line({text(s.name, name), text(s.kind, tinted(VornTheme::TextStyle::caption, KitColor::secondary)),
                             s.badge ? badge(*s.badge) : nullptr}));
      auto* endpoint = new ClippedLabel(s.endpoint, 1, Qt::ElideMiddle);
      TextLook mono = tinted(VornTheme::TextStyle::caption, KitColor::secondary);
      mono.monospaced = true;
      paint(endpoint, mono);
      stack->addWidget(endpoint);
      if (s.reason) {
        TextLook look = tinted(VornTheme::TextStyle::caption, KitColor::red);
        look.selectable = true;
        stack->addWidget(text(*s.reason, look));
      }
      across->addWidget(info, 1, Qt::AlignVCenter);
      auto* test = pageButton("Test");
      test->setEnabled(c.commandsEnabled);
      QObject::connect(test, &QPushButton::clicked, this,
                       [m = model_, n = s.name] { m->run(MCPServerDraft::testCommand(n), false); });
      auto* remove = pageButton("Remove", PageButtonLook::destructive);
      remove->setEnabled(c.commandsEnabled);
      QObject::connect(remove, &QPushButton::clicked, this, [this, n = s.name] {
        removing_ = n;
        QTimer::singleShot(0, this, [this] { confirmRemoval(); });
      });
      across->addWidget(test);
      across->addWidget(remove);
      card->addRow(row);
    }
    scaffold_->addBlock(card);
  }

  scaffold_->addBlock(addServerCard());

  auto* apps = new SectionCard(std::string(RodaziConnectorsContent::appsCard));
  if (c.noInstalledApps)
    apps->addRow(text(RodaziConnectorsContent::noApps, tinted(VornTheme::TextStyle::callout, KitColor::secondary)));
  for (std::size_t i = 0; i < c.apps.size(); ++i) {
    if (i) apps->addRow(divider());
    apps->addRow(connectorRow(c.apps[i]));
  }
  scaffold_->addBlock(apps);

  auto* web = new SectionCard(std::string(RodaziConnectorsContent::webCard));
  for (std::size_t i = 0; i < c.web.size(); ++i) {
    if (i) web->addRow(divider());
    web->addRow(connectorRow(c.web[i]));
  }
  scaffold_->addBlock(web);

  if (auto* f = focused_.empty() ? nullptr : field(focused_)) {
    f->setFocus();
    f->setCursorPosition(cursor);
  }
}

// MARK: keys

RodaziKeysView::RodaziKeysView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziScaffoldPage(std::move(model), nullptr, parent) {
  begin([this] { draw(); });
}

void RodaziKeysView::showEvent(QShowEvent* event) {
  // Each time the page is shown (the kept host window opened on it again too),
  // keys stored or removed elsewhere show as they are now.
  model_->refreshKeys();
  RodaziScaffoldPage::showEvent(event);
}

QLineEdit* RodaziKeysView::field(JudgeProvider provider) const {
  auto it = fields_.find(provider);
  return it == fields_.end() ? nullptr : it->second;
}

QPushButton* RodaziKeysView::saveButton(JudgeProvider provider) const {
  auto it = saves_.find(provider);
  return it == saves_.end() ? nullptr : it->second;
}

void RodaziKeysView::draw() {
  focused_.reset();
  int cursor = 0;
  for (const auto& [provider, f] : fields_)
    if (f->hasFocus()) {
      focused_ = provider;
      cursor = f->cursorPosition();
    }
  content_ = RodaziKeysContent::make(*model_, drafts_.drafts);
  scaffold_->clearBlocks();
  fields_.clear();
  saves_.clear();
  problem_ = nullptr;

  auto* intro = new SectionCard(std::string(RodaziKeysContent::card));
  intro->addRow(text(RodaziKeysContent::intro, tinted(VornTheme::TextStyle::callout, KitColor::secondary)));
  scaffold_->addBlock(intro);

  for (const auto& card : content_.cards) {
    auto* box = new SectionCard(card.title);
    box->addRow(text(card.help, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
    const auto provider = card.provider;
    if (card.stored) {
      TextLook stored = primary(VornTheme::TextStyle::callout);
      stored.selectable = true;
      stored.wraps = false;
      auto* forget = pageButton(std::string(RodaziKeysContent::forgetButton));
      QObject::connect(forget, &QPushButton::clicked, this, [this, provider] { RodaziKeyDrafts::forget(*model_, provider); });
      box->addRow(line({text(*card.stored, stored)}, 10));
      auto* storedLine = static_cast<QHBoxLayout*>(box->rows()->itemAt(box->rows()->count() - 1)->widget()->layout());
      storedLine->addWidget(forget);
    } else {
      auto* f = new QLineEdit(qs(drafts_.draft(provider)));
      kitField(f);
      f->setEchoMode(QLineEdit::Password);
      f->setPlaceholderText(qs(RodaziKeysContent::placeholder));
      auto* save = pageButton(std::string(RodaziKeysContent::saveButton));
      save->setEnabled(card.saveEnabled);
      QObject::connect(f, &QLineEdit::textEdited, this, [this, provider, save](const QString& t) {
        drafts_.type(provider, t.toStdString());
        save->setEnabled(drafts_.saveEnabled(provider));
      });
      auto doSave = [this, provider] {
        drafts_.save(*model_, provider);
        drawSoon();
      };
      QObject::connect(f, &QLineEdit::returnPressed, this, doSave);
      QObject::connect(save, &QPushButton::clicked, this, doSave);
      auto* entry = new QWidget;
      auto* across = new QHBoxLayout(entry);
      across->setContentsMargins(0, 0, 0, 0);
      across->setSpacing(10);
      across->addWidget(f, 1);
      across->addWidget(save);
      box->addRow(entry);
      fields_[provider] = f;
      saves_[provider] = save;
    }
    scaffold_->addBlock(box);
  }
  if (content_.problem) {
    problem_ = text(*content_.problem, tinted(VornTheme::TextStyle::caption, KitColor::red));
    scaffold_->addBlock(problem_);
  }
  if (focused_)
    if (auto* f = field(*focused_)) {
      f->setFocus();
      f->setCursorPosition(std::min(cursor, int(f->text().size())));
    }
}

}  // namespace corvane
