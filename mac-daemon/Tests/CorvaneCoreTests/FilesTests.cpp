#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>

#include "CorvaneCore/Files.h"
#include "Support/FailingReaddir.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {
struct TempHome : ::testing::Test {
  fs::path dir;
  std::string oldHome;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorn-files-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(dir);
  }
};
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST_F(TempHome, AtomicOwnerOnlyWriteReplacesWholeFiles) {
  auto path = Paths::applicationSupport() / "tls" / "identity.json";
  EXPECT_EQ(Paths::applicationSupport(), dir / "Library" / "Application Support" / "Vorn");
  EXPECT_EQ(Paths::logs(), dir / "Library" / "Logs");
  ASSERT_FALSE(Files::writeAtomically(path, "first"));
  EXPECT_EQ(Files::read(path), "first");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
  ASSERT_FALSE(Files::writeAtomically(path, "second, longer"));
  EXPECT_EQ(Files::read(path), "second, longer");
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
  auto shared = dir / "shared.json";
  ASSERT_FALSE(Files::writeAtomically(shared, "{}", Files::Access::shared));
  EXPECT_EQ(modeOf(shared), 0644u);
}

TEST_F(TempHome, AtomicWriteWithGivenBits) {
  // Exactly the bits asked for, whatever the umask would have left of them.
  const mode_t before = ::umask(077);
  for (mode_t bits : {0640u, 0604u, 0400u}) {
    auto path = dir / ("bits-" + std::to_string(bits) + ".log");
    ASSERT_FALSE(Files::writeAtomically(path, "kept", fs::perms(bits)));
    EXPECT_EQ(Files::read(path), "kept");
    EXPECT_EQ(modeOf(path), bits);
  }
  ::umask(before);
}

TEST_F(TempHome, ReadFailsCleanly) {
  EXPECT_FALSE(Files::read(dir / "missing"));
  ASSERT_FALSE(Files::writeAtomically(dir / "big", std::string(100, 'x')));
  EXPECT_FALSE(Files::read(dir / "big", 10));
  // Writing into a path whose folder is a file fails with a message.
  ASSERT_FALSE(Files::writeAtomically(dir / "file", "x"));
  auto err = Files::writeAtomically(dir / "file" / "inner", "x");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->empty());
}

// Files that are not regular files are refused without waiting or reading: a FIFO (no writer ever
// comes), a link to an endless device, a folder; a link to a regular file is followed unless the
// caller refuses links, and the size bound holds before a byte is read.
TEST_F(TempHome, OnlyRegularFilesAreReadAndNothingWaits) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "fifo", dir / "fifo link");
  fs::create_directories(dir / "folder");
  ASSERT_FALSE(Files::writeAtomically(dir / "plain", "text"));
  fs::create_symlink(dir / "plain", dir / "plain link");
  for (const char* name : {"fifo", "fifo link", "zero", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Files::read(dir / name));
    EXPECT_LT(Files::openRegular(dir / name), 0);
  }
  EXPECT_EQ(Files::read(dir / "plain link"), "text");
  EXPECT_FALSE(Files::read(dir / "plain link", 1024, Files::Links::refuse));
  EXPECT_EQ(Files::read(dir / "plain", 1024, Files::Links::refuse), "text");
  EXPECT_EQ(Files::read(dir / "plain", 4), "text");
  EXPECT_FALSE(Files::read(dir / "plain", 3));
  // A read that takes special files (the kernel's firmware values) waits for the FIFO's writer.
  std::thread writer([&] { std::ofstream(dir / "fifo") << "Mac mini"; });
  EXPECT_EQ(Files::read(dir / "fifo", 1024, Files::Links::follow, Files::Special::read), "Mac mini");
  writer.join();
  // Kernel files tell no size and are still read whole, within the bound.
  const auto status = Files::read("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

// A folder's items come whole or not at all: a listing that fails part-way gives its error and no
// items, as one that cannot start.
TEST_F(TempHome, AFolderIsListedWholeOrNotAtAll) {
  for (const char* name : {"a", "b", "c"}) ASSERT_FALSE(Files::writeAtomically(dir / "list" / name, name));
  fs::create_directories(dir / "list" / "sub" / "deeper");
  std::error_code ec;
  std::set<std::string> names;
  for (const auto& item : Files::folderItems(dir / "list", ec)) names.insert(item.path().filename().string());
  EXPECT_FALSE(ec);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c", "sub"}));
  for (int reads : {0, 2, 4, 6}) {  // ".", "..", the four and the end
    test::failReaddirAfter(reads);
    const auto items = Files::folderItems(dir / "list", ec);
    test::failReaddirAfter(-1);
    EXPECT_EQ(ec, std::errc::io_error) << reads;
    EXPECT_TRUE(items.empty()) << reads;
  }
  EXPECT_TRUE(Files::folderItems(dir / "gone", ec).empty());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(Files::folderItems(dir / "list" / "a", ec).empty());
  EXPECT_EQ(ec, std::errc::not_a_directory);
  EXPECT_EQ(Files::folderItems(dir / "list" / "sub", ec).size(), 1u);
  EXPECT_FALSE(ec) << "the error of an earlier call is cleared";
}

// A leading tilde is expanded as the system expands it: the owner's own, and
// another account's by its name; an unknown name and other paths stay as they are.
TEST(ExpandingTilde, FollowsTheSystemsTildeExpansion) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_TRUE(pw && pw->pw_name && pw->pw_dir);
  const std::string name = pw->pw_name, dir = pw->pw_dir;
  struct Case {
    std::string path, expanded;
  } cases[] = {
      {"~", "/home/ana"},
      {"~/Documents/a.txt", "/home/ana/Documents/a.txt"},
      {"~" + name, dir},
      {"~" + name + "/Documents/a.txt", dir + "/Documents/a.txt"},
      {"~no-such-account-here/x", "~no-such-account-here/x"},
      {"/tmp/~/x", "/tmp/~/x"},
      {"Documents/~", "Documents/~"},
  };
  for (const auto& c : cases) EXPECT_EQ(Paths::expandingTilde(c.path, "/home/ana"), c.expanded) << c.path;
}
