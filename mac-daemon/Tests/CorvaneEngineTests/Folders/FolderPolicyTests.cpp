#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "platform/sim/SimVolumes.h"

using namespace corvane;
namespace fs = std::filesystem;

// A scratch machine: base/Users/owner as the home (Desktop, Documents,
// Library/Preferences, a link Desktop/lib to Library), base/Users/guest,
// base/Applications/Safari.app, and base/Volumes with one disk (Backup) and a
// link to the start-up disk, as the Mac has.
struct FolderPolicyTest : ::testing::Test {
  fs::path base, home, volumes;

  void SetUp() override {
    base = fs::canonical(fs::temp_directory_path()) /
           ("vorn-policy-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    home = base / "Users" / "owner";
    volumes = base / "Volumes";
    for (auto p : {home / "Desktop", home / "Documents", home / "Library" / "Preferences",
                   home / "Library" / "Mobile Documents" / ".Trash", home / ".Trash", base / "Users" / "guest" / "Documents",
                   base / "Applications" / "Safari.app", volumes / "Backup" / "Photos", base / "etc"}) {
      fs::create_directories(p);
    }
    std::ofstream(home / "Documents" / "report.pdf") << "pdf";
    fs::create_directory_symlink(home / "Library", home / "Desktop" / "lib");
    fs::create_directory_symlink(base / "etc", home / "Desktop" / "sys");
    fs::create_directory_symlink("/", volumes / "Macintosh HD");
  }
  void TearDown() override { fs::remove_all(base); }

  FolderPolicy policy(bool foldsCase) const { return FolderPolicy(home, volumes, std::nullopt, 501, foldsCase); }
  std::string at(const std::string& rel) const { return (base / rel).native(); }
};

namespace {

std::string folderTestReason(const FolderOutcome& o) { return o ? std::string("ok: ") + o.value().native() : o.error().reason; }

}  // namespace

TEST_F(FolderPolicyTest, ConstructionResolvesAndFindsHomeTrashes) {
  // A home named through a link and with ".." still resolves to the real folder.
  fs::create_directory_symlink(home, base / "homelink");
  FolderPolicy p(base / "homelink" / "Desktop" / "..", volumes, std::nullopt, 501, false);
  EXPECT_EQ(p.home(), home);
  EXPECT_EQ(p.trash(), home / ".Trash");
  ASSERT_EQ(p.homeTrashes().size(), 2u);
  EXPECT_EQ(p.homeTrashes()[0], (TrashPlace{home / ".Trash", home}));
  EXPECT_EQ(p.homeTrashes()[1], (TrashPlace{home / "Library" / "Mobile Documents" / ".Trash", home}));
  EXPECT_EQ(p.uid(), 501u);
}

TEST_F(FolderPolicyTest, ReadAndWriteRuleWithFoldedCase) {
  auto p = policy(true);
  struct Case {
    fs::path url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {home / "Documents" / "report.pdf", true},
      {home / ".Trash" / "old.txt", true},
      {home / "Library" / "Mobile Documents" / ".Trash" / "x", true},
      {volumes / "Backup", true},
      {volumes / "Backup" / "Photos", true},
      {home / "Library" / "Preferences", false},
      {home / "library" / "Caches", false},
      {home / "LIBRARY", false},
      {home / "Library" / "Mobile Documents" / "com~apple~CloudDocs" / "notes.txt", false},
      {volumes, false},
      {base / "Applications" / "Safari.app", false},
      {base / "Users" / "guest" / "Documents", false},
      {"/", false},
      // Other letter case than on disk: the same folder on a disk that folds case.
      {base / "users" / "OWNER" / "documents", true},
      {base / "VOLUMES" / "backup", true},
      {home / "LIBRARY" / "mobile documents" / ".TRASH" / "x", true},
      // Whole components, not text prefixes.
      {base / "Users" / "own", false},
      {base / "Users" / "owner2", false},
      {home.native() + "Library", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p.allows(c.url), c.allowed) << c.url;
}

TEST_F(FolderPolicyTest, ReadAndWriteRuleWithExactCase) {
  // On a disk that keeps case apart, /home/Owner is another user's folder,
  // not the owner's; the Library stays closed in every spelling.
  auto p = policy(false);
  struct Case {
    fs::path url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {home / "Documents" / "report.pdf", true},
      {home / ".Trash" / "old.txt", true},
      {home / "Library" / "Mobile Documents" / ".Trash" / "x", true},
      {volumes / "Backup" / "Photos", true},
      {base / "Users" / "Owner" / "Documents", false},
      {base / "users" / "owner" / "Documents", false},
      {base / "volumes" / "Backup", false},
      {home / "library" / "Caches", false},
      {home / "LiBrArY" / "Preferences", false},
      // A trash spelled otherwise is not the trash; inside Library it stays closed.
      {home / "Library" / "mobile documents" / ".Trash" / "x", false},
      {home / "Library" / "Mobile Documents" / ".trash" / "x", false},
      {base / "Users" / "owner2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p.allows(c.url), c.allowed) << c.url;
}

TEST_F(FolderPolicyTest, ChecksOnTheDisk) {
  const std::string outside(FolderPolicy::outside), noListing(FolderPolicy::noListing);
  for (bool folds : {true, false}) {
    SCOPED_TRACE(folds ? "folds case" : "keeps case");
    auto p = policy(folds);
    // Listing: any folder outside the home; not the Library, but its iCloud trash.
    EXPECT_EQ(folderTestReason(p.folder("/")), "ok: /");
    EXPECT_EQ(folderTestReason(p.folder(at("Applications"))), "ok: " + at("Applications"));
    EXPECT_EQ(folderTestReason(p.folder("~/Library")), noListing);
    EXPECT_EQ(folderTestReason(p.folder("~/Library/Mobile Documents/.Trash")),
              "ok: " + (home / "Library/Mobile Documents/.Trash").native());
    EXPECT_EQ(folderTestReason(p.folder("~/Documents/../Library/Preferences")), noListing);
    // Items: nothing outside the open area, the root included; new items through existing folders.
    EXPECT_EQ(folderTestReason(p.item(at("Applications/Safari.app"))), outside);
    EXPECT_EQ(folderTestReason(p.item("/")), outside);
    EXPECT_EQ(folderTestReason(p.item("~/Desktop/new folder")), "ok: " + (home / "Desktop/new folder").native());
    EXPECT_EQ(folderTestReason(p.item("~/Desktop/not yet/made/file.txt")),
              "ok: " + (home / "Desktop/not yet/made/file.txt").native());
    EXPECT_EQ(folderTestReason(p.item("~/Library")), outside);
    EXPECT_EQ(folderTestReason(p.item("~/.Trash/old.txt")), "ok: " + (home / ".Trash/old.txt").native());
    EXPECT_EQ(folderTestReason(p.item(at("Volumes"))), outside);
    // A disk's root lies in the volumes folder, which is closed: the disk itself is not acted on.
    EXPECT_EQ(folderTestReason(p.item(at("Volumes/Backup"))), outside);
    EXPECT_EQ(folderTestReason(p.item(at("Volumes/Backup/Photos"))), "ok: " + at("Volumes/Backup/Photos"));
    // The link to the start-up disk leads outside the volumes folder.
    EXPECT_EQ(folderTestReason(p.item(at("Volumes/Macintosh HD/etc/passwd"))), outside);
    EXPECT_EQ(folderTestReason(p.writableFolder(at("Volumes/Macintosh HD"))), outside);
    // Writing: only the open area.
    EXPECT_EQ(folderTestReason(p.writableFolder("~/Documents")), "ok: " + (home / "Documents").native());
    EXPECT_EQ(folderTestReason(p.writableFolder("~/Documents/new")), "ok: " + (home / "Documents/new").native());
    EXPECT_EQ(folderTestReason(p.writableFolder("/")), outside);
    EXPECT_EQ(folderTestReason(p.writableFolder("~/Library/Preferences")), outside);
    EXPECT_EQ(folderTestReason(p.writableFolder("~/Desktop/sys")), outside);
    // Details: anywhere outside the Library.
    EXPECT_EQ(folderTestReason(p.inspected(at("Applications/Safari.app"))), "ok: " + at("Applications/Safari.app"));
    EXPECT_EQ(folderTestReason(p.inspected("~/Library/Preferences/x.plist")), noListing);
    EXPECT_EQ(folderTestReason(p.inspected("/")), "ok: /");
    EXPECT_EQ(folderTestReason(p.inspected("~")), "ok: " + home.native());
  }
}

TEST_F(FolderPolicyTest, LinkToLibraryIsActedOnButNotListed) {
  auto p = policy(false);
  // The link itself lies in Desktop: renaming or trashing it changes the link.
  auto item = p.item("~/Desktop/lib");
  ASSERT_TRUE(item) << item.error().reason;
  EXPECT_EQ(item.value(), home / "Desktop" / "lib");
  EXPECT_TRUE(fs::is_symlink(item.value()));
  // Followed, it is the Library.
  EXPECT_EQ(folderTestReason(p.folder("~/Desktop/lib")), std::string(FolderPolicy::noListing));
  EXPECT_EQ(folderTestReason(p.writableFolder("~/Desktop/lib")), std::string(FolderPolicy::outside));
  EXPECT_EQ(folderTestReason(p.item("~/Desktop/lib/Preferences")), std::string(FolderPolicy::outside));
  EXPECT_EQ(folderTestReason(p.item("~/Desktop/lib/new.txt")), std::string(FolderPolicy::outside));
  EXPECT_EQ(folderTestReason(p.inspected("~/Desktop/lib/Preferences")), std::string(FolderPolicy::noListing));
  // A link out of the home to a system folder: listed (outside the home), never written.
  EXPECT_EQ(folderTestReason(p.folder("~/Desktop/sys")), "ok: " + at("etc"));
  EXPECT_EQ(folderTestReason(p.item("~/Desktop/sys/hosts")), std::string(FolderPolicy::outside));
}

TEST_F(FolderPolicyTest, Expansion) {
  auto p = policy(false);
  const std::string absolute(FolderPolicy::notAbsolute);
  EXPECT_EQ(folderTestReason(p.expanded("Documents")), absolute + "Documents");
  EXPECT_EQ(folderTestReason(p.expanded("")), absolute);
  EXPECT_EQ(folderTestReason(p.expanded("~other/x")), absolute + "~other/x");
  EXPECT_EQ(folderTestReason(p.expanded("~")), "ok: " + home.native());
  EXPECT_EQ(folderTestReason(p.expanded("~/")), "ok: " + home.native());
  EXPECT_EQ(folderTestReason(p.expanded("~/Documents")), "ok: " + (home / "Documents").native());
  EXPECT_EQ(folderTestReason(p.expanded(home.native() + "/Documents/../Desktop")), "ok: " + (home / "Desktop").native());
  // Expansion leaves links alone.
  EXPECT_EQ(folderTestReason(p.expanded("~/Desktop/lib")), "ok: " + (home / "Desktop/lib").native());
  // Every check that expands fails the same way.
  EXPECT_EQ(folderTestReason(p.item("Documents")), absolute + "Documents");
  EXPECT_EQ(folderTestReason(p.folder("./x")), absolute + "./x");
  EXPECT_EQ(folderTestReason(p.writableFolder("x")), absolute + "x");
  EXPECT_EQ(folderTestReason(p.inspected("")), absolute);
}

TEST_F(FolderPolicyTest, PathsHoldingNulAreRefusedEverywhere) {
  // The C library would act on the text before the NUL: ~/Library.
  const std::vector<std::string> paths = {
      std::string("~/Library\0x", 11),
      std::string("~/Documents\0/../../Library", 26),
      std::string("~/Documents/a\0b", 15),
      std::string("\0", 1),
  };
  const std::string outside(FolderPolicy::outside);
  for (bool folds : {true, false}) {
    auto p = policy(folds);
    for (const auto& path : paths) {
      SCOPED_TRACE(testing::PrintToString(path));
      EXPECT_EQ(folderTestReason(p.expanded(path)), outside);
      EXPECT_EQ(folderTestReason(p.item(path)), outside);
      EXPECT_EQ(folderTestReason(p.folder(path)), outside);
      EXPECT_EQ(folderTestReason(p.writableFolder(path)), outside);
      EXPECT_EQ(folderTestReason(p.inspected(path)), outside);
    }
    const fs::path withNul(home.native() + std::string("/Documents\0x", 12));
    EXPECT_FALSE(p.allows(withNul));
    EXPECT_FALSE(p.lists(withNul));
    EXPECT_FALSE(p.parent(fs::path(withNul.native() + "/y")));
  }
}

TEST_F(FolderPolicyTest, ContainmentAndParents) {
  for (bool folds : {true, false}) {
    for (const auto& u : {fs::path("/"), home, home / "a" / "b", volumes}) {
      EXPECT_TRUE(FolderPolicy::isInside(u, u, folds)) << u;
      if (u != "/") {
        EXPECT_TRUE(FolderPolicy::isInside(u.native() + "/", u, folds)) << u;
      }
    }
    EXPECT_TRUE(FolderPolicy::isInside(home / "x" / "..", home, folds));
    EXPECT_FALSE(FolderPolicy::isInside(base / "Users" / "own", home, folds));
    EXPECT_FALSE(FolderPolicy::isInside(base / "Users" / "owner2", home, folds));
    EXPECT_FALSE(FolderPolicy::isInside(base / "Users", home, folds));
  }
  EXPECT_TRUE(FolderPolicy::isInside(base / "USERS" / "Owner" / "x", home, true));
  EXPECT_FALSE(FolderPolicy::isInside(base / "USERS" / "Owner" / "x", home, false));

  auto p = policy(false);
  EXPECT_EQ(p.parent(home), (base / "Users").native());
  EXPECT_EQ(p.parent(fs::path("/")), std::nullopt);
  EXPECT_EQ(p.parent(home / "Documents"), home.native());
  EXPECT_EQ(p.parent(home / "Library"), home.native());
  EXPECT_EQ(p.parent(home / "Library" / "Preferences"), std::nullopt);
  EXPECT_EQ(p.parent(home / "Library" / "Mobile Documents" / ".Trash" / "x"),
            (home / "Library" / "Mobile Documents" / ".Trash").native());
  EXPECT_EQ(p.parent(base / "Applications"), base.native());
  EXPECT_TRUE(p.lists(base / "Applications"));
  EXPECT_FALSE(p.lists(home / "Library"));
  EXPECT_TRUE(p.lists(home / ".Trash"));
}

TEST_F(FolderPolicyTest, TrashPlacesOfTheDisks) {
  fs::create_directories(volumes / "Card");
  fs::create_directory_symlink(volumes / "Card", volumes / "Card again");
  auto p = policy(false);
  const std::vector<TrashPlace> want = {
      {home / ".Trash", home},
      {home / "Library" / "Mobile Documents" / ".Trash", home},
      {volumes / "Backup" / ".Trashes" / "501", volumes / "Backup"},
      {volumes / "Card" / ".Trashes" / "501", volumes / "Card"},
  };
  // The link to the start-up disk drops out; a second link to a disk counts once.
  EXPECT_EQ(p.trashPlaces(), want);
  // The disks are read afresh on each call.
  fs::create_directories(volumes / "Zip");
  EXPECT_EQ(p.trashPlaces().size(), 5u);

  // An unreadable volumes folder leaves the two home trashes.
  auto unreadable = p.withVolumesLister([](const fs::path&) { return std::optional<std::vector<fs::path>>(); });
  EXPECT_EQ(unreadable.trashPlaces(), std::vector<TrashPlace>(want.begin(), want.begin() + 2));
  // A missing volumes folder does the same through the real reader.
  FolderPolicy missing(home, base / "no-volumes", std::nullopt, 501, false);
  EXPECT_EQ(missing.trashPlaces(), std::vector<TrashPlace>(want.begin(), want.begin() + 2));
}

TEST_F(FolderPolicyTest, TheOwnersPolicyOnThisMachine) {
  std::optional<std::string> previous;
  if (const char* h = std::getenv("HOME")) previous = h;
  fs::create_directory_symlink(home, base / "home-link");
  ::setenv("HOME", (base / "home-link").c_str(), 1);
  auto p = FolderPolicy::owner(volumes);
  auto machine = FolderPolicy::owner();
  if (previous) ::setenv("HOME", previous->c_str(), 1);
  else ::unsetenv("HOME");

  EXPECT_EQ(p.home(), home);
  EXPECT_EQ(p.volumes(), volumes);
  EXPECT_EQ(p.trash(), home / ".Trash");
  EXPECT_EQ(p.uid(), static_cast<uint32_t>(::getuid()));
  EXPECT_FALSE(p.foldsCase());
  // Removable disks of this user, one folder each, under /media.
  auto media = platform::mountedVolumesFolder();
  EXPECT_EQ(media.parent_path(), fs::path("/media"));
  EXPECT_FALSE(media.filename().empty());
  EXPECT_EQ(machine.volumes(), FolderPolicy::resolved(media));
  EXPECT_EQ(machine.home(), home);
}

// The volumes folder is the one the Mac's disks say they are mounted in: the
// stand-in Mac's own once its scene names one, this machine's before.
TEST_F(FolderPolicyTest, TheVolumesFolderIsTheOneThePlatformMountsDisksIn) {
  boost::asio::io_context ctx;
  auto disks = platform::sim::SimVolumes::make(ctx);
  EXPECT_EQ(FolderPolicy::owner(disks.get()).volumes(), FolderPolicy::resolved(platform::mountedVolumesFolder()));
  EXPECT_EQ(FolderPolicy::owner(nullptr).volumes(), FolderPolicy::resolved(platform::mountedVolumesFolder()));
  fs::create_directory_symlink(base, base.string() + "-link");
  disks->setFolder(fs::path(base.string() + "-link") / "Disks");
  const auto policy = FolderPolicy::owner(disks.get());
  fs::remove(base.string() + "-link");
  EXPECT_EQ(disks->folder(), base / "Disks");
  EXPECT_EQ(policy.volumes(), base / "Disks");
  const auto stick = disks->mount("Stick");
  EXPECT_TRUE(policy.allows(stick / "photo.jpg"));
  EXPECT_FALSE(policy.allows(base / "Disks"));
}

// The home's hidden items hold keys and histories: closed to every read, listing
// and write as the Library is, the trash excepted, until the owner opens them.
TEST_F(FolderPolicyTest, TheHomesHiddenItemsAreClosedUnlessTheOwnerOpensThem) {
  fs::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "id_rsa") << "key";
  std::ofstream(home / ".zsh_history") << "history";
  fs::create_directories(home / "Documents" / ".git");
  const std::string hidden(FolderPolicy::hiddenClosed), outside(FolderPolicy::outside);
  struct Case {
    std::string path;
    std::string closed;  // the refusal with hidden items closed; "" when allowed
  };
  const std::vector<Case> items = {
      {"~/.ssh/id_rsa", outside}, {"~/.ssh", outside}, {"~/.zsh_history", outside}, {"~/.SSH/x", outside},
      {"~/.Trash/old.txt", ""},   {"~/Documents/.git", ""}, {"~/Documents/report.pdf", ""}};
  for (const bool open : {false, true}) {
    const auto p = policy(false).withHiddenOpen(open);
    EXPECT_EQ(p.opensHidden(), open);
    for (const auto& c : items) {
      const auto want = open || c.closed.empty() ? std::string("ok") : c.closed;
      const auto got = folderTestReason(p.item(c.path));
      EXPECT_EQ(got.substr(0, want == "ok" ? 2 : std::string::npos), want) << c.path << " open " << open;
      EXPECT_EQ(folderTestReason(p.target(c.path)).substr(0, want == "ok" ? 2 : std::string::npos), want) << c.path;
    }
    EXPECT_EQ(folderTestReason(p.folder("~/.ssh")), open ? "ok: " + (home / ".ssh").native() : hidden);
    EXPECT_EQ(folderTestReason(p.inspected("~/.ssh/id_rsa")), open ? "ok: " + (home / ".ssh/id_rsa").native() : hidden);
    // A hidden item of the home itself passes: the entry rule answers it as gone.
    EXPECT_EQ(folderTestReason(p.inspected("~/.zsh_history")), "ok: " + (home / ".zsh_history").native());
    EXPECT_EQ(folderTestReason(p.writableFolder("~/.ssh")), open ? "ok: " + (home / ".ssh").native() : outside);
    // The Library keeps its own refusal either way.
    EXPECT_EQ(folderTestReason(p.folder("~/Library")), std::string(FolderPolicy::noListing));
  }
  // A link from a visible folder into a hidden one is judged where it leads.
  fs::create_symlink(home / ".ssh" / "id_rsa", home / "Desktop" / "key");
  fs::create_directory_symlink(home / ".ssh", home / "Desktop" / "keys");
  const auto closed = policy(false);
  EXPECT_EQ(folderTestReason(closed.target("~/Desktop/key")), outside);
  EXPECT_EQ(folderTestReason(closed.folder("~/Desktop/keys")), hidden);
  EXPECT_EQ(folderTestReason(closed.item("~/Desktop/keys/id_rsa")), outside);
}

// `item` judges a link by its name (it is renamed or trashed as a link);
// `target` also judges what it leads to, every component resolved.
TEST_F(FolderPolicyTest, TargetsAreJudgedWhereEveryLinkLeads) {
  std::ofstream(base / "etc" / "picture.jpg") << "jpg";
  std::ofstream(home / "Library" / "Preferences" / "secret.jpg") << "jpg";
  fs::create_symlink(base / "etc" / "picture.jpg", home / "Desktop" / "out.jpg");
  fs::create_symlink(home / "Library" / "Preferences" / "secret.jpg", home / "Documents" / "lib.jpg");
  fs::create_symlink(home / "Documents" / "report.pdf", home / "Desktop" / "report.pdf");
  fs::create_symlink(home / "Desktop" / "out.jpg", home / "Desktop" / "chain.jpg");
  fs::create_symlink(base / "nowhere", home / "Desktop" / "dangling");
  const auto p = policy(false);
  const std::string outside(FolderPolicy::outside);
  struct Case {
    std::string path, want;
  };
  const std::vector<Case> cases = {
      {"~/Desktop/out.jpg", outside},
      {"~/Documents/lib.jpg", outside},
      {"~/Desktop/chain.jpg", outside},
      {"~/Desktop/report.pdf", "ok: " + (home / "Documents" / "report.pdf").native()},
      {"~/Desktop/dangling", "ok: " + (home / "Desktop" / "dangling").native()},
      {"~/Desktop/sys/picture.jpg", outside},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderTestReason(p.target(c.path)), c.want) << c.path;
  }
  // The links themselves stay things a device may rename or trash.
  EXPECT_TRUE(p.item("~/Desktop/out.jpg"));
  EXPECT_TRUE(p.item("~/Documents/lib.jpg"));
}

TEST_F(FolderPolicyTest, TheOwnersSettingOpensHiddenItems) {
  std::optional<std::string> previous;
  if (const char* h = std::getenv("HOME")) previous = h;
  ::setenv("HOME", home.c_str(), 1);
  const bool closedByDefault = !FolderPolicy::owner(volumes).opensHidden();
  auto defaults = platform::openStandardDefaults();
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->set(FolderPolicy::hiddenOpenKey, true));
  const bool openedBySetting = FolderPolicy::owner(volumes).opensHidden();
  if (previous) ::setenv("HOME", previous->c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_TRUE(closedByDefault);
  EXPECT_TRUE(openedBySetting);
}
