// The file operations over a scratch home folder: name rules, copy names,
// free names, each operation's outcome and touched folders, the trash
// outcomes, the paste members, and the rule that nothing is ever replaced.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>

#include "../../RealSystem.h"
#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Files/FileManager.h"
#include "CorvaneEngine/Files/FileOperations.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace file_operations_test {

using test::readFile;

class FileOperationsTest : public ::testing::Test {
 public:
  fs::path base, home, volumes;
  std::vector<std::vector<fs::path>> trasherCalls;
  std::map<fs::path, std::string> trasherRefuses;

  void SetUp() override {
    base = test::scratchFolder("vorn-fileops");
    home = base / "owner";
    volumes = base / "Volumes";
    for (auto p : {home / "Documents", home / "Library" / "Preferences", home / ".Trash", volumes / "Disk" / "Work"})
      fs::create_directories(p);
  }
  void TearDown() override { fs::remove_all(base); }

  FolderPolicy policy() const { return FolderPolicy(home, volumes, std::nullopt, 501, false); }

  FileOperations ops() {
    return FileOperations(policy(), [this](const std::vector<fs::path>& items) {
      trasherCalls.push_back(items);
      std::map<fs::path, std::string> stayed;
      for (const auto& item : items) {
        if (auto it = trasherRefuses.find(item); it != trasherRefuses.end()) {
          stayed[item] = it->second;
          continue;
        }
        if (auto failure = FileManager::trash(item, policy())) stayed[item] = failure->reason;
      }
      return stayed;
    });
  }
  std::string doc(const std::string& name) const { return (home / "Documents" / name).string(); }
};

TEST(FileOperationsNames, ValidNameRules) {
  const std::string b255(255, 'a'), b256(256, 'a');
  // "é" is two bytes: 127 of them and one "a" make 255 bytes.
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += "\xc3\xa9";
  struct Case {
    std::string name;
    std::optional<std::string> clean, error;
  } cases[] = {
      {"  b.txt \n", "b.txt", {}},
      {" \t\n", {}, "the name can't be empty"},
      {"", {}, "the name can't be empty"},
      {"a/b", {}, "names can't contain / or :"},
      {"a:b", {}, "names can't contain / or :"},
      {".hidden", {}, "names starting with a dot are hidden on the Mac"},
      {" .hidden", {}, "names starting with a dot are hidden on the Mac"},
      {b255, b255, {}},
      {b256, {}, "the name is too long"},
      {accents + "a", accents + "a", {}},
      {accents + "ab", {}, "the name is too long"},
      {"\u00a0Report\u2003", "Report", {}},
      {"two\nlines", {}, "names can't contain tabs, line breaks or invisible characters"},
      {"a\tb", {}, "names can't contain tabs, line breaks or invisible characters"},
      {"del\x7f", {}, "names can't contain tabs, line breaks or invisible characters"},
      {"c1\u0085x", {}, "names can't contain tabs, line breaks or invisible characters"},
      {"tagged\U000E0041\U000E007F.txt", {}, "names can't contain tabs, line breaks or invisible characters"},
      // A flag's tag sequence is the flag: it stays.
      {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F trip.jpg",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F trip.jpg", {}},
  };
  for (const auto& c : cases) {
    auto got = FileOperations::validName(c.name);
    if (c.clean) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().reason;
      EXPECT_EQ(got.value(), *c.clean);
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().reason, *c.error);
    }
  }
}

