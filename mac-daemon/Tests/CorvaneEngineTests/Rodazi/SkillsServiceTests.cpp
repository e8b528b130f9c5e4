// Finding candidates against the HTTPS stand-in as registry, audit service
// and index: searches, drafts with their audits and downloads, the ZeltraHub
// catalogue and its cache, the guard's notes and the ZeltraHub offers.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Agent/ZeltraHubCache.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "SkillSourcesStandIn.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::HttpsStandIn;
using test::StandInReply;
using Service = SkillsService;

// 2026-03-10 12:00:00 UTC.
const HostClock::WallTime scanNow = HostClock::WallTime(std::chrono::seconds(1773144000));

std::string searchAnswer(const std::vector<std::tuple<std::string, std::string, std::string, int>>& hits) {
  boost::json::array skills;
  for (const auto& [id, source, skillId, installs] : hits)
    skills.push_back({{"id", id}, {"source", source}, {"skillId", skillId}, {"installs", installs}});
  return boost::json::serialize(boost::json::object{{"skills", skills}});
}

std::string auditAnswer(const std::string& skillId, const std::string& risk) {
  return boost::json::serialize(
      boost::json::object{{skillId, boost::json::object{{"Scanner", boost::json::object{{"risk", risk}}}}}});
}

std::string packageAnswer(const std::string& description) {
  boost::json::array files{boost::json::object{
      {"path", "SKILL.md"}, {"contents", "---\nname: x\ndescription: " + description + "\n---\n# Use it\n"}}};
  return boost::json::serialize(boost::json::object{{"files", files}});
}

ImportedSkill importedSkill(std::string id, std::string hash) {
  ImportedSkill s;
  s.id = std::move(id);
  s.directory = "ext-x";
  s.hash = std::move(hash);
  s.verdict = SkillVerdict::clean;
  s.installedAt = scanNow - 24h;
  s.approvedBy = "Mac panel";
  return s;
}

class SkillsServiceTest : public test::SkillSourcesTest {
 protected:
  // Spacing is the pacing tests' concern; these run unpaced in real time.
  SkillsRequester requester{Service::urlSession(session, services), SkillsPacing{{}, 6s, 60s, 2}};
  std::filesystem::path home = test::scratchFolder("vorn-skills");

  void TearDown() override { std::filesystem::remove_all(home); }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : standIn.requests()) out.push_back(r.target);
    return out;
  }
  void answer(const std::string& target, int status, std::string body) {
    standIn.answer("GET", target, StandInReply{status, {}, std::move(body)});
  }
  Service::Draft draftOf(SkillCandidate c, ImportedSkills manifest = {}) {
    return run(Service::draft(std::move(c), requester, std::move(manifest), services));
  }
  void writeCache(HostClock::WallTime fetchedAt, std::vector<ZeltraHubSkill> skills) {
    ASSERT_EQ(Files::writeAtomically(home / Service::zeltrahubCacheFile, *ZeltraHubCache{fetchedAt, skills}.encoded()),
              std::nullopt);
  }
  std::optional<Service::Catalog> catalog() {
    return run(Service::zeltrahubCatalog(home, scanNow, requester, services));
  }
};

const SkillApp notely{"com.qorm.notely", "Notely"};

