#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "CorvaneCore/Support/SkillGuard.h"

using namespace corvane;

namespace corvane {
// Readable failures: the verdict, the findings' severity and category, or the failure text.
void PrintTo(const SkillCheckOutcome& o, std::ostream* os) {
  if (const auto* f = o.failure()) {
    *os << "failed(" << *f << ")";
    return;
  }
  const auto* c = o.check();
  *os << "checked(" << guardVerdictText(c->verdict);
  for (const auto& f : c->findings) *os << " " << f.severity << "/" << f.category << "@" << f.file << ":" << f.line;
  *os << (c->files ? " files=" + std::to_string(c->files->size()) : std::string()) << (c->owner ? " owner=" + *c->owner : "")
      << ")";
}
}  // namespace corvane

namespace {

GuardFinding finding(std::string severity, std::string category, std::string file = {}) {
  return {std::move(severity), std::move(category), std::move(file), 0, {}};
}

SkillCheckOutcome checkedWith(GuardVerdict verdict, std::vector<GuardFinding> findings) {
  return SkillCheckOutcome::checked({verdict, std::move(findings), std::nullopt, std::nullopt});
}

const std::set<std::string, std::less<>> packagePaths{"SKILL.md", "references/usage.md", "scripts/run.sh"};

}  // namespace

TEST(GuardVerdict, TextIsExactAndCaseSensitive) {
  for (auto v : {GuardVerdict::safe, GuardVerdict::caution, GuardVerdict::dangerous})
    EXPECT_EQ(guardVerdictFrom(guardVerdictText(v)), v);
  for (const char* word : {"Safe", "unsafe", "", "safe "}) EXPECT_EQ(guardVerdictFrom(word), std::nullopt) << word;
}

TEST(GuardFinding, StoredRecordNeedsEveryKey) {
  const GuardFinding f{"critical", "exfiltration", "scripts/run.sh", 3, "sends data"};
  EXPECT_EQ(GuardFinding::from(f.json()), f);
  for (const char* key : {"severity", "category", "file", "line", "description"}) {
    auto o = f.json();
    o.erase(key);
    EXPECT_EQ(GuardFinding::from(o), std::nullopt) << key;
  }
  auto o = f.json();
  o["line"] = "3";
  EXPECT_EQ(GuardFinding::from(o), std::nullopt);
}

TEST(SkillGuardRequest, FirstOfEachIdInOrderWithFilesOrTheZeltraHubName) {
  const std::vector<SkillCheckRequest> requests{
      SkillCheckRequest::files("a/b/c", "a/b", {{"SKILL.md", "# hi\n"}, {"x.sh", "echo"}}),
      SkillCheckRequest::zeltrahub("zeltrahub/notes", "zeltrahub/ann", {"notes", "ann"}),
      SkillCheckRequest::files("a/b/c", "other", {}),
      SkillCheckRequest::zeltrahub("zeltrahub/mail", "zeltrahub", {"mail", std::nullopt}),
      SkillCheckRequest::files("empty", "e", {}),
  };
  const auto text = SkillGuard::request(requests);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
  const auto doc = boost::json::parse(text);
  const auto expected = boost::json::parse(R"({"skills":[
      {"id":"a/b/c","source":"a/b","files":[{"path":"SKILL.md","contents":"# hi\n"},{"path":"x.sh","contents":"echo"}]},
      {"id":"zeltrahub/notes","source":"zeltrahub/ann","zeltrahub":"@ann/notes"},
      {"id":"zeltrahub/mail","source":"zeltrahub","zeltrahub":"mail"},
      {"id":"empty","source":"e","files":[]}]})");
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(boost::json::parse(SkillGuard::request({})), boost::json::parse(R"({"skills":[]})"));
}

