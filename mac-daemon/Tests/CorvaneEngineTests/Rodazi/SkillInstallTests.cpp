// Installing and removing skills in virtual time: every refusal before a
// request, the re-check's texts, staging and the folder swap, the manifest's
// order, and removals that check the recorded name and never follow a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include "CorvaneEngine/Rodazi/SkillCatalog.h"
#include "SkillsServiceKit.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Service = SkillsService;

const SkillApp notelyTool{"com.qorm.notely", "Notely"};

// The manifest entry that placing "ext-a-b" records.
ImportedSkill placedRecord() {
  ImportedSkill record;
  record.id = "a/r/b";
  record.directory = "ext-a-b";
  record.hash = "h";
  return record;
}

class SkillInstallTest : public skills_kit::SkillsServiceKitTest {
 protected:
  std::vector<std::string> order;  // the handlers' calls, in order
  std::shared_ptr<Service> s;

  // Scans Notely with the given skills offered.
  void scanWith(const std::vector<std::pair<std::string, std::string>>& skills, const std::string& risk = "low") {
    for (const auto& [source, skillId] : skills) {
      auto c = registrySkill("notely", source, skillId);
      fetch->answer(Service::auditURL(c, services), skills_kit::auditBody(skillId, risk));
    }
    s = service();
    s->setOnChange([this](const SkillsReport& r) {
      published.push_back(r);
      order.push_back("published");
    });
    s->setOnInstalledChange([this] { order.push_back("installed-change"); });
    run(s->scan({notelyTool}));
  }
  SkillsReport install(const std::string& id, std::optional<std::string> hash = std::nullopt) {
    if (!hash)
      for (const auto& o : s->report().offers())
        if (o.id == id) hash = o.hash;
    return run(s->install(id, hash, "Mac panel"));
  }
  ImportedSkills manifest() { return ImportedSkills::decode(file(ImportedSkills::fileName).value_or("")); }
  std::vector<std::string> manifestIds() {
    std::vector<std::string> out;
    for (const auto& e : manifest().skills) out.push_back(e.id);
    return out;
  }
  static void expectProblem(const SkillsReport& r, const std::string& action, const std::string& error) {
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->action, action);
    EXPECT_FALSE(r.result->ok);
    EXPECT_EQ(r.result->error, error);
  }
  const SkillOffer* offer(const SkillsReport& r, const std::string& id) {
    for (const auto& a : r.apps)
      for (const auto& o : a.skills)
        if (o.id == id) return &o;
    return nullptr;
  }
};

TEST_F(SkillInstallTest, AnOfferedSkillIsInstalledAdaptedAndMarked) {
  scanWith({{"ann/r", "notely-helper"}});
  const auto before = fetch->requests().size();
  order.clear();
  auto r = install("ann/r/notely-helper");
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.result->ok);
  EXPECT_EQ(r.result->error, std::nullopt);
  EXPECT_EQ(r.result->action, "install");
  EXPECT_EQ(r.result->id, "ann/r/notely-helper");
  EXPECT_EQ(order, (std::vector<std::string>{"installed-change", "published"}));
  ASSERT_TRUE(offer(r, "ann/r/notely-helper"));
  EXPECT_TRUE(offer(r, "ann/r/notely-helper")->installed);
  EXPECT_FALSE(offer(r, "ann/r/notely-helper")->update);
  // Audited and downloaded again, then guarded again.
  auto sent = fetch->requests();
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(guard->calls.size(), 2u);
  // The adapted SKILL.md where the assistant's catalogue reads it.
  const auto folder = home / "skills" / "ext-ann-notely-helper";
  auto listed = SkillCatalog::load(home / "skills");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "ext-ann-notely-helper");
  EXPECT_EQ(listed[0].file, folder / "SKILL.md");
  EXPECT_NE(Files::read(folder / "SKILL.md")->find("Skillbank"), std::string::npos);
  const auto recorded = manifest();
  const auto* entry = recorded.skill("ann/r/notely-helper");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->directory, "ext-ann-notely-helper");
  EXPECT_EQ(entry->approvedBy, "Mac panel");
  EXPECT_EQ(entry->source, "ann/r");
  EXPECT_EQ(entry->verdict, SkillVerdict::clean);
  EXPECT_EQ(entry->hash, offer(r, "ann/r/notely-helper")->hash);
  EXPECT_FALSE(std::filesystem::exists(home / "skills-incoming") && !std::filesystem::is_empty(home / "skills-incoming"));

  // Removal takes both away.
  order.clear();
  auto removed = run(s->remove("ann/r/notely-helper"));
  ASSERT_TRUE(removed.result);
  EXPECT_TRUE(removed.result->ok);
  EXPECT_EQ(removed.result->action, "remove");
  EXPECT_EQ(order, (std::vector<std::string>{"installed-change", "published"}));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(manifestIds().empty());
  EXPECT_FALSE(offer(removed, "ann/r/notely-helper")->installed);
  // Saved without the result.
  EXPECT_FALSE(boost::json::parse(*file(SkillsReport::fileName)).as_object().contains("result"));
}

