// The skills service in virtual time with a scripted fetch, a fake guard and a
// scripted judge: full scans, the watch for new apps, the installed marks, the
// saved report, the start-up sweep, and the judging step's cache file.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneCore/Support/SkillAdaptation.h"
#include "CorvaneEngine/Rodazi/SkillGuardRunner.h"
#include "SkillsServiceKit.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Service = SkillsService;

const SkillApp notelyApp{"com.qorm.notely", "Notely"};
const SkillApp sketchyApp{"com.qorm.sketchy", "Sketchy"};
const SkillApp tallyApp{"com.qorm.tally", "Tally"};
const SkillApp appleNotes{"com.apple.Notes", "Notes"};
const SkillApp noQueries{"com.apple.Stocks", "Stocks"};

std::vector<std::string> seenIn(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  const auto parsed = boost::json::parse(*text);
  for (const auto& v : parsed.as_array()) out.emplace_back(v.as_string());
  return out;
}

std::vector<std::string> bundlesOf(const SkillsReport& r) {
  std::vector<std::string> out;
  for (const auto& a : r.apps) out.push_back(a.bundleId);
  return out;
}

ImportedSkill imported(std::string id, std::string hash, std::optional<std::string> source = std::nullopt) {
  ImportedSkill s;
  s.id = std::move(id);
  s.directory = SkillAdaptation::directory(s.id);
  s.hash = std::move(hash);
  s.verdict = SkillVerdict::clean;
  s.reasons = {"Scanner: low"};
  s.installedAt = skills_kit::kitStart - 24h;
  s.approvedBy = "Mac panel";
  s.source = std::move(source);
  return s;
}

class SkillsScenarioTest : public skills_kit::SkillsServiceKitTest {
 protected:
  void writeManifest(const ImportedSkills& manifest) {
    ASSERT_EQ(Files::writeAtomically(home / ImportedSkills::fileName, *manifest.encoded()), std::nullopt);
  }
  void writeSeen(const std::vector<std::string>& ids) {
    boost::json::array list;
    for (const auto& id : ids) list.emplace_back(id);
    ASSERT_EQ(Files::writeAtomically(home / Service::seenFile, boost::json::serialize(list)), std::nullopt);
  }
  std::size_t searchesFor(const std::string& query) {
    auto sent = fetch->requests();
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), Service::searchURL(query, services)));
  }
  // A first scan over Notely and Sketchy, each with one skill.
  std::shared_ptr<Service> scannedOnce() {
    registrySkill("notely", "ann/r", "notely-helper");
    registrySkill("sketchy", "bea/r", "sketchy-tools");
    auto s = service();
    auto r = run(s->scan({notelyApp, sketchyApp}));
    EXPECT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely", "com.qorm.sketchy"}));
    return s;
  }
};

TEST_F(SkillsScenarioTest, AFullScanPublishesRankedOffersAndSavesTheReport) {
  registrySkill("notely", "ann/r", "notely-helper", 50);
  registrySkill("apple-notes", "cal/r", "apple-notes-sync", 5);
  auto s = service();
  auto r = run(s->scan({notelyApp, appleNotes, noQueries}));
  ASSERT_GE(published.size(), 2u);
  EXPECT_TRUE(published.front().scanning);
  EXPECT_FALSE(r.scanning);
  EXPECT_EQ(r.scannedAt, skills_kit::kitStart + (HostClock::now() - HostClock::time_point{}));
  // Apple's apps first; an app without queries is in no entry.
  EXPECT_EQ(bundlesOf(r), (std::vector<std::string>{"com.apple.Notes", "com.qorm.notely"}));
  const auto& offer = r.apps[1].skills.at(0);
  EXPECT_EQ(offer.id, "ann/r/notely-helper");
  EXPECT_EQ(offer.verdict, SkillVerdict::clean);
  EXPECT_EQ(offer.judge, "Fits.");
  EXPECT_EQ(offer.pick, false);
  EXPECT_EQ(r.result, std::nullopt);
  // One guard call for all drafts of the scan.
  ASSERT_EQ(guard->calls.size(), 1u);
  EXPECT_EQ(guard->calls[0].size(), 2u);
  // Saved without scanning and without result; seen holds every app looked at.
  auto saved = SkillsReport::from(boost::json::parse(*file(SkillsReport::fileName)));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, r);
  EXPECT_EQ(seenIn(file(Service::seenFile)),
            (std::vector<std::string>{"com.apple.Notes", "com.apple.Stocks", "com.qorm.notely"}));
  EXPECT_TRUE(file(Service::JudgeCache::fileName));
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_TRUE(logLines[0].starts_with("skills · juiz: 2 apps perguntados, 0 do cache")) << logLines[0];
}

