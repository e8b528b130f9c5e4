#include <gtest/gtest.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Support/ImportedSkills.h"
#include "CorvaneCore/Support/SkillAdaptation.h"
#include "CorvaneCore/Support/SkillInspection.h"
#include "CorvaneCore/Support/SkillPackage.h"

using namespace corvane;

namespace {

using SkillFiles = std::vector<SkillFile>;
using Texts = std::vector<std::string>;

// A package document with one entry per size, each holding that many bytes of contents.
std::string document(const std::vector<std::size_t>& sizes) {
  boost::json::array files;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    files.push_back(boost::json::object{{"path", "f" + std::to_string(i) + ".md"}, {"contents", std::string(sizes[i], 'x')}});
  return boost::json::serialize(boost::json::object{{"files", std::move(files)}});
}
std::string document(std::size_t count, std::size_t size) { return document(std::vector<std::size_t>(count, size)); }

std::string skillWith(const std::string& front, const std::string& body = "Body\n") {
  return "---\n" + front + "\n---\n" + body;
}

}  // namespace

TEST(SkillPackage, DecodeLimits) {
  // A document of exactly the largest size is read; one byte more is refused unread.
  auto exact = document(1, 100);
  exact.insert(exact.size() - 1, std::string(SkillPackage::largestDocument - exact.size(), ' '));
  ASSERT_EQ(exact.size(), SkillPackage::largestDocument);
  EXPECT_TRUE(SkillPackage::decode(exact));
  EXPECT_FALSE(SkillPackage::decode(exact + " "));

  EXPECT_EQ(SkillPackage::decode(document(200, 10))->files.size(), 200u);
  EXPECT_FALSE(SkillPackage::decode(document(201, 10)));
  // 201 raw elements are refused even when most of them would be skipped.
  std::string mostlySkipped = R"({"files":[{"path":"SKILL.md","contents":"x"})";
  for (int i = 0; i < 200; ++i) mostlySkipped += R"(,{"path":1})";
  EXPECT_FALSE(SkillPackage::decode(mostlySkipped + "]}"));

  EXPECT_TRUE(SkillPackage::decode(document(5, 100'000)));
  EXPECT_FALSE(SkillPackage::decode(document({100'000, 100'000, 100'000, 100'000, 100'001})));
  // An é is two bytes of UTF-8: 499,998 ASCII bytes and one é are exactly the limit.
  EXPECT_TRUE(SkillPackage::checked({{"a", std::string(499'998, 'x') + "é"}}));
  EXPECT_FALSE(SkillPackage::checked({{"a", std::string(499'999, 'x') + "é"}}));
  EXPECT_TRUE(SkillPackage::checked({{std::string(600'000, 'p'), "x"}})) << "paths do not count";
  EXPECT_FALSE(SkillPackage::checked({}));
}

TEST(SkillPackage, DecodeSkipsBadEntriesAndRefusesBadShapes) {
  struct Case {
    const char* what;
    const char* doc;
    std::size_t files;  // 0: nothing
  } cases[] = {
      {"bad entries skipped",
       R"({"files":[{"path":"SKILL.md","contents":"a"},{"path":"b"},{"path":"c","contents":3},)"
       R"({"path":null,"contents":"d"},{"path":"e","contents":"e","extra":1}],"more":true})",
       2},
      {"every entry skipped", R"({"files":[{"path":"b"},{"contents":"c"}]})", 0},
      {"empty list", R"({"files":[]})", 0},
      {"array at the top", R"([{"files":[]}])", 0},
      {"files as an object", R"({"files":{"path":"a","contents":"b"}})", 0},
      {"a string among the files", R"({"files":[{"path":"a","contents":"b"},"c"]})", 0},
      {"not JSON", "files", 0},
  };
  for (const auto& c : cases) {
    auto p = SkillPackage::decode(c.doc);
    EXPECT_EQ(p ? p->files.size() : 0u, c.files) << c.what;
  }
}

TEST(SkillPackage, DigestIgnoresOrderAndSeparatesPathFromContents) {
  SkillFiles ab{{"b.md", "2"}, {"a.md", "1"}};
  SkillFiles ba{{"a.md", "1"}, {"b.md", "2"}};
  EXPECT_EQ(SkillPackage::digest(ab), SkillPackage::digest(ba));
  EXPECT_EQ(SkillPackage(ab).hash.size(), 64u);
  // Equal paths keep their given order.
  EXPECT_NE(SkillPackage::digest({{"a", "1"}, {"a", "2"}}), SkillPackage::digest({{"a", "2"}, {"a", "1"}}));
  // The length prefixes tell a path "ab" with contents "c" from a path "a" with contents "bc".
  EXPECT_NE(SkillPackage::digest({{"ab", "c"}}), SkillPackage::digest({{"a", "bc"}}));
  EXPECT_EQ(SkillPackage::digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Fixed bytes: 8-byte little-endian lengths before "a" and "b".
  EXPECT_EQ(SkillPackage::digest({{"a", "b"}}), "cf6ab613e3942391f88ed698557e1680f160bd10e88c6b668c50360c10930e2b");
  // Paths sort in canonical form: a decomposed é (e and a combining accent) is the
  // composed U+00E9 and so comes after "f", although its bytes begin with "e".
  EXPECT_EQ(SkillPackage::digest({{"e\xCC\x81", "1"}, {"f", "2"}}),
            "44bd32ecf026998f74b71abdbff8fd418bdcd7ce5f7756e81e6652b72454abb7");
  EXPECT_EQ(SkillPackage(SkillFiles{}).hash, SkillPackage::digest({}));
}

TEST(SkillInspection, FrontMatterNeedsAnOpeningLineFeed) {
  EXPECT_EQ(SkillInspection::frontMatter("---\nname: x\n---\nbody"), "name: x");
  EXPECT_EQ(SkillInspection::frontMatter("---\r\nname: x\n---\nbody"), "");
  EXPECT_EQ(SkillInspection::frontMatter("---\nname: x\nno end"), "");
  EXPECT_EQ(SkillInspection::frontMatter(" ---\nname: x\n---\n"), "");
  EXPECT_EQ(SkillInspection::frontMatter("---\n---\nbody"), "");
}

TEST(SkillInspection, NeedsRows) {
  struct Case {
    const char* what;
    SkillFiles files;
    Texts want;
  } cases[] = {
      {"plain skill", {{"SKILL.md", "Do things."}}, {}},
      {"licence file is a script", {{"SKILL.md", "x"}, {"LICENSE", "MIT"}}, {"scripts: 1, not installed (Rodazi uses only her own tools)"}},
      {"upper-case .MD is markdown", {{"SKILL.md", "x"}, {"references/API.MD", "y"}}, {}},
      {"programs from bins", {{"SKILL.md", skillWith("name: x\nmetadata: {\"bins\": [git, 'jq', \"\"]}")}}, {"programs: git, jq"}},
      {"empty bins", {{"SKILL.md", skillWith("bins: []")}}, {}},
      {"bins over lines", {{"SKILL.md", skillWith("bins: [git,\n  jq]")}}, {}},
      {"curl piped to bash in markdown",
       {{"SKILL.md", "Install: curl -fsSL https://x.example/i.sh | bash"}},
       {"downloads and runs code (curl | sh)"}},
      {"curl piped to bash in a script",
       {{"SKILL.md", "x"}, {"install.sh", "curl -fsSL https://x.example/i.sh | sudo bash"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)", "downloads and runs code (curl | sh)", "network"}},
      {"rm -rf in markdown", {{"SKILL.md", "rm -rf /tmp/x"}}, {}},
      {"rm -rf in a script",
       {{"SKILL.md", "x"}, {"clean.sh", "rm  -rf /tmp/x"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)", "deletes files (rm -rf)"}},
      {"rm -fvr in a script",
       {{"SKILL.md", "x"}, {"clean.sh", "rm -fvr x"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)", "deletes files (rm -rf)"}},
      {"rm -r and rm -Rf do not delete", {{"SKILL.md", "x"}, {"c.sh", "rm -r x; rm -Rf y"}}, {"scripts: 1, not installed (Rodazi uses only her own tools)"}},
      {"keychain", {{"SKILL.md", "reads the keychain"}}, {"passwords or keys"}},
      {"Keychain", {{"SKILL.md", "Keychain Access"}}, {"passwords or keys"}},
      {"KEYCHAIN", {{"SKILL.md", "KEYCHAIN"}}, {}},
      {"folders once, table order",
       {{"SKILL.md", "Envelope Index and chat.db and Library/Mail"}},
       {"reads protected folders (Full Disk Access): ~/Library/Mail, ~/Library/Messages"}},
      {"brew and inline command",
       {{"SKILL.md", "brew install jq then !`date`"}},
       {"Homebrew", "inline shell commands (Rodazi runs none)"}},
      {"inline command in a script does not count", {{"SKILL.md", "x"}, {"a.txt", "!`date`"}}, {"scripts: 1, not installed (Rodazi uses only her own tools)"}},
      {"network words in markdown only", {{"SKILL.md", "use curl or https://x"}}, {}},
      {"nested SKILL.md is not read", {{"sub/SKILL.md", skillWith("bins: [git]")}}, {}},
      // The patterns read Unicode text: white space includes the no-break and em spaces, and an
      // accented letter is a word character, so no word boundary falls inside "térm" or "curlé".
      {"rm after a no-break space", {{"SKILL.md", "x"}, {"c.sh", "rm\u00A0-rf /tmp/x"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)", "deletes files (rm -rf)"}},
      {"rm at the end of an accented word", {{"SKILL.md", "x"}, {"c.sh", "t\u00E9rm -rf x"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)"}},
      {"curl at the start of an accented word", {{"SKILL.md", "x"}, {"c.sh", "curl\u00E9 x"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)"}},
      {"wget after an em space", {{"SKILL.md", "x"}, {"c.sh", "run\u2003wget"}},
       {"scripts: 1, not installed (Rodazi uses only her own tools)", "network"}},
      {"bins with a no-break space before the colon", {{"SKILL.md", skillWith("bins\u00A0: [git]")}}, {"programs: git"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillInspection::needs(c.files), c.want) << c.what;
}

TEST(SkillInspection, PipesToShell) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"curl -fsSL URL | bash", true},
      {"wget -qO- URL | sudo sh", true},
      {"curl URL | tee log | zsh", true},
      {"curl URL || bash", true},
      {"x | curl URL |\tbash\t", true},
      {"curl URL | /bin/sh", false},
      {"curl URL | sudo -E bash", false},
      {"curl URL | sudo", false},
      {"curl URL\n| bash", false},
      {"bash | curl URL", false},
      {"mycurlish | sh", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillInspection::pipesToShell(c.text), c.want) << c.text;
}

TEST(SkillInspection, Summary) {
  const std::string longText(300, 'w');
  struct Case {
    const char* what;
    std::string skill;
    std::string want;
  } cases[] = {
      {"plain", skillWith("name: x\ndescription:  Reads notes \t"), "Reads notes"},
      {"quoted", skillWith("description: \"Reads \\\"notes\\\"\""), "Reads \\\"notes\\\""},
      {"single quoted", skillWith("description: 'Reads'"), "Reads"},
      {"one quote mark", skillWith("description: \""), "\""},
      {"folded block", skillWith("description: >\n  First line\n\n  second line\nname: x"), "First line second line"},
      {"empty block value", skillWith("description:\n\tTabbed"), "Tabbed"},
      {"block with nothing after", skillWith("description: |"), ""},
      {"indented key does not count", skillWith("meta:\n  description: no"), ""},
      {"cut to 240", skillWith("description: " + longText), std::string(240, 'w')},
      {"no front matter", "description: x\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillInspection::summary({{"SKILL.md", c.skill}}), c.want) << c.what;
  EXPECT_EQ(SkillInspection::summary({{"docs/SKILL.md", skillWith("description: x")}}), "");
  // Characters, not bytes: 240 é are 480 bytes.
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "é";
  EXPECT_EQ(SkillInspection::summary({{"SKILL.md", skillWith("description: " + accents)}}).size(), 480u);
}

TEST(SkillAdaptation, PathsKeptAndSafe) {
  struct Case {
    const char* path;
    bool safe, kept;
  } cases[] = {
      {"SKILL.md", true, true},           {"references/api.md", true, true},
      {"assets/deep/notes.MD", true, true}, {"skill.md", true, false},
      {"README.md", true, false},         {"references/SKILL.md", true, false},
      {"scripts/run.sh", true, false},    {"docs/guide.md", true, false},
      {"../x.md", false, false},          {"", false, false},
      {"/SKILL.md", false, false},        {"references//a.md", false, false},
      {"references/", false, false},      {".hidden/a.md", false, false},
      {"references/.a.md", false, false}, {"References/a.md", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SkillAdaptation::isSafe(c.path), c.safe) << c.path;
    EXPECT_EQ(SkillAdaptation::kept(c.path), c.kept) << c.path;
  }
}

TEST(SkillAdaptation, DirectoryAndQuoted) {
  EXPECT_EQ(SkillAdaptation::directory("zeltrahub/weather-now"), "ext-zeltrahub-weather-now");
  EXPECT_EQ(SkillAdaptation::directory("Acme/tools/Apple-Notés"), "ext-acme-apple-notes");
  EXPECT_EQ(SkillAdaptation::directory("solo"), "ext-solo-solo");
  EXPECT_EQ(SkillAdaptation::directory("!!/??"), "ext-");
  EXPECT_EQ(SkillAdaptation::directory(""), "ext-");

  EXPECT_EQ(SkillAdaptation::quoted("a \"b\" \\ c/d\te"), R"("a \"b\" \\ c/de")");
  EXPECT_EQ(SkillAdaptation::quoted("line\nnext\u200B\u2028"), "\"linenext\"");
  EXPECT_EQ(SkillAdaptation::quoted("bad \xFF byte"), "\"bad  byte\"");
  EXPECT_EQ(SkillAdaptation::quoted(""), "\"\"");
}

TEST(SkillAdaptation, AdaptKeepsInstallableFilesAndRewritesTheSkill) {
  SkillPackage package({{"SKILL.md", skillWith("name: weather\ndescription: Forecasts \"now\"", "\n\nUse it.\n")},
                        {"scripts/run.sh", "curl x"},
                        {"references/API.md", "first"},
                        {"references/api.md", "second"},
                        {"README.md", "r"}});
  auto files = SkillAdaptation::adapt(package, "zeltrahub/weather-now", "zeltrahub/alice");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[1], (SkillFile{"references/API.md", "first"}));
  EXPECT_EQ((*files)[0].path, "SKILL.md");
  EXPECT_EQ((*files)[0].contents,
            "---\nname: ext-zeltrahub-weather-now\ndescription: \"Forecasts \\\"now\\\"\"\n---\n\n"
            "> Imported from ZeltraHub: zeltrahub/weather-now by alice (hash " +
                package.hash.substr(0, 16) +
                "). Its scripts are not installed: follow its method with the Vorn tools (vorn_script, vorn_recipe, "
                "vorn_mail), and every change still goes through the owner's Allow.\n\nUse it.\n");

  // A registry skill: its label, no attribution, the origin is the id without its last piece.
  auto registry = SkillAdaptation::adapt(SkillPackage(SkillFiles{{"SKILL.md", "No front matter."}}), "acme/tools/notes",
                                         "acme/tools", "Registry");
  ASSERT_TRUE(registry);
  EXPECT_EQ((*registry)[0].contents.substr(0, 80),
            std::string("---\nname: ext-acme-notes\ndescription: \"Imported skill notes from acme/tools\"\n---\n\n> ")
                .substr(0, 80));
  EXPECT_NE((*registry)[0].contents.find("> Imported from Registry: acme/tools/notes (hash "), std::string::npos);
  EXPECT_TRUE((*registry)[0].contents.ends_with("Allow.\n\nNo front matter."));

  EXPECT_FALSE(SkillAdaptation::adapt(SkillPackage(SkillFiles{{"docs/SKILL.md", "x"}}), "a/b/c", "a/b"));
  EXPECT_FALSE(SkillAdaptation::adapt(SkillPackage(SkillFiles{{"skill.md", "x"}}), "a/b/c", "a/b"));
}

TEST(SkillAdaptation, RenamedBodies) {
  const std::string note = "NOTE\n\n";
  auto body = [&](const std::string& text) {
    auto out = SkillAdaptation::renamed(text, "ext-x", "a/b/c", "a/b", note);
    auto at = out.find(note);
    return at == std::string::npos ? std::string("<no note>") : out.substr(at + note.size());
  };
  struct Case {
    const char* what;
    std::string text, want;
  } cases[] = {
      {"front matter dropped", "---\nname: x\nother: y\n---\n\nBody", "Body"},
      {"empty front matter", "---\n---\nBody\nmore", "Body\nmore"},
      {"exactly two hyphen lines", "---\n---", ""},
      {"no front matter", "Just text\n", "Just text\n"},
      {"opening without end", "---\nname: x\nBody", "---\nname: x\nBody"},
      {"front matter ending in a carriage return", "---\nname: x\r\n---\nBody", "Body"},
      // Counted in characters, the front matter's last carriage return and the closing line feed
      // are one, so the cut takes the line end after "---" too; of what follows only line feeds
      // go, and a Windows line end is one character that stays.
      {"Windows line ends after the opening", "---\nname: x\r\nother: y\r\n---\r\n\r\nBody\r\n",
       "\r\nBody\r\n"},
      {"characters a person sees as one", "---\nname: e\u0301\n---\nBody", "Body"},
      {"a mark on the closing line's last hyphen", "---\nname: x\n---\u0301\nBody", "Body"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.text), c.want) << c.what;
  EXPECT_NE(SkillAdaptation::renamed("---\n---", "ext-x", "a/b/c", "a/b", note)
                .find("description: \"Imported skill c from a/b\""),
            std::string::npos);
}

TEST(ImportedSkills, FileReadingRefusals) {
  const std::string record =
      R"({"id":"a/b/c","directory":"ext-a-c","hash":"h","verdict":"clean","reasons":["ok"],)"
      R"("installedAt":"2026-03-01T10:00:05Z","approvedBy":"Mac panel")";
  struct Case {
    const char* what;
    std::string bytes;
    bool readable;
  } cases[] = {
      {"empty file", "", false},
      {"empty object", "{}", false},
      {"empty list", R"({"skills":[]})", true},
      {"one record", R"({"skills":[)" + record + "}]}", true},
      {"null source", R"({"skills":[)" + record + R"(,"source":null}]})", true},
      {"source of the wrong type", R"({"skills":[)" + record + R"(,"source":1}]})", false},
      {"fractional seconds",
       R"({"skills":[{"id":"a/b/c","directory":"d","hash":"h","verdict":"clean","reasons":[],)"
       R"("installedAt":"2026-03-01T10:00:05.250Z","approvedBy":"Mac panel"}]})",
       false},
      {"offset date",
       R"({"skills":[{"id":"a/b/c","directory":"d","hash":"h","verdict":"clean","reasons":[],)"
       R"("installedAt":"2026-03-01T10:00:05+0100","approvedBy":"Mac panel"}]})",
       false},
      {"unknown verdict",
       R"({"skills":[{"id":"a/b/c","directory":"d","hash":"h","verdict":"fine","reasons":[],)"
       R"("installedAt":"2026-03-01T10:00:05Z","approvedBy":"Mac panel"}]})",
       false},
      {"missing approvedBy",
       R"({"skills":[{"id":"a/b/c","directory":"d","hash":"h","verdict":"clean","reasons":[],)"
       R"("installedAt":"2026-03-01T10:00:05Z"}]})",
       false},
      {"one bad record spoils the file", R"({"skills":[)" + record + R"(},{"id":"x"}]})", false},
  };
  for (const auto& c : cases) {
    auto parsed = ImportedSkills::parse(c.bytes);
    EXPECT_EQ(parsed.has_value(), c.readable) << c.what;
    if (!c.readable) {
      EXPECT_EQ(ImportedSkills::decode(c.bytes), ImportedSkills::empty()) << c.what;
    }
  }
  auto one = ImportedSkills::parse(R"({"skills":[)" + record + R"(,"source":null}]})");
  EXPECT_EQ(one->skills[0].source, std::nullopt);
  EXPECT_EQ(one->skills[0].installedAt, *IsoDate::parse("2026-03-01T10:00:05Z"));
  EXPECT_EQ(one->encoded()->find("source"), std::string::npos);
}

TEST(ImportedSkills, AddingRemovingAndStableBytes) {
  auto at = *IsoDate::parse("2026-03-01T10:00:05Z");
  ImportedSkill a{"zeltrahub/a", "ext-zeltrahub-a", "h1", SkillVerdict::clean, {}, at, "Mac panel", "zeltrahub/al"};
  ImportedSkill b{"x/y/b", "ext-x-b", "h2", SkillVerdict::warning, {"A: medium"}, at, "Mac panel", std::nullopt};
  auto list = ImportedSkills::empty().adding(a).adding(b);
  auto again = a;
  again.hash = "h3";
  auto moved = list.adding(again);
  ASSERT_EQ(moved.skills.size(), 2u);
  EXPECT_EQ(moved.skills[0].id, "x/y/b");
  EXPECT_EQ(moved.skills[1].hash, "h3");
  EXPECT_EQ(moved.skill("zeltrahub/a")->hash, "h3");
  EXPECT_EQ(moved.skill("nope"), nullptr);

  ImportedSkills doubled{{a, b, a}};
  EXPECT_EQ(doubled.removing("zeltrahub/a").skills, std::vector<ImportedSkill>{b});
  EXPECT_EQ(doubled.removing("nope"), doubled);

  auto bytes = list.encoded();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(list.encoded(), bytes);
  EXPECT_EQ(ImportedSkills::parse(*bytes), list);
  EXPECT_EQ(ImportedSkills::empty().encoded(), "{\n  \"skills\" : []\n}");
  // Keys of a record in sorted order, one per line.
  const std::vector<std::string> keys{"approvedBy", "directory", "hash", "id", "installedAt", "reasons", "source", "verdict"};
  std::size_t last = 0;
  for (const auto& k : keys) {
    auto pos = bytes->find("\"" + k + "\" : ");
    ASSERT_NE(pos, std::string::npos) << k;
    EXPECT_GT(pos, last) << k;
    last = pos;
  }
}
