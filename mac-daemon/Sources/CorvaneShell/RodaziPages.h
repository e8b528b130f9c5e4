#pragma once
// The assistant's section of the host window: the heading with the worker's
// state, the four tabs and the page bar, and every page under them, each a
// thin drawing of its Qt-free content (RodaziSectionContent.h,
// RodaziPagesContent.h) drawn again whenever what it read of the models
// changes. The pages keep only their view state: the MCP server draft and the
// name awaiting removal, the recipe awaiting removal, the key drafts.
#include <QLabel>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Rodazi/RodaziPagesContent.h"
#include "CorvaneApp/Rodazi/RodaziSectionContent.h"

class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QListWidget;

namespace corvane {

class AdvancedDisclosure;
class DashboardModel;
class KitSwitch;
class ModelRedraw;
class PageHeader;
class RodaziModel;
class SectionScaffold;
class SubTabs;

// A text cut to `lines` lines with an ellipsis (one line: at the end or in the middle).
class ClippedLabel : public QLabel {
 public:
  ClippedLabel(std::string text, int lines, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
  const std::string& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();
  std::string full_;
  int lines_;
  Qt::TextElideMode mode_;
};

// A page of the section drawn from the models: `draw` runs now and again
// whenever a value it read of the assistant's or the dashboard's model changes.
class RodaziPageView : public QWidget {
 public:
  ~RodaziPageView() override;
  RodaziModel& model() const { return *model_; }

 protected:
  RodaziPageView(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard, QWidget* parent);
  // Starts the drawing; call once the page's own members are set.
  void begin(std::function<void()> draw);
  // Draws again on the next turn (a change of the page's own state).
  void drawSoon();

  std::shared_ptr<RodaziModel> model_;
  std::shared_ptr<DashboardModel> dashboard_;

 private:
  std::unique_ptr<ModelRedraw> redraw_;
  bool pending_ = false;
};

// A page on the kit's scrolling scaffold.
class RodaziScaffoldPage : public RodaziPageView {
 public:
  SectionScaffold* scaffold() const { return scaffold_; }

 protected:
  RodaziScaffoldPage(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard, QWidget* parent);
  // An "Advanced" group that stays open across drawings once the owner opened it.
  AdvancedDisclosure* disclosure(const std::string& key, const std::string& title = "Advanced");
  // The next group made for `key` starts closed again.
  void forgetDisclosure(const std::string& key) { open_.erase(key); }
  SectionScaffold* scaffold_ = nullptr;

 private:
  std::map<std::string, bool> open_;
};

class RodaziOnMacCard : public QWidget {
 public:
  explicit RodaziOnMacCard(std::shared_ptr<DashboardModel> dashboard, QWidget* parent = nullptr);
  const RodaziOnMacContent& content() const { return content_; }
  KitSwitch* appSwitch() const { return switch_; }
  // Chooses a picker's item by its tag: written to the assistant's suite, then to the model.
  void chooseLanguage(const std::string& tag);
  void chooseMicrophone(const std::string& tag);

 private:
  std::shared_ptr<DashboardModel> dashboard_;
  RodaziOnMacContent content_;
  KitSwitch* switch_ = nullptr;
  // Lives as long as the card: a language list that comes back after it is dropped.
  std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

class RodaziOverviewView : public RodaziScaffoldPage {
 public:
  RodaziOverviewView(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard,
                     QWidget* parent = nullptr);
  // Told of the Mac and the package by the caller instead.
  RodaziOverviewView(std::shared_ptr<RodaziModel> model, std::shared_ptr<DashboardModel> dashboard,
                     RodaziOverviewContent::Inputs inputs, QWidget* parent = nullptr);
  const RodaziOverviewContent& content() const { return content_; }
  QPushButton* restartButton() const { return restart_; }
  QPushButton* installButton() const { return install_; }
  // What the page is told of the Mac and the package.
  static RodaziOverviewContent::Inputs inputs();

 private:
  void draw();
  // Read once per page: the package's information file is not read again on every drawing.
  RodaziOverviewContent::Inputs inputs_;
  RodaziOverviewContent content_;
  QPushButton* restart_ = nullptr;
  QPushButton* install_ = nullptr;
};

class SkillsCatalogCard : public QWidget {
 public:
  explicit SkillsCatalogCard(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  const SkillsCatalogContent& content() const { return content_; }

 private:
  SkillsCatalogContent content_;
};

class RodaziSkillsView : public RodaziScaffoldPage {
 public:
  RodaziSkillsView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  const RodaziSkillsContent& content() const { return content_; }
  void open(const RodaziSkillsContent::Row& row);
  void reveal(const RodaziSkillsContent::Row& row);