TEST_F(FileOperationsTest, CopyNamesAndFreeNames) {
  const auto docs = home / "Documents";
  test::writeFile(docs / "Report copy 2.pdf");
  test::writeFile(docs / "Report copy.pdf");
  test::writeFile(docs / "Build 1.2");
  fs::create_directories(docs / "Build 1.3");
  fs::create_directories(docs / "Tool.app");
  struct Case {
    std::string item, stem, ext;
  } cases[] = {
      {"Report copy 2.pdf", "Report copy", "pdf"},
      {"Report copy.pdf", "Report copy", "pdf"},
      {"Build 1.2", "Build 1 copy", "2"},    // a file: its extension is "2"
      {"Build 1.3", "Build 1.3 copy", ""},   // a plain folder keeps its whole name
      {"Tool.app", "Tool copy", "app"},      // a package splits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileOperations::copyParts(docs / c.item), std::make_pair(c.stem, c.ext)) << c.item;
  }
  EXPECT_EQ(FileOperations::nameParts("Photos.2024", true), std::make_pair(std::string("Photos.2024"), std::string()));
  EXPECT_EQ(FileOperations::nameParts("archive.tar.gz", false), std::make_pair(std::string("archive.tar"), std::string("gz")));
  EXPECT_EQ(FileOperations::nameParts("Makefile", false), std::make_pair(std::string("Makefile"), std::string()));

  // Duplicating "Report copy 2.pdf" beside "Report copy.pdf": copy, copy 2, then copy 3.
  auto out = ops().duplicate({doc("Report copy 2.pdf")});
  ASSERT_TRUE(out);
  EXPECT_EQ(out.value().path, doc("Report copy 3.pdf"));
  EXPECT_EQ(out.value().touched, std::set<std::string>{docs.string()});

  // A dangling link takes its name.
  fs::create_symlink(base / "gone", docs / "untitled folder");
  EXPECT_EQ(FileOperations::firstFree("untitled folder", "", docs).value(), "untitled folder 2");
  test::writeFile(docs / "Report.pdf");
  EXPECT_EQ(FileOperations::firstFree("Report", "pdf", docs).value(), "Report 2.pdf");
}

TEST_F(FileOperationsTest, FirstFreeGivesUpAfterTenThousand) {
  const auto full = base / "full";
  fs::create_directories(full);
  for (int k = 1; k <= 10000; ++k) {
    const auto name = k == 1 ? std::string("x") : "x " + std::to_string(k);
    std::ofstream(full / name);
  }
  auto got = FileOperations::firstFree("x", "", full);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().reason, "no free name for x in full");
  std::ofstream(full / "y");
  fs::remove(full / "x 10000");
  EXPECT_EQ(FileOperations::firstFree("x", "", full).value(), "x 10000");
}

TEST_F(FileOperationsTest, Rename) {
  const auto docs = home / "Documents";
  test::writeFile(docs / "a.txt", "A");
  test::writeFile(docs / "C.TXT", "C");
  auto f = ops();

  auto same = f.rename(doc("a.txt"), "a.txt");
  ASSERT_TRUE(same);
  EXPECT_EQ(same.value(), (FileOutcome{doc("a.txt"), std::nullopt, {}}));

  auto taken = f.rename(doc("a.txt"), "c.txt");
  EXPECT_TRUE(taken);  // Linux keeps c.txt and C.TXT apart: not taken here
  ASSERT_TRUE(fs::exists(docs / "c.txt"));
  auto refused = f.rename(doc("c.txt"), "C.TXT");  // a case change, but C.TXT is another item here
  ASSERT_FALSE(refused);
  EXPECT_EQ(readFile(docs / "C.TXT"), "C") << "nothing is replaced";
  EXPECT_EQ(readFile(docs / "c.txt"), "A");

  auto trimmed = f.rename(doc("c.txt"), "  b.txt\n");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed.value(), (FileOutcome{doc("b.txt"), std::nullopt, {docs.string()}}));
  EXPECT_EQ(readFile(docs / "b.txt"), "A");

  auto caseOnly = f.rename(doc("b.txt"), "B.txt");
  ASSERT_TRUE(caseOnly);
  EXPECT_TRUE(fs::exists(docs / "B.txt"));

  test::writeFile(docs / "d.txt");
  auto conflict = f.rename(doc("d.txt"), "C.TXT");
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().reason, "an item named C.TXT already exists in Documents");
  EXPECT_EQ(f.rename(doc("missing"), "x").error().reason, "no such item: missing");
  EXPECT_EQ(f.rename((home / "Library" / "Preferences" / "p").string(), "x").error().reason,
            std::string(FolderPolicy::outside));
  EXPECT_EQ(f.rename("Documents/d.txt", "x").error().reason, "the path must be absolute: Documents/d.txt");
}

