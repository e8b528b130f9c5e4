#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ServiceDiscovery.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace std::chrono_literals;

namespace servicediscoverytest {

class FolderRegistry : public ::testing::Test {
 protected:
  fs::path folder = fs::temp_directory_path() / ("vorn-registry-" + std::to_string(::getpid()));
  void SetUp() override { fs::remove_all(folder); }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(FolderRegistry, RecordsAreOwnerOnlyAndNamedInsideTheFolder) {
  FolderServiceRegistry registry(folder / "sub");
  RegisteredService mac{"Ana's Mac/../x", "_vorn._tcp", 4820, "127.0.0.1", {{"pid", "0a1b2c3d"}, {"name", "Ana"}}};
  ASSERT_EQ(registry.publish(mac), std::nullopt);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder / "sub")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "Ana%27s%20Mac%2F%2E%2E%2Fx.json");
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((folder / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(registry.records(), std::vector<RegisteredService>{mac});

  // A record that is not ours to read is skipped, never fatal.
  std::ofstream(folder / "sub" / "broken.json") << "{\"name\":\"x\",\"port\":\"4820\"}";
  std::ofstream(folder / "sub" / "notes.txt") << "hello";
  EXPECT_EQ(registry.records(), std::vector<RegisteredService>{mac});

  // Resolving answers the record's address; a withdrawn record is gone.
  std::optional<Result<ServiceAddress>> resolved;
  registry.resolve(DiscoveredService{mac.name, mac.type, "local", -1, mac.txt},
                   [&](Result<ServiceAddress> r) { resolved = std::move(r); });
  ASSERT_TRUE(resolved && resolved->ok());
  EXPECT_EQ(resolved->value(), (ServiceAddress{"127.0.0.1", 4820}));
  registry.withdraw(mac.name);
  EXPECT_TRUE(registry.records().empty());
  registry.resolve(DiscoveredService{mac.name, mac.type, "local", -1, mac.txt},
                   [&](Result<ServiceAddress> r) { resolved = std::move(r); });
  EXPECT_FALSE(resolved->ok());
}

TEST_F(FolderRegistry, ABrowseReportsAtStartAndWhenTheFolderChanges) {
  FolderServiceRegistry registry(folder);
  registry.publish({"Studio", "_vorn._tcp", 4820, "127.0.0.1", {{"pid", "P1"}}});
  registry.publish({"Printer", "_ipp._tcp", 631, "127.0.0.1", {}});
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::vector<DiscoveredService>> reports;
  auto browse = registry.browse("_vorn._tcp", [&](const std::vector<DiscoveredService>& all) {
    std::lock_guard l(m);
    reports.push_back(all);
    changed.notify_all();
  }, nullptr);
  browse->start();
  {
    std::lock_guard l(m);
    ASSERT_EQ(reports.size(), 1u);  // delivered before start returned
    ASSERT_EQ(reports[0].size(), 1u);
    EXPECT_EQ(reports[0][0].name, "Studio");
    EXPECT_EQ(reports[0][0].txt, (std::map<std::string, std::string>{{"pid", "P1"}}));
  }
  registry.publish({"Studio", "_vorn._tcp", 4820, "127.0.0.1", {}});
  {
    std::unique_lock l(m);
    ASSERT_TRUE(changed.wait_for(l, 5s, [&] { return reports.size() == 2; }));
    EXPECT_EQ(reports[1][0].txt, (std::map<std::string, std::string>{}));
  }
  browse->cancel();
  registry.withdraw("Studio");
  std::this_thread::sleep_for(FolderServiceRegistry::rescanEvery * 2);
  std::lock_guard l(m);
  EXPECT_EQ(reports.size(), 2u);  // nothing after cancel
}

}  // namespace servicediscoverytest