 private:
  void draw();
  RodaziSkillsContent content_;
};

class RodaziRecipesView : public RodaziScaffoldPage {
 public:
  RodaziRecipesView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  const RodaziRecipesContent& content() const { return content_; }
  const std::optional<std::string>& removing() const { return removing_; }

 private:
  void draw();
  void confirm();
  RodaziRecipesContent content_;
  std::optional<std::string> removing_;
};

class RodaziToolsetsView : public RodaziScaffoldPage {
 public:
  RodaziToolsetsView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  const RodaziToolsetsContent& content() const { return content_; }

 private:
  void draw();
  RodaziToolsetsContent content_;
};

class RodaziConnectorsView : public RodaziScaffoldPage {
 public:
  RodaziConnectorsView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  const RodaziConnectorsContent& content() const { return content_; }
  MCPServerDraft& draft() { return draft_; }
  const std::optional<std::string>& removing() const { return removing_; }
  // "Add", as the button runs it.
  void add();
  QPushButton* addButton() const { return add_; }
  QLineEdit* field(const std::string& placeholder) const;

 private:
  void draw();
  QWidget* connectorRow(const RodaziConnectorsContent::Row& row);
  QWidget* addServerCard();
  void confirmRemoval();

  RodaziConnectorsContent content_;
  MCPServerDraft draft_;
  std::optional<std::string> removing_;
  QPushButton* add_ = nullptr;
  std::map<std::string, QLineEdit*> fields_;
  std::string focused_;
};

class RodaziKeysView : public RodaziScaffoldPage {
 public:
  RodaziKeysView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  const RodaziKeysContent& content() const { return content_; }
  RodaziKeyDrafts& drafts() { return drafts_; }
  QLineEdit* field(JudgeProvider provider) const;
  QPushButton* saveButton(JudgeProvider provider) const;
  QLabel* problemLine() const { return problem_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void draw();
  RodaziKeysContent content_;
  RodaziKeyDrafts drafts_;
  std::map<JudgeProvider, QLineEdit*> fields_;
  std::map<JudgeProvider, QPushButton*> saves_;
  QLabel* problem_ = nullptr;
  std::optional<JudgeProvider> focused_;
};

class RodaziSessionsView : public RodaziPageView {
 public:
  RodaziSessionsView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }
  QLabel* placeholder() const { return placeholder_; }
  // The transcript rows built so far (they are built as the owner scrolls).
  int builtRows() const { return built_; }

 private:
  void draw();
  void buildMore();
  QListWidget* list_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* detail_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QScrollArea* transcript_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::vector<SessionMessage> shown_;
  int built_ = 0;
  std::function<void()> checkEnd_;
  bool filling_ = false;
};

class RodaziActivityView : public RodaziPageView {
 public:
  RodaziActivityView(std::shared_ptr<RodaziModel> model, QWidget* parent = nullptr);
  QScrollArea* scrollArea() const { return scroll_; }
  QLabel* emptyText() const { return empty_; }
  // The ids of the entries whose rows are built, oldest first (rows are built as they come into view).
  std::vector<std::string> rowIds() const;
  // How often the list was moved to its newest entry.
  int followed() const { return followed_; }

 private:
  void draw();
  // Builds the rows of the record's first `count` entries that are not built yet.
  void build(std::size_t count);
  QLabel* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::vector<std::pair<std::string, QWidget*>> shown_;
  std::size_t listed_ = 0;  // the record's length at the last drawing
  std::function<void()> checkEnd_;
  ActivityFollow follow_;
  int followed_ = 0;
};

class RodaziSection : public QWidget {
 public:
  explicit RodaziSection(std::shared_ptr<DashboardModel> dashboard, QWidget* parent = nullptr);
  ~RodaziSection() override;
  const RodaziSectionState& state() const { return state_; }
  void selectTab(RodaziTab tab);
  void selectPage(RodaziPage page);
  PageHeader* header() const { return header_; }
  SubTabs* tabBar() const { return tabs_; }
  // None on the Overview.
  SubTabs* pageBar() const { return pageBar_; }
  QWidget* content() const { return content_; }
  int refreshes() const { return refreshes_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void adopt(std::shared_ptr<RodaziModel> model);
  void showContent();

  std::shared_ptr<DashboardModel> dashboard_;
  std::shared_ptr<RodaziModel> shownModel_;
  RodaziSectionState state_;
  PageHeader* header_ = nullptr;
  QWidget* headerBox_ = nullptr;
  SubTabs* tabs_ = nullptr;
  SubTabs* pageBar_ = nullptr;
  QWidget* pageBarBox_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  std::unique_ptr<ModelRedraw> redraw_, status_;
  int refreshes_ = 0;
};

}  // namespace corvane
