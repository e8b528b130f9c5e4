// The assistant's section as values: the tabs and the page remembered per
// tab, the heading, the Overview's cards and the On-Mac card, the skills page
// and catalogue, recipes, toolsets, connectors with the MCP cards and their
// form, the sessions' lines, the activity's glyphs and scroll follower, and
// the keys page's drafts against the model's key store.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneApp/Rodazi/RodaziPagesContent.h"
#include "CorvaneApp/Rodazi/RodaziSectionContent.h"
#include "CorvaneCore/Support/SpeechLanguageNames.h"
#include "TempHome.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

namespace corvane::rodazipagestest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A model over an instance folder of the test's own; with `installed` its config file exists.
struct Pages : TempHome {
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  fs::path folder() const { return home / "rodazi"; }
  std::shared_ptr<RodaziModel> model(bool instance = true, bool installed = true) {
    if (installed) write(RodaziInstance(folder()).configFile(), "model:\n  default: standin\n");
    RodaziModel::Setup s;
    s.keychain = keychain;
    if (instance) s.instance = RodaziInstance(folder());
    return RodaziModel::make(std::move(s));
  }
  static RodaziClock utc() { return {"en_US", "UTC"}; }
  // 5 Mar 2026 14:05 UTC.
  static HostClock::WallTime march5() { return HostClock::WallTime(std::chrono::seconds(1772719500)); }
};

