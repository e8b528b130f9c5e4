#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneShell/BusySpinner.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/RodaziPageKit.h"
#include "CorvaneShell/RodaziPages.h"
#include "CorvaneQtBase/SystemColors.h"
#include "platform/Workspace.h"

namespace corvane {

using namespace rodazikit;

// MARK: the skills catalogue

SkillsCatalogCard::SkillsCatalogCard(std::shared_ptr<RodaziModel> model, QWidget* parent) : QWidget(parent) {
  content_ = SkillsCatalogContent::make(model->skillsReport.get(), model->skillsService.get() != nullptr,
                                        OutsideServices::current().registryName);
  const auto& c = content_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* card = new SectionCard(c.title);
  layout->addWidget(card);

  auto* scan = pageButton(std::string(SkillsCatalogContent::scanButton));
  scan->setEnabled(c.scanEnabled);
  scan->setToolTip(qs(c.scanHelp));
  QObject::connect(scan, &QPushButton::clicked, this, [model] { model->scanSkills(); });
  auto* header = new QWidget;
  auto* headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  headerLine->setSpacing(10);
  headerLine->addWidget(text(c.status, tinted(VornTheme::TextStyle::callout, KitColor::secondary)), 1);
  if (c.spinner) headerLine->addWidget(new BusySpinner(14, SystemColors::secondaryLabel()));
  headerLine->addWidget(scan);
  card->addRow(header);

  if (c.failure) card->addRow(text(*c.failure, tinted(VornTheme::TextStyle::caption, KitColor::red)));

  for (const auto& app : c.apps) {
    card->addRow(divider());
    card->addRow(line({text(app.name, primary(VornTheme::TextStyle::body, QFont::DemiBold)),
                       app.fresh ? badge({"new app", KitColor::blue}) : nullptr}));
    for (const auto& o : app.offers) {
      auto* row = new QWidget;
      QHBoxLayout* across = nullptr;
      auto* stack = infoColumn(row, across);
      TextLook id = primary(VornTheme::TextStyle::callout, QFont::Medium);
      id.selectable = true;
      id.wraps = false;
      stack->addWidget(line({text(o.offer.id, id), badge(o.verdict), o.pick ? badge(*o.pick) : nullptr,
                             o.installed ? badge(*o.installed) : nullptr,
                             text(o.source, tinted(VornTheme::TextStyle::caption2, KitColor::tertiary))}));
      if (o.summary) stack->addWidget(text(*o.summary, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
      if (o.judge) stack->addWidget(text(*o.judge, tinted(VornTheme::TextStyle::caption2, KitColor::blue)));
      if (o.audit) stack->addWidget(text(o.audit->text, tinted(VornTheme::TextStyle::caption2, o.audit->color)));
      if (o.needs) stack->addWidget(text(*o.needs, tinted(VornTheme::TextStyle::caption2, KitColor::secondary)));
      for (auto action : o.actions) {
        auto* b = pageButton(std::string(SkillsCatalogContent::actionTitle(action)));
        QObject::connect(b, &QPushButton::clicked, this, [model, offer = o.offer, action] {
          if (action == SkillsCatalogContent::Action::remove) model->removeSkill(offer);
          else model->installSkill(offer);
        });
        across->addWidget(b, 0, Qt::AlignTop);
      }
      card->addRow(row);
    }
  }
  card->addRow(text(SkillsCatalogContent::footnote, tinted(VornTheme::TextStyle::caption2, KitColor::tertiary)));
}

// MARK: the skills page

RodaziSkillsView::RodaziSkillsView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziScaffoldPage(std::move(model), nullptr, parent) {
  begin([this] { draw(); });
}

void RodaziSkillsView::open(const RodaziSkillsContent::Row& row) {
  const auto& workspace = model_->workspace();
  if (!workspace || !RodaziSkillsContent::mayOpen(model_->instance, row.file)) return;
  const auto file = row.file.string();
  auto app = workspace->urlForApplicationToOpen(file);
  if (!app) return;
  workspace->open({file}, *app, platform::OpenConfiguration{}, [](auto&&...) {});
}

void RodaziSkillsView::reveal(const RodaziSkillsContent::Row& row) {
  if (const auto& workspace = model_->workspace()) workspace->activateFileViewerSelecting({row.file.parent_path().string()});
}

void RodaziSkillsView::draw() {
  content_ = RodaziSkillsContent::make(*model_);
  scaffold_->clearBlocks();
  scaffold_->addBlock(new SkillsCatalogCard(model_));

  auto* card = new SectionCard(std::string(RodaziSkillsContent::card));
  if (content_.rows.empty())
    card->addRow(text(RodaziSkillsContent::none, tinted(VornTheme::TextStyle::callout, KitColor::secondary)));
  for (const auto& r : content_.rows) {
    if (r.divider) card->addRow(divider());
    auto* row = new QWidget;
    QHBoxLayout* across = nullptr;
    auto* stack = infoColumn(row, across);
    TextLook name = primary(VornTheme::TextStyle::body, QFont::Medium);
    name.wraps = false;
    stack->addWidget(line({text(r.name, name),
                           r.version ? text(*r.version, tinted(VornTheme::TextStyle::caption, KitColor::secondary))
                                     : nullptr}));
    stack->addWidget(text(r.description, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
    auto* openButton = pageButton("Open");
    QObject::connect(openButton, &QPushButton::clicked, this, [this, r] { open(r); });
    auto* revealButton = pageButton("Reveal");
    QObject::connect(revealButton, &QPushButton::clicked, this, [this, r] { reveal(r); });
    across->addWidget(openButton, 0, Qt::AlignTop);
    across->addWidget(revealButton, 0, Qt::AlignTop);
    card->addRow(row);
  }
  scaffold_->addBlock(card);

  if (content_.folder) {
    auto* advanced = disclosure("skills");
    advanced->addContent(new InfoRow("Folder", content_.folder->string(), true));
    advanced->addContent(new Footnote(std::string(RodaziSkillsContent::folderNote)));
    scaffold_->addBlock(advanced);
  }
}

// MARK: recipes

RodaziRecipesView::RodaziRecipesView(std::shared_ptr<RodaziModel> model, QWidget* parent)
    : RodaziScaffoldPage(std::move(model), nullptr, parent) {
  begin([this] { draw(); });
}

void RodaziRecipesView::confirm() {
  if (!removing_) return;
  const auto title = RodaziRecipesContent::confirmTitle(*removing_);
  if (confirmed(this, title, RodaziRecipesContent::confirmMessage, "Remove") && removing_) model_->removeRecipe(*removing_);
  removing_.reset();
  drawSoon();
}

void RodaziRecipesView::draw() {
  content_ = RodaziRecipesContent::make(*model_);
  scaffold_->clearBlocks();
  if (content_.empty) {
    auto* card = new SectionCard(std::string(RodaziRecipesContent::emptyCard));
    card->addRow(new Explanation(std::string(RodaziRecipesContent::emptyText)));
    scaffold_->addBlock(card);
  }
  for (const auto& g : content_.groups) {
    auto* card = new SectionCard(g.app);
    for (const auto& r : g.rows) {
      if (r.divider) card->addRow(divider());
      auto* row = new QWidget;
      QHBoxLayout* across = nullptr;
      auto* stack = infoColumn(row, across);
      TextLook signature = primary(VornTheme::TextStyle::body, QFont::Medium);
      signature.selectable = true;
      signature.wraps = false;
      auto* first = line({text(r.signature, signature)});
      auto* firstLine = static_cast<QHBoxLayout*>(first->layout());
      for (const auto& b : r.badges) firstLine->insertWidget(firstLine->count() - 1, badge(b), 0, Qt::AlignVCenter);
      stack->addWidget(first);
      stack->addWidget(text(r.description, tinted(VornTheme::TextStyle::caption, KitColor::secondary)));
      stack->addWidget(text(r.usage, tinted(VornTheme::TextStyle::caption2, KitColor::tertiary)));
      auto* remove = pageButton("Remove");
      QObject::connect(remove, &QPushButton::clicked, this, [this, name = r.name] {
        removing_ = name;
        // The dialog opens once the click is over.
        QTimer::singleShot(0, this, [this] { confirm(); });
      });
      across->addWidget(remove, 0, Qt::AlignTop);
      card->addRow(row);
    }
    scaffold_->addBlock(card);
  }
  if (content_.book) {
    auto* advanced = disclosure("book");
    advanced->addContent(new InfoRow("Book", content_.book->string(), true));
    advanced->addContent(new Footnote(std::string(RodaziRecipesContent::bookNote)));
    scaffold_->addBlock(advanced);
  }
}

}  // namespace corvane