TEST_F(SkillInstallTest, RefusedBeforeAnyRequest) {
  scanWith({{"ann/r", "notely-risky"}}, "high");
  const auto before = fetch->requests().size();
  expectProblem(install("zed/r/notely-absent", "h"), "install", "scan first: this skill is not in the list");
  expectProblem(install("ann/r/notely-risky"), "install", "the audit does not allow this skill: Scanner: high");
  EXPECT_EQ(fetch->requests().size(), before);
  EXPECT_EQ(guard->calls.size(), 0u);
  EXPECT_FALSE(file(ImportedSkills::fileName));
  EXPECT_FALSE(std::filesystem::exists(home / "skills"));
}

TEST_F(SkillInstallTest, AnOfferWithoutAnyHashCannotBeInstalled) {
  scanWith({{"ann/r", "notely-helper"}});
  // The download fails in the scan: the offer has no hash.
  fetch->answer(Service::downloadURL("ann/r/notely-helper", services), SkillsFetchFailed{500, std::nullopt});
  run(s->scan({notelyTool}));
  expectProblem(run(s->install("ann/r/notely-helper", std::nullopt, "Mac panel")), "install",
                "this skill could not be read in the scan; scan again");
}

TEST_F(SkillInstallTest, AChangedPackageIsRefusedAndTheCallersHashWins) {
  scanWith({{"ann/r", "notely-helper"}});
  const auto scanned = *offer(s->report(), "ann/r/notely-helper")->hash;
  const auto changed = skills_kit::skillFiles("Helps more.");
  fetch->answer(Service::downloadURL("ann/r/notely-helper", services), skills_kit::packageBody(changed));
  expectProblem(install("ann/r/notely-helper", scanned), "install",
                "the skill changed since the scan; scan again and look at it first");
  // The caller's hash counts over the offer's: the new content with its own hash goes in.
  auto r = install("ann/r/notely-helper", SkillPackage::digest(changed));
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.result->ok) << r.result->error.value_or("");
  EXPECT_EQ(manifest().skills.at(0).hash, SkillPackage::digest(changed));
  // And the report now shows the installed skill as an update of what the scan saw.
  EXPECT_TRUE(offer(r, "ann/r/notely-helper")->update);
  // The registry's content back as scanned, but the caller saw another: refused.
  fetch->answer(Service::downloadURL("ann/r/notely-helper", services),
                skills_kit::packageBody(skills_kit::skillFiles("Helps.")));
  expectProblem(install("ann/r/notely-helper", "0000"), "install",
                "the skill changed since the scan; scan again and look at it first");
}