TEST_F(FileOperationsTest, AnItemThatAppearsBeforeTheChangeIsNeverReplaced) {
  const auto docs = home / "Documents";
  test::writeFile(docs / "a.txt", "mine");
  test::writeFile(docs / "src" / "x.txt", "moved");
  auto f = ops();
  // Between the name test and the change another program writes the target.
  f.beforeChange = [](const fs::path& target) { test::writeFile(target, "theirs"); };

  struct Case {
    std::string what;
    std::function<bool()> run;
    fs::path target;
  } cases[] = {
      {"rename", [&] { return bool(f.rename(doc("a.txt"), "b.txt")); }, docs / "b.txt"},
      {"move", [&] { return bool(f.move({doc("src/x.txt")}, doc(""))); }, docs / "x.txt"},
      {"duplicate", [&] { return bool(f.duplicate({doc("a.txt")})); }, docs / "a copy.txt"},
      {"new folder", [&] { return bool(f.newFolder(doc(""), std::string("N"))); }, docs / "N"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(readFile(c.target), "theirs") << c.what;
  }
  EXPECT_EQ(readFile(docs / "a.txt"), "mine");
  EXPECT_EQ(readFile(docs / "src" / "x.txt"), "moved");

  // A paste numbers around names taken before it, and fails on one taken during it.
  auto pasted = f.paste({docs / "a.txt"}, PasteOrigin::mac, doc(""), nullptr);
  EXPECT_TRUE(pasted.error);
  EXPECT_EQ(readFile(docs / "a 2.txt"), "theirs");
}

TEST_F(FileOperationsTest, Move) {
  const auto docs = home / "Documents";
  test::writeFile(docs / "one" / "x", "1");
  test::writeFile(docs / "two" / "X", "2");
  test::writeFile(docs / "a.txt");
  fs::create_directories(docs / "dest");
  fs::create_directories(docs / "folder" / "inner");
  auto f = ops();

  auto clash = f.move({doc("one/x"), doc("two/X")}, doc("dest"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().reason, "two items named x can't go to the same folder");
  EXPECT_TRUE(fs::exists(docs / "one" / "x")) << "nothing moved before the check failed";
  // The refusal names the first item asked for whose name is shared, not the first repeat met.
  test::writeFile(docs / "one" / "b", "1");
  test::writeFile(docs / "two" / "B", "2");
  auto firstShared = f.move({doc("one/x"), doc("one/b"), doc("two/B"), doc("two/X")}, doc("dest"));
  ASSERT_FALSE(firstShared);
  EXPECT_EQ(firstShared.error().reason, "two items named x can't go to the same folder");
  fs::remove(docs / "one" / "b");
  fs::remove(docs / "two" / "B");

  auto inside = f.move({doc("folder")}, doc("folder/inner"));
  EXPECT_EQ(inside.error().reason, "folder can't go inside itself");

  auto stays = f.move({doc("a.txt")}, doc(""));
  ASSERT_TRUE(stays);
  EXPECT_EQ(stays.value().path, doc("a.txt"));

  auto moved = f.move({doc("one/x"), doc("a.txt")}, doc("dest"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved.value().path, doc("dest/x"));
  EXPECT_EQ(moved.value().touched,
            (std::set<std::string>{(docs / "dest").string(), (docs / "one").string(), docs.string()}));
  EXPECT_TRUE(fs::exists(docs / "dest" / "a.txt"));

  test::writeFile(docs / "two" / "a.txt");
  EXPECT_EQ(f.move({doc("two/a.txt")}, doc("dest")).error().reason, "an item named a.txt already exists in dest");
  EXPECT_EQ(f.move({doc("two/X")}, doc("two/X")).error().reason, "not a folder: X");
}

TEST_F(FileOperationsTest, MoveAcrossDisksCopiesThenRemoves) {
  // /dev/shm is another file system on Linux hosts; skip where it is not.
  const fs::path other = fs::path("/dev/shm") / base.filename();
  std::error_code ec;
  fs::create_directories(other, ec);
  if (ec) SKIP_UNLESS_CI("no second disk: /dev/shm cannot be written");
  test::writeFile(other / "f" / "inner.txt", "far");
  auto failure = FileManager::move(other / "f", home / "Documents" / "f");
  fs::remove_all(other, ec);
  ASSERT_FALSE(failure) << failure->reason;
  EXPECT_EQ(readFile(home / "Documents" / "f" / "inner.txt"), "far");
}

TEST_F(FileOperationsTest, NewFolderAndDuplicate) {
  const auto docs = home / "Documents";
  fs::create_directories(docs / "untitled folder");
  fs::create_directories(docs / "untitled folder 2");
  auto f = ops();
  auto made = f.newFolder(doc(""), std::nullopt);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.value(), (FileOutcome{doc("untitled folder 3"), std::nullopt, {docs.string()}}));
  EXPECT_EQ(f.newFolder(doc(""), std::string("untitled folder")).error().reason,
            "an item named untitled folder already exists in Documents");
  EXPECT_EQ(f.newFolder("~/Documents", std::string("Named")).value().path, doc("Named"));

  // A folder with a file, a link and an executable is copied whole, modes kept.
  test::writeFile(docs / "Build 1.2" / "run.sh", "#!/bin/sh\n");
  fs::permissions(docs / "Build 1.2" / "run.sh", fs::perms::owner_all);
  fs::create_symlink("run.sh", docs / "Build 1.2" / "link");
  test::writeFile(docs / "Build 1.2 file", "f");
  auto copies = f.duplicate({doc("Build 1.2"), doc("Build 1.2 file")});
  ASSERT_TRUE(copies);
  EXPECT_EQ(copies.value().path, doc("Build 1.2 copy"));
  EXPECT_EQ(readFile(docs / "Build 1.2 copy" / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(docs / "Build 1.2 copy" / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(docs / "Build 1.2 copy" / "link"), "run.sh");
  EXPECT_EQ(readFile(docs / "Build 1 copy.2 file"), "f");

  EXPECT_EQ(f.duplicate({doc("Build 1.2"), doc("gone")}).error().reason, "no such item: gone");
  EXPECT_FALSE(fs::exists(docs / "Build 1.2 copy 2")) << "every item is checked before the first copy";
}

TEST_F(FileOperationsTest, TrashOutcomes) {
  const auto docs = home / "Documents";
  test::writeFile(docs / "went.txt");
  test::writeFile(docs / "stuck.txt");
  trasherRefuses[docs / "stuck.txt"] = "Finder: locked \u00b7 not permitted";
  auto f = ops();
  auto out = f.perform(FileOperation{FileOperation::Trash{{doc("went.txt"), doc("missing.txt"), doc("stuck.txt")}}});
  EXPECT_EQ(out.error, "these did not go to the Trash: missing.txt (no such item: missing.txt), stuck.txt (Finder: "
                       "locked \u00b7 not permitted)");
  EXPECT_FALSE(out.path);
  EXPECT_EQ(out.touched, (std::set<std::string>{(home / ".Trash").string(), docs.string(), "trash:"}));
  ASSERT_EQ(trasherCalls.size(), 1u);
  EXPECT_EQ(trasherCalls[0], (std::vector<fs::path>{docs / "went.txt", docs / "stuck.txt"}));
  EXPECT_TRUE(fs::exists(home / ".Trash" / "went.txt"));

  auto onlyMissing = f.perform(FileOperation{FileOperation::Trash{{doc("missing.txt"), "/etc/passwd"}}});
  EXPECT_EQ(onlyMissing.error, "these did not go to the Trash: missing.txt (no such item: missing.txt), passwd (" +
                                   std::string(FolderPolicy::outside) + ")");
  EXPECT_TRUE(onlyMissing.touched.empty());
  EXPECT_EQ(trasherCalls.size(), 1u) << "no trasher call without items";

  // A folder sent with a trailing slash is named by its own name, not by nothing.
  auto slashed = f.perform(FileOperation{FileOperation::Trash{{doc("Gone") + "/", "/etc//"}}});
  EXPECT_EQ(slashed.error, "these did not go to the Trash: Gone (no such item: Gone), etc (" +
                               std::string(FolderPolicy::outside) + ")");

  // A link is trashed as a link; its target stays.
  test::writeFile(docs / "target.txt");
  fs::create_symlink(docs / "target.txt", docs / "link");
  EXPECT_FALSE(f.perform(FileOperation{FileOperation::Trash{{doc("link")}}}).error);
  EXPECT_TRUE(fs::exists(docs / "target.txt"));
  EXPECT_TRUE(fs::is_symlink(home / ".Trash" / "link"));

  // An item on a mounted disk goes to that disk's trash for this user.
  test::writeFile(volumes / "Disk" / "Work" / "w.txt");
  auto disk = f.perform(FileOperation{FileOperation::Trash{{(volumes / "Disk" / "Work" / "w.txt").string()}}});
  EXPECT_FALSE(disk.error);
  EXPECT_TRUE(fs::exists(volumes / "Disk" / ".Trashes" / "501" / "w.txt"));
  EXPECT_TRUE(disk.touched.contains("trash:"));
}

TEST_F(FileOperationsTest, DispatchAndTimeLimit) {
  auto f = ops();
  EXPECT_EQ(f.perform(FileOperation{FileOperation::Download{doc("x")}}).error,
            std::string(FileOperations::downloadElsewhere));
  EXPECT_EQ(f.perform(FileOperation{FileOperation::Paste{doc("")}}).error, std::string(FileOperations::pasteElsewhere));

  // The work never ends within the limit: the owner hears the sentence after 20 s.
  boost::asio::io_context ctx;
  VirtualTimeDriver driver(ctx);
  std::vector<std::function<void()>> parked;
  std::optional<FileOutcome> got;
  boost::asio::co_spawn(
      ctx,
      test::into(got, f.perform(FileOperation{FileOperation::NewFolder{doc(""), std::string("Late")}},
                                FileOperations::timeout, [&](std::function<void()> job) { parked.push_back(job); })),
      boost::asio::detached);
  const auto start = HostClock::now();
  driver.runUntilIdle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error, std::string(FileOperations::stillAtIt));
  EXPECT_EQ(HostClock::now() - start, FileOperations::timeout);
  ASSERT_EQ(parked.size(), 1u);
  parked[0]();  // the late work still completes; its result is dropped
  EXPECT_TRUE(fs::is_directory(home / "Documents" / "Late"));
}

TEST_F(FileOperationsTest, UploadFolder) {
  fs::create_directories(home / ".config" / "inner");
  fs::create_directories(volumes / "Disk" / ".hidden" / "x");
  fs::create_directories(home / "Documents" / "code" / ".git" / "hooks");
  auto f = ops();
  const std::string hidden(FileOperations::hiddenFolder);
  // A hidden folder deeper in the home is as closed to uploads as one at its top.
  EXPECT_EQ(f.uploadFolder((home / "Documents" / "code" / ".git" / "hooks").string()).error().reason, hidden);
  EXPECT_TRUE(f.uploadFolder((home / "Documents" / "code").string()));
  EXPECT_EQ(f.uploadFolder((home / ".config" / "inner").string()).error().reason, hidden);
  EXPECT_EQ(f.uploadFolder((home / ".config").string()).error().reason, hidden);
  EXPECT_EQ(f.uploadFolder((volumes / "Disk" / ".hidden" / "x").string()).error().reason, hidden);
  EXPECT_TRUE(f.uploadFolder((volumes / "Disk" / "Work").string()));
  EXPECT_TRUE(f.uploadFolder("~/Documents"));
  EXPECT_EQ(f.uploadFolder((home / "Library" / "Preferences").string()).error().reason,
            std::string(FolderPolicy::outside));
}

TEST_F(FileOperationsTest, Paste) {
  const auto docs = home / "Documents";
  test::writeFile(docs / "a.txt", "a");
  fs::create_directories(docs / "dir" / "sub");
  test::writeFile(docs / "file");
  auto f = ops();
  std::vector<int> counts;
  auto count = [&](int n) { counts.push_back(n); };

  auto first = f.paste({docs / "a.txt"}, PasteOrigin::mac, "~/Documents", count);
  EXPECT_EQ(first, (FileOutcome{doc("a 2.txt"), std::nullopt, {docs.string()}}));
  EXPECT_EQ(f.paste({docs / "a.txt"}, PasteOrigin::mac, doc(""), count).path, doc("a 3.txt"));
  EXPECT_EQ(counts, (std::vector<int>{1, 1}));

  EXPECT_EQ(f.paste({docs / "dir"}, PasteOrigin::mac, doc("dir/sub"), count).error, "dir can't go inside itself");
  EXPECT_FALSE(fs::exists(docs / "dir" / "sub" / "dir"));
  EXPECT_EQ(f.paste({docs / "a.txt"}, PasteOrigin::mac, doc("file"), count).error, "not a folder: file");
  for (auto origin : {PasteOrigin::mac, PasteOrigin::universalClipboard})
    EXPECT_EQ(f.paste({docs / "a.txt"}, origin, doc("gone"), count).error, "no such item: gone");
  EXPECT_FALSE(fs::exists(docs / "gone"));

  // The second of three cannot be copied (a pipe): the first stays, the third is not tried.
  counts.clear();
  ASSERT_EQ(::mkfifo((docs / "pipe").c_str(), 0600), 0);
  test::writeFile(docs / "third.txt");
  fs::create_directories(docs / "out");
  auto partial = f.paste({docs / "a.txt", docs / "pipe", docs / "third.txt"}, PasteOrigin::mac, doc("out"), count);
  EXPECT_TRUE(partial.error);
  EXPECT_FALSE(partial.path);
  EXPECT_EQ(partial.touched, std::set<std::string>{(docs / "out").string()});
  EXPECT_EQ(counts, std::vector<int>{1});
  EXPECT_TRUE(fs::exists(docs / "out" / "a.txt"));
  EXPECT_FALSE(fs::exists(docs / "out" / "pipe"));
  EXPECT_FALSE(fs::exists(docs / "out" / "third.txt"));

  // Universal-clipboard files come from outside the owner's folders; Mac ones may not.
  test::writeFile(base / "outside.txt", "o");
  EXPECT_EQ(f.paste({base / "outside.txt"}, PasteOrigin::universalClipboard, doc(""), nullptr).path,
            doc("outside.txt"));
  fs::create_directories(base / "elsewhere");
  fs::create_symlink(base / "elsewhere", docs / "sneaky");
  EXPECT_EQ(f.paste({docs / "sneaky"}, PasteOrigin::mac, doc(""), nullptr).error, std::string(FolderPolicy::outside));
  EXPECT_EQ(f.copySources({doc("sneaky")}).error().reason, std::string(FolderPolicy::outside));
  EXPECT_EQ(f.copySources({doc("a.txt"), doc("dir")}).value(), (std::vector<fs::path>{docs / "a.txt", docs / "dir"}));

  auto intoTrash = f.paste({docs / "a.txt"}, PasteOrigin::mac, (home / ".Trash").string(), nullptr);
  EXPECT_TRUE(intoTrash.touched.contains("trash:"));
  auto none = f.paste({}, PasteOrigin::mac, doc(""), nullptr);
  EXPECT_EQ(none, (FileOutcome{std::nullopt, std::nullopt, {docs.string()}}));
}

}  // namespace file_operations_test