TEST(RodaziSection, TabsAndPagesByRawValueTitleAndOrder) {
  std::vector<std::string> titles;
  for (auto t : RodaziTabs::allCases) {
    EXPECT_EQ(RodaziTabs::from(RodaziTabs::rawValue(t)), t);
    titles.emplace_back(RodaziTabs::title(t));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Overview", "Abilities", "Connections", "History"}));
  EXPECT_EQ(RodaziTabs::from("connections"), RodaziTab::connections);
  for (const char* bad : {"Connections", "", "overview ", "tab"}) EXPECT_EQ(RodaziTabs::from(bad), std::nullopt) << bad;
  for (auto p : RodaziPages::allCases) EXPECT_EQ(RodaziPages::from(RodaziPages::rawValue(p)), p);
  EXPECT_EQ(RodaziPages::from("Keys"), std::nullopt);
  EXPECT_EQ(RodaziPages::title(RodaziPage::connectors), "Connectors");
  EXPECT_TRUE(RodaziTabs::pages(RodaziTab::overview).empty());
  EXPECT_EQ(RodaziTabs::pages(RodaziTab::connections),
            (std::vector<RodaziPage>{RodaziPage::connectors, RodaziPage::toolsets, RodaziPage::keys}));
}

TEST(RodaziSection, EachTabRemembersItsPageAndAFreshStateStartsOver) {
  RodaziSectionState s;
  EXPECT_EQ(s.page(), std::nullopt);
  s.choose(RodaziPage::keys);  // the Overview has no pages
  EXPECT_FALSE(s.pages.contains(RodaziTab::overview));
  s.tab = RodaziTab::abilities;
  EXPECT_EQ(s.page(), RodaziPage::skills);
  s.choose(RodaziPage::recipes);
  s.tab = RodaziTab::history;
  EXPECT_EQ(s.page(), RodaziPage::sessions);
  s.tab = RodaziTab::abilities;
  EXPECT_EQ(s.page(), RodaziPage::recipes);
  s.tab = RodaziTab::connections;
  EXPECT_EQ(s.page(), RodaziPage::connectors);
  s.pages.erase(RodaziTab::connections);
  EXPECT_EQ(s.page(), RodaziPage::connectors) << "without an entry: the tab's first page";
  EXPECT_EQ(RodaziSectionState{}.pages.at(RodaziTab::abilities), RodaziPage::skills);
}

TEST_F(Pages, TheSubtitleIsTheWorkersStateOnlyForAnInstalledInstance) {
  EXPECT_EQ(RodaziSectionState::subtitle(*RodaziModel::placeholder()), RodaziSectionState::notSetUpSubtitle);
  auto notInstalled = model(true, false);
  EXPECT_EQ(RodaziSectionState::subtitle(*notInstalled), RodaziSectionState::notSetUpSubtitle);
  auto m = model();
  m->record(AgentActivity(AgentActivity::Kind::ready, std::nullopt, "pid 7"));
  EXPECT_EQ(RodaziSectionState::subtitle(*m), "Ready \u00b7 pid 7");
}

TEST_F(Pages, OverviewWithoutAnInstanceAndWithAnInstalledOne) {
  RodaziOverviewContent::Inputs in;
  in.onAppleSilicon = true;
  auto none = RodaziOverviewContent::make(*model(false, false), in);
  EXPECT_EQ(none.status.symbol, "sparkle");
  EXPECT_EQ(none.status.color, KitColor::gray);
  EXPECT_EQ(none.status.title, "Rodazi is not set up on this Mac");
  EXPECT_FALSE(none.status.restart);
  EXPECT_FALSE(none.install) << "no installer attached";
  EXPECT_FALSE(none.brain);
  EXPECT_EQ(none.setUpFootnote,
            "Build the instance with agent/install.sh and point agentCommand in config.json at its rodazi.sh, then "
            "restart the host.");
  in.productLocation = "github.com/qorm/vorn";
  EXPECT_NE(RodaziOverviewContent::make(*model(false, false), in).setUpFootnote.find("install.sh (github.com/qorm/vorn) and"),
            std::string::npos);

  auto m = model();
  m->record(AgentActivity(AgentActivity::Kind::turnStarted, "t", "hello"));
  auto c = RodaziOverviewContent::make(*m, in);
  EXPECT_EQ(c.status.symbol, "sparkles");
  EXPECT_EQ(c.status.color, KitColor::purple);
  EXPECT_EQ(c.status.title, "Rodazi");
  EXPECT_TRUE(c.status.restart);
  ASSERT_TRUE(c.brain);
  // No config read yet: the unknowns.
  EXPECT_EQ(c.brain->model, "?");
  EXPECT_EQ(c.brain->provider, "\u00b7 ?");
  EXPECT_EQ(c.brain->reasoning, "default");
  EXPECT_EQ(c.brain->plugins, "");
  EXPECT_EQ(c.brain->mcpServers, "none");
  EXPECT_EQ(c.brain->runningOn, "Not started yet");
  EXPECT_EQ(c.brain->transport, "clear text");
  EXPECT_EQ(c.brain->version, "?");

  m->config = InstanceConfig::of("sonnet", "wendrel", "high", {"a", "b"},
                                 {MCPServer{"files", std::nullopt, "npx"}, MCPServer{"jira", "https://j/mcp"}});
  m->brain = RodaziBrainRunning::tsMissing;
  m->tlsFingerprint = std::string(64, 'f');
  auto cloud = m->cloud.get();
  cloud.account = VornCloudAccount{};
  cloud.account->model = "opus";
  m->cloud = cloud;
  m->loadError = std::string("config.yaml: bad");
  c = RodaziOverviewContent::make(*m, in);
  EXPECT_EQ(c.brain->model, "sonnet");
  EXPECT_EQ(c.brain->provider, "\u00b7 wendrel");
  EXPECT_EQ(c.brain->modelNote, "\u00b7 Wendrel says opus \u2014 switching after her turn");
  EXPECT_EQ(c.brain->plugins, "a, b");
  EXPECT_EQ(c.brain->mcpServers, "files, jira");
  EXPECT_EQ(c.brain->runningOn, "Brain missing from this copy");
  EXPECT_EQ(c.brain->runningOnNote, RodaziOverviewContent::missingBrainNote);
  EXPECT_EQ(c.brain->transport, "TLS \u00b7 ffffffffffffffff\u2026");
  EXPECT_EQ(c.loadError, "config.yaml: bad");
  cloud.account->model = "sonnet";
  m->cloud = cloud;
  EXPECT_EQ(RodaziOverviewContent::make(*m, in).brain->modelNote, "\u00b7 set by Wendrel");
  cloud.account->model.reset();
  m->cloud = cloud;
  EXPECT_EQ(RodaziOverviewContent::make(*m, in).brain->modelNote, std::nullopt);
}

// The "Staged by" row shows the install record's build and its date exactly as the record keeps them.
TEST_F(Pages, TheStagedRowShowsTheRecordsDateAsItStands) {
  RodaziOverviewContent::Inputs in;
  in.locale = "en_US";
  in.timeZone = "UTC";
  auto m = model();
  const RodaziInstance instance(folder());
  m->attach(RodaziInstaller::make(instance, home / "agent", "42", nullptr));
  for (const std::string at : {"2026-12-29T04:09:56Z", "2026-01-05T09:41:00.250Z", "yesterday"}) {
    m->installState = RodaziInstaller::State::installed({"7", at, std::nullopt, std::nullopt});
    const auto c = RodaziOverviewContent::make(*m, in);
    ASSERT_TRUE(c.install);
    EXPECT_EQ(c.install->text, "host build 7 \u00b7 " + at);
  }
}

TEST(RodaziOverview, TheInstallTailIsTheLastSixLines) {
  EXPECT_EQ(RodaziOverviewContent::tail({}), "");
  EXPECT_EQ(RodaziOverviewContent::tail({"a", "b"}), "a\nb");
  EXPECT_EQ(RodaziOverviewContent::tail({"1", "2", "3", "4", "5", "6", "7", "8"}), "3\n4\n5\n6\n7\n8");
  EXPECT_EQ(RodaziOverviewContent::transport(std::string("abc")), "TLS \u00b7 abc\u2026");
}

// The Installation card by the runtime installer's state, and the Precise clicking row by the
// local model's, with when each is there at all.
TEST_F(Pages, TheInstallationCardAndThePreciseClickingRowByState) {
  RodaziOverviewContent::Inputs in;
  in.onAppleSilicon = true;
  in.locale = "en_US";
  in.timeZone = "UTC";
  auto m = model();
  EXPECT_FALSE(RodaziOverviewContent::make(*m, in).install) << "no installer attached";
  const RodaziInstance instance(folder());
  m->attach(RodaziInstaller::make(instance, home / "agent", "42", nullptr));
  m->installLog = std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"};
  using Look = RodaziOverviewContent::Install::Look;
  using S = RodaziInstaller::State;
  const std::string at = "2026-03-05T14:05:00Z";
  const struct {
    S state;
    Look look;
    std::string text;
    std::optional<std::string> tail;
    std::string button;
  } installs[] = {
      {S::notInstalled(), Look::intro, std::string(RodaziOverviewContent::installIntro), std::nullopt,
       "Install Rodazi"},
      {S::installing("settings"), Look::installing, "Installing \u00b7 settings", "2\n3\n4\n5\n6\n7", ""},
      {S::installed({"42", at, std::nullopt, std::nullopt}), Look::staged,
       "host build 42 \u00b7 " + at, std::nullopt, "Reinstall"},
      {S::failed("exit 1"), Look::failed, "Install failed: exit 1", "2\n3\n4\n5\n6\n7", "Retry"},
  };
  for (const auto& row : installs) {
    SCOPED_TRACE(row.text);
    m->installState = row.state;
    auto c = RodaziOverviewContent::make(*m, in);
    ASSERT_TRUE(c.install);
    EXPECT_EQ(c.install->look, row.look);
    EXPECT_EQ(c.install->text, row.text);
    EXPECT_EQ(c.install->tail, row.tail);
    EXPECT_EQ(c.install->button, row.button);
    EXPECT_TRUE(c.install->enabled) << "no install is running";
    EXPECT_FALSE(c.precise) << "no local-model installer attached";
  }

  m->attach(VevudaroInstaller::make(instance, home / "agent", nullptr));
  using T = RodaziOverviewContent::Precise::Trailing;
  using V = VevudaroInstaller::State;
  const struct {
    V state;
    std::string detail;
    T trailing;
    std::string button;
  } precise[] = {
      {V::missing(),
       "A small model on this Mac that finds the exact spot for her clicks. Downloads 2.7 GB in the background.",
       T::install, "Install"},
      {V::installing("libraries"), "Installing \u00b7 libraries", T::spinner, ""},
      {V::failed("no space left"), "The install stopped: no space left", T::tryAgain, "Try again"},
      {V::installed(), "Installed. She uses it to find the exact spot for her clicks.", T::ready, ""},
  };
  for (const auto& row : precise) {
    SCOPED_TRACE(row.detail);
    m->vevudaroState = row.state;
    auto c = RodaziOverviewContent::make(*m, in);
    ASSERT_TRUE(c.precise);
    EXPECT_EQ(c.precise->detail, row.detail);
    EXPECT_EQ(c.precise->trailing, row.trailing);
    EXPECT_EQ(c.precise->button, row.button);
  }
  // Not on an Intel Mac, and not before the instance is installed, even with the installer attached.
  auto intel = in;
  intel.onAppleSilicon = false;
  EXPECT_FALSE(RodaziOverviewContent::make(*m, intel).precise);
  fs::remove(instance.configFile());
  auto c = RodaziOverviewContent::make(*m, in);
  EXPECT_TRUE(c.install);
  EXPECT_FALSE(c.precise);
}

TEST(RodaziOnMac, TheBadgeTable) {
  const struct {
    bool on, stopped, running;
    std::optional<RodaziBadge> badge;
  } rows[] = {
      {false, true, true, std::nullopt},
      {true, true, true, RodaziBadge{"Stopped", KitColor::orange}},
      {true, false, true, RodaziBadge{"Running", KitColor::green}},
      {true, false, false, RodaziBadge{"Starting", KitColor::secondary}},
  };
  for (const auto& r : rows) EXPECT_EQ(RodaziOnMacContent::stateBadge(r.on, r.stopped, r.running), r.badge);
}

TEST(RodaziOnMac, PickersNameLanguagesInTheirOwnWordsAndListTheInputs) {
  DashboardModel::Environment env;
  env.defaults = platform::makeMemoryDefaults();
  env.rodaziSuite = platform::makeMemoryDefaults();
  DashboardModel d(std::move(env), std::nullopt, {}, 0);
  d.rodaziMicrophones = std::vector<RodaziMicrophone::Device>{{"uid-1", "USB Mic"}};
  auto c = RodaziOnMacContent::make(d, "en-US");
  EXPECT_TRUE(c.on);
  EXPECT_FALSE(c.badge == std::nullopt) << "on and not running: starting";
  EXPECT_EQ(c.detail, RodaziOnMacContent::runsDetail);
  ASSERT_EQ(c.languages.size(), 1u);
  EXPECT_EQ(c.languages[0], (RodaziOnMacContent::Item{"Automatic (English)", "auto"}));
  EXPECT_TRUE(c.fetchLanguages);
  EXPECT_EQ(c.microphones, (std::vector<RodaziOnMacContent::Item>{{"Automatic", "auto"}, {"USB Mic", "uid-1"}}));

  d.rodaziLanguages = std::vector<std::string>{"fr-CA", "pt-BR", "xx-YY"};
  d.rodaziOnMac = false;
  d.rodaziOnMacStopped = true;
  c = RodaziOnMacContent::make(d, "en-US");
  EXPECT_FALSE(c.fetchLanguages);
  EXPECT_EQ(c.badge, std::nullopt);
  EXPECT_EQ(c.detail, RodaziOnMacContent::stoppedDetail) << "the detail follows the stopped flag alone";
  EXPECT_EQ(c.languages[1].title, "Français (fr-CA)");
  EXPECT_EQ(c.languages[2].title, "Português (pt-BR)");
  EXPECT_EQ(c.languages[3].title, "xx-YY (xx-YY)") << "no known name: the code twice";
}

TEST(RodaziOnMac, AvailableLanguagesSortByTheirNames) {
  EXPECT_EQ(SpeechLanguageNames::sortedByName({"pt-BR", "de-DE", "en-US", "fr-FR", "es-ES"}),
            (std::vector<std::string>{"de-DE", "en-US", "es-ES", "fr-FR", "pt-BR"}));
  // Equal names keep their order.
  EXPECT_EQ(SpeechLanguageNames::sortedByName({"pt-PT", "en-GB", "pt-BR", "en-US"}),
            (std::vector<std::string>{"en-GB", "en-US", "pt-PT", "pt-BR"}));
  EXPECT_TRUE(RodaziVoiceLanguage::available(nullptr).empty());
}

TEST_F(Pages, SkillsRowsTheFolderAndWhatOpenMayOpen) {
  auto m = model();
  const RodaziInstance inst(folder());
  write(inst.skillsDirectory() / "tidy" / "SKILL.md", "x");
  write(home / "elsewhere" / "secret.txt", "x");
  fs::create_symlink(home / "elsewhere" / "secret.txt", inst.skillsDirectory() / "tidy" / "link.md");
  fs::create_directory_symlink(home / "elsewhere", inst.skillsDirectory() / "out");
  m->skills = std::vector<Skill>{{"tidy", "Tidies", std::nullopt, inst.skillsDirectory() / "tidy" / "SKILL.md"},
                                 {"mail", "Mails", "1.2", inst.skillsDirectory() / "mail" / "SKILL.md"}};
  auto c = RodaziSkillsContent::make(*m);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_FALSE(c.rows[0].divider);
  EXPECT_TRUE(c.rows[1].divider);
  EXPECT_EQ(c.rows[1].version, "1.2");
  EXPECT_EQ(c.folder, inst.skillsDirectory());
  EXPECT_EQ(RodaziSkillsContent::make(*model(false, false)).folder, std::nullopt);

  const struct {
    fs::path file;
    bool opens;
  } rows[] = {
      {inst.skillsDirectory() / "tidy" / "SKILL.md", true},
      {inst.skillsDirectory() / "tidy" / "link.md", false},         // a link
      {inst.skillsDirectory() / "out" / "secret.txt", false},       // through a linked folder, outside
      {inst.skillsDirectory() / "tidy" / ".." / ".." / "config.yaml", false},
      {inst.skillsDirectory() / "tidy", false},                     // a folder
      {inst.skillsDirectory() / "mail" / "SKILL.md", false},        // missing
      {home / "elsewhere" / "secret.txt", false},
  };
  for (const auto& r : rows) EXPECT_EQ(RodaziSkillsContent::mayOpen(inst, r.file), r.opens) << r.file;
  EXPECT_FALSE(RodaziSkillsContent::mayOpen(std::nullopt, rows[0].file));
}

TEST(SkillsCatalog, TheStatusRules) {
  const auto clock = RodaziClock{"en_US", "UTC"};
  auto report = SkillsReport::empty();
  EXPECT_EQ(SkillsCatalogContent::statusText(report, true), "No scan yet.");
  report.scanning = true;
  EXPECT_EQ(SkillsCatalogContent::statusText(report, false), "Rodazi is not set up on this Mac.");
  EXPECT_EQ(SkillsCatalogContent::statusText(report, true), "Looking up skills for the apps on this Mac\u2026");
  report.scanning = false;
  report.scannedAt = HostClock::WallTime(std::chrono::seconds(1772719500));
  const std::string when = " \u00b7 scanned Mar 5, 2026, 2:05\u202fPM";
  EXPECT_EQ(SkillsCatalogContent::statusText(report, true, clock), "0 skills for 0 apps" + when);
  report.apps = {AppSkills{"com.a", "A", {SkillOffer{}}}};
  EXPECT_EQ(SkillsCatalogContent::statusText(report, true, clock), "1 skill for 1 app" + when);
  report.apps[0].skills.push_back(SkillOffer{});
  EXPECT_EQ(SkillsCatalogContent::statusText(report, true, clock), "2 skills for 1 app" + when);

  auto c = SkillsCatalogContent::make(report, false, "Skillbank");
  EXPECT_EQ(c.title, "From Skillbank and ZeltraHub");
  EXPECT_FALSE(c.scanEnabled);
  EXPECT_NE(c.scanHelp.find("App names go to Skillbank,"), std::string::npos);
  report.fresh = {"com.a", "com.b"};
  report.apps.push_back(AppSkills{"com.b", "B", {}});
  report.result = SkillsResult{"x", "install", false, "The download failed."};
  c = SkillsCatalogContent::make(report, true, "Skillbank");
  EXPECT_TRUE(c.scanEnabled);
  EXPECT_EQ(c.failure, "The download failed.");
  EXPECT_TRUE(c.apps[1].fresh) << "a new app without offers still says so";
  report.result->error.reset();
  EXPECT_EQ(SkillsCatalogContent::make(report, true, "Skillbank").failure, std::nullopt);
}

TEST(SkillsCatalog, OfferRowsBadgesSourcesAndButtons) {
  using A = SkillsCatalogContent::Action;
  using V = SkillVerdict;
  auto offer = [](V verdict, std::optional<std::string> hash, bool installed = false, bool update = false) {
    SkillOffer o;
    o.id = "acme/tools/mail";
    o.verdict = verdict;
    o.hash = std::move(hash);
    o.installed = installed;
    o.update = update;
    o.installs = 12345;
    return o;
  };
  const struct {
    SkillOffer offer;
    std::string verdict;
    std::vector<A> actions;
  } rows[] = {
      {offer(V::clean, "h"), "audit clean", {A::install}},
      {offer(V::warning, "h"), "audit warning", {A::install}},
      {offer(V::rejected, "h"), "rejected by audit", {}},
      {offer(V::unknown, "h"), "audit unavailable", {}},
      {offer(V::clean, std::nullopt), "audit clean", {}},
      {offer(V::clean, "h", true, true), "audit clean", {A::update, A::remove}},
      {offer(V::clean, std::nullopt, true, true), "audit clean", {A::remove}},
      {offer(V::rejected, "h", true, true), "rejected by audit", {A::remove}},
      {offer(V::clean, "h", true, false), "audit clean", {A::remove}},
  };
  for (const auto& r : rows) {
    auto row = SkillsCatalogContent::row(r.offer, {"en_US", "UTC"});
    EXPECT_EQ(row.verdict.text, r.verdict);
    EXPECT_EQ(row.actions, r.actions) << r.verdict;
    EXPECT_EQ(row.source, "12,345 installs");
    if (r.offer.installed)
      EXPECT_EQ(row.installed->text, r.offer.update ? "new version" : "installed");
  }
  auto declined = offer(V::rejected, "h");
  declined.reasons = {"shell", "AI reviewer: not for this app"};
  EXPECT_EQ(SkillsCatalogContent::row(declined).verdict, (RodaziBadge{"declined by AI reviewer", KitColor::red}));
  EXPECT_EQ(SkillsCatalogContent::row(declined).audit->color, KitColor::red);
  std::swap(declined.reasons[0], declined.reasons[1]);
  EXPECT_EQ(SkillsCatalogContent::row(declined).verdict.text, "rejected by audit");
  auto warned = offer(V::warning, "h");
  warned.reasons = {"network", "files"};
  warned.needs = {"Mail"};
  warned.judge = "fine";
  warned.pick = false;
  auto w = SkillsCatalogContent::row(warned);
  EXPECT_EQ(w.audit, (RodaziTintedLine{"Audit: network \u00b7 files", KitColor::orange}));
  EXPECT_EQ(w.needs, "Needs: Mail");
  EXPECT_EQ(w.judge, "AI reviewer: fine");
  EXPECT_EQ(w.pick, std::nullopt);
  warned.pick = true;
  EXPECT_EQ(SkillsCatalogContent::row(warned).pick->text, "best for this app");
  auto one = offer(V::clean, "h");
  one.installs = 1;
  EXPECT_EQ(SkillsCatalogContent::row(one, {"en_US", ""}).source, "1 installs");
  // ZeltraHub offers show their source; an id with an empty piece gives no slug and is none of them.
  auto hub = offer(V::clean, "h");
  hub.id = "zeltrahub/weather";
  hub.source = "zeltrahub/acme";
  EXPECT_EQ(SkillsCatalogContent::row(hub).source, "zeltrahub/acme");
  hub.id = "zeltrahub//weather";
  EXPECT_NE(SkillsCatalogContent::row(hub).source, "zeltrahub/acme");
}

TEST_F(Pages, RecipesGroupByAppWithBadgesUsageAndTheBook) {
  auto m = model();
  Recipe send;
  send.name = "send";
  send.app = "Mail";
  send.verified = true;
  send.destructive = true;
  send.source = "owner";
  send.uses = 1;
  send.lastUsed = 1772719500;
  send.args = {Recipe::Arg{.name = "to"}, Recipe::Arg{.name = "body", .defaultValue = std::string("hi")}};
  Recipe plan;
  plan.name = "plan";
  plan.app = "mail";
  Recipe note;
  note.name = "note";
  note.app = "Mail";
  m->recipes = std::vector<Recipe>{send, note, plan};
  auto c = RodaziRecipesContent::make(*m, utc());
  EXPECT_FALSE(c.empty);
  ASSERT_EQ(c.groups.size(), 2u) << "apps that differ in case are groups of their own";
  EXPECT_EQ(c.groups[0].app, "Mail");
  ASSERT_EQ(c.groups[0].rows.size(), 2u);
  const auto& r = c.groups[0].rows[0];
  EXPECT_EQ(r.signature, "send(to, body?)");
  EXPECT_EQ(r.badges, (std::vector<RodaziBadge>{{"verified", KitColor::green},
                                                {"asks the owner", KitColor::red},
                                                {"seed", KitColor::secondary}}));
  EXPECT_EQ(r.usage, "1 run \u00b7 last Mar 5, 2026, 2:05\u202fPM");
  EXPECT_FALSE(r.divider);
  EXPECT_TRUE(c.groups[0].rows[1].divider);
  EXPECT_EQ(c.groups[0].rows[1].badges, (std::vector<RodaziBadge>{{"unverified", KitColor::orange}}));
  EXPECT_EQ(c.groups[0].rows[1].usage, "0 runs");
  EXPECT_EQ(c.groups[0].rows[1].signature, "note()");
  EXPECT_EQ(c.book, RodaziInstance(folder()).recipesFile());
  EXPECT_EQ(RodaziRecipesContent::confirmTitle("send"), "Remove send?");
  m->recipes = std::vector<Recipe>{};
  EXPECT_TRUE(RodaziRecipesContent::make(*m).empty);
  plan.uses = 12;
  EXPECT_EQ(RodaziRecipesContent::usage(plan), "12 runs");
}

TEST_F(Pages, ToolsetsGroupsSizesNamesAndThePlaceholder) {
  auto m = model();
  auto c = RodaziToolsetsContent::make(*m);
  EXPECT_TRUE(c.placeholder);
  EXPECT_EQ(c.intro, "Toolsets are what Rodazi's process starts with: `" + m->toolsetsArgument() +
                         "`. A change restarts her process after the current turn.");
  auto tools = [](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
    return out;
  };
  ToolsetCatalog catalog;
  catalog.version = "7";
  catalog.toolsets = {Toolset{"browser", "Web pages", tools(12), {}}, Toolset{"code", "Code", tools(13), {}},
                      Toolset{"everything", "All", {}, {"a", "b", "c"}}, Toolset{"vorn", "Always", tools(1), {}}};
  m->toolsets = catalog;
  m->setToolset("browser", true);
  c = RodaziToolsetsContent::make(*m);
  EXPECT_FALSE(c.placeholder);
  for (const auto& g : c.groups) {
    EXPECT_FALSE(g.rows.empty()) << g.title;
    for (const auto& r : g.rows) {
      EXPECT_NE(r.name, "vorn") << "always-on toolsets have no row";
      if (r.name == "browser") {
        EXPECT_EQ(r.size, "12 tools");
        EXPECT_EQ(r.tools, "t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11");
        EXPECT_TRUE(r.on);
      }
      if (r.name == "code") EXPECT_EQ(r.tools, std::nullopt);
      if (r.name == "everything") {
        EXPECT_EQ(r.size, "3 bundles");
        EXPECT_EQ(r.tools, std::nullopt);
        EXPECT_FALSE(r.on);
      }
    }
  }
  EXPECT_NE(c.intro.find("browser"), std::string::npos);
  EXPECT_EQ(RodaziToolsetsContent::size(Toolset{"x", "", {}, {}}), "0 bundles");
  // A catalogue with no optional toolset shows only the first card.
  m->toolsets = ToolsetCatalog{"1", {Toolset{"vorn", "", tools(1), {}}}};
  c = RodaziToolsetsContent::make(*m);
  EXPECT_FALSE(c.placeholder);
  EXPECT_TRUE(c.groups.empty());
}

TEST(RodaziConnectors, NoteColoursAndMCPBadges) {
  const struct {
    const char* note;
    KitColor color;
  } rows[] = {{"Calendars: denied \u00b7 turn on in Settings", KitColor::red},
              {"Automation: turn on in System Settings", KitColor::orange},
              {"Calendars: allowed", KitColor::green},
              {"Calendars: Denied", KitColor::green},
              {"Turn On", KitColor::green}};
  for (const auto& r : rows) EXPECT_EQ(RodaziConnectorsContent::noteColor(r.note), r.color) << r.note;
  using S = MCPStatus::State;
  EXPECT_EQ(RodaziConnectorsContent::mcpBadge(S::up), (RodaziBadge{"Running", KitColor::green}));
  EXPECT_EQ(RodaziConnectorsContent::mcpBadge(S::connecting), (RodaziBadge{"Connecting", KitColor::blue}));
  EXPECT_EQ(RodaziConnectorsContent::mcpBadge(S::down), (RodaziBadge{"Down", KitColor::red}));
  EXPECT_EQ(RodaziConnectorsContent::mcpBadge(S::off), (RodaziBadge{"Off", KitColor::secondary}));
  EXPECT_EQ(RodaziConnectorsContent::mcpBadge(S::unknown), (RodaziBadge{"Unknown", KitColor::secondary}));
}

TEST_F(Pages, ServersCardRowsAndTheCommandOutput) {
  auto m = model();
  auto c = RodaziConnectorsContent::make(*m);
  EXPECT_FALSE(c.serversShown);
  EXPECT_FALSE(c.output);
  m->config = InstanceConfig::of(std::nullopt, std::nullopt, std::nullopt, {},
                                 {MCPServer{"files", std::nullopt, "npx", {"-y", "srv"}}, MCPServer{"jira", "https://j/mcp"}});
  MCPStatus status;
  status.problem = "The status file is stale.";
  status.servers = {MCPStatus::Server{"jira", MCPStatus::State::down, "401", std::nullopt}};
  m->mcpStatus = status;
  m->commandOutput = std::string("Done.\n<b>x</b>");
  c = RodaziConnectorsContent::make(*m);
  EXPECT_TRUE(c.serversShown);
  EXPECT_EQ(c.serversProblem, "The status file is stale.");
  ASSERT_EQ(c.servers.size(), 2u);
  EXPECT_EQ(c.servers[0], (RodaziConnectorsContent::Server{"files", "local", std::nullopt, "npx -y srv", std::nullopt}));
  EXPECT_EQ(c.servers[1].kind, "remote");
  EXPECT_EQ(c.servers[1].badge, (RodaziBadge{"Down", KitColor::red}));
  EXPECT_EQ(c.servers[1].reason, "401");
  EXPECT_EQ(c.output, (RodaziConnectorsContent::Output{"Last command", "Done.\n<b>x</b>"}));
  m->isRunningCommand = true;
  c = RodaziConnectorsContent::make(*m);
  EXPECT_EQ(c.output->title, "Running");
  EXPECT_FALSE(c.commandsEnabled);
}

TEST_F(Pages, AnIncompleteDraftSaysWhyInTheOutputAndKeepsItsText) {
  auto m = model();
  const struct {
    MCPServerDraft draft;
    std::string sentence;
  } rows[] = {
      {{"  ", MCPServerDraft::Transport::local, "", "npx", ""}, "Give the server a name."},
      {{"a b", MCPServerDraft::Transport::remote, "https://x/mcp", "", ""},
       "The name may only use letters, digits, - and _."},
      {{"jira", MCPServerDraft::Transport::remote, "ftp://x", "npx", ""}, "Enter the server's https:// address."},
      {{"jira", MCPServerDraft::Transport::local, "https://x/mcp", " ", ""}, "Enter the command that starts the server."},
  };
  for (const auto& r : rows) {
    auto draft = r.draft;
    RodaziConnectorsContent::add(*m, draft);
    EXPECT_EQ(m->commandOutput.get(), r.sentence);
    EXPECT_EQ(draft, r.draft);
    EXPECT_EQ(RodaziConnectorsContent::make(*m).output->title, "Last command");
  }
  // Removal runs only from the confirmation, for the name it holds, and clears it; without an instance tool nothing runs.
  std::optional<std::string> removing = "files";
  RodaziConnectorsContent::confirmRemoval(*m, removing);
  EXPECT_EQ(removing, std::nullopt);
  EXPECT_EQ(RodaziConnectorsContent::removeButton(std::nullopt), "Remove ");
  EXPECT_EQ(RodaziConnectorsContent::removeButton(std::string("jira")), "Remove jira");
}

TEST_F(Pages, AppRowsPoliciesFullDiskAccessAndTheUsageSwitch) {
  auto m = model();
  ResolvedConnector messages;
  messages.connector = Connector{"messages", "Messages", ConnectorKind::appleScript(), ConnectorCategory::app,
                                 {"com.apple.MobileSMS"}, "Reads your chats", {}};
  messages.installed = true;
  messages.status = ConnectorStatus::configured;
  messages.policy = ScriptPolicy::off;
  ResolvedConnector absent = messages;
  absent.connector.id = "absent";
  absent.installed = false;
  ResolvedConnector slack;
  slack.connector = Connector{"slack", "Slack", ConnectorKind::mcpCatalog("slack"), ConnectorCategory::web, {}, "", {}};
  slack.status = ConnectorStatus::available;
  ResolvedConnector planned;
  planned.connector = Connector{"x", "X", ConnectorKind::mcpRemote("https://x"), ConnectorCategory::web, {}, "note",
                                std::string("Waits for the service")};
  planned.status = ConnectorStatus::planned;
  m->connectors = std::vector<ResolvedConnector>{messages, absent, slack, planned};
  m->permissionNotes = std::map<std::string, std::string>{{"com.apple.MobileSMS", "Full Disk Access: denied"}};
  auto c = RodaziConnectorsContent::make(*m);
  ASSERT_EQ(c.apps.size(), 1u) << "an app that is not installed is not listed";
  EXPECT_FALSE(c.noInstalledApps);
  const auto& row = c.apps[0];
  EXPECT_EQ(row.kind, "AppleScript");
  EXPECT_EQ(row.status, (RodaziBadge{"Connected", KitColor::green}));
  ASSERT_TRUE(row.policy);
  EXPECT_FALSE(row.policy->picker) << "off shows only the switch";
  EXPECT_FALSE(row.policy->on);
  EXPECT_EQ(row.policy->help, RodaziConnectorsContent::offHelp);
  EXPECT_EQ(row.permission, (RodaziTintedLine{"Full Disk Access: denied", KitColor::red}));
  ASSERT_TRUE(row.fullDisk) << "the Messages app's plan needs Full Disk Access";
  EXPECT_FALSE(row.fullDisk->on);
  ASSERT_EQ(c.web.size(), 2u);
  EXPECT_TRUE(c.web[0].connect);
  EXPECT_EQ(c.web[0].status, (RodaziBadge{"Available", KitColor::blue}));
  EXPECT_EQ(c.web[1].note, (RodaziTintedLine{"Waits for the service", KitColor::orange}));
  EXPECT_FALSE(c.web[1].connect);

  // Switching on restores the last policy, else allow.
  EXPECT_EQ(RodaziConnectorsContent::turnedOn(*m, "com.apple.MobileSMS"), ScriptPolicy::allow);
  m->lastOnPolicy = std::map<std::string, ScriptPolicy>{{"com.apple.MobileSMS", ScriptPolicy::ask}};
  EXPECT_EQ(RodaziConnectorsContent::turnedOn(*m, "com.apple.MobileSMS"), ScriptPolicy::ask);

  m->connectors = std::vector<ResolvedConnector>{absent};
  EXPECT_TRUE(RodaziConnectorsContent::make(*m).noInstalledApps);
}

TEST(RodaziSessions, TheDetailLineTitleAndTints) {
  SessionSummary s;
  s.id = "s1";
  s.startedAt = Pages::march5();
  s.messageCount = 12;
  s.toolCallCount = 3;
  s.inputTokens = 15000;
  s.outputTokens = 230;
  const RodaziClock utc{"en_US", "UTC"};
  const struct {
    std::optional<double> cost;
    std::string line;
  } rows[] = {
      {std::nullopt, "5 Mar 14:05 \u00b7 12 msgs \u00b7 3 tools \u00b7 15230 tok"},
      {0.0123, "5 Mar 14:05 \u00b7 12 msgs \u00b7 3 tools \u00b7 15230 tok \u00b7 $0.0123"},
      {0.0, "5 Mar 14:05 \u00b7 12 msgs \u00b7 3 tools \u00b7 15230 tok \u00b7 $0.0000"},
  };
  for (const auto& r : rows) {
    s.estimatedCost = r.cost;
    EXPECT_EQ(RodaziSessionsContent::line(s, utc), r.line);
  }
  // The host window's toolkit takes the owner's locale for the C library too; the cost keeps its
  // point where the locale writes decimals with a comma.
  {
    const char* was = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = was ? was : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.utf8")) {
      s.estimatedCost = 0.0123;
      EXPECT_EQ(RodaziSessionsContent::line(s, utc), rows[1].line);
      std::setlocale(LC_NUMERIC, saved.c_str());
    }
  }
  // A message of the transcript reads its time of day in the locale's own short style.
  EXPECT_EQ(RodaziSessionsContent::timeOfDay(Pages::march5(), {"en_GB", "UTC"}), "14:05");
  EXPECT_EQ(RodaziSessionsContent::timeOfDay(Pages::march5(), {"pt_BR", "UTC"}), "14:05");
  const auto us = RodaziSessionsContent::timeOfDay(Pages::march5(), {"en_US", "UTC"});
  EXPECT_TRUE(us.starts_with("2:05") && us.ends_with("PM")) << us;
  EXPECT_EQ(RodaziSessionsContent::timeOfDay(Pages::march5() + std::chrono::hours(3), {"en_GB", "UTC"}), "17:05");
  EXPECT_EQ(RodaziSessionsContent::title(s), "s1");
  s.title = "Plans";
  EXPECT_EQ(RodaziSessionsContent::title(s), "Plans");
  EXPECT_EQ(RodaziSessionsContent::tint("user"), KitColor::blue);
  EXPECT_EQ(RodaziSessionsContent::tint("assistant"), KitColor::purple);
  EXPECT_EQ(RodaziSessionsContent::tint("tool"), KitColor::orange);
  EXPECT_EQ(RodaziSessionsContent::tint("User"), KitColor::secondary);
  EXPECT_EQ(RodaziSessionsContent::tint("system"), KitColor::secondary);
}