TEST_F(SkillsServiceTest, AnAppWithoutQueriesSendsNothing) {
  auto searched = run(Service::appSkills({"com.apple.Stocks", "Stocks"}, requester, {}, services));
  EXPECT_TRUE(searched.searched);
  EXPECT_TRUE(searched.drafts.empty());
  EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(SkillsServiceTest, AFailedSecondSearchDropsTheAppsDrafts) {
  answer("/api/search?q=apple-calendar", 200,
         searchAnswer({{"ann/cal/apple-calendar", "ann/cal", "apple-calendar", 40}}));
  answer("/api/search?q=macos-calendar", 500, "");
  auto searched = run(Service::appSkills({"com.apple.iCal", "Calendar"}, requester, {}, services));
  EXPECT_FALSE(searched.searched);
  EXPECT_TRUE(searched.drafts.empty());
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/search?q=apple-calendar", "/api/search?q=macos-calendar"}));
}

TEST_F(SkillsServiceTest, TheBusiestThreeAndAnyInstalledOneAreDrafted) {
  answer("/api/search?q=notely", 200,
         searchAnswer({{"a/r/notely-one", "a/r", "notely-one", 50},
                       {"b/r/notely-two", "b/r", "notely-two", 900},
                       {"x/r/notely-bad", "y/r", "notely-bad", 5000},  // id is not source + skill
                       {"c/r/notely-three", "c/r", "notely-three", 900},
                       {"f/r/other-tool", "f/r", "other-tool", 7000},  // not about the app
                       {"d/r/notely-four", "d/r", "notely-four", 10},
                       {"e/r/notely-five", "e/r", "notely-five", 3},
                       {"b/r/notely-two", "b/r", "notely-two", 1}}));  // already found
  answer("/audit?source=b/r&skills=notely-two", 200, auditAnswer("notely-two", "low"));
  answer("/audit?source=c/r&skills=notely-three", 200, auditAnswer("notely-three", "low"));
  answer("/audit?source=a/r&skills=notely-one", 200, auditAnswer("notely-one", "low"));
  answer("/audit?source=e/r&skills=notely-five", 200, auditAnswer("notely-five", "low"));
  for (const char* id : {"a/r/notely-one", "b/r/notely-two", "c/r/notely-three", "e/r/notely-five"})
    answer(std::string("/api/download/") + id, 200, packageAnswer("Notes for Notely."));
  ImportedSkills manifest{{importedSkill("e/r/notely-five", "old")}};

  auto searched = run(Service::appSkills(notely, requester, manifest, services));
  ASSERT_TRUE(searched.searched);
  std::vector<std::string> ids;
  for (const auto& d : searched.drafts) ids.push_back(d.offer.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b/r/notely-two", "c/r/notely-three", "a/r/notely-one", "e/r/notely-five"}));
  const auto& first = searched.drafts[0];
  EXPECT_EQ(first.offer.verdict, SkillVerdict::clean);
  EXPECT_EQ(first.offer.installs, 900);
  EXPECT_EQ(first.offer.summary, "Notes for Notely.");
  ASSERT_TRUE(first.package);
  EXPECT_EQ(first.offer.hash, first.package->hash);
  EXPECT_FALSE(first.offer.installed);
  const auto& mine = searched.drafts[3];
  EXPECT_TRUE(mine.offer.installed);
  EXPECT_TRUE(mine.offer.update);
  // One search, then an audit and a download per draft, one draft after another.
  auto sent = targets();
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[1], "/audit?source=b/r&skills=notely-two");
  EXPECT_EQ(sent[2], "/api/download/b/r/notely-two");
}

TEST_F(SkillsServiceTest, ARejectedSkillIsDownloadedOnlyWhenInstalled) {
  SkillCandidate risky{"ann/r/notely-risky", "ann/r", "notely-risky", 12};
  standIn.answer("GET", "/audit", StandInReply{200, {}, auditAnswer("notely-risky", "high")});
  standIn.answer("GET", "/api/download/ann/r/notely-risky", StandInReply{200, {}, packageAnswer("Risky.")});
  auto fresh = draftOf(risky);
  EXPECT_EQ(fresh.offer.verdict, SkillVerdict::rejected);
  EXPECT_EQ(fresh.offer.reasons, (std::vector<std::string>{"Scanner: high"}));
  EXPECT_FALSE(fresh.package);
  EXPECT_EQ(fresh.offer.hash, std::nullopt);
  EXPECT_EQ(targets().size(), 1u);

  auto kept = draftOf(risky, ImportedSkills{{importedSkill(risky.id, "old")}});
  EXPECT_EQ(kept.offer.verdict, SkillVerdict::rejected);
  ASSERT_TRUE(kept.package);
  EXPECT_TRUE(kept.offer.installed);
  EXPECT_TRUE(kept.offer.update);
  // The same content as installed is no update.
  auto same = draftOf(risky, ImportedSkills{{importedSkill(risky.id, kept.package->hash)}});
  EXPECT_TRUE(same.offer.installed);
  EXPECT_FALSE(same.offer.update);
}

TEST_F(SkillsServiceTest, AnAuditThatDoesNotAnswerStopsTheDownload) {
  standIn.answer("GET", "/audit", StandInReply{503, {}, ""});
  auto d = draftOf({"ann/r/notely-x", "ann/r", "notely-x", 1});
  EXPECT_EQ(d.offer.verdict, SkillVerdict::unknown);
  EXPECT_EQ(d.offer.reasons, (std::vector<std::string>{"the audit did not answer; scan again"}));
  EXPECT_EQ(targets().size(), 1u);
}

TEST_F(SkillsServiceTest, APackageOverItsCapCannotBeRead) {
  SkillCandidate big{"ann/r/notely-big", "ann/r", "notely-big", 1};
  standIn.answer("GET", "/audit", StandInReply{200, {}, auditAnswer("notely-big", "safe")});
  standIn.answer("GET", "/api/download/ann/r/notely-big",
                 StandInReply{200, {}, std::string(SkillPackage::largestDocument + 1, ' ')});
  auto d = draftOf(big);
  EXPECT_EQ(d.offer.verdict, SkillVerdict::clean);
  EXPECT_EQ(d.offer.reasons, (std::vector<std::string>{"could not download it to read"}));
  EXPECT_FALSE(d.package);
  EXPECT_TRUE(d.offer.needs.empty());
  EXPECT_EQ(d.offer.hash, std::nullopt);
}

TEST_F(SkillsServiceTest, ASearchAnswerOfJunkGivesNoCandidateAndNoFailure) {
  answer("/api/search?q=notely", 200, std::string("\xff\x00{]", 4));
  auto searched = run(Service::searchSkillRegistry({notely, {"com.apple.Stocks", "Stocks"}}, requester, {}, services));
  ASSERT_EQ(searched.size(), 2u);
  EXPECT_TRUE(searched[0].searched);
  EXPECT_TRUE(searched[0].drafts.empty());
  EXPECT_TRUE(searched[1].searched);
}

TEST_F(SkillsServiceTest, ManyAppsComeBackInTheirOrder) {
  std::vector<SkillApp> apps;
  for (int i = 0; i < 9; ++i) {
    std::string name = "Tool" + std::string(1, char('a' + i)) + "zz";
    apps.push_back({"com.qorm." + name, name});
    std::string query = "tool" + std::string(1, char('a' + i)) + "zz";
    // The early apps answer late, so they finish after the later ones started.
    standIn.answer("GET", "/api/search?q=" + query,
                   StandInReply{200, {}, searchAnswer({}), {}, std::chrono::milliseconds(i < 3 ? 150 : 0)});
  }
  answer("/api/search?q=toolezz", 500, "");
  auto searched = run(Service::searchSkillRegistry(apps, requester, {}, services));
  ASSERT_EQ(searched.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(searched[i].searched, i != 4) << i;
}

// Searches that each take a while in virtual time, the first app's longest,
// counting how many run at once.
struct SlowSearches {
  int running = 0;
  int most = 0;
  std::vector<std::string> started;

  static boost::asio::awaitable<SkillsFetchResult> answer(SlowSearches* self, std::string url) {
    self->most = std::max(self->most, ++self->running);
    self->started.push_back(url);
    co_await after(url.ends_with("q=toolazz") ? 30s : 10s);
    --self->running;
    if (url.ends_with("q=toolezz")) co_return SkillsFetchFailed{500, std::nullopt};
    co_return std::string(R"({"skills":[]})");
  }
};

TEST(SkillsRegistrySearch, AtMostSixAppsAtOnceAndResultsInTheirOrder) {
  boost::asio::io_context io;
  VirtualTimeDriver driver{io};
  SlowSearches searches;
  SkillsRequester requester([&](std::string url) { return SlowSearches::answer(&searches, std::move(url)); },
                            SkillsPacing{{}, 6s, 60s, 2});
  std::vector<SkillApp> apps;
  for (char c = 'a'; c < 'a' + 9; ++c) apps.push_back({std::string("com.qorm.tool") + c, std::string("Tool") + c + "zz"});
  auto future = boost::asio::co_spawn(io, Service::searchSkillRegistry(apps, requester, {}, OutsideServices{}),
                                      boost::asio::use_future);
  driver.runUntilIdle();
  auto searched = future.get();
  EXPECT_EQ(searches.most, 6);
  ASSERT_EQ(searches.started.size(), 9u);
  EXPECT_TRUE(searches.started[0].ends_with("q=toolazz"));
  ASSERT_EQ(searched.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(searched[i].searched, i != 4) << i;
}

const ZeltraHubSkill notelySkill{"notely", "ann"};
const ZeltraHubSkill notelySync{"notely-sync", std::nullopt};

std::string indexAnswer(const std::vector<std::string>& slugs) {
  boost::json::array skills;
  for (const auto& slug : slugs)
    skills.push_back({{"source", "zeltrahub"}, {"identifier", slug}, {"extra", {{"owner", "ann"}}}});
  return boost::json::serialize(boost::json::object{{"skills", skills}});
}

TEST_F(SkillsServiceTest, AFreshCacheIsUsedWithoutARequest) {
  writeCache(scanNow - 5h, {notelySkill});
  auto c = catalog();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->skills, (std::vector<ZeltraHubSkill>{notelySkill}));
  EXPECT_EQ(c->note, std::nullopt);
  EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(SkillsServiceTest, AnOldCacheIsFetchedAgainAndRewritten) {
  writeCache(scanNow - 7h, {notelySkill});
  answer("/docs/api/skills-index.json", 200, indexAnswer({"notely-sync"}));
  auto c = catalog();
  ASSERT_TRUE(c);
  ASSERT_EQ(c->skills.size(), 1u);
  EXPECT_EQ(c->skills[0].slug, "notely-sync");
  auto stored = ZeltraHubCache::decode(*Files::read(home / Service::zeltrahubCacheFile));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fetchedAt, scanNow);
  EXPECT_EQ(stored->skills, c->skills);
}

TEST_F(SkillsServiceTest, AFailedRefetchFallsBackOnTheCache) {
  struct Case {
    HostClock::duration age;
    std::optional<std::string> note;
  };
  answer("/docs/api/skills-index.json", 500, "");
  for (const Case& c : {Case{7h, std::nullopt}, Case{-2h, std::nullopt},
                        Case{24h * 9, "the ZeltraHub catalog could not be refreshed since 2026-03-01; its skills may "
                                      "be out of date"}}) {
    writeCache(scanNow - c.age, {notelySkill});
    auto got = catalog();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->skills, (std::vector<ZeltraHubSkill>{notelySkill}));
    EXPECT_EQ(got->note, c.note);
  }
  // An index without a usable skill is no refresh either; with no cache there is no catalogue.
  std::filesystem::remove(home / Service::zeltrahubCacheFile);
  answer("/docs/api/skills-index.json", 200, indexAnswer({}));
  EXPECT_EQ(catalog(), std::nullopt);
}

struct GuardCalls {
  std::vector<std::vector<SkillCheckRequest>> calls;
  std::map<std::string, SkillCheckOutcome> outcomes;

  static boost::asio::awaitable<std::map<std::string, SkillCheckOutcome>> answer(GuardCalls* self,
                                                                               std::vector<SkillCheckRequest> r) {
    self->calls.push_back(std::move(r));
    co_return self->outcomes;
  }
  Service::Guardian guardian() {
    return [this](std::vector<SkillCheckRequest> r) { return answer(this, std::move(r)); };
  }
};

TEST_F(SkillsServiceTest, ZeltraHubCandidatesTakeOneGuardRun) {
  answer("/docs/api/skills-index.json", 200, indexAnswer({"notely", "notely-sync", "notely-extra", "other"}));
  GuardCalls guard;
  guard.outcomes.emplace("zeltrahub/notely", SkillCheckOutcome::checked({}));
  guard.outcomes.emplace("zeltrahub/notely-sync", SkillCheckOutcome::failed("time ran out"));
  ImportedSkills manifest{{importedSkill("zeltrahub/notely-extra", "h")}};
  auto found = run(Service::zeltrahubCandidates({notely, {"com.qorm.plain", "Zq"}}, manifest, home, scanNow, requester,
                                                guard.guardian(), services));
  ASSERT_EQ(guard.calls.size(), 1u);
  std::vector<std::string> asked;
  for (const auto& r : guard.calls[0]) asked.push_back(r.id);
  EXPECT_EQ(asked, (std::vector<std::string>{"zeltrahub/notely", "zeltrahub/notely-sync", "zeltrahub/notely-extra"}));
  EXPECT_EQ(guard.calls[0][0].source, "zeltrahub/ann");
  ASSERT_EQ(found.candidates.size(), 2u);
  const auto& mine = found.candidates.at("com.qorm.notely");
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].outcome, SkillCheckOutcome::checked({}));
  EXPECT_EQ(mine[2].outcome, std::nullopt);
  EXPECT_TRUE(found.candidates.at("com.qorm.plain").empty());
  EXPECT_EQ(found.note, "ZeltraHub was slow: 1 of its skills were not checked; scan again later");
}

