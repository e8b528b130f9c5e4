// The upload receiver over a scratch home folder in virtual time: parts into
// an owner-only partial folder, the finished file under the first free name,
// refusals, drops, the stale sweep, and nothing ever replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>


#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Files/FilePutService.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace file_put_test {

using test::readFile;

class FilePutServiceTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  fs::path base, home, docs;
  std::shared_ptr<FilePutService> service;
  FileOperations operations{FolderPolicy("/", "/", std::nullopt, 0, false), [](const auto&) {
                              return std::map<fs::path, std::string>{};
                            }};

  void SetUp() override {
    base = test::scratchFolder("vorn-put");
    home = base / "owner";
    docs = home / "Documents";
    fs::create_directories(docs);
    fs::create_directories(home / ".hidden");
    operations = FileOperations(FolderPolicy(home, base / "Volumes", std::nullopt, 501, false),
                                [](const auto&) { return std::map<fs::path, std::string>{}; });
    service = FilePutService::make(ctx, operations);
  }
  void TearDown() override {
    service.reset();
    fs::remove_all(base);
  }

  FilePutPart part(std::string id, std::string name, int64_t size, int64_t offset, std::string bytes,
                   std::string folder = "") {
    return FilePutPart{std::move(id), folder.empty() ? docs.string() : folder, std::move(name), size, offset,
                       std::vector<uint8_t>(bytes.begin(), bytes.end())};
  }
  FilePutAnswer send(const FilePutPart& p, UploadOwner owner = 7) {
    std::optional<FilePutAnswer> got;
    boost::asio::co_spawn(ctx, test::into(got, service->receive(p, owner)), boost::asio::detached);
    driver.poll();
    EXPECT_TRUE(got);
    return got.value_or(FilePutAnswer{});
  }
  std::vector<fs::path> partialFolders() const {
    std::vector<fs::path> out;
    for (const auto& [id, file] : service->temps()) out.push_back(file.parent_path());
    return out;
  }
};