TEST_F(Pages, TheSessionsPlaceholderFollowsTheSelectionAlone) {
  auto m = model(false, false);
  EXPECT_EQ(RodaziSessionsContent::placeholder(*m), RodaziSessionsContent::noSessions);
  m->sessions = std::vector<SessionSummary>{SessionSummary{.id = "s1"}};
  EXPECT_EQ(RodaziSessionsContent::placeholder(*m), RodaziSessionsContent::choose);
  m->select("s1");  // no instance: an empty transcript, but a selection
  EXPECT_TRUE(m->transcript.get().empty());
  EXPECT_EQ(RodaziSessionsContent::placeholder(*m), std::nullopt);
}

TEST(RodaziActivity, GlyphsLinesDurationAndDetail) {
  using K = AgentActivity::Kind;
  const struct {
    K kind;
    const char* symbol;
    KitColor color;
  } rows[] = {{K::process, "power", KitColor::secondary},       {K::ready, "checkmark.circle", KitColor::green},
              {K::turnStarted, "bubble.left", KitColor::blue},   {K::thinking, "brain", KitColor::purple},
              {K::toolStarted, "wrench", KitColor::orange},      {K::toolFinished, "wrench.fill", KitColor::orange},
              {K::turnEnded, "flag.checkered", KitColor::blue},  {K::error, "exclamationmark.triangle", KitColor::red},
              {K::effort, "gauge.with.needle", KitColor::purple}, {K::judge, "scale.3d", KitColor::teal}};
  int reds = 0;
  for (const auto& r : rows) {
    const auto g = RodaziActivityContent::glyph(r.kind);
    EXPECT_EQ(g.symbol, r.symbol);
    EXPECT_EQ(g.color, r.color);
    reds += g.color == KitColor::red;
  }
  EXPECT_EQ(reds, 1);
  EXPECT_EQ(RodaziActivityContent::lines(K::thinking), 6);
  EXPECT_FALSE(RodaziActivityContent::medium(K::thinking));
  EXPECT_EQ(RodaziActivityContent::lines(K::toolStarted), 2);
  EXPECT_TRUE(RodaziActivityContent::medium(K::toolStarted));
  EXPECT_EQ(RodaziActivityContent::duration(AgentActivity(K::toolFinished, "t", "x", std::nullopt, 1234)), "1234 ms");
  EXPECT_EQ(RodaziActivityContent::duration(AgentActivity(K::toolFinished, "t", "x")), std::nullopt);
  EXPECT_EQ(RodaziActivityContent::detail(AgentActivity(K::toolFinished, "t", "x", std::string(""))), std::nullopt);
  EXPECT_EQ(RodaziActivityContent::detail(AgentActivity(K::toolFinished, "t", "x", std::string("ok"))), "ok");
}