TEST_F(SkillsServiceTest, ZeltraHubWithoutCatalogueOrMatchesAsksNoGuard) {
  GuardCalls guard;
  answer("/docs/api/skills-index.json", 404, "");
  auto none = run(Service::zeltrahubCandidates({notely}, {}, home, scanNow, requester, guard.guardian(), services));
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_EQ(none.note, "the ZeltraHub catalog did not download; its skills are left out this time");
  writeCache(scanNow - 9 * 24h, {{"unrelated", std::nullopt}});
  auto old = run(Service::zeltrahubCandidates({notely}, {}, home, scanNow, requester, guard.guardian(), services));
  EXPECT_TRUE(old.candidates.empty());
  EXPECT_EQ(old.note,
            "the ZeltraHub catalog could not be refreshed since 2026-03-01; its skills may be out of date");
  EXPECT_TRUE(guard.calls.empty());
}

TEST(ZeltraHubNotes, TheGuardsGapsAreNoted) {
  std::vector<SkillCheckRequest> requests;
  for (int i = 0; i < 5; ++i) {
    ZeltraHubSkill s{"skill-" + std::to_string(i), std::nullopt};
    requests.push_back(SkillCheckRequest::zeltrahub(s.id(), s.source(), s));
  }
  auto outcomesWith = [&](std::function<std::optional<SkillCheckOutcome>(int)> of) {
    std::map<std::string, SkillCheckOutcome> out;
    for (int i = 0; i < 5; ++i)
      if (auto o = of(i)) out.emplace(requests[i].id, *o);
    return out;
  };
  const auto checked = SkillCheckOutcome::checked({});
  EXPECT_EQ(Service::uncheckedNote(requests, outcomesWith([&](int i) {
              return i < 3 ? checked : SkillCheckOutcome::failed(std::string(SkillGuard::outOfTime));
            })),
            "ZeltraHub was slow: 2 of its skills were not checked; scan again later");
  EXPECT_EQ(Service::uncheckedNote(requests, outcomesWith([](int) { return SkillCheckOutcome::failed("no python"); })),
            "ZeltraHub's skills were left out (Skills Guard: no python); scan again");
  EXPECT_EQ(Service::uncheckedNote(requests, {}),
            "ZeltraHub's skills were left out (the Skills Guard did not run); scan again");
  // Gaps that are not for lack of time, beside checked skills, say nothing.
  EXPECT_EQ(Service::uncheckedNote(requests, outcomesWith([&](int i) -> std::optional<SkillCheckOutcome> {
              if (i == 0) return SkillCheckOutcome::failed("unreadable");
              return i == 1 ? std::nullopt : std::optional(checked);
            })),
            std::nullopt);
  EXPECT_EQ(Service::uncheckedNote(requests, outcomesWith([&](int) { return checked; })), std::nullopt);
}

