// The assistant's section offscreen: the tabs, the page bar and the page
// remembered per tab, one refresh per showing; the activity list following
// its newest entry only when the count changes, its rows and the transcript's
// built as they come into view; the keys page refusing what is not a key; the
// MCP form's draft across transports and its message; the MCP server removal
// asked for and run only from its dialog; cut texts and the install tail; and
// what the pages' own controls call: Restart, Show in Finder, Precise
// clicking, a toolset's switch, Test and Connect, the session list, the On-Mac
// card's switch and pickers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>

#include <QKeyEvent>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Rodazi/InstanceLauncher.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneApp/Rodazi/RodaziPagesContent.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/KitSwitch.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneShell/RodaziPages.h"
#include "ShellFixture.h"
#include "Support/CornerCheck.h"
#include "platform/SecretStore.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::rodazishelltest {

using namespace shelltest;

struct Section {
  boost::asio::io_context io;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(io);
  std::shared_ptr<DashboardModel> dashboard;
  std::shared_ptr<RodaziModel> model;
  int refreshed = 0;
  ObservationRegistrar::Observation watch;

  Section() {
    application();
    DashboardModel::Environment env;
    env.defaults = platform::makeMemoryDefaults();
    env.rodaziSuite = platform::makeMemoryDefaults();
    env.platform = mac->platform();
    env.fullDiskAccess = [] { return false; };
    dashboard = std::make_shared<DashboardModel>(std::move(env), std::nullopt, std::vector<std::string>{}, 0);
    RodaziModel::Setup s;
    s.keychain = std::make_shared<platform::MemorySecretStore>();
    s.fullDiskAccess = [this] {
      ++refreshed;  // read once by every refresh
      return false;
    };
    model = RodaziModel::make(std::move(s));
    dashboard->rodazi = model;
  }
};

std::string labels(QWidget* w) {
  std::string all;
  for (auto* label : w->findChildren<QLabel*>())
    if (label->isVisibleTo(w)) all += label->text().toStdString() + "\n";
  return all;
}

QPushButton* button(QWidget* w, const QString& title) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == title) return b;
  return nullptr;
}

std::vector<std::string> titles(SubTabs* tabs) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tabs->count(); ++i)
    out.push_back(static_cast<QToolButton*>(tabs->segment(i))->text().toStdString());
  return out;
}

TEST(RodaziSectionShell, TabsPagesTheRememberedPageAndOneRefreshPerShowing) {
  Section s;
  {
    RodaziSection section(s.dashboard);
    section.resize(820, 700);
    section.show();
    settle();
    EXPECT_EQ(s.refreshed, 1);
    EXPECT_EQ(section.pageBar(), nullptr);
    EXPECT_NE(dynamic_cast<RodaziOverviewView*>(section.content()), nullptr);
    EXPECT_EQ(section.header()->subtitle()->text().toStdString(), RodaziSectionState::notSetUpSubtitle);
    EXPECT_EQ(titles(section.tabBar()), (std::vector<std::string>{"Overview", "Abilities", "Connections", "History"}));

    QTest::mouseClick(section.tabBar()->segment(1), Qt::LeftButton);
    settle();
    ASSERT_NE(section.pageBar(), nullptr);
    EXPECT_EQ(titles(section.pageBar()), (std::vector<std::string>{"Skills", "Recipes"}));
    EXPECT_EQ(section.pageBar()->selection(), 0u);
    EXPECT_NE(dynamic_cast<RodaziSkillsView*>(section.content()), nullptr);
    QTest::mouseClick(section.pageBar()->segment(1), Qt::LeftButton);
    settle();
    EXPECT_NE(dynamic_cast<RodaziRecipesView*>(section.content()), nullptr);

    section.selectTab(RodaziTab::connections);
    settle();
    EXPECT_EQ(titles(section.pageBar()), (std::vector<std::string>{"Connectors", "Toolsets", "Keys"}));
    EXPECT_NE(dynamic_cast<RodaziConnectorsView*>(section.content()), nullptr);
    section.selectTab(RodaziTab::history);
    settle();
    EXPECT_EQ(titles(section.pageBar()), (std::vector<std::string>{"Sessions", "Activity"}));
    EXPECT_NE(dynamic_cast<RodaziSessionsView*>(section.content()), nullptr);
    section.selectTab(RodaziTab::abilities);
    settle();
    EXPECT_EQ(section.pageBar()->selection(), 1u);
    EXPECT_NE(dynamic_cast<RodaziRecipesView*>(section.content()), nullptr);
    EXPECT_EQ(s.refreshed, 1) << "changing tabs or pages does not refresh";
  }
  // Shown anew: the Overview and the first pages again, and a refresh.
  RodaziSection again(s.dashboard);
  again.show();
  settle();
  EXPECT_EQ(s.refreshed, 2);
  EXPECT_EQ(again.state().tab, RodaziTab::overview);
  EXPECT_EQ(again.state().pages, RodaziSectionState{}.pages);
}

// The kept host window opened again on the assistant's section puts the same section on screen:
// one refresh for each time.
TEST(RodaziSectionShell, TheSectionRefreshesEachTimeItsWindowComesBack) {
  Section s;
  QWidget window;
  auto* section = new RodaziSection(s.dashboard, &window);
  section->resize(820, 700);
  window.show();
  settle();
  EXPECT_EQ(s.refreshed, 1);
  window.hide();
  settle();
  EXPECT_EQ(s.refreshed, 1);
  window.show();
  settle();
  EXPECT_EQ(s.refreshed, 2);
  section->selectTab(RodaziTab::history);
  settle();
  EXPECT_EQ(s.refreshed, 2) << "a tab change is no new showing";
}