TEST_F(SkillInstallTest, TheReCheckTexts) {
  scanWith({{"ann/r", "notely-helper"}});
  const SkillCandidate c{"ann/r/notely-helper", "ann/r", "notely-helper", 10};
  const auto auditURL = Service::auditURL(c, services);
  const auto downloadURL = Service::downloadURL(c.id, services);
  GuardFinding bad{"critical", "remote-code", "SKILL.md", 2, ""};
  SkillCheck dangerous;
  dangerous.verdict = GuardVerdict::dangerous;
  dangerous.findings = {bad};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases{
      {"the audit down", [&] { fetch->answer(auditURL, SkillsFetchFailed{503, std::nullopt}); },
       "the audit now says: the audit did not answer; scan again"},
      {"the audit now rejects", [&] { fetch->answer(auditURL, skills_kit::auditBody("notely-helper", "critical")); },
       "the audit now says: Scanner: critical"},
      {"the download fails", [&] { fetch->answer(downloadURL, HttpsError::of(HttpsError::timedOut)); },
       "Skillbank did not send the skill; try again"},
      {"the guard gives no answer", [&] { guard->silent = {c.id}; }, "the Skills Guard did not run; try again"},
      {"the guard fails", [&] { guard->outcome = SkillCheckOutcome::failed("python is missing"); },
       "Skills Guard: python is missing; try again"},
      {"the guard now finds danger", [&] { guard->outcome = SkillCheckOutcome::checked(dangerous); },
       "the Skills Guard now says: dangerous (remote-code)"},
  };
  for (const auto& k : cases) {
    fetch->answer(auditURL, skills_kit::auditBody("notely-helper", "low"));
    fetch->answer(downloadURL, skills_kit::packageBody(skills_kit::skillFiles("Helps.")));
    guard->silent.clear();
    guard->outcome = SkillCheckOutcome::checked({});
    k.arrange();
    auto r = install(c.id);
    expectProblem(r, "install", k.error);
    EXPECT_FALSE(file(ImportedSkills::fileName)) << k.name;
    EXPECT_FALSE(std::filesystem::exists(home / "skills")) << k.name;
  }
}

TEST_F(SkillInstallTest, AnUnreadableManifestChangesNothing) {
  scanWith({{"ann/r", "notely-helper"}});
  ASSERT_EQ(Files::writeAtomically(home / ImportedSkills::fileName, "{not json"), std::nullopt);
  const std::string text = "the list of imported skills (skills-imported.json) could not be read; nothing was changed";
  expectProblem(install("ann/r/notely-helper"), "install", text);
  expectProblem(run(s->remove("ann/r/notely-helper")), "remove", text);
  EXPECT_EQ(file(ImportedSkills::fileName), "{not json");
  EXPECT_FALSE(std::filesystem::exists(home / "skills"));
}

TEST_F(SkillInstallTest, AClimbingPathFailsThePlaceAndChangesNothing) {
  const ImportedSkills before{{}};
  ASSERT_EQ(Files::writeAtomically(home / ImportedSkills::fileName, *before.encoded()), std::nullopt);
  test::writeFile(home / "skills" / "ext-a-b" / "SKILL.md", "old");
  ImportedSkill record = placedRecord();
  for (const std::string climbing : {"references/../../escape.md", "../ext-a-b/SKILL.md", "/tmp/abs.md"}) {
    auto error = Service::place(home, {{"SKILL.md", "new"}, {climbing, "x"}}, "ext-a-b", before.adding(record), before);
    ASSERT_TRUE(error) << climbing;
    EXPECT_EQ(*error, "The file “" + climbing + "” couldn’t be saved because the file name is invalid.");
    EXPECT_EQ(file(ImportedSkills::fileName), before.encoded());
    EXPECT_EQ(Files::read(home / "skills" / "ext-a-b" / "SKILL.md"), "old");
    EXPECT_FALSE(std::filesystem::exists(home / "skills-incoming" / "escape.md"));
    EXPECT_TRUE(std::filesystem::is_empty(home / "skills-incoming"));
  }
  // A part that climbs and comes back stays inside and is written where it points.
  EXPECT_EQ(Service::place(home, {{"SKILL.md", "new"}, {"references/../references/a.md", "x"}}, "ext-a-b",
                           before.adding(record), before),
            std::nullopt);
  EXPECT_EQ(Files::read(home / "skills" / "ext-a-b" / "references" / "a.md"), "x");
  EXPECT_EQ(Files::read(home / "skills" / "ext-a-b" / "SKILL.md"), "new");
  EXPECT_TRUE(std::filesystem::is_empty(home / "skills-incoming"));
}