TEST(SkillGuardOutcomes, AnswerLines) {
  struct Case {
    const char* name;
    std::string output;
    std::map<std::string, SkillCheckOutcome> expected;
  };
  const std::string error300(300, 'e');
  const std::vector<Case> cases{
      {"empty output", "", {}},
      {"blank lines only", "\n\n\n", {}},
      {"not JSON, not an object, no text id",
       "garbage\n[1,2]\n{\"id\":7,\"verdict\":\"safe\"}\n{\"verdict\":\"safe\"}\n",
       {}},
      {"error wins over a verdict",
       R"({"id":"a","error":"fetch failed","verdict":"safe"})",
       {{"a", SkillCheckOutcome::failed("fetch failed")}}},
      {"an error is cut to 200 characters",
       R"({"id":"a","error":")" + error300 + "\"}",
       {{"a", SkillCheckOutcome::failed(std::string(200, 'e'))}}},
      {"unknown verdict words are ignored",
       R"({"id":"a","verdict":"Safe"})" "\n" R"({"id":"b","verdict":"unsafe"})",
       {}},
      {"no files differs from an empty list",
       R"({"id":"a","verdict":"safe","files":[]})" "\n" R"({"id":"b","verdict":"safe"})",
       {{"a", SkillCheckOutcome::checked({GuardVerdict::safe, {}, std::vector<SkillFile>{}, std::nullopt})},
        {"b", checkedWith(GuardVerdict::safe, {})}}},
      {"files lacking a path or contents are skipped; a non-object element drops the list",
       R"({"id":"a","verdict":"safe","files":[{"path":"SKILL.md","contents":"x"},{"path":"y"}]})" "\n"
       R"({"id":"b","verdict":"safe","files":[{"path":"SKILL.md","contents":"x"},3]})",
       {{"a", SkillCheckOutcome::checked(
                  {GuardVerdict::safe, {}, std::vector<SkillFile>{{"SKILL.md", "x"}}, std::nullopt})},
        {"b", checkedWith(GuardVerdict::safe, {})}}},
      {"findings: without category skipped, line defaults to 0",
       R"({"id":"a","verdict":"caution","findings":[)"
       R"({"severity":"high","category":"net","file":"x.sh","line":4,"description":"d"},)"
       R"({"severity":"high"},{"severity":"low","category":"style","line":"9"},)"
       R"({"severity":"low","category":"odd","file":7,"line":2.0}]})",
       {{"a", checkedWith(GuardVerdict::caution, {{"high", "net", "x.sh", 4, "d"},
                                                   {"low", "style", "", 0, ""},
                                                   {"low", "odd", "", 2, ""}})}}},
      {"findings with a non-object element read as none",
       R"({"id":"a","verdict":"dangerous","findings":[{"severity":"critical","category":"c"},"x"]})",
       {{"a", checkedWith(GuardVerdict::dangerous, {})}}},
      {"owner only when it is a valid name",
       R"({"id":"a","verdict":"safe","owner":"ann"})" "\n" R"({"id":"b","verdict":"safe","owner":"-bad name"})",
       {{"a", SkillCheckOutcome::checked({GuardVerdict::safe, {}, std::nullopt, "ann"})},
        {"b", checkedWith(GuardVerdict::safe, {})}}},
      {"the last line of an id wins",
       R"({"id":"a","error":"slow"})" "\n\n" R"({"id":"a","verdict":"safe"})" "\n",
       {{"a", checkedWith(GuardVerdict::safe, {})}}},
      {"a carriage return ends no line, but JSON takes it as white space",
       "{\"id\":\"a\",\"verdict\":\"safe\"}\r\n",
       {{"a", checkedWith(GuardVerdict::safe, {})}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillGuard::outcomes(c.output), c.expected) << c.name;
}

TEST(SkillGuardRules, FloorAndBeyond) {
  const auto script = finding("critical", "exec", "scripts/run.sh");
  const auto dangerous = checkedWith(GuardVerdict::dangerous, {script});

  auto floor = SkillGuard::floor(dangerous, packagePaths);
  EXPECT_EQ(floor, checkedWith(GuardVerdict::safe, {}));
  EXPECT_EQ(SkillGuard::beyond(dangerous, packagePaths),
            (SkillCheck{GuardVerdict::dangerous, {script}, std::nullopt, std::nullopt}));

  const auto traversal = finding("critical", "traversal", "scripts/run.sh");
  const auto integrity = checkedWith(GuardVerdict::safe, {traversal});
  EXPECT_EQ(SkillGuard::floor(integrity, packagePaths), checkedWith(GuardVerdict::dangerous, {traversal}));
  EXPECT_EQ(SkillGuard::beyond(integrity, packagePaths), std::nullopt);

  EXPECT_EQ(SkillGuard::floor(dangerous, {}), dangerous);
  EXPECT_EQ(SkillGuard::beyond(dangerous, {}), std::nullopt);

  const auto unnamed = checkedWith(GuardVerdict::caution, {finding("high", "net", "")});
  EXPECT_EQ(SkillGuard::floor(unnamed, packagePaths), unnamed);
  const auto kept = checkedWith(GuardVerdict::caution, {finding("high", "net", "references/usage.md")});
  EXPECT_EQ(SkillGuard::floor(kept, packagePaths), kept);

  const auto failed = SkillCheckOutcome::failed("boom");
  EXPECT_EQ(SkillGuard::floor(failed, packagePaths), failed);
  EXPECT_EQ(SkillGuard::beyond(failed, packagePaths), std::nullopt);

  // Files and owner stay with the floor; beyond keeps the owner alone.
  const auto fetched = SkillCheckOutcome::checked(
      {GuardVerdict::dangerous, {script}, std::vector<SkillFile>{{"SKILL.md", "x"}}, "ann"});
  EXPECT_EQ(SkillGuard::floor(fetched, packagePaths),
            SkillCheckOutcome::checked({GuardVerdict::safe, {}, std::vector<SkillFile>{{"SKILL.md", "x"}}, "ann"}));
  EXPECT_EQ(SkillGuard::beyond(fetched, packagePaths)->owner, "ann");
  EXPECT_EQ(SkillGuard::beyond(fetched, packagePaths)->files, std::nullopt);
}

TEST(SkillGuardRules, PlacesAndSummary) {
  std::vector<GuardFinding> six;
  for (int i = 1; i <= 6; ++i) six.push_back(finding("critical", "c" + std::to_string(i), "f" + std::to_string(i)));
  SkillCheck many{GuardVerdict::dangerous, six, std::nullopt, std::nullopt};
  EXPECT_EQ(SkillGuard::places(many), "dangerous (c1 in f1, c2 in f2, c3 in f3, c4 in f4)");

  SkillCheck twice{GuardVerdict::dangerous,
                   {finding("critical", "exec", "a.sh"), finding("high", "net", "b"), finding("critical", "exec", "a.sh")},
                   std::nullopt, std::nullopt};
  EXPECT_EQ(SkillGuard::places(twice), "dangerous (exec in a.sh)");
  EXPECT_EQ(SkillGuard::summary(twice), "dangerous (exec)");

  SkillCheck caution{GuardVerdict::caution,
                     {finding("high", "zeta"), finding("high", "alpha"), finding("high", "zeta"), finding("low", "beta")},
                     std::nullopt, std::nullopt};
  EXPECT_EQ(SkillGuard::summary(caution), "caution (alpha, zeta)");
  EXPECT_EQ(SkillGuard::places(caution), "caution (zeta in , alpha in )");

  SkillCheck safe{GuardVerdict::safe, {finding("high", "net", "x"), finding("critical", "c", "y")}, std::nullopt,
                  std::nullopt};
  EXPECT_EQ(SkillGuard::summary(safe), "safe");
  EXPECT_EQ(SkillGuard::places(safe), "safe (net in x)");
  EXPECT_EQ(SkillGuard::places({GuardVerdict::dangerous, {}, std::nullopt, std::nullopt}), "dangerous");
  EXPECT_EQ(SkillGuard::decisive(GuardVerdict::safe), std::nullopt);
  EXPECT_EQ(SkillGuard::decisive(GuardVerdict::caution), "high");
}

TEST(SkillGuardRules, Judged) {
  struct Case {
    const char* name;
    SkillVerdict given;
    std::optional<SkillCheckOutcome> outcome;
    SkillJudgement expected;
  };
  const std::vector<std::string> r{"Gen: low"};
  const auto caution = checkedWith(GuardVerdict::caution, {finding("high", "net")});
  const auto dangerous = checkedWith(GuardVerdict::dangerous, {finding("critical", "exec")});
  const std::vector<Case> cases{
      {"out of time", SkillVerdict::clean, SkillCheckOutcome::failed(std::string(SkillGuard::outOfTime)),
       {SkillVerdict::unknown, {"Gen: low", "Skills Guard: time ran out; scan again"}}},
      {"no outcome", SkillVerdict::warning, std::nullopt,
       {SkillVerdict::unknown, {"Gen: low", "the Skills Guard did not run; scan again"}}},
      {"rejected stays by no outcome", SkillVerdict::rejected, std::nullopt, {SkillVerdict::rejected, r}},
      {"rejected stays by a failure", SkillVerdict::rejected, SkillCheckOutcome::failed("x"),
       {SkillVerdict::rejected, r}},
      {"safe changes nothing", SkillVerdict::clean, checkedWith(GuardVerdict::safe, {finding("high", "n")}),
       {SkillVerdict::clean, r}},
      {"caution lowers clean", SkillVerdict::clean, caution,
       {SkillVerdict::warning, {"Gen: low", "Skills Guard: caution (net)"}}},
      {"caution keeps unknown", SkillVerdict::unknown, caution,
       {SkillVerdict::unknown, {"Gen: low", "Skills Guard: caution (net)"}}},
      {"dangerous rejects", SkillVerdict::warning, dangerous,
       {SkillVerdict::rejected, {"Gen: low", "Skills Guard: dangerous (exec)"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillGuard::judged(c.given, r, c.outcome), c.expected) << c.name;
}

TEST(SkillGuardRules, ZeltraHubAndUnchecked) {
  EXPECT_EQ(SkillGuard::zeltrahub(std::nullopt),
            (SkillJudgement{SkillVerdict::unknown, {"the Skills Guard did not run; scan again"}}));
  EXPECT_EQ(SkillGuard::zeltrahub(SkillCheckOutcome::failed("time ran out")),
            (SkillJudgement{SkillVerdict::unknown, {"Skills Guard: time ran out; scan again"}}));
  EXPECT_EQ(SkillGuard::zeltrahub(checkedWith(GuardVerdict::caution, {finding("high", "net")})),
            (SkillJudgement{SkillVerdict::rejected, {"Skills Guard: caution (net)"}}));
  EXPECT_EQ(SkillGuard::zeltrahub(checkedWith(GuardVerdict::safe, {})),
            (SkillJudgement{SkillVerdict::warning, {"ZeltraHub has no audit", "Skills Guard: safe"}}));
  const auto one = SkillGuard::zeltrahub(checkedWith(GuardVerdict::safe, {finding("low", "style")}));
  EXPECT_EQ(one, (SkillJudgement{SkillVerdict::warning,
                                 {"ZeltraHub has no audit", "Skills Guard: safe, 1 minor finding (style)"}}));
  EXPECT_TRUE(one.admitted());
  EXPECT_EQ(SkillGuard::zeltrahub(
                checkedWith(GuardVerdict::safe, {finding("low", "b"), finding("info", "a"), finding("low", "b")})),
            (SkillJudgement{SkillVerdict::warning,
                            {"ZeltraHub has no audit", "Skills Guard: safe, 3 minor findings (a, b)"}}));
  EXPECT_FALSE(SkillGuard::zeltrahub(std::nullopt).admitted());

  EXPECT_EQ(SkillGuard::unchecked(SkillCheckOutcome::failed("gone")), "Skills Guard: gone; scan again");
  EXPECT_EQ(SkillGuard::unchecked(checkedWith(GuardVerdict::safe, {})), SkillGuard::silent);
  EXPECT_EQ(SkillGuard::unchecked(std::nullopt), SkillGuard::silent);
}
