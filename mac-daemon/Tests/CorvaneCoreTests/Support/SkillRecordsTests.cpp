#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Support/SkillAudits.h"
#include "CorvaneCore/Support/SkillMatching.h"
#include "CorvaneCore/Support/SkillsReport.h"

using namespace corvane;

namespace {

SkillOffer sampleOffer() {
  SkillOffer o;
  o.id = "acme/tools/apple-notes";
  o.source = "acme/tools";
  o.skillId = "apple-notes";
  o.installs = 42;
  o.verdict = SkillVerdict::warning;
  o.reasons = {"Gen: medium"};
  o.needs = {"network"};
  o.summary = "Notes from the terminal";
  return o;
}

std::optional<SkillOffer> offerFrom(const std::string& text) { return SkillOffer::from(boost::json::parse(text)); }

std::vector<std::string> ids(const std::vector<SkillCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id + "#" + std::to_string(c.installs));
  return out;
}

}  // namespace

TEST(SkillVerdict, TextIsExactAndOnlyCleanAndWarningInstall) {
  for (auto v : {SkillVerdict::clean, SkillVerdict::warning, SkillVerdict::rejected, SkillVerdict::unknown})
    EXPECT_EQ(skillVerdictFrom(skillVerdictText(v)), v);
  EXPECT_EQ(skillVerdictFrom("Clean"), std::nullopt);
  EXPECT_EQ(skillVerdictFrom("clean "), std::nullopt);
  EXPECT_TRUE(isInstallable(SkillVerdict::warning));
  EXPECT_FALSE(isInstallable(SkillVerdict::unknown));
  EXPECT_TRUE((SkillJudgement{SkillVerdict::clean, {}}.admitted()));
  EXPECT_FALSE((SkillJudgement{SkillVerdict::rejected, {"x"}}.admitted()));
}