// A tool's arguments and results come as JSON text: the row shows the detail exactly as it came,
// JSON or not; only an empty detail shows no line.
TEST(RodaziActivity, ADetailIsShownAsItCame) {
  using K = AgentActivity::Kind;
  for (const char* detail : {R"({"query":"Open the report"})", R"({"app":"TextPad","lines":3,"whole":true,"at":null})",
                             R"({"window":{"id":7,"title":"Notes"},"tags":["a","b"]})",
                             R"(  {"text":"line one\nline two"} )", "no results: the stand-in searches nothing",
                             R"({"unclosed": )", "42", "{}"})
    EXPECT_EQ(RodaziActivityContent::detail(AgentActivity(K::toolStarted, "t", "web_search", std::string(detail))),
              std::string(detail))
        << detail;
}

// A message's tool calls are shown in full, as stored; an empty or missing list shows nothing.
TEST(RodaziSessions, ToolCallsAreShownAsStored) {
  const std::string calls =
      R"([{"id":"c1","type":"function","function":{"name":"open_app","arguments":"{\"app\":\"TextPad\"}"}}])";
  const struct {
    std::optional<std::string> stored;
    std::optional<std::string> shown;
  } rows[] = {
      {R"([{"name":"web_search"}])", R"([{"name":"web_search"}])"},
      {calls, calls},
      {"[]", "[]"},
      {"web_search, open_app", "web_search, open_app"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& r : rows) {
    SessionMessage m;
    m.role = "tool";
    m.toolCalls = r.stored;
    EXPECT_EQ(RodaziSessionsContent::toolCalls(m), r.shown) << r.stored.value_or("(none)");
  }
}

