// In process on a real X display: the host with its shell and an assistant
// model over an instance of the package's stand-in runtime (two MCP servers,
// recipes and a conversation store made here). The Overview shows the
// config's model where the Mac's text recognition reads it; on Connectors the
// owner adds a local MCP server and the page shows the command's outcome,
// with one log line and one relaunch asked. Every page is photographed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QComboBox>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "../../CorvaneAppTests/StandInRuntime.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneShell/RodaziPages.h"
#include "CorvaneShell/VornWindowView.h"
#include "HostScreen.h"
#include "InProcessHost.h"
#include "Support/BrainArchive.h"
#include "platform/SecretStore.h"

namespace corvane::rodaziscreentest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* screenToken = "rodazi-screen-token-0123456789abcdef";

struct RodaziScreen : hostscreen::InProcessHost {
  std::shared_ptr<RodaziModel> model;
  std::vector<std::string> panelLines;
  int relaunches = 0;

  fs::path instanceFolder() const { return home / "rodazi-instance"; }
  // Past the welcome: the host window opens on its dashboard.
  void prepare(AppDelegate::Setup&) override { defaults->set(AppDelegate::welcomeSeenKey, true); }

  // The instance as the stand-in runtime installs it, over a configuration, a recipe book and a store of our own.
  bool makeInstance() {
    const RodaziInstance instance(instanceFolder());
    write(instance.configFile(),
          "model:\n  default: lumenmodel\n  provider: standin\nagent:\n  reasoning_effort: low\n"
          "mcp_servers:\n  notes:\n    command: rodazi-mcp.sh\n    args: [notes]\n    enabled: true\n"
          "  jira:\n    url: https://jira.example/mcp\n    enabled: true\n");
    write(instance.recipesFile(),
          R"([{"name":"send_note","app":"Notes","script":"s","verified":true,"uses":3,"description":"Adds a note"},)"
          R"({"name":"plan","app":"Calendar","script":"p","description":"Plans a day"}])");
    test::runBrainSql(instance.brainDatabase(), test::brainLayout);
    test::runBrainSql(instance.brainDatabase(),
                      "INSERT INTO meta VALUES('vorn_views', '1');"
                      "INSERT INTO vorn_sessions VALUES('s1', 'Plans for Friday', NULL, 1772719500, NULL, 2, 1, 1200, "
                      "300, 0.0123, '', 0);"
                      "INSERT INTO vorn_messages(session_id, role, content, timestamp, active) VALUES"
                      "('s1', 'user', 'What is on Friday?', 1772719500, 1),"
                      "('s1', 'assistant', 'Two meetings.', 1772719510, 1);"
                      "INSERT INTO vorn_messages(session_id, role, content, tool_calls, tool_name, timestamp, active) "
                      "VALUES('s1', 'tool', '', '[{\"name\":\"calendar_events\",\"arguments\":"
                      "\"{\\\"day\\\":\\\"Friday\\\"}\"}]', 'calendar_events', 1772719505, 1);");
    return stand_in_runtime::install(instanceFolder());
  }

  RodaziSection* openSection() {
    delegate->openDashboard();
    MacDashboardView* dashboard = nullptr;
    pumpUntil([&] {
      auto* window = shell->hostWindow();
      return window && (dashboard = window->root()->dashboard()) != nullptr;
    }, 10s);
    if (!dashboard) return nullptr;
    dashboard->sidebar()->setCurrentItem(dashboard->row(DashSection::rodazi));
    RodaziSection* section = nullptr;
    pumpUntil([&] { return (section = dynamic_cast<RodaziSection*>(dashboard->page())) != nullptr; }, 10s);
    return section;
  }
  QRect windowRect() const {
    auto* window = shell->hostWindow();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
  }
  fs::path shot(const std::string& name) const {
    const char* keep = std::getenv("VORN_SCREEN_SHOTS");
    return (keep ? fs::path(keep) : home) / ("rodazi-" + name + ".png");
  }
  // The window as the display shows it, kept for a person to look at (no text recognition).
  void photo(const std::string& name) const {
    const QRect r = windowRect();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(
        QString::fromStdString(shot(name).string()));
  }
  std::string labels(QWidget* w) const {
    std::string all;
    for (auto* label : w->findChildren<QLabel*>())
      if (label->isVisibleTo(w)) all += label->text().toStdString() + "\n";
    return all;
  }
  // The host with the assistant's model over the instance, the section shown in a window of 1100 by 760.
  RodaziSection* openWithModel() {
    launch(screenToken);
    if (!makeInstance()) return nullptr;
    RodaziModel::Setup setup;
    setup.main = ctx.get_executor();
    setup.keychain = std::make_shared<platform::MemorySecretStore>();
    setup.instance = RodaziInstance(instanceFolder());
    setup.package = fs::path(VORN_PACKAGE);
    setup.workspace = mac->platform().workspace;
    setup.fullDiskAccess = [] { return true; };
    model = RodaziModel::make(std::move(setup));
    model->onCommandFinished = [this](const std::string& line) { panelLines.push_back(line); };
    model->onRelaunch = [this] { ++relaunches; };
    delegate->openDashboard();
    if (!pumpUntil([&] { return delegate->dashboardModel() != nullptr; }, 10s)) return nullptr;
    delegate->dashboardModel()->rodazi = model;
    auto* section = openSection();
    if (section) shell->hostWindow()->resize(1100, 760);
    return section;
  }
};