TEST(RodaziSectionShell, TheActivityListScrollsToTheNewestOnlyWhenTheCountChanges) {
  Section s;
  using K = AgentActivity::Kind;
  for (int i = 0; i < 60; ++i) s.model->record(AgentActivity(K::toolStarted, "t", "step " + std::to_string(i)));
  RodaziActivityView page(s.model);
  page.resize(600, 300);
  page.show();
  settle();
  auto* bar = page.scrollArea()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), 0) << "opened: the oldest entry in view";
  EXPECT_EQ(page.followed(), 0);
  s.model->record(AgentActivity(K::toolFinished, "t", "done", std::nullopt, 1234));
  settle();
  settle();
  EXPECT_EQ(page.followed(), 1);
  // The newest row's bottom at the view's bottom edge: only the list's 16-point padding stays below.
  EXPECT_GT(bar->value(), 0);
  EXPECT_LE(bar->maximum() - bar->value(), 16);
  EXPECT_EQ(page.rowIds().back(), s.model->activity.get().back().id);

  bar->setValue(0);  // the owner scrolls up; nothing moves it back but a new count
  for (int i = 61; i < 400; ++i) s.model->record(AgentActivity(K::thinking, std::nullopt, "t" + std::to_string(i)));
  settle();
  settle();
  const int followed = page.followed();
  EXPECT_GE(followed, 2);
  ASSERT_EQ(s.model->activity.get().size(), 400u);
  bar->setValue(0);
  s.model->record(AgentActivity(K::error, "t", "boom"));  // the oldest drops: still 400
  settle();
  settle();
  EXPECT_EQ(page.followed(), followed);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(page.rowIds().size(), 400u);
  EXPECT_EQ(page.rowIds().front(), s.model->activity.get().front().id);
  EXPECT_EQ(page.rowIds().back(), s.model->activity.get().back().id);
}

// Rows are built as they come into view: a full record opens with a first batch from its oldest
// entry, and the rest are built as the owner scrolls to the end.
TEST(RodaziSectionShell, TheActivityRowsAreBuiltAsTheyComeIntoView) {
  Section s;
  using K = AgentActivity::Kind;
  for (int i = 0; i < 400; ++i) s.model->record(AgentActivity(K::toolStarted, "t", "step " + std::to_string(i)));
  RodaziActivityView page(s.model);
  page.resize(600, 300);
  page.show();
  settle();
  settle();
  const auto opened = page.rowIds();
  ASSERT_FALSE(opened.empty());
  EXPECT_LT(opened.size(), 400u);
  EXPECT_EQ(opened.front(), s.model->activity.get().front().id);
  auto* bar = page.scrollArea()->verticalScrollBar();
  for (int i = 0; i < 40 && page.rowIds().size() < 400; ++i) {
    bar->setValue(bar->maximum());
    settle();
  }
  EXPECT_EQ(page.rowIds().size(), 400u);
  EXPECT_EQ(page.rowIds().back(), s.model->activity.get().back().id);
}

// An entry's duration stands beside its text, the time at the right end of the line.
TEST(RodaziSectionShell, AnEntrysDurationStandsBesideItsText) {
  Section s;
  s.model->record(AgentActivity(AgentActivity::Kind::toolFinished, "t", "done", std::nullopt, 1234));
  RodaziActivityView page(s.model);
  page.resize(700, 300);
  page.show();
  settle();
  settle();
  ClippedLabel* words = nullptr;
  QLabel *ms = nullptr, *time = nullptr;
  for (auto* label : page.findChildren<QLabel*>()) {
    if (auto* c = dynamic_cast<ClippedLabel*>(label); c && c->fullText() == "done") words = c;
    if (label->text() == "1234 ms") ms = label;
  }
  ASSERT_TRUE(words && ms);
  for (auto* label : page.findChildren<QLabel*>())
    if (label != ms && label != words && label->parentWidget() == ms->parentWidget()) time = label;
  ASSERT_NE(time, nullptr);
  const QPoint wordsAt = words->mapTo(&page, QPoint(0, 0)), msAt = ms->mapTo(&page, QPoint(0, 0));
  EXPECT_LE(msAt.x() - wordsAt.x(), QFontMetrics(words->font()).horizontalAdvance("done") + 6 + 4);
  EXPECT_GT(time->mapTo(&page, QPoint(0, 0)).x() - msAt.x(), 300) << "free space before the time";
}

// A long entry's text takes the line's room up to its time before it wraps.
TEST(RodaziSectionShell, ALongEntrysTextTakesTheRoomOfItsLine) {
  Section s;
  std::string said = "She";
  for (int i = 0; i < 30; ++i) said += " looks again";
  s.model->record(AgentActivity(AgentActivity::Kind::thinking, "t", said));
  RodaziActivityView page(s.model);
  page.resize(1100, 400);
  page.show();
  settle();
  settle();
  ClippedLabel* words = nullptr;
  // Without a meta-object of its own, a cut text is told apart by its C++ type.
  for (auto* label : page.findChildren<QLabel*>())
    if (auto* c = dynamic_cast<ClippedLabel*>(label); c && c->fullText() == said) words = c;
  ASSERT_NE(words, nullptr);
  EXPECT_GT(words->width(), 900) << "not wrapped short of the room there is";
  EXPECT_GT(words->height(), QFontMetrics(words->font()).lineSpacing()) << "and wrapped where it ends";
}

// What is built of a list that does not fill its view is all of it: there is no bar to scroll by.
TEST(RodaziSectionShell, AShortTranscriptInATallViewIsBuiltWhole) {
  Section s;
  SessionSummary a;
  a.id = "a";
  s.model->sessions = std::vector<SessionSummary>{a};
  std::vector<SessionMessage> messages;
  for (int i = 0; i < 45; ++i) {
    SessionMessage m;
    m.id = i;
    m.role = "user";
    messages.push_back(m);  // no content: only the header line
  }
  s.model->selectedSessionId = std::string("a");
  s.model->transcript = messages;
  RodaziSessionsView page(s.model);
  page.resize(900, 2600);
  page.show();
  for (int i = 0; i < 10 && page.builtRows() < 45; ++i) settle();
  EXPECT_EQ(page.builtRows(), 45);
}

// Each time the keys page is shown again it reads the keys anew: one stored elsewhere shows.
TEST(RodaziSectionShell, TheKeysPageReadsTheKeysEachTimeItIsShown) {
  Section s;
  RodaziKeysView page(s.model);
  page.resize(700, 800);
  page.show();
  settle();
  const auto p = JudgeProvider::typesafe;
  auto shownKey = [&]() -> std::optional<std::string> {
    const auto& keys = s.model->keys.get();
    auto it = keys.find(p);
    return it == keys.end() ? std::nullopt : it->second;
  };
  EXPECT_FALSE(shownKey());
  page.hide();
  ASSERT_EQ(s.model->keyStore.store("sk-abcdefghijklmnopq", p), std::nullopt);  // behind the page's back
  EXPECT_FALSE(shownKey());
  page.show();
  settle();
  ASSERT_TRUE(shownKey());
  EXPECT_EQ(shownKey(), s.model->keyStore.masked(p));
}