TEST(RodaziActivity, TheListFollowsTheNewestOnlyWhenTheCountChanges) {
  ActivityFollow f;
  EXPECT_FALSE(f.next(3)) << "the first look stays at the top";
  EXPECT_FALSE(f.next(3));
  EXPECT_TRUE(f.next(4));
  EXPECT_FALSE(f.next(4));
  EXPECT_TRUE(f.next(400));
  EXPECT_FALSE(f.next(400)) << "a full record that drops its oldest keeps its count";
  f.restart();
  EXPECT_FALSE(f.next(1));
  EXPECT_TRUE(f.next(2));
}

TEST_F(Pages, KeyDraftsSaveEnableAndClearOnlyWhenAKeyShows) {
  auto m = model(false, false);
  m->refreshKeys();
  RodaziKeyDrafts d;
  const auto p = JudgeProvider::openrouter;
  EXPECT_FALSE(d.saveEnabled(p));
  // Return in an empty field saves anyway: the malformed-key text.
  d.save(*m, p);
  const std::string malformed = "That does not look like a key (at least 16 characters, no spaces).";
  EXPECT_EQ(m->keyProblem.get(), malformed);
  const struct {
    std::string typed;
    bool enabled, stored;
  } rows[] = {
      {" \t ", false, false}, {"\n\n", true, false}, {"123456789012345", true, false},
      {"12345678 90123456", true, false}, {"  sk-abcdefghijklmnop \n", true, true},
  };
  for (const auto& r : rows) {
    d.type(p, r.typed);
    EXPECT_EQ(d.saveEnabled(p), r.enabled) << r.typed;
    d.save(*m, p);
    EXPECT_EQ(m->keys.get().at(p).has_value(), r.stored) << r.typed;
    EXPECT_EQ(d.draft(p), r.stored ? "" : r.typed) << "a refused draft stays for the owner to correct";
    EXPECT_EQ(m->keyProblem.get(), r.stored ? std::nullopt : std::optional<std::string>(malformed));
  }
  EXPECT_EQ(m->keyStore.key(p), "sk-abcdefghijklmnop");
  auto c = RodaziKeysContent::make(*m, d.drafts);
  ASSERT_EQ(c.cards.size(), 3u);
  EXPECT_EQ(c.cards[0].title, "TypeSafe (Jev)");
  EXPECT_EQ(c.cards[0].stored, std::nullopt);
  EXPECT_EQ(c.cards[1].stored, "Stored \u00b7 sk-a\u2022\u2022\u2022\u2022mnop");
  EXPECT_EQ(c.cards[2].stored, std::nullopt);

  // A problem from one provider stays until a save succeeds or a key is forgotten.
  d.type(JudgeProvider::vercel, "short");
  d.save(*m, JudgeProvider::vercel);
  EXPECT_EQ(RodaziKeysContent::make(*m, d.drafts).problem, malformed);
  RodaziKeyDrafts::forget(*m, p);
  EXPECT_EQ(m->keyProblem.get(), std::nullopt);
  EXPECT_EQ(m->keys.get().at(p), std::nullopt);
  EXPECT_FALSE(m->keyStore.isStored(p));
}

}  // namespace corvane::rodazipagestest