TEST_F(RodaziScreen, TheOverviewShowsTheModelAndAddingALocalServerShowsItsOutcome) {
  // The host's window model exists once the window opens; the section is chosen after the model is in place.
  auto* section = openWithModel();
  ASSERT_TRUE(section);
  ASSERT_TRUE(pumpUntil([&] { return model->config.get().has_value(); })) << "showing the section refreshed the model";
  EXPECT_EQ(model->config.get()->mcpServers.size(), 2u);
  EXPECT_EQ(model->recipes.get().size(), 2u);
  EXPECT_EQ(model->sessions.get().size(), 1u);

  std::string seen;
  EXPECT_TRUE(hostscreen::screenShows(windowRect(), "lumenmodel", shot("overview"), seen)) << seen;

  // Every page, photographed for a person to look at.
  const std::pair<RodaziTab, RodaziPage> pages[] = {
      {RodaziTab::abilities, RodaziPage::skills},      {RodaziTab::abilities, RodaziPage::recipes},
      {RodaziTab::connections, RodaziPage::toolsets},  {RodaziTab::connections, RodaziPage::keys},
      {RodaziTab::history, RodaziPage::sessions},      {RodaziTab::history, RodaziPage::activity},
      {RodaziTab::connections, RodaziPage::connectors},
  };
  using K = AgentActivity::Kind;
  model->record(AgentActivity(K::process, std::nullopt, "Started pid 4242"));
  model->record(AgentActivity(K::thinking, "t1", "She looks at the calendar for Friday before answering."));
  model->record(AgentActivity(K::toolStarted, "t1", "calendar_events", std::string(R"({"day":"Friday"})")));
  model->record(AgentActivity(K::toolFinished, "t1", "calendar_events", std::string("2 events"), 1234));
  model->select("s1");
  for (const auto& [tab, page] : pages) {
    section->selectTab(tab);
    section->selectPage(page);
    pumpUntil([] { return false; }, 1s);
    photo(std::string(RodaziPages::rawValue(page)));
    // Activity shows a tool's arguments as they came; History's transcript shows a message's tool
    // calls in full, as stored.
    if (page == RodaziPage::activity) {
      const auto shown = labels(section->content());
      EXPECT_NE(shown.find(R"({"day":"Friday"})"), std::string::npos) << RodaziPages::rawValue(page) << ":\n" << shown;
      EXPECT_EQ(shown.find("day: Friday"), std::string::npos) << RodaziPages::rawValue(page) << ":\n" << shown;
    }
    if (page == RodaziPage::sessions) {
      const auto shown = labels(section->content());
      EXPECT_NE(shown.find(R"([{"name":"calendar_events","arguments":)"), std::string::npos) << shown;
    }
  }
  auto* connectors = dynamic_cast<RodaziConnectorsView*>(section->content());
  ASSERT_TRUE(connectors);
  EXPECT_NE(labels(connectors).find("MCP SERVERS IN THE INSTANCE"), std::string::npos);
  EXPECT_NE(labels(connectors).find("https://jira.example/mcp"), std::string::npos);

  // The owner types a local server and adds it.
  for (auto* b : connectors->findChildren<QToolButton*>())
    if (b->text() == "Local (command)") b->click();
  pumpUntil([&] { return connectors->field("Command (e.g. npx)") != nullptr; }, 5s);
  auto type = [&](const std::string& placeholder, const QString& text) {
    auto* f = connectors->field(placeholder);
    ASSERT_NE(f, nullptr) << placeholder;
    f->setText(text);
    emit f->textEdited(text);
  };
  type("Name (e.g. jira)", "files");
  type("Command (e.g. npx)", "npx");
  type("Arguments", "-y \"server files\"");
  ASSERT_TRUE(connectors->addButton()->isEnabled());
  connectors->addButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !model->isRunningCommand.get() && model->commandOutput.get(); }, 60s));
  pumpUntil([] { return false; }, 1s);
  const auto shown = labels(connectors);
  EXPECT_NE(shown.find("LAST COMMAND"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Done.\nrodazi-mcp: added files"), std::string::npos) << shown;
  EXPECT_EQ(std::count_if(panelLines.begin(), panelLines.end(),
                          [](const std::string& l) { return l.starts_with("painel \u00b7 add "); }),
            1);
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(model->config.get()->mcpServers.size(), 3u) << "the command's end read the new server";
  photo("connectors-added");
}

// The Overview's pop-up pickers and the Keys page's fields are drawn in the
// kit's look; a stock combo box put in a picker's place fails the same look.
TEST_F(RodaziScreen, ThePickersAndTheKeyFieldsAreDrawnInTheKitsOwnLook) {
  auto* section = openWithModel();
  ASSERT_TRUE(section);
  auto shownOnPage = [&](QWidget* control) {
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(control, 0, 40);
    pumpUntil([] { return false; }, 1s);
  };

  std::vector<QComboBox*> pickers;
  ASSERT_TRUE(pumpUntil([&] {
    pickers.clear();
    for (auto* box : section->findChildren<QComboBox*>())
      if (box->isVisible()) pickers.push_back(box);
    return pickers.size() >= 2;
  }, 10s)) << "the language and microphone pickers";
  for (auto* picker : pickers) {
    shownOnPage(picker);
    EXPECT_EQ(hostscreen::pickerLookDiffers(picker), "") << picker->currentText().toStdString();
    EXPECT_EQ(picker->height(), 22) << "as tall as the kit's buttons beside it";
    EXPECT_GT(picker->width(), picker->fontMetrics().horizontalAdvance(picker->currentText()))
        << "the chosen item's title fits";
  }
  photo("overview-pickers");
  QPointer<QComboBox> stock = new QComboBox(pickers.back()->parentWidget());
  stock->addItem(pickers.back()->currentText());
  stock->setGeometry(pickers.back()->geometry());
  stock->show();
  stock->raise();
  pumpUntil([] { return false; }, 1s);
  ASSERT_TRUE(stock) << "the card stayed while it was looked at";
  EXPECT_NE(hostscreen::pickerLookDiffers(stock), "") << "the look check tells a stock picker apart";
  delete stock.data();

  // Still a combo box for the keyboard: the arrow keys choose the next item of a picker with several.
  QComboBox* language = nullptr;
  for (auto* picker : section->findChildren<QComboBox*>())
    if (picker->isVisible() && picker->count() > 1) language = picker;
  if (language) {
    const int before = language->currentIndex();
    language->setFocus(Qt::TabFocusReason);
    QTest::keyClick(language, before + 1 < language->count() ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_NE(language->currentIndex(), before);
    // The choice redraws the card: the pickers found above are gone.
    pumpUntil([] { return false; }, 1s);
  }


  section->selectTab(RodaziTab::connections);
  section->selectPage(RodaziPage::keys);
  std::vector<QLineEdit*> fields;
  ASSERT_TRUE(pumpUntil([&] {
    fields.clear();
    if (auto* keys = section->content())
      for (auto* f : keys->findChildren<QLineEdit*>())
        if (f->isVisible()) fields.push_back(f);
    return !fields.empty();
  }, 10s)) << "the key fields";
  for (auto* f : fields) {
    f->clearFocus();
    shownOnPage(f);
    EXPECT_EQ(hostscreen::fieldLookDiffers(f), "") << f->placeholderText().toStdString();
  }
  photo("keys-fields");
}

}  // namespace corvane::rodaziscreentest