TEST_F(SkillsScenarioTest, TheZeltraHubStepOverlapsTheSearchAndTheGuard) {
  registrySkill("notely", "ann/r", "notely-helper");
  fetch->answer(Service::searchURL("notely", services), skills_kit::searchBody(hits["notely"]), 30s);
  fetch->answer(Service::zeltrahubIndexURL(services),
                std::string(R"({"skills":[{"source":"zeltrahub","identifier":"notely-sync"}]})"), 30s);
  guard->delay = 30s;
  SkillCheck read;
  read.files = skills_kit::skillFiles("Syncs.");
  guard->answers.emplace("zeltrahub/notely-sync", SkillCheckOutcome::checked(read));
  judge->scripts["com.qorm.notely"].delay = 5s;
  auto s = service();
  const auto start = HostClock::now();
  auto r = run(s->scan({notelyApp}));
  // Search then guard (60 s) beside index then guard (60 s), then the judge: not 120 s and more.
  EXPECT_EQ(HostClock::now() - start, 65s);
  EXPECT_EQ(guard->calls.size(), 2u);
  ASSERT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely"}));
  EXPECT_EQ(r.apps[0].skills.size(), 2u);
}

TEST_F(SkillsScenarioTest, TheWatchSetsABaselineThenMergesOneNewAppLast) {
  auto s = scannedOnce();
  std::filesystem::remove(home / Service::seenFile);
  const auto before = fetch->requests().size();
  // The first watch only sets the baseline.
  EXPECT_EQ(run(s->noticeNewApps({sketchyApp, notelyApp, sketchyApp})), std::nullopt);
  EXPECT_EQ(seenIn(file(Service::seenFile)), (std::vector<std::string>{"com.qorm.notely", "com.qorm.sketchy"}));
  EXPECT_EQ(fetch->requests().size(), before);
  // Known apps only: nothing sent, nothing published.
  const auto publishedBefore = published.size();
  EXPECT_EQ(run(s->noticeNewApps({notelyApp, sketchyApp})), std::nullopt);
  EXPECT_EQ(fetch->requests().size(), before);
  EXPECT_EQ(published.size(), publishedBefore);

  // One new app (Apple's, which a scan would put first) goes after the others.
  writeManifest(ImportedSkills{{imported("old/r/gone-skill", "h")}});
  registrySkill("apple-notes", "cal/r", "apple-notes-sync");
  auto merged = run(s->noticeNewApps({notelyApp, appleNotes, sketchyApp}));
  ASSERT_TRUE(merged);
  EXPECT_EQ(bundlesOf(*merged),
            (std::vector<std::string>{"com.qorm.notely", "com.qorm.sketchy", "com.apple.Notes", "installed"}));
  EXPECT_EQ(merged->fresh, (std::vector<std::string>{"com.apple.Notes"}));
  EXPECT_FALSE(merged->scanning);
  EXPECT_EQ(merged->result, std::nullopt);
  EXPECT_EQ(seenIn(file(Service::seenFile)),
            (std::vector<std::string>{"com.apple.Notes", "com.qorm.notely", "com.qorm.sketchy"}));
  EXPECT_EQ(searchesFor("apple-notes"), 1u);
  EXPECT_EQ(searchesFor("notely"), 1u);  // only the first scan's
}

TEST_F(SkillsScenarioTest, TheWatchRetriesAppsTheRegistryDidNotAnswerFor) {
  auto s = service();
  writeSeen({"com.qorm.notely"});
  searchFails("sketchy");
  EXPECT_EQ(run(s->noticeNewApps({notelyApp, sketchyApp})), std::nullopt);
  EXPECT_EQ(seenIn(file(Service::seenFile)), (std::vector<std::string>{"com.qorm.notely"}));
  registrySkill("sketchy", "bea/r", "sketchy-tools");
  auto merged = run(s->noticeNewApps({notelyApp, sketchyApp}));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->fresh, (std::vector<std::string>{"com.qorm.sketchy"}));
}