TEST_F(SkillInstallTest, AFailedSwapPutsTheOldManifestBack) {
  const ImportedSkills before{{}};
  ImportedSkill record = placedRecord();
  // The skills folder cannot be made: a file stands in its place.
  test::writeFile(home / "skills", "not a folder");
  auto error = Service::place(home, {{"SKILL.md", "new"}}, "ext-a-b", before.adding(record), before);
  ASSERT_TRUE(error);
  EXPECT_EQ(file(ImportedSkills::fileName), before.encoded());
  EXPECT_TRUE(std::filesystem::is_empty(home / "skills-incoming"));
}

// A folder nothing can be moved into or out of: read-only for a user, immutable for root
// (where the file system allows it). Unlocked again when it goes.
struct LockedFolder {
  std::filesystem::path path;
  int refusal = 0;  // the errno a move in or out then gets; 0 when it could not be locked
  bool immutable = false;

  explicit LockedFolder(std::filesystem::path p) : path(std::move(p)) {
    if (::geteuid() != 0) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      refusal = EACCES;
      return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
        immutable = true;
        refusal = EPERM;
      }
    }
    if (fd >= 0) ::close(fd);
  }
  ~LockedFolder() {
    if (immutable) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
  }
};

TEST_F(SkillInstallTest, ASwapRefusedByTheFileSystemPutsTheOldManifestBack) {
  const ImportedSkills before{{}};
  ImportedSkill record = placedRecord();
  ASSERT_EQ(Files::writeAtomically(home / ImportedSkills::fileName, *before.encoded()), std::nullopt);
  test::writeFile(home / "skills" / "ext-old" / "SKILL.md", "old");
  std::filesystem::create_directories(home / "skills" / "ext-a-b");
  {
    LockedFolder locked(home / "skills");
    if (locked.refusal == 0) GTEST_SKIP() << "this file system cannot lock a folder for root";
    // A new folder (a rename) and a replaced one (an exchange) alike.
    for (const std::string directory : {"ext-new", "ext-a-b"}) {
      record.directory = directory;
      auto error = Service::place(home, {{"SKILL.md", "new"}}, directory, before.adding(record), before);
      ASSERT_TRUE(error) << directory;
      EXPECT_EQ(*error, std::error_code(locked.refusal, std::generic_category()).message());
      EXPECT_EQ(file(ImportedSkills::fileName), before.encoded());
      EXPECT_TRUE(std::filesystem::is_empty(home / "skills-incoming"));
    }
  }
  EXPECT_EQ(Files::read(home / "skills" / "ext-old" / "SKILL.md"), "old");
  EXPECT_TRUE(std::filesystem::is_empty(home / "skills" / "ext-a-b"));
  EXPECT_FALSE(std::filesystem::exists(home / "skills" / "ext-new"));
}

TEST_F(SkillInstallTest, AFolderNameCollisionAndAReinstall) {
  scanWith({{"ann/r", "notely-helper"}, {"ann/x", "notely-helper"}, {"ann/r", "notely-other"}});
  ASSERT_TRUE(install("ann/r/notely-helper").result->ok);
  expectProblem(install("ann/x/notely-helper"), "install",
                "ann/r/notely-helper already uses the name ext-ann-notely-helper; remove it first");
  ASSERT_TRUE(install("ann/r/notely-other").result->ok);
  EXPECT_EQ(manifestIds(), (std::vector<std::string>{"ann/r/notely-helper", "ann/r/notely-other"}));
  // Reinstalling replaces the folder and moves the entry last.
  test::writeFile(home / "skills" / "ext-ann-notely-helper" / "stray.md", "left from before");
  auto again = install("ann/r/notely-helper");
  ASSERT_TRUE(again.result->ok);
  EXPECT_EQ(manifestIds(), (std::vector<std::string>{"ann/r/notely-other", "ann/r/notely-helper"}));
  EXPECT_FALSE(std::filesystem::exists(home / "skills" / "ext-ann-notely-helper" / "stray.md"));
  EXPECT_TRUE(std::filesystem::exists(home / "skills" / "ext-ann-notely-helper" / "SKILL.md"));
  EXPECT_TRUE(std::filesystem::is_empty(home / "skills-incoming"));
}