TEST_F(FilePutServiceTest, ThreePartsLandUnderTheFirstFreeName) {
  test::writeFile(docs / "report.pdf", "old");
  EXPECT_EQ(send(part("u1", "report.pdf", 9, 0, "abc")), (FilePutAnswer{3, {}, {}, {}}));
  auto folders = partialFolders();
  ASSERT_EQ(folders.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(folders[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the partial folder is the owner's alone";
  ASSERT_EQ(::stat(service->temps().begin()->second.c_str(), &st), 0);
  EXPECT_EQ(st.st_dev, [&] {
    struct stat d {};
    ::stat(docs.c_str(), &d);
    return d.st_dev;
  }()) << "on the target's disk";

  EXPECT_EQ(send(part("u1", "report.pdf", 9, 3, "def")).next, 6);
  auto last = send(part("u1", "report.pdf", 9, 6, "ghi"));
  EXPECT_EQ(last, (FilePutAnswer{9, (docs / "report 2.pdf").string(), {}, {docs.string()}}));
  EXPECT_EQ(readFile(docs / "report 2.pdf"), "abcdefghi");
  EXPECT_EQ(readFile(docs / "report.pdf"), "old");
  EXPECT_TRUE(service->uploads().entries.empty());
  EXPECT_TRUE(service->temps().empty());
  EXPECT_FALSE(fs::exists(folders[0])) << "the partial folder goes with the upload";

  // One part, and an empty file, finish at once.
  EXPECT_EQ(send(part("u2", "archive.tar.gz", 3, 0, "xyz")).path, (docs / "archive.tar.gz").string());
  EXPECT_EQ(send(part("u3", "empty", 0, 0, "")).path, (docs / "empty").string());
  EXPECT_EQ(fs::file_size(docs / "empty"), 0u);
}

TEST_F(FilePutServiceTest, RefusalsBeforeAnyPartialFolder) {
  struct Case {
    std::string name, folder, error;
  } cases[] = {
      {".profile", "", "names starting with a dot are hidden on the Mac"},
      {"a:b", "", "names can't contain / or :"},
      {"x", (home / ".hidden").string(), "files from the device don't go into hidden folders"},
      {"x", (home / "Library").string(), std::string(FolderPolicy::outside)},
      {"x", (docs / "missing").string(), "not a folder: missing"},
  };
  for (const auto& c : cases) {
    auto answer = send(part("r", c.name, 4, 0, "abcd", c.folder));
    EXPECT_EQ(answer, (FilePutAnswer{0, {}, c.error, {}})) << c.name << " " << c.folder;
    EXPECT_TRUE(service->temps().empty());
    EXPECT_TRUE(service->uploads().entries.empty());
  }
  // After a failure the book has forgotten it: only offset 0 starts again.
  EXPECT_EQ(send(part("r", "x", 8, 4, "abcd")).error, "out_of_order");
  // A part from another connection may not continue this one's upload.
  send(part("mine", "m", 8, 0, "abcd"));
  EXPECT_EQ(send(part("mine", "m", 8, 4, "abcd"), 99).error, "out_of_order");
}

TEST_F(FilePutServiceTest, DropsAndTheSweep) {
  send(part("a", "a.bin", 10, 0, "12345"));
  send(part("b", "b.bin", 10, 0, "12345"), 8);
  ASSERT_EQ(partialFolders().size(), 2u);
  auto folders = partialFolders();
  service->drop(7);
  driver.poll();
  EXPECT_EQ(service->uploads().entries.size(), 1u);
  EXPECT_EQ(partialFolders().size(), 1u);
  EXPECT_EQ(std::count_if(folders.begin(), folders.end(), [](const fs::path& p) { return fs::exists(p); }), 1)
      << "the dropped upload's partial folder is deleted at once";

  // Untouched for 300 s: gone at the next sweep (every 60 s).
  driver.runFor(299s);
  EXPECT_EQ(service->uploads().entries.size(), 1u);
  driver.runFor(61s);
  EXPECT_TRUE(service->uploads().entries.empty());
  EXPECT_TRUE(service->temps().empty());
  for (const auto& f : folders) EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(send(part("b", "b.bin", 10, 5, "67890"), 8).error, "out_of_order");
}

// The sweep keeps its own minute from the service's making on, uploads or
// none: an upload that begins 30 s in goes stale at 330 s and is swept at 360 s.
TEST_F(FilePutServiceTest, TheSweepRunsEveryMinuteFromTheServicesMaking) {
  driver.runFor(30s);
  send(part("late", "late.bin", 10, 0, "12345"));
  ASSERT_EQ(service->uploads().entries.size(), 1u);
  driver.runFor(329s);
  EXPECT_EQ(service->uploads().entries.size(), 1u) << "stale since 330 s, no sweep since 300 s";
  driver.runFor(2s);
  EXPECT_TRUE(service->uploads().entries.empty()) << "the sweep at 360 s";
}

// The book's times are dates: a sleep of the Mac counts toward an upload's
// 300 s, so the first sweep after a long sleep drops an upload idle through it.
TEST_F(FilePutServiceTest, AnUploadIdleThroughTheMachinesSleepIsSweptAtTheNextMinute) {
  send(part("asleep", "asleep.bin", 10, 0, "12345"));
  ASSERT_EQ(service->uploads().entries.size(), 1u);
  driver.sleepMachine(300s);
  driver.runFor(61s);
  EXPECT_TRUE(service->uploads().entries.empty()) << "idle 361 s by the calendar, 61 s by the host clock";
}

// At start every partial folder a killed host left is deleted: in the upload
// cache and in each disk's fallback folder; nothing else there, and no link.
TEST_F(FilePutServiceTest, LeftoversOfAKilledHostAreSweptFromTheCacheAndEachDisk) {
  const auto stick = base / "Volumes" / "Stick";
  const auto cache = FilePutService::uploadCache(home);
  const auto fallback = FilePutService::diskFallback(stick);
  const auto outside = base / "outside";
  test::writeFile(cache / "upload-aaaaaa" / "part", "12345");
  test::writeFile(fallback / "upload-bbbbbb" / "part", "678");
  test::writeFile(fallback / "kept" / "file");
  test::writeFile(outside / "upload-cccccc" / "mine");
  fs::create_directory_symlink(outside / "upload-cccccc", fallback / "upload-dddddd");
  test::writeFile(stick / "upload-eeeeee" / "owner's");  // at the disk's root, not in its fallback folder

  auto swept = FilePutService::sweepLeftovers(home, {stick, base / "Volumes" / "Missing"});
  std::sort(swept.begin(), swept.end());
  std::vector<fs::path> want{cache / "upload-aaaaaa", fallback / "upload-bbbbbb"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(swept, want);
  EXPECT_FALSE(fs::exists(cache / "upload-aaaaaa"));
  EXPECT_FALSE(fs::exists(fallback / "upload-bbbbbb"));
  EXPECT_TRUE(fs::exists(fallback / "kept" / "file"));
  EXPECT_TRUE(fs::exists(outside / "upload-cccccc" / "mine"));
  EXPECT_TRUE(fs::is_symlink(fallback / "upload-dddddd"));
  EXPECT_TRUE(fs::exists(stick / "upload-eeeeee"));
}

// A partial file staged on a disk the volume list does not show (another
// mount) is noted in the ledger before its first byte, so that the start-up
// sweep finds it; the ledger's lines of any other form are no places of ours.
TEST_F(FilePutServiceTest, LeftoversOnAnUnlistedDiskAreSweptThroughTheLedger) {
  const fs::path shm = "/dev/shm";
  struct stat here {}, there {};
  if (::stat(base.c_str(), &here) == 0 && ::stat(shm.c_str(), &there) == 0 && here.st_dev != there.st_dev) {
    // The owner's upload cache is on the home's disk: the partial file goes to the other disk's root.
    const auto target = shm / ("vorn-put-" + std::to_string(::getpid())) / "Inbox";
    fs::create_directories(target);
    auto folder = FilePutService::partialFolder(target, home);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path(), FilePutService::diskFallback(shm));
    EXPECT_EQ(readFile(FilePutService::stagingLedger(home)), FilePutService::diskFallback(shm).native() + "\n");
    // Only this test's own folder goes here: other hosts may stage in the same place.
    fs::remove_all(*folder);
    fs::remove_all(target.parent_path());
    fs::remove(FilePutService::stagingLedger(home));
  }
  // A disk of its own that no volume list names, noted as partialFolder notes it.
  const auto stick = base / "stick";
  const auto fallback = FilePutService::diskFallback(stick);
  const auto target = base / "Inbox" / FilePutService::targetFallbackName;
  test::writeFile(fallback / "upload-aaaaaa" / "part", "12345678");
  test::writeFile(target / "upload-bbbbbb" / "part", "1234");
  test::writeFile(home / "Documents" / "upload-owner" / "theirs");
  {
    std::ofstream ledger(FilePutService::stagingLedger(home), std::ios::app);
    ledger << fallback.native() << "\n" << target.native() << "\n" << (home / "Documents").native() << "\n";
  }
  auto swept = FilePutService::sweepLeftovers(home, {});
  std::sort(swept.begin(), swept.end());
  std::vector<fs::path> want{fallback / "upload-aaaaaa", target / "upload-bbbbbb"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(swept, want);
  EXPECT_FALSE(fs::exists(target)) << "the target's own hidden folder goes once empty";
  EXPECT_TRUE(fs::exists(home / "Documents" / "upload-owner" / "theirs"));
  EXPECT_FALSE(fs::exists(FilePutService::stagingLedger(home)));
}

// Where no partial folder can be made, the system's own description of what
// stopped the last attempt is what the device is told.
TEST_F(FilePutServiceTest, APartialFolderThatCannotBeMadeGivesTheSystemsError) {
  int error = 0;
  EXPECT_FALSE(FilePutService::partialFolder(base / "no-such-folder", home, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(std::generic_category().message(error), "No such file or directory");
}

TEST_F(FilePutServiceTest, AFileThatAppearsBeforeTheFinishIsKept) {
  operations.beforeChange = [](const fs::path& target) { test::writeFile(target, "theirs"); };
  service = FilePutService::make(ctx, operations);
  auto answer = send(part("u", "report.pdf", 4, 0, "mine"));
  EXPECT_EQ(answer.next, 0);
  EXPECT_EQ(answer.error, "an item named report.pdf already exists in Documents");
  EXPECT_EQ(readFile(docs / "report.pdf"), "theirs");
  EXPECT_TRUE(service->temps().empty());
  EXPECT_TRUE(service->uploads().entries.empty());
}

}  // namespace file_put_test