TEST(SkillsReport, RoundTripKeepsEveryFieldAndLeavesOutAbsentOnes) {
  SkillsReport report;
  report.scanning = false;
  report.scannedAt = IsoDate::parse("2026-03-01T10:00:05Z");
  auto picked = sampleOffer().picked("fits well", true);
  picked.hash = std::string(64, 'a');
  report.apps = {AppSkills{"com.apple.Notes", "Notes", {sampleOffer(), picked}}, AppSkills{"x.y", "Y", {}}};
  report.fresh = {"Notes"};
  report.result = SkillsResult{"acme/tools/apple-notes", "install", false, "the skill changed"};
  auto json = report.json();
  EXPECT_EQ(json.at("scannedAt").as_string(), "2026-03-01T10:00:05Z");
  const auto& first = json.at("apps").as_array()[0].as_object().at("skills").as_array()[0].as_object();
  EXPECT_FALSE(first.contains("hash"));
  EXPECT_FALSE(first.contains("judge"));
  EXPECT_FALSE(first.contains("pick"));
  auto back = SkillsReport::from(boost::json::parse(boost::json::serialize(json)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, report);
  EXPECT_EQ(back->offers().size(), 2u);
  EXPECT_EQ(SkillsReport::empty().json().size(), 3u);  // scanning, apps, fresh
  EXPECT_EQ(SkillsReport::from(SkillsReport::empty().json()), SkillsReport::empty());
}

TEST(SkillsReport, StrictReadingRefusesTheWholeRecord) {
  const std::string offer =
      R"({"id":"a/b/c","source":"a/b","skillId":"c","installs":1,"verdict":"clean","reasons":[],"needs":[],)"
      R"("summary":"","installed":false,"update":false)";
  ASSERT_TRUE(offerFrom(offer + "}"));
  EXPECT_EQ(offerFrom(offer + "}")->hash, std::nullopt);
  EXPECT_EQ(offerFrom(offer + R"(,"hash":null})")->hash, std::nullopt);
  struct Case {
    const char* what;
    std::string text;
  } refused[] = {
      {"capitalised verdict", R"({"id":"a/b/c","source":"a/b","skillId":"c","installs":1,"verdict":"Clean",)"
                              R"("reasons":[],"needs":[],"summary":"","installed":false,"update":false})"},
      {"missing summary", R"({"id":"a/b/c","source":"a/b","skillId":"c","installs":1,"verdict":"clean",)"
                          R"("reasons":[],"needs":[],"installed":false,"update":false})"},
      {"number in reasons", offer + R"(,"reasons":[1]})"},
      {"hash of the wrong type", offer + R"(,"hash":5})"},
      {"pick as text", offer + R"(,"pick":"yes"})"},
      {"installs as text", R"({"id":"a/b/c","source":"a/b","skillId":"c","installs":"1","verdict":"clean",)"
                           R"("reasons":[],"needs":[],"summary":"","installed":false,"update":false})"},
  };
  for (const auto& c : refused) EXPECT_FALSE(offerFrom(c.text)) << c.what;

  auto report = [](const std::string& text) { return SkillsReport::from(boost::json::parse(text)); };
  EXPECT_TRUE(report(R"({"scanning":true,"apps":[],"fresh":[]})"));
  EXPECT_FALSE(report(R"({"scanning":true,"apps":[],"fresh":[],"scannedAt":"2026-03-01T10:00:05.5Z"})"));
  EXPECT_FALSE(report(R"({"scanning":true,"apps":[]})")) << "fresh is required";
  EXPECT_FALSE(report(R"({"scanning":true,"fresh":[]})")) << "apps is required";
  EXPECT_FALSE(report(R"({"scanning":true,"apps":[{"bundleId":"x","name":"X"}],"fresh":[]})"))
      << "an app without skills";
  EXPECT_FALSE(report(R"({"scanning":true,"apps":[],"fresh":[],"result":{"id":"","action":"scan"}})"));
  EXPECT_FALSE(SkillCandidate::from(boost::json::parse(R"({"id":"a/b/c","source":"a/b","skillId":"c"})")));
}

TEST(SkillsReport, WithKeepsScanTimeAndAlwaysReplacesResult) {
  SkillsReport report;
  report.scannedAt = IsoDate::parse("2026-03-01T10:00:05Z");
  report.apps = {AppSkills{"a", "A", {sampleOffer()}}};
  report.fresh = {"A"};
  report.result = SkillsResult{"x", "install", true, std::nullopt};

  auto plain = report.with();
  EXPECT_EQ(plain.result, std::nullopt);
  EXPECT_EQ(plain.apps, report.apps);
  EXPECT_EQ(plain.scannedAt, report.scannedAt);

  auto scanning = report.with(true);
  EXPECT_TRUE(scanning.scanning);
  EXPECT_EQ(scanning.result, std::nullopt);
  EXPECT_EQ(scanning.fresh, report.fresh);

  auto replaced = report.with(std::nullopt, std::vector<AppSkills>{}, std::vector<std::string>{},
                              SkillsResult{"y", "remove", false, "no"});
  EXPECT_TRUE(replaced.apps.empty());
  EXPECT_TRUE(replaced.offers().empty());
  EXPECT_EQ(replaced.result->id, "y");
  EXPECT_EQ(replaced.scannedAt, report.scannedAt);
  EXPECT_TRUE(SkillsReport::empty().offers().empty());
}

TEST(SkillOffer, MarkedJudgedAndPickedReplaceOnlyTheirFields) {
  auto offer = sampleOffer().picked("good", true);
  auto marked = offer.marked(true, true);
  EXPECT_TRUE(marked.installed && marked.update);
  EXPECT_EQ(marked.judge, "good");

  auto judged = offer.judged({SkillVerdict::rejected, {"Guard: critical"}});
  EXPECT_EQ(judged.verdict, SkillVerdict::rejected);
  EXPECT_EQ(judged.reasons, std::vector<std::string>{"Guard: critical"});
  EXPECT_EQ(judged.needs, offer.needs);

  auto unpicked = offer.picked(std::nullopt, false);
  EXPECT_EQ(unpicked.judge, std::nullopt);
  EXPECT_EQ(unpicked.pick, std::optional<bool>(false));
  EXPECT_EQ(unpicked.json().at("pick").as_bool(), false);
  EXPECT_FALSE(unpicked.json().contains("judge"));
}

TEST(SkillMatching, QueriesPerApp) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* bundleId;
    const char* name;
    Words want;
  } cases[] = {
      {"com.apple.iCal", "Anything", {"apple-calendar", "macos-calendar"}},
      {"com.apple.mail", "Mail", {"apple-mail"}},
      {"com.apple.Mail", "Mail", {}},
      {"com.apple.TextEdit", "TextEdit", {}},
      {"com.other.ab", "Ab", {}},
      {"com.other.abc", "Abc", {"abc"}},
      {"com.other.paper", "Paper Trail 2", {"paper-trail-2"}},
      {"com.other.resume", "Résumé Maker!", {"resume-maker"}},
      {"com.other.punct", "!?  --- ...", {}},
      {"com.other.eacute", "Éé", {}},  // two characters after folding
      {"com.other.grüße", "Straße Planer", {"strasse-planer"}},
      {"com.qorm.vorn.host", "Vorn Host With A Long Name", {}},
      {"com.qorm.vorn", "Vorn", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillMatching::queries(c.bundleId, c.name), c.want) << c.bundleId;
  EXPECT_EQ(SkillMatching::appleSkills().size(), 15u);
}