TEST_F(SkillInstallTest, ARemovalChecksTheRecordedNameAndNeverFollowsALink) {
  s = service();
  const auto outside = instanceDir / "outside";
  test::writeFile(outside / "keep.md", "keep");
  test::writeFile(home / "victim" / "keep.md", "keep");
  ImportedSkills manifest;
  auto entry = [](std::string id, std::string directory) {
    ImportedSkill e;
    e.id = std::move(id);
    e.directory = std::move(directory);
    e.hash = "h";
    return e;
  };
  for (const char* bad : {"../victim", "victim", "ext-a/../../victim", ".ext-a", "ext-a/b"})
    manifest = manifest.adding(entry(std::string("bad/") + bad, bad));
  manifest = manifest.adding(entry("ann/r/linked", "ext-linked"));
  ASSERT_EQ(Files::writeAtomically(home / ImportedSkills::fileName, *manifest.encoded()), std::nullopt);
  std::filesystem::create_directories(home / "skills");
  std::filesystem::create_directory_symlink(outside, home / "skills" / "ext-linked");

  for (const char* bad : {"../victim", "victim", "ext-a/../../victim", ".ext-a", "ext-a/b"})
    expectProblem(run(s->remove(std::string("bad/") + bad)), "remove",
                  std::string("the manifest names an unexpected folder: ") + bad);
  EXPECT_EQ(Files::read(home / "victim" / "keep.md"), "keep");
  EXPECT_EQ(manifest.skills.size(), ImportedSkills::decode(*file(ImportedSkills::fileName)).skills.size());

  auto r = run(s->remove("ann/r/linked"));
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.result->ok) << r.result->error.value_or("");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home / "skills" / "ext-linked")));
  EXPECT_EQ(Files::read(outside / "keep.md"), "keep");
  // Not installed (any more), and a folder already gone still lets the entry go.
  expectProblem(run(s->remove("ann/r/linked")), "remove", "this skill is not installed");
  ImportedSkills gone = ImportedSkills::decode(*file(ImportedSkills::fileName)).adding(entry("ann/r/gone", "ext-gone"));
  ASSERT_EQ(Files::writeAtomically(home / ImportedSkills::fileName, *gone.encoded()), std::nullopt);
  EXPECT_TRUE(run(s->remove("ann/r/gone")).result->ok);
}

TEST_F(SkillInstallTest, AZeltraHubSkillIsReadByTheGuardAgain) {
  // The catalogue has the skill and the guard fetched it in the scan.
  fetch->answer(Service::zeltrahubIndexURL(services),
                std::string(R"({"skills":[{"source":"zeltrahub","identifier":"notely-sync","extra":{"owner":"zed"}}]})"));
  searchEmpty("notely");
  const std::vector<SkillFile> files = skills_kit::skillFiles("Syncs notes.");
  SkillCheck fetched;
  fetched.files = files;
  guard->answers.emplace("zeltrahub/notely-sync", SkillCheckOutcome::checked(fetched));
  scanWith({});
  const auto scanned = s->report();
  const SkillOffer* o = offer(scanned, "zeltrahub/notely-sync");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->source, "zeltrahub/zed");
  auto r = install(o->id);
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.result->ok) << r.result->error.value_or("");
  const auto& last = guard->calls.back();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ZeltraHubSkill>(last[0].subject));
  EXPECT_EQ(manifest().skills.at(0).verdict, SkillVerdict::warning);

  // The guard's copy unreadable, or dangerous now.
  SkillCheck empty;
  guard->answers.insert_or_assign("zeltrahub/notely-sync", SkillCheckOutcome::checked(empty));
  expectProblem(install("zeltrahub/notely-sync"), "install", "ZeltraHub's copy could not be read; try again");
  SkillCheck danger = fetched;
  danger.verdict = GuardVerdict::dangerous;
  danger.findings = {{"critical", "exfiltration", "SKILL.md", 1, ""}};
  guard->answers.insert_or_assign("zeltrahub/notely-sync", SkillCheckOutcome::checked(danger));
  expectProblem(install("zeltrahub/notely-sync"), "install", "the Skills Guard now says: dangerous (exfiltration)");
}

}  // namespace
}  // namespace corvane