TEST_F(SkillsScenarioTest, AScanOfAppsWithoutQueriesListsOnlyTheInstalledGroup) {
  writeManifest(ImportedSkills{{imported("ann/tools/notely-helper", "h1"), imported("zeltrahub/sync", "h2", "zeltrahub/zed")}});
  auto s = service();
  auto r = run(s->scan({noQueries, {"com.apple.Weather", "Weather"}}));
  EXPECT_TRUE(r.scannedAt);
  EXPECT_EQ(r.result, std::nullopt);
  ASSERT_EQ(bundlesOf(r), (std::vector<std::string>{"installed"}));
  EXPECT_EQ(r.apps[0].name, "Installed from Skillbank or ZeltraHub");
  ASSERT_EQ(r.apps[0].skills.size(), 2u);
  const auto& first = r.apps[0].skills[0];
  EXPECT_EQ(first.skillId, "notely-helper");
  EXPECT_EQ(first.source, "ann/tools");
  EXPECT_TRUE(first.installed);
  EXPECT_FALSE(first.update);
  EXPECT_EQ(first.hash, "h1");
  EXPECT_EQ(first.reasons, (std::vector<std::string>{"Scanner: low"}));
  EXPECT_EQ(r.apps[0].skills[1].source, "zeltrahub/zed");
  EXPECT_EQ(seenIn(file(Service::seenFile)), (std::vector<std::string>{"com.apple.Stocks", "com.apple.Weather"}));
  EXPECT_TRUE(fetch->requests().empty());
}

TEST_F(SkillsScenarioTest, TheInstalledMarksComeFromTheManifest) {
  registrySkill("notely", "ann/r", "notely-helper");
  registrySkill("notely", "ann/r", "notely-extra");
  registrySkill("notely", "ann/r", "notely-same");
  // An installed copy from elsewhere, one with other content, one identical.
  const auto sameHash = SkillPackage::digest(skills_kit::skillFiles("Helps."));
  writeManifest(ImportedSkills{{imported("ann/r/notely-helper", "old", "someone/else"),
                                imported("ann/r/notely-extra", "old"), imported("ann/r/notely-same", sameHash)}});
  auto s = service();
  auto r = run(s->scan({notelyApp}));
  ASSERT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely"}));
  std::map<std::string, SkillOffer> byId;
  for (const auto& o : r.apps[0].skills) byId.emplace(o.id, o);
  EXPECT_TRUE(byId.at("ann/r/notely-helper").installed);
  EXPECT_TRUE(byId.at("ann/r/notely-helper").update);
  EXPECT_EQ(byId.at("ann/r/notely-helper").reasons.front(), "now from ann/r; installed from someone/else");
  EXPECT_TRUE(byId.at("ann/r/notely-extra").update);
  EXPECT_TRUE(byId.at("ann/r/notely-same").installed);
  EXPECT_FALSE(byId.at("ann/r/notely-same").update);
}

TEST_F(SkillsScenarioTest, TheRegistryDownForEveryAppKeepsTheOldEntries) {
  auto s = scannedOnce();
  const auto old = s->report();
  const auto seen = file(Service::seenFile);
  searchFails("notely");
  searchFails("sketchy");
  auto r = run(s->scan({notelyApp, sketchyApp, tallyApp}));
  EXPECT_FALSE(r.scanning);
  EXPECT_EQ(r.apps, old.apps);
  EXPECT_EQ(r.scannedAt, old.scannedAt);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->action, "scan");
  EXPECT_FALSE(r.result->ok);
  EXPECT_EQ(r.result->error, "Skillbank did not answer; check the connection and scan again");
  EXPECT_EQ(file(Service::seenFile), seen);
}

// A build that names no registry says so, not that the connection failed.
TEST_F(SkillsScenarioTest, NoRegistrySetIsNamedAsMissing) {
  services.registry = OutsideServices{}.registry;
  searchFails("notely");
  auto r = run(service()->scan({notelyApp}));
  ASSERT_TRUE(r.result);
  EXPECT_FALSE(r.result->ok);
  EXPECT_EQ(r.result->error, "No skills registry is set for this build, so skills cannot be looked up");
}

TEST_F(SkillsScenarioTest, TheRegistryDownForTwoAppsKeepsTheirEntriesAndNamesThem) {
  auto s = scannedOnce();
  const auto old = s->report();
  searchFails("notely");
  searchFails("sketchy");
  registrySkill("tally", "cat/r", "tally-counter");
  auto r = run(s->scan({notelyApp, sketchyApp, tallyApp}));
  EXPECT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely", "com.qorm.sketchy", "com.qorm.tally"}));
  EXPECT_EQ(r.apps[0], old.apps[0]);
  EXPECT_EQ(r.apps[1], old.apps[1]);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->error, "Skillbank did not answer for Notely, Sketchy; scan again in a minute");
  EXPECT_NE(r.scannedAt, old.scannedAt);
  // The unanswered apps are not remembered as seen by this scan (they were by the first).
  EXPECT_EQ(seenIn(file(Service::seenFile)),
            (std::vector<std::string>{"com.qorm.notely", "com.qorm.sketchy", "com.qorm.tally"}));
}