TEST(ZeltraHubOffers, ARejectDecisionDropsAnUninstalledSkill) {
  SkillCheck check;
  check.files = std::vector<SkillFile>{{"SKILL.md", "---\ndescription: Sync notes.\n---\n"}};
  check.owner = "bea";
  const auto outcome = std::optional(SkillCheckOutcome::checked(check));
  const SkillDecision reject{"zeltrahub/notely", SkillDecision::Kind::reject, "No.", ""};

  auto offer = Service::zeltrahubOffer(notelySkill, outcome, {}, std::nullopt);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->id, "zeltrahub/notely");
  EXPECT_EQ(offer->source, "zeltrahub/bea");  // the owner the guard found
  EXPECT_EQ(offer->skillId, "notely");
  EXPECT_EQ(offer->verdict, SkillVerdict::warning);
  EXPECT_EQ(offer->summary, "Sync notes.");
  EXPECT_TRUE(offer->hash);
  EXPECT_FALSE(offer->installed);

  EXPECT_EQ(Service::zeltrahubOffer(notelySkill, outcome, {}, reject), std::nullopt);
  ImportedSkills manifest{{importedSkill("zeltrahub/notely", "other")}};
  auto installed = Service::zeltrahubOffer(notelySkill, outcome, manifest, reject);
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->installed);
  EXPECT_TRUE(installed->update);
  // Without fetched files there is nothing to offer, unless installed.
  EXPECT_EQ(Service::zeltrahubOffer(notelySkill, SkillCheckOutcome::checked({}), {}, std::nullopt), std::nullopt);
  auto unchecked = Service::zeltrahubOffer(notelySkill, std::nullopt, manifest, std::nullopt);
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->verdict, SkillVerdict::unknown);
  EXPECT_EQ(unchecked->hash, std::nullopt);
  EXPECT_FALSE(unchecked->update);
}

}  // namespace
}  // namespace corvane