// Each transcript row sits in a tinted box of radius 8 with continuous corners.
TEST(RodaziSectionShell, ATranscriptRowsBoxHasContinuousCorners) {
  Section s;
  SessionSummary a;
  a.id = "a";
  s.model->sessions = std::vector<SessionSummary>{a};
  SessionMessage m;
  m.id = 1;
  m.role = "user";
  m.content = "Open the mail.";
  s.model->selectedSessionId = std::string("a");
  s.model->transcript = std::vector<SessionMessage>{m};
  RodaziSessionsView page(s.model);
  page.resize(900, 700);
  page.show();
  for (int i = 0; i < 10 && page.builtRows() < 1; ++i) settle();
  auto* row = page.findChild<QWidget*>("transcriptRow");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*row, 8));
}

TEST(RodaziSectionShell, TheKeysPageRefusesWhatIsNotAKey) {
  Section s;
  RodaziKeysView page(s.model);
  page.resize(700, 800);
  page.show();
  settle();
  const auto p = JudgeProvider::typesafe;
  ASSERT_NE(page.field(p), nullptr);
  EXPECT_EQ(page.field(p)->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(page.saveButton(p)->isEnabled());
  // Return in the empty field saves anyway.
  QTest::keyClick(page.field(p), Qt::Key_Return);
  settle();
  const std::string malformed = "That does not look like a key (at least 16 characters, no spaces).";
  ASSERT_NE(page.problemLine(), nullptr);
  EXPECT_EQ(page.problemLine()->text().toStdString(), malformed);

  // A draft of line breaks enables "Save" and is refused.
  page.field(p)->setFocus();
  page.field(p)->setText("\n\n");
  emit page.field(p)->textEdited("\n\n");
  EXPECT_TRUE(page.saveButton(p)->isEnabled());
  QTest::mouseClick(page.saveButton(p), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.problemLine()->text().toStdString(), malformed);
  EXPECT_FALSE(s.model->keyStore.isStored(p));

  page.field(p)->setText("sk-abcdefghijklmnopq");
  emit page.field(p)->textEdited("sk-abcdefghijklmnopq");
  QTest::mouseClick(page.saveButton(p), Qt::LeftButton);
  settle();
  EXPECT_EQ(page.field(p), nullptr) << "the stored line replaces the field";
  EXPECT_EQ(page.problemLine(), nullptr);
  EXPECT_NE(labels(&page).find("Stored \u00b7 sk-a\u2022\u2022\u2022\u2022nopq"), std::string::npos);
  QTest::mouseClick(button(&page, "Forget key"), Qt::LeftButton);
  settle();
  ASSERT_NE(page.field(p), nullptr);
  EXPECT_EQ(page.field(p)->text(), "") << "the successful save cleared the draft";
}

TEST(RodaziSectionShell, TheMCPFormKeepsItsDraftAcrossTransportsAndSaysWhatIsMissing) {
  Section s;
  RodaziConnectorsView page(s.model);
  page.resize(760, 900);
  page.show();
  settle();
  auto type = [&](const std::string& placeholder, const QString& text) {
    auto* f = page.field(placeholder);
    ASSERT_NE(f, nullptr) << placeholder;
    f->setText(text);
    emit f->textEdited(text);
  };
  type("Name (e.g. jira)", "my files");
  type("https://\u2026/mcp", "https://x/mcp");
  EXPECT_EQ(page.field("Command (e.g. npx)"), nullptr);
  auto* local = [&]() -> QToolButton* {
    for (auto* b : page.findChildren<QToolButton*>())
      if (b->text() == "Local (command)") return b;
    return nullptr;
  }();
  ASSERT_NE(local, nullptr);
  QTest::mouseClick(local, Qt::LeftButton);
  settle();
  ASSERT_NE(page.field("Command (e.g. npx)"), nullptr);
  EXPECT_EQ(page.field("Name (e.g. jira)")->text(), "my files");
  EXPECT_NE(labels(&page).find(RodaziConnectorsContent::localNote), std::string::npos);
  QTest::mouseClick(page.addButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(s.model->commandOutput.get(), "The name may only use letters, digits, - and _.");
  EXPECT_NE(labels(&page).find("The name may only use letters, digits, - and _."), std::string::npos);
  EXPECT_EQ(page.content().output->title, "Last command");
  EXPECT_EQ(page.draft().url, "https://x/mcp") << "the hidden field keeps its text";
  EXPECT_EQ(page.field("Name (e.g. jira)")->text(), "my files");
  EXPECT_NE(labels(&page).find(RodaziConnectorsContent::noApps), std::string::npos)
      << "no workspace: no catalogued app is installed";
}

// An installed instance of the test's own, its model's work on the section's io_context, its
// install script a program the test holds until it says how it ends.
class HeldScript final : public ProcessRunning {
 public:
  boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path, std::vector<std::string> arguments,
                                                        std::map<std::string, std::string>, OnLine onLine,
                                                        Limit) override {
    calls.push_back(std::move(arguments));
    line_ = std::move(onLine);
    gate_.emplace(co_await boost::asio::this_coro::executor, boost::asio::steady_timer::time_point::max());
    boost::system::error_code ec;
    co_await gate_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_return platform::Result<int32_t>(status_);
  }
  bool held() const { return gate_.has_value(); }
  void end(int32_t status, const std::vector<std::string>& lines) {
    for (const auto& l : lines) line_(l);
    status_ = status;
    gate_->cancel();
  }
  std::vector<std::vector<std::string>> calls;

 private:
  OnLine line_;
  std::optional<boost::asio::steady_timer> gate_;
  int32_t status_ = 0;
};

struct InstalledSection : Section {
  std::filesystem::path folder;
  std::shared_ptr<HeldScript> script = std::make_shared<HeldScript>();
  // The instance's tool: every command the model runs is answered here, in order, with "ok".
  std::shared_ptr<platform::ProcessRunner> tool = std::make_shared<platform::ProcessRunner>();
  std::shared_ptr<std::vector<std::vector<std::string>>> commands =
      std::make_shared<std::vector<std::vector<std::string>>>();
  int relaunches = 0;

  InstalledSection() {
    char pattern[] = "/tmp/rodazi-pages-XXXXXX";
    folder = ::mkdtemp(pattern);
    const RodaziInstance instance(folder);
    std::filesystem::create_directories(instance.home());
    std::ofstream(instance.configFile()) << "model:\n  default: standin\nmcp_servers:\n  files:\n    command: npx\n";
    tool->answer(InstanceLauncher::shell, [ran = commands](const platform::ProcessRequest& r) {
      // The launcher script first, then the command's words.
      ran->emplace_back(r.arguments.begin() + 1, r.arguments.end());
      platform::ProcessResult done;
      done.end = platform::ProcessResult::End::exited;
      done.output = "ok";
      return done;
    });
    std::ofstream(instance.recipesFile())
        << R"([{"name":"send","app":"Mail","script":"s"},{"name":"file","app":"Finder","script":"f"},)"
           R"({"name":"open","app":"Finder","script":"o"}])";
    RodaziModel::Setup setup;
    setup.keychain = std::make_shared<platform::MemorySecretStore>();
    setup.instance = instance;
    setup.main = io.get_executor();
    setup.processes = tool;
    setup.runBlocking = [](std::function<void()> job) { job(); };
    model = RodaziModel::make(std::move(setup));
    model->onRelaunch = [this] { ++relaunches; };
    model->recipes = RecipeCatalog::load(instance.recipesFile());
    EXPECT_EQ(model->recipes.get().size(), 3u);
    dashboard->rodazi = model;
  }
  ~InstalledSection() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string book() const {
    std::ifstream in(RodaziInstance(folder).recipesFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void pump() {
    for (int i = 0; i < 4; ++i) {
      io.poll();
      io.restart();
      settle();
    }
  }
};

TEST(RodaziSectionShell, TheInstallationCardRunsTheInstallAndFollowsIt) {
  InstalledSection s;
  const RodaziInstance instance(s.folder);
  {
    RodaziOverviewView page(s.model, s.dashboard);
    page.show();
    settle();
    EXPECT_EQ(button(&page, "Install Rodazi"), nullptr) << "no installer attached: no Installation card";
  }
  s.model->attach(RodaziInstaller::make(instance, s.folder / "agent", "42", s.script));
  RodaziOverviewView page(s.model, s.dashboard);
  page.resize(700, 900);
  page.show();
  settle();
  EXPECT_NE(labels(&page).find(std::string(RodaziOverviewContent::installIntro)), std::string::npos);
  auto* install = button(&page, "Install Rodazi");
  ASSERT_NE(install, nullptr);
  ASSERT_TRUE(install->isEnabled());
  QTest::mouseClick(install, Qt::LeftButton);
  s.pump();
  ASSERT_TRUE(s.script->held());
  ASSERT_EQ(s.script->calls.size(), 1u);
  EXPECT_EQ(s.script->calls[0].back(), "all");
  EXPECT_FALSE(s.model->canInstallRodazi());
  EXPECT_NE(labels(&page).find("Installing \u00b7 home"), std::string::npos) << labels(&page);
  EXPECT_EQ(button(&page, "Install Rodazi"), nullptr);

  s.script->end(1, {"settings: the stand-in model", "settings: failed"});
  s.pump();
  const auto shown = labels(&page);
  EXPECT_NE(shown.find("Install failed: settings: failed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("settings: the stand-in model\nsettings: failed\ninstall.sh all: exit 1"), std::string::npos)
      << "the install tail";
  auto* retry = button(&page, "Retry");
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isEnabled()) << "the install has stopped";
  QTest::mouseClick(retry, Qt::LeftButton);
  s.pump();
  EXPECT_EQ(s.script->calls.size(), 2u) << "Retry starts the same install";
}

// How a test answers a confirmation sheet.
enum class Answer { remove, cancel, escape, enter, closeWindow };

// Waits on the page's event loop for the sheet its window shows next, hands it to `look`, then
// answers it: "remove" presses its destructive button.
void answerNextSheet(QWidget* page, Answer answer, std::function<void(KitSheet&)> look) {
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> again = poll;
  *poll = [page, answer, look = std::move(look), again] {
    KitSheet* sheet = nullptr;
    // The sheet has no meta-object of its own, so it is told apart by its C++ type.
    for (auto* w : page->window()->findChildren<QWidget*>())
      if (auto* k = dynamic_cast<KitSheet*>(w); k && k->isVisible()) sheet = k;
    if (!sheet) {
      if (auto next = again.lock()) QTimer::singleShot(1, page, [next] { (*next)(); });
      return;
    }
    look(*sheet);
    switch (answer) {
      case Answer::remove: sheet->buttons().at(1)->click(); break;
      case Answer::cancel: sheet->cancelButton()->click(); break;
      case Answer::escape: QTest::keyClick(sheet, Qt::Key_Escape); break;
      case Answer::enter: QTest::keyClick(sheet, Qt::Key_Return); break;
      case Answer::closeWindow: page->window()->close(); break;
    }
  };
  QTimer::singleShot(0, page, [poll] { (*poll)(); });
}

// The recipes page's confirmation: only its "Remove" removes; "Cancel", the Escape key, the
// Return key (the safe choice has the focus) and closing the window leave the book as it is;
// each closes it.
TEST(RodaziSectionShell, TheRecipesConfirmationRemovesOnlyOnRemove) {
  const struct {
    Answer answer;
    bool removes;
  } cases[] = {{Answer::cancel, false},
                 {Answer::escape, false},
                 {Answer::enter, false},
                 {Answer::closeWindow, false},
                 {Answer::remove, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    InstalledSection s;
    const auto before = s.book();
    RodaziRecipesView page(s.model);
    page.resize(700, 700);
    page.show();
    settle();
    // Finder's group comes first; its first row is "file".
    QPushButton* remove = nullptr;
    for (auto* b : page.findChildren<QPushButton*>())
      if (b->text() == "Remove" && b->isVisibleTo(&page)) {
        remove = b;
        break;
      }
    ASSERT_NE(remove, nullptr);
    std::optional<std::string> whileOpen;
    QString title, message;
    bool answered = false;
    answerNextSheet(&page, c.answer, [&](KitSheet& sheet) {
      answered = true;
      whileOpen = page.removing();
      title = sheet.title();
      message = sheet.message();
    });
    QTest::mouseClick(remove, Qt::LeftButton);
    for (int i = 0; i < 20 && (!answered || page.removing()); ++i) settle();
    ASSERT_TRUE(answered);
    EXPECT_EQ(whileOpen, "file");
    EXPECT_EQ(title.toStdString(), "Remove file?");
    EXPECT_EQ(message.toStdString(), RodaziRecipesContent::confirmMessage);
    EXPECT_EQ(page.removing(), std::nullopt);
    settle();
    if (c.removes) {
      EXPECT_EQ(s.book().find("\"file\""), std::string::npos) << s.book();
      EXPECT_NE(s.book().find("\"open\""), std::string::npos);
      ASSERT_EQ(s.model->recipes.get().size(), 2u);
      EXPECT_EQ(page.content().groups.size(), 2u);
    } else {
      EXPECT_EQ(s.book(), before);
      EXPECT_EQ(s.model->recipes.get().size(), 3u);
    }
  }
}

// The MCP servers card's confirmation: a row's "Remove" only asks; the dialog's "Remove files"
// runs the instance's remove command and has her process restart after it; "Cancel", the Escape
// key, the Return key and closing the window run nothing. Each answer closes the dialog.
TEST(RodaziSectionShell, TheMCPServerRemovalRunsOnlyFromTheDialogsRemove) {
  const struct {
    Answer answer;
    bool removes;
  } cases[] = {{Answer::cancel, false},
               {Answer::escape, false},
               {Answer::enter, false},
               {Answer::closeWindow, false},
               {Answer::remove, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    InstalledSection s;
    s.model->refresh();
    ASSERT_TRUE(s.model->config.get());
    ASSERT_EQ(s.model->config.get()->mcpServers.size(), 1u);
    RodaziConnectorsView page(s.model);
    page.resize(700, 900);
    page.show();
    settle();
    ASSERT_TRUE(page.content().serversShown);
    auto* remove = button(&page, "Remove");
    ASSERT_NE(remove, nullptr);
    std::optional<std::string> whileOpen;
    QString title, message;
    std::vector<std::string> offered;
    std::size_t ranBeforeAnswer = 0;
    bool answered = false;
    answerNextSheet(&page, c.answer, [&](KitSheet& sheet) {
      answered = true;
      whileOpen = page.removing();
      ranBeforeAnswer = s.commands->size();
      title = sheet.title();
      message = sheet.message();
      for (auto* b : sheet.buttons()) offered.push_back(b->text().toStdString());
    });
    QTest::mouseClick(remove, Qt::LeftButton);
    for (int i = 0; i < 20 && (!answered || page.removing()); ++i) settle();
    ASSERT_TRUE(answered);
    EXPECT_EQ(whileOpen, "files");
    EXPECT_EQ(ranBeforeAnswer, 0u) << "the row's button only asks";
    EXPECT_EQ(title.toStdString(), RodaziConnectorsContent::removeTitle);
    EXPECT_EQ(message.toStdString(), RodaziConnectorsContent::removeMessage);
    EXPECT_EQ(offered, (std::vector<std::string>{"Cancel", "Remove files"}));
    EXPECT_EQ(page.removing(), std::nullopt);
    s.pump();
    if (c.removes) {
      ASSERT_EQ(s.commands->size(), 1u);
      EXPECT_EQ(s.commands->front(), (std::vector<std::string>{"rodazi-mcp", "remove", "files"}));
      EXPECT_FALSE(s.model->isRunningCommand.get());
      EXPECT_EQ(s.model->commandOutput.get(), "Done.\nok");
      EXPECT_EQ(s.relaunches, 1) << "a removed server restarts her process after the turn";
    } else {
      EXPECT_TRUE(s.commands->empty());
      EXPECT_EQ(s.model->commandOutput.get(), std::nullopt);
      EXPECT_EQ(s.relaunches, 0);
    }
  }
}

// A text cut to a number of lines breaks where the text breaks, and its last line ends with an
// ellipsis when more follows; its height is the lines it shows.
TEST(RodaziSectionShell, ACutTextBreaksAtItsOwnLineBreaksAndMarksTheCut) {
  application();
  const struct {
    std::string text;
    int lines;
    std::string shown;
  } cases[] = {{"one\ntwo\nthree\nfour\nfive", 4, "one\ntwo\nthree\nfour\u2026"},
               {"one\ntwo\n", 4, "one\ntwo"},
               {"one\ntwo\nthree", 3, "one\ntwo\nthree"},
               {"only", 6, "only"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClippedLabel label(c.text, c.lines);
    label.resize(400, 200);
    label.show();
    settle();
    EXPECT_EQ(label.text().toStdString(), c.shown);
    const auto shownLines = int(std::count(c.shown.begin(), c.shown.end(), '\n')) + 1;
    EXPECT_EQ(label.height(), shownLines * QFontMetrics(label.font()).lineSpacing());
  }
}

// The install tail shows at most six lines on screen, however long the log's lines are.
TEST(RodaziSectionShell, TheInstallTailShowsAtMostSixLinesOnScreen) {
  InstalledSection s;
  s.model->attach(RodaziInstaller::make(RodaziInstance(s.folder), s.folder / "agent", "42", s.script));
  RodaziOverviewView page(s.model, s.dashboard);
  page.resize(560, 900);
  page.show();
  settle();
  QTest::mouseClick(button(&page, "Install Rodazi"), Qt::LeftButton);
  s.pump();
  ASSERT_TRUE(s.script->held());
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    std::string l = "step " + std::to_string(i);
    for (int w = 0; w < 40; ++w) l += " word";
    lines.push_back(l);
  }
  s.script->end(1, lines);
  s.pump();
  QLabel* tail = nullptr;
  for (auto* label : page.findChildren<QLabel*>())
    if (label->isVisibleTo(&page) && label->text().startsWith("step 4 word")) tail = label;
  ASSERT_NE(tail, nullptr) << labels(&page);
  EXPECT_LE(tail->height(), 6 * QFontMetrics(tail->font()).lineSpacing());
  EXPECT_TRUE(tail->text().endsWith(QChar(0x2026))) << "the cut is shown";
  EXPECT_TRUE(tail->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// Only the "Add" button adds a server: Return in a field of the form does nothing, with or
// without a command running.
TEST(RodaziSectionShell, OnlyTheAddButtonAddsAServer) {
  Section s;
  RodaziConnectorsView page(s.model);
  page.resize(760, 900);
  page.show();
  settle();
  s.model->commandOutput = std::string("earlier output");
  settle();
  ASSERT_TRUE(page.addButton()->isEnabled());
  QTest::keyClick(page.field("Name (e.g. jira)"), Qt::Key_Return);
  settle();
  EXPECT_EQ(s.model->commandOutput.get(), "earlier output");
  page.addButton()->click();
  settle();
  EXPECT_EQ(s.model->commandOutput.get(), "Give the server a name.");
}

// The Overview's own buttons: "Restart" ends her process through the host's callback (and
// does nothing without one); "Show in Finder" selects the instance folder in the file viewer.
TEST(RodaziSectionShell, TheOverviewRestartsHerAndShowsHerFolder) {
  InstalledSection s;
  {
    RodaziOverviewView page(s.model, s.dashboard);
    page.show();
    settle();
    ASSERT_NE(page.restartButton(), nullptr) << "an installed instance";
    EXPECT_EQ(page.restartButton()->toolTip().toStdString(), RodaziOverviewContent::restartHelp);
    QTest::mouseClick(page.restartButton(), Qt::LeftButton);
    EXPECT_EQ(s.relaunches, 1);
    auto* show = button(&page, "Show in Finder");
    ASSERT_NE(show, nullptr);
    show->click();
    const auto revealed = s.mac->journal("workspace.reveal");
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].detail.at("paths").as_array()[0].as_string(), s.folder.string());
  }
  s.model->onRelaunch = nullptr;
  RodaziOverviewView page(s.model, s.dashboard);
  page.show();
  settle();
  QTest::mouseClick(page.restartButton(), Qt::LeftButton);
  EXPECT_EQ(s.relaunches, 1) << "no callback set: nothing happens";
}

// The Precise clicking row on an Apple silicon Mac: "Install" starts the local model's install
// and remembers the wish; a failed install offers "Try again", which starts the same install.
// On another Mac the row is absent.
TEST(RodaziSectionShell, ThePreciseClickingRowInstallsTheLocalModel) {
  InstalledSection s;
  const RodaziInstance instance(s.folder);
  s.model->attach(RodaziInstaller::make(instance, s.folder / "agent", "42", nullptr));
  s.model->attach(VevudaroInstaller::make(instance, s.folder / "agent", s.script));
  {
    auto intel = RodaziOverviewView::inputs();
    intel.onAppleSilicon = false;
    RodaziOverviewView page(s.model, s.dashboard, intel);
    page.show();
    settle();
    EXPECT_EQ(labels(&page).find("Precise clicking"), std::string::npos);
  }
  auto silicon = RodaziOverviewView::inputs();
  silicon.onAppleSilicon = true;
  RodaziOverviewView page(s.model, s.dashboard, silicon);
  page.resize(700, 900);
  page.show();
  settle();
  EXPECT_NE(labels(&page).find("Downloads 2.7 GB in the background."), std::string::npos) << labels(&page);
  auto* install = button(&page, "Install");
  ASSERT_NE(install, nullptr);
  QTest::mouseClick(install, Qt::LeftButton);
  s.pump();
  ASSERT_TRUE(s.script->held());
  ASSERT_EQ(s.script->calls.size(), 1u);
  EXPECT_EQ(button(&page, "Install"), nullptr) << "a spinner while it installs";
  s.script->end(1, {"vevudaro: no room"});
  s.pump();
  EXPECT_NE(labels(&page).find("The install stopped: "), std::string::npos) << labels(&page);
  auto* again = button(&page, "Try again");
  ASSERT_NE(again, nullptr);
  QTest::mouseClick(again, Qt::LeftButton);
  s.pump();
  EXPECT_EQ(s.script->calls.size(), 2u) << "Try again starts the same install";
}

// A skill's "Open" hands its description file to the app that opens it, and "Reveal" selects the
// folder that holds it in the file viewer; a file outside the instance's skills is not opened.
TEST(RodaziSectionShell, ASkillsOpenAndRevealHandItsFileToTheMac) {
  Section s;
  char pattern[] = "/tmp/rodazi-skills-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  const RodaziInstance instance(folder);
  const auto file = instance.skillsDirectory() / "notes" / "SKILL.md";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "---\nname: notes\n---\n";
  const auto outside = folder / "elsewhere.md";
  std::ofstream(outside) << "x";
  RodaziModel::Setup setup;
  setup.keychain = std::make_shared<platform::MemorySecretStore>();
  setup.instance = instance;
  setup.workspace = s.mac->platform().workspace;
  auto model = RodaziModel::make(std::move(setup));
  model->skills = std::vector<Skill>{{"notes", "Takes notes", "1.0", file}, {"stray", "", std::nullopt, outside}};
  RodaziSkillsView page(model);
  page.resize(700, 900);
  page.show();
  settle();
  std::vector<QPushButton*> opens, reveals;
  for (auto* b : page.findChildren<QPushButton*>()) {
    if (b->text() == "Open") opens.push_back(b);
    if (b->text() == "Reveal") reveals.push_back(b);
  }
  ASSERT_EQ(opens.size(), 2u);
  ASSERT_EQ(reveals.size(), 2u);
  QTest::mouseClick(opens[0], Qt::LeftButton);
  QTest::mouseClick(opens[1], Qt::LeftButton);
  QTest::mouseClick(reveals[0], Qt::LeftButton);
  settle();
  const auto opened = s.mac->journal("workspace.open");
  ASSERT_EQ(opened.size(), 1u) << "only the file inside the skills folder";
  EXPECT_NE(boost::json::serialize(opened[0].detail).find(file.string()), std::string::npos);
  const auto revealed = s.mac->journal("workspace.reveal");
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0].detail.at("paths").as_array()[0].as_string(), file.parent_path().string());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A toolset's switch turns it on and off in the model, and the first card's argument follows.
TEST(RodaziSectionShell, AToolsetsSwitchTurnsItOnAndOff) {
  Section s;
  std::vector<std::vector<std::string>> saved;
  s.model->onToolsetsChanged = [&](std::vector<std::string> names) { saved.push_back(std::move(names)); };
  s.model->toolsets = ToolsetCatalog{"7", {Toolset{"browser", "Web pages", {"open", "read"}, {}}}};
  RodaziToolsetsView page(s.model);
  page.resize(700, 700);
  page.show();
  settle();
  auto toggle = [&]() -> KitSwitch* {
    for (auto* b : page.findChildren<QAbstractButton*>())
      if (auto* k = dynamic_cast<KitSwitch*>(b); k && k->identity() == "browser") return k;
    return nullptr;
  };
  auto intro = [&] {
    for (auto* label : page.findChildren<QLabel*>())
      if (label->text().startsWith("Toolsets are what")) return label->text().toStdString();
    return std::string();
  };
  ASSERT_NE(toggle(), nullptr);
  EXPECT_FALSE(toggle()->isChecked());
  EXPECT_EQ(intro().find("browser"), std::string::npos);
  // The first card's two texts stand 6 points apart, one under the other.
  QLabel* introLabel = nullptr;
  QLabel* noteLabel = nullptr;
  for (auto* label : page.findChildren<QLabel*>()) {
    if (label->text().startsWith("Toolsets are what")) introLabel = label;
    if (label->text().startsWith("Her window tools are always on")) noteLabel = label;
  }
  ASSERT_TRUE(introLabel && noteLabel);
  const auto introBottom = introLabel->mapTo(&page, QPoint(0, introLabel->height())).y();
  const auto noteTop = noteLabel->mapTo(&page, QPoint(0, 0)).y();
  EXPECT_EQ(noteTop - introBottom, 6);
  QTest::mouseClick(toggle(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(s.model->enabledToolsets.get().contains("browser"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], (std::vector<std::string>{"browser"}));
  ASSERT_NE(toggle(), nullptr);
  EXPECT_TRUE(toggle()->isChecked());
  EXPECT_NE(intro().find("<code style=\"font-family: monospace\">" + s.model->toolsetsArgument()), std::string::npos)
      << intro();
  EXPECT_NE(intro().find("browser"), std::string::npos);
  QTest::mouseClick(toggle(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(s.model->enabledToolsets.get().contains("browser"));
  EXPECT_EQ(intro().find("browser"), std::string::npos);
}

// The placeholder's "Advanced" stays open across redrawings, and starts closed again once the
// catalogue has come and gone.
TEST(RodaziSectionShell, TheToolsetsPlaceholdersAdvancedStartsClosedEachTimeItIsShownAnew) {
  Section s;
  s.model->toolsets = std::nullopt;
  RodaziToolsetsView page(s.model);
  page.resize(700, 700);
  page.show();
  settle();
  auto advanced = [&]() -> AdvancedDisclosure* {
    for (auto* w : page.findChildren<QWidget*>())
      if (auto* d = dynamic_cast<AdvancedDisclosure*>(w)) return d;
    return nullptr;
  };
  ASSERT_TRUE(advanced());
  EXPECT_FALSE(advanced()->isOpen());
  QTest::mouseClick(advanced()->toggle(), Qt::LeftButton);
  EXPECT_TRUE(advanced()->isOpen());
  s.model->toolsets = std::nullopt;  // drawn again, still the placeholder
  settle();
  ASSERT_TRUE(advanced());
  EXPECT_TRUE(advanced()->isOpen()) << "the owner's choice holds while the placeholder stays";
  s.model->toolsets = ToolsetCatalog{"7", {Toolset{"browser", "Web pages", {"open", "read"}, {}}}};
  settle();
  EXPECT_EQ(advanced(), nullptr);
  s.model->toolsets = std::nullopt;
  settle();
  ASSERT_TRUE(advanced());
  EXPECT_FALSE(advanced()->isOpen());
}

// A server row's "Test" runs its test without restarting her; an available catalogue
// connector's "Connect" runs its command and has her restart after it; both wait while a
// command runs.
TEST(RodaziSectionShell, TestAndConnectRunTheirCommands) {
  InstalledSection s;
  s.model->refresh();
  Connector notes{"notes", "Notes server", ConnectorKind::mcpCatalog("notes"), ConnectorCategory::web, {}, "", {}};
  s.model->connectors = std::vector<ResolvedConnector>{{notes, true, ConnectorStatus::available, std::nullopt}};
  RodaziConnectorsView page(s.model);
  page.resize(760, 900);
  page.show();
  settle();
  ASSERT_NE(button(&page, "Test"), nullptr);
  QTest::mouseClick(button(&page, "Test"), Qt::LeftButton);
  s.pump();
  ASSERT_EQ(s.commands->size(), 1u);
  EXPECT_EQ(s.commands->back(), (std::vector<std::string>{"rodazi-mcp", "test", "files"}));
  EXPECT_EQ(s.relaunches, 0) << "a test does not restart her";

  s.model->connectors = std::vector<ResolvedConnector>{{notes, true, ConnectorStatus::available, std::nullopt}};
  settle();
  ASSERT_NE(button(&page, "Connect"), nullptr);
  s.model->isRunningCommand = true;
  settle();
  EXPECT_FALSE(button(&page, "Connect")->isEnabled());
  EXPECT_FALSE(button(&page, "Test")->isEnabled());
  s.model->isRunningCommand = false;
  settle();
  QTest::mouseClick(button(&page, "Connect"), Qt::LeftButton);
  s.pump();
  ASSERT_EQ(s.commands->size(), 2u);
  EXPECT_EQ(s.commands->back(), (std::vector<std::string>{"rodazi-mcp", "install", "notes"}));
  EXPECT_EQ(s.relaunches, 1);
}

// An app's script controls: the usage switch turns scripting off and back on with the app's last
// policy (allow when none), the picker chooses between "Allow" and "Ask first", and Full Disk
// Access, while off, offers its System Settings page.
TEST(RodaziSectionShell, AnAppsScriptControlsAndFullDiskAccess) {
  Section s;
  RodaziModel::Setup setup;
  setup.keychain = std::make_shared<platform::MemorySecretStore>();
  setup.workspace = s.mac->platform().workspace;
  auto model = RodaziModel::make(std::move(setup));
  const std::string key{PermissionPriming::messagesBundleId};
  const Connector messages{"messages", "Messages", ConnectorKind::appleScript(), ConnectorCategory::app, {key}, "", {}};
  auto show = [&](ScriptPolicy policy) {
    model->connectors = std::vector<ResolvedConnector>{{messages, true, ConnectorStatus::configured, policy}};
  };
  show(ScriptPolicy::off);
  RodaziConnectorsView page(model);
  page.resize(760, 1200);
  page.show();
  settle();
  auto usage = [&]() -> KitSwitch* {
    for (auto* b : page.findChildren<QAbstractButton*>())
      if (auto* k = dynamic_cast<KitSwitch*>(b); k && k->identity() == key) return k;
    return nullptr;
  };
  ASSERT_NE(usage(), nullptr);
  EXPECT_EQ(usage()->toolTip().toStdString(), RodaziConnectorsContent::offHelp);
  EXPECT_TRUE(page.findChildren<QComboBox*>().isEmpty()) << "no picker while off";
  QTest::mouseClick(usage(), Qt::LeftButton);
  EXPECT_EQ(model->scriptPolicies.get().at(key), "allow") << "nothing remembered: allow";

  show(ScriptPolicy::allow);
  settle();
  auto pickers = page.findChildren<QComboBox*>();
  ASSERT_EQ(pickers.size(), 1);
  EXPECT_EQ(pickers[0]->currentText(), "Allow");
  emit pickers[0]->activated(1);
  EXPECT_EQ(model->scriptPolicies.get().at(key), "ask");
  show(ScriptPolicy::ask);
  settle();
  QTest::mouseClick(usage(), Qt::LeftButton);
  EXPECT_EQ(model->scriptPolicies.get().at(key), "off");
  show(ScriptPolicy::off);
  settle();
  QTest::mouseClick(usage(), Qt::LeftButton);
  EXPECT_EQ(model->scriptPolicies.get().at(key), "ask") << "switched on again: the last choice";

  show(ScriptPolicy::ask);
  settle();
  EXPECT_NE(labels(&page).find(RodaziConnectorsContent::fullDiskOff), std::string::npos);
  auto* settings = button(&page, "Open System Settings");
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(settings, Qt::LeftButton);
  EXPECT_EQ(s.mac->journal("workspace.openURL").size(), 1u);
  model->fullDiskAccess = true;
  settle();
  EXPECT_NE(labels(&page).find(RodaziConnectorsContent::fullDiskOn), std::string::npos);
  EXPECT_EQ(button(&page, "Open System Settings"), nullptr);
}

// Choosing a session in the list selects it in the model, which shows its transcript; clearing
// the choice brings the placeholder back; opening the page chooses none. Without an instance
// "Reload" changes nothing.
TEST(RodaziSectionShell, TheSessionListSelectsThroughTheModel) {
  Section s;
  SessionSummary a, b;
  a.id = "a";
  a.title = "Friday";
  b.id = "b";
  s.model->sessions = std::vector<SessionSummary>{a, b};
  RodaziSessionsView page(s.model);
  page.resize(800, 500);
  page.show();
  settle();
  // The list starts at the page's edge and the transcript area runs to the other edge.
  EXPECT_EQ(page.list()->mapTo(&page, QPoint(0, 0)).x(), 0);
  EXPECT_EQ(page.placeholder()->parentWidget()->mapTo(&page, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(page.placeholder()->parentWidget()->mapTo(&page, QPoint(page.placeholder()->parentWidget()->width(), 0)).x(),
            page.width());
  EXPECT_EQ(s.model->selectedSessionId.get(), std::nullopt) << "the list taking the focus chooses nothing";
  EXPECT_EQ(page.placeholder()->text().toStdString(), RodaziSessionsContent::choose);
  ASSERT_EQ(page.list()->count(), 2);
  auto* second = page.list()->item(1);
  QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, page.list()->visualItemRect(second).center());
  settle();
  EXPECT_EQ(s.model->selectedSessionId.get(), "b");
  EXPECT_FALSE(page.placeholder()->isVisibleTo(&page)) << "an empty transcript still shows its scroll area";
  ASSERT_NE(page.list()->currentItem(), nullptr);
  EXPECT_EQ(page.list()->currentItem()->data(Qt::UserRole).toString(), "b");
  page.list()->clearSelection();
  settle();
  EXPECT_EQ(s.model->selectedSessionId.get(), std::nullopt);
  EXPECT_TRUE(page.placeholder()->isVisibleTo(&page));
  EXPECT_EQ(page.placeholder()->text().toStdString(), RodaziSessionsContent::choose);
  QTest::mouseClick(button(&page, "Reload"), Qt::LeftButton);
  settle();
  EXPECT_EQ(s.model->sessions.get().size(), 2u);
}

// The On-Mac card's switch goes through the dashboard to the stored switch and the host's
// handler; a picked language or microphone is stored in the assistant's suite and shown.
TEST(RodaziSectionShell, TheOnMacCardStoresTheSwitchAndThePickedItems) {
  Section s;
  std::vector<bool> told;
  s.dashboard->onRodaziOnMacChanged = [&](bool on) { told.push_back(on); };
  s.dashboard->rodaziLanguages = std::vector<std::string>{"de", "fr"};
  RodaziOnMacCard card(s.dashboard);
  card.show();
  settle();
  ASSERT_TRUE(card.content().on) << "on when nothing is stored";
  QTest::mouseClick(card.appSwitch(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(s.dashboard->rodaziOnMac.get());
  EXPECT_EQ(told, (std::vector<bool>{false}));
  const auto boxes = card.findChildren<QComboBox*>();
  ASSERT_EQ(boxes.size(), 2);
  QComboBox* language = boxes[0];
  ASSERT_EQ(language->count(), 3);
  EXPECT_EQ(language->itemData(0).toString(), "auto");
  EXPECT_EQ(language->itemData(2).toString(), "fr");
  emit language->activated(2);
  EXPECT_EQ(RodaziVoiceLanguage::chosen(s.dashboard->rodaziSuite().get()), "fr");
  EXPECT_EQ(s.dashboard->rodaziLanguage.get(), "fr");
  emit language->activated(0);
  EXPECT_EQ(RodaziVoiceLanguage::chosen(s.dashboard->rodaziSuite().get()), "auto");
  QComboBox* microphone = boxes[1];
  EXPECT_EQ(microphone->itemText(0), "Automatic");
  emit microphone->activated(0);
  EXPECT_EQ(RodaziMicrophone::chosen(s.dashboard->rodaziSuite().get()), "auto");
  EXPECT_EQ(s.dashboard->rodaziMicrophone.get(), "auto");
}

// The catalogue card's closing note is a caption-2 footnote in the tertiary colour.
TEST(RodaziSectionShell, TheCatalogueFootnoteIsACaptionInTheTertiaryColour) {
  Section s;
  SkillsCatalogCard card(s.model);
  QLabel* note = nullptr;
  for (auto* label : card.findChildren<QLabel*>())
    if (label->text().toStdString() == SkillsCatalogContent::footnote) note = label;
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->palette().color(QPalette::WindowText), VornTheme::color(KitColor::tertiary));
  EXPECT_EQ(note->font(), VornTheme::font(VornTheme::TextStyle::caption2));
}

TEST(RodaziSectionShell, EverySymbolOfTheSectionHasAShape) {
  std::vector<std::string> names = {"sparkles", "sparkle", "person.wave.2.fill", "globe", "mic.fill", "scope"};
  for (auto kind : {AgentActivity::Kind::process, AgentActivity::Kind::ready, AgentActivity::Kind::turnStarted,
                    AgentActivity::Kind::thinking, AgentActivity::Kind::toolStarted, AgentActivity::Kind::toolFinished,
                    AgentActivity::Kind::turnEnded, AgentActivity::Kind::error, AgentActivity::Kind::effort,
                    AgentActivity::Kind::judge})
    names.emplace_back(RodaziActivityContent::glyph(kind).symbol);
  for (const auto& n : names) EXPECT_TRUE(SymbolGlyphs::knows(n)) << n;
}

}  // namespace corvane::rodazishelltest