TEST(SkillMatching, NamesMatchAnUnbrokenRunOfParts) {
  EXPECT_EQ(SkillMatching::parts("Apple--Notes-"), (std::vector<std::string>{"apple", "notes"}));
  EXPECT_EQ(SkillMatching::parts("a_b.c:d"), (std::vector<std::string>{"a_b.c:d"}));
  struct Case {
    const char* skill;
    const char* word;
    bool want;
  } cases[] = {
      {"apple-notes", "apple-notes", true},   {"apple-notes-sync", "apple-notes", true},
      {"my-apple-notes", "apple-notes", true}, {"notes-apple", "apple-notes", false},
      {"apple-notebook", "apple-notes", false}, {"apple_notes", "apple-notes", false},
      {"imsg-cli", "imsg", true},             {"Apple-Mail-Helper", "apple-mail", true},
      {"mail", "apple-mail", false},          {"anything", "---", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SkillMatching::matches(c.skill, std::vector<std::string>{c.word}), c.want) << c.skill << " / " << c.word;
  EXPECT_FALSE(SkillMatching::matches("apple-notes", std::vector<std::string>{}));
  EXPECT_TRUE(SkillMatching::matches(SkillCandidate{"a/b/imsg-cli", "a/b", "imsg-cli", 0}, "com.apple.MobileSMS", "Messages"));
  EXPECT_FALSE(SkillMatching::matches(SkillCandidate{"a/b/mail", "a/b", "mail", 0}, "com.apple.mail", "Mail"));
}

TEST(SkillSearch, WellFormedIds) {
  struct Case {
    const char* id;
    bool want;
  } cases[] = {
      {"a/b/c", true},     {"a/b/c:d", true},  {"A-1/b.c/d_e", true}, {"a:b/c/d", false}, {"a/b", false},
      {"a/b/c/d", false},  {"a/./c", false},   {"a/b/..", false},     {"../b/c", false},  {"a//c", false},
      {"/a/b/c", false},   {"a/b/c/", false},  {"a/b/c d", false},    {"", false},        {"a/b/é", false},
      {".a/b/c", true},  // only the pieces "." and ".." themselves are refused
  };
  for (const auto& c : cases) EXPECT_EQ(SkillSearch::isValidId(c.id), c.want) << c.id;
}

TEST(SkillSearch, CandidatesFromRegistryAnswers) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* what;
    const char* answer;
    Ids want;
  } cases[] = {
      {"no installs", R"({"skills":[{"id":"a/b/c","source":"a/b","skillId":"c"}]})", {"a/b/c#0"}},
      {"installs kept", R"({"skills":[{"id":"a/b/c","source":"a/b","skillId":"c","installs":7}]})", {"a/b/c#7"}},
      {"fractional installs", R"({"skills":[{"id":"a/b/c","source":"a/b","skillId":"c","installs":7.5}]})",
       {"a/b/c#0"}},
      {"installs as text", R"({"skills":[{"id":"a/b/c","source":"a/b","skillId":"c","installs":"7"}]})",
       {"a/b/c#0"}},
      {"source in other case", R"({"skills":[{"id":"a/b/c","source":"a/B","skillId":"c"}]})", {}},
      {"dot piece", R"({"skills":[{"id":"a/./c","source":"a/.","skillId":"c"}]})", {}},
      {"colon in the name", R"({"skills":[{"id":"a/b/c:d","source":"a/b","skillId":"c:d"}]})", {"a/b/c:d#0"}},
      {"bad one dropped, order kept",
       R"({"skills":[{"id":"x/y/z","source":"x/y","skillId":"z"},{"id":"a/b","source":"a","skillId":"b"},)"
       R"({"id":"a/b/c","source":"a/b","skillId":"c"},{"id":"x/y/z","source":"x/y","skillId":"z"}]})",
       {"x/y/z#0", "a/b/c#0", "x/y/z#0"}},
      {"array at the top", R"([{"id":"a/b/c","source":"a/b","skillId":"c"}])", {}},
      {"no skills key", R"({"items":[]})", {}},
      {"skills not an array", R"({"skills":{"id":"a/b/c"}})", {}},
      {"a string among the skills", R"({"skills":[{"id":"a/b/c","source":"a/b","skillId":"c"},"a/b/c"]})", {}},
      {"a number among the skills", R"({"skills":[{"id":"a/b/c","source":"a/b","skillId":"c"},3]})", {}},
      {"not JSON", "skills: a/b/c", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(SkillSearch::candidates(c.answer)), c.want) << c.what;
}