TEST_F(SkillsScenarioTest, ARepeatedBundleIdIsLookedAtOnce) {
  registrySkill("notely", "ann/r", "notely-helper");
  auto s = service();
  auto r = run(s->scan({notelyApp, {"com.qorm.notely", "Notely Pro"}, notelyApp}));
  EXPECT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely"}));
  EXPECT_EQ(r.apps[0].name, "Notely");
  EXPECT_EQ(searchesFor("notely"), 1u);
  EXPECT_EQ(searchesFor("notely-pro"), 0u);
}

TEST_F(SkillsScenarioTest, TwoScansStartedTogetherRunOnePipeline) {
  registrySkill("notely", "ann/r", "notely-helper");
  fetch->answer(Service::searchURL("notely", services), skills_kit::searchBody(hits["notely"]), 5s);
  auto s = service();
  auto first = boost::asio::co_spawn(io, s->scan({notelyApp}), boost::asio::use_future);
  auto second = boost::asio::co_spawn(io, s->scan({notelyApp}), boost::asio::use_future);
  driver.poll();
  ASSERT_EQ(second.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(second.get().scanning);
  // Meanwhile the watch does nothing either.
  EXPECT_EQ(run(s->noticeNewApps({tallyApp})), std::nullopt);
  driver.runUntilIdle();
  ASSERT_EQ(first.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(first.get().scanning);
  EXPECT_EQ(searchesFor("notely"), 1u);
  EXPECT_EQ(guard->calls.size(), 1u);
}

TEST_F(SkillsScenarioTest, ARestartShowsTheSavedReportWithoutScanningOrResult) {
  auto s = scannedOnce();
  searchFails("notely");
  auto r = run(s->scan({notelyApp, sketchyApp}));  // ends with a result
  ASSERT_TRUE(r.result);
  // What the service saves itself never holds a result.
  EXPECT_FALSE(boost::json::parse(*file(SkillsReport::fileName)).as_object().contains("result"));
  // A report left in the scanning state by another writer cannot come back so.
  auto stale = r;
  stale.scanning = true;
  ASSERT_EQ(Files::writeAtomically(home / SkillsReport::fileName, boost::json::serialize(stale.json())), std::nullopt);
  auto again = service();
  const auto loaded = again->report();
  EXPECT_FALSE(loaded.scanning);
  EXPECT_EQ(loaded.result, std::nullopt);
  EXPECT_EQ(loaded.apps, r.apps);
  EXPECT_EQ(loaded.scannedAt, r.scannedAt);
}

TEST_F(SkillsScenarioTest, TheStartUpSweepKeepsImportedFolders) {
  skills_kit::SkillsServiceKitTest::TearDown();
  std::filesystem::create_directories(home / "skills-incoming" / "ext-a-123" / "references");
  std::filesystem::create_directories(home / "skills" / ".ext-a.incoming");
  std::filesystem::create_directories(home / "skills" / "ext-a");
  std::filesystem::create_directories(home / "skills" / ".ext-b.old");
  test::writeFile(home / "skills" / ".ext-c.incoming", "half");
  auto s = service();
  EXPECT_FALSE(std::filesystem::exists(home / "skills-incoming"));
  EXPECT_FALSE(std::filesystem::exists(home / "skills" / ".ext-a.incoming"));
  EXPECT_FALSE(std::filesystem::exists(home / "skills" / ".ext-c.incoming"));
  EXPECT_TRUE(std::filesystem::exists(home / "skills" / "ext-a"));
  EXPECT_TRUE(std::filesystem::exists(home / "skills" / ".ext-b.old"));
  // A home with none of these folders is no error.
  std::filesystem::remove_all(home);
  Service::sweep(home);
}

TEST_F(SkillsScenarioTest, WithoutAJudgeTheCacheFileIsUntouchedAndNothingLogged) {
  registrySkill("notely", "ann/r", "notely-helper");
  const std::string old = R"({"entries":{}})";
  ASSERT_EQ(Files::writeAtomically(home / Service::JudgeCache::fileName, old), std::nullopt);
  auto s = service(false);
  auto r = run(s->scan({notelyApp}));
  ASSERT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely"}));
  EXPECT_EQ(r.apps[0].skills[0].judge, std::nullopt);
  EXPECT_EQ(file(Service::JudgeCache::fileName), old);
  EXPECT_TRUE(logLines.empty());
  EXPECT_TRUE(judge->starts.empty());
}

TEST_F(SkillsScenarioTest, TheCacheStoreKeepsAnotherWritersEntriesAndDropsStaleOnes) {
  registrySkill("notely", "ann/r", "notely-helper");
  SkillJudgeAnswer answer;
  answer.decisions = {{"ann/r/notely-helper", SkillDecision::Kind::best, "Good.", ""}};
  answer.inputTokens = 900;
  answer.outputTokens = 56;
  judge->scripts["com.qorm.notely"] = {3600ms, answer};
  Service::JudgeCache before;
  before.entries["stale"] = {{}, skills_kit::kitStart - Service::JudgeCache::freshFor - 1h};
  ASSERT_EQ(Files::writeAtomically(home / Service::JudgeCache::fileName, boost::json::serialize(before.json())),
            std::nullopt);
  auto s = service();
  auto scan = boost::asio::co_spawn(io, s->scan({notelyApp}), boost::asio::use_future);
  // While the judge thinks, another judging step writes its entry.
  while (judge->starts.empty() && driver.poll() + driver.runFor(100ms) > 0) {
  }
  ASSERT_EQ(judge->starts.size(), 1u);
  Service::JudgeCache other = Service::JudgeCache::read(home / Service::JudgeCache::fileName);
  other.entries["other"] = {{}, HostClock::wallNow()};
  ASSERT_EQ(Files::writeAtomically(home / Service::JudgeCache::fileName, boost::json::serialize(other.json())),
            std::nullopt);
  driver.runUntilIdle();
  auto r = scan.get();
  EXPECT_EQ(r.apps.at(0).skills.at(0).pick, true);
  auto stored = Service::JudgeCache::read(home / Service::JudgeCache::fileName);
  EXPECT_TRUE(stored.entries.contains("other"));
  EXPECT_FALSE(stored.entries.contains("stale"));
  EXPECT_EQ(stored.entries.size(), 2u);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_TRUE(logLines[0].ends_with("900 tokens de entrada e 56 de saída, 4 s")) << logLines[0];

  // The next scan takes the answer from the cache and asks nobody.
  run(s->scan({notelyApp}));
  EXPECT_EQ(judge->starts.size(), 1u);
  ASSERT_EQ(logLines.size(), 2u);
  EXPECT_TRUE(logLines[1].starts_with("skills · juiz: 0 apps perguntados, 1 do cache")) << logLines[1];
}

// A guard program that never exits, ended at the runner's time limit.
class NeverEndingGuard final : public ProcessRunning {
 public:
  boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path, std::vector<std::string>,
                                                        std::map<std::string, std::string>, OnLine,
                                                        Limit limit) override {
    if (!limit) co_await after(std::chrono::hours(24 * 365));  // stands for "never"
    else co_await after(*limit);
    co_return ProcessRunning::endedAtLimit;
  }
};

TEST_F(SkillsScenarioTest, AGuardThatNeverExitsEndsTheScanAtItsLimit) {
  registrySkill("notely", "ann/r", "notely-helper");
  auto runner = std::make_shared<NeverEndingGuard>();
  const RodaziInstance instance(instanceDir);
  auto s = SkillsService::make(
      io.get_executor(), instance, skills_kit::ScriptedFetch::of(fetch), SkillsPacing{{}, 6s, 60s, 2},
      [] { return HostClock::wallNow(); }, SkillGuardRunner(instance, runner).check(), judge, nullptr, services);
  const auto start = HostClock::now();
  auto scan = boost::asio::co_spawn(io, s->scan({notelyApp}), boost::asio::use_future);
  driver.runFor(SkillGuardRunner::timeLimit - 1s);
  EXPECT_TRUE(s->report().scanning);
  driver.runUntilIdle();
  ASSERT_EQ(scan.wait_for(0s), std::future_status::ready);
  auto r = scan.get();
  EXPECT_FALSE(r.scanning);
  EXPECT_GE(HostClock::now() - start, SkillGuardRunner::timeLimit);
  // The guard gave no verdict: the offer is shown, not installable, and nobody judged it.
  ASSERT_EQ(bundlesOf(r), (std::vector<std::string>{"com.qorm.notely"}));
  EXPECT_EQ(r.apps[0].skills[0].verdict, SkillVerdict::unknown);
  EXPECT_TRUE(judge->starts.empty());
}

}  // namespace
}  // namespace corvane