TEST(SkillAudits, ParseReadsOneSkillsAuditorsInNameOrder) {
  const std::string answer =
      R"({"notes":{"Zeta":{"risk":"HIGH","alerts":2},"Alpha":{"risk":"Safe","alerts":3.5},)"
      R"("Mid":{"risk":"medium","alerts":"3"},"Bare":{"alerts":1},"Odd":"high","Zero":{"risk":"low","alerts":0}},)"
      R"("other":{"X":{"risk":"critical"}}})";
  auto audits = SkillAudits::parse(answer, "notes");
  ASSERT_EQ(audits.size(), 4u);
  EXPECT_EQ(audits[0], (SkillAudit{"Alpha", "safe", std::nullopt}));
  EXPECT_EQ(audits[1], (SkillAudit{"Mid", "medium", std::nullopt}));
  EXPECT_EQ(audits[2], (SkillAudit{"Zero", "low", 0}));
  EXPECT_EQ(audits[3], (SkillAudit{"Zeta", "high", 2}));
  EXPECT_TRUE(SkillAudits::parse(answer, "missing").empty());
  EXPECT_TRUE(SkillAudits::parse(R"([{"notes":{}}])", "notes").empty());
  EXPECT_TRUE(SkillAudits::parse("not json", "notes").empty());
  EXPECT_TRUE(SkillAudits::parse(R"({"notes":[1]})", "notes").empty());
}

TEST(SkillAudits, JudgeRanksReasonsAndPicksTheVerdict) {
  using R = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<SkillAudit> audits;
    SkillVerdict verdict;
    R reasons;
  } cases[] = {
      {"none", {}, SkillVerdict::unknown, {std::string(SkillAudits::notAudited)}},
      {"all passing",
       {{"A", "safe", {}}, {"B", "low", {}}, {"C", "none", {}}},
       SkillVerdict::clean,
       {}},
      {"one medium", {{"A", "medium", {}}, {"B", "safe", {}}}, SkillVerdict::warning, {"A: medium"}},
      {"ranked, warnings kept",
       {{"A", "medium", 1}, {"B", "critical", {}}, {"C", "weird", {}}},
       SkillVerdict::rejected,
       {"B: critical", "A: medium (1 alerts)", "C: weird"}},
      {"equal ranks keep their order",
       {{"A", "high", 2}, {"B", "high", 0}},
       SkillVerdict::rejected,
       {"A: high (2 alerts)", "B: high (0 alerts)"}},
      {"unknown words warn", {{"Gen", "high risk", {}}, {"X", "", {}}}, SkillVerdict::warning, {"Gen: high risk", "X: "}},
  };
  for (const auto& c : cases) {
    auto j = SkillAudits::judge(c.audits);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_EQ(j.reasons, c.reasons) << c.what;
  }
  EXPECT_EQ(SkillAudits::rank("critical"), 4);
  EXPECT_EQ(SkillAudits::rank("Critical"), 1);
}
