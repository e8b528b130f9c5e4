// Recent files found by find(1) over a scratch home folder, in real time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>

#include "CorvaneEngine/Folders/RecentsSource.h"
#include "FolderScratch.h"
#include "platform/linux/ProcessRunner.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace recents_source_test {

TEST(FindRecentsTest, FilesChangedThisWeekOutsideHiddenFoldersNodeModulesAndLibrary) {
  const auto home = test::scratchFolder("vorn-recents");
  for (const char* rel : {"Documents/new.txt", "Documents/.secret.txt", ".config/tool.json", "app/node_modules/x.js",
                          "node_modules_old/a.js", "Library/Preferences/x.plist", "Documents/old.txt"})
    test::writeFile(home / rel);
  test::setModified(home / "Documents" / "old.txt", 1'000'000'000);
  boost::asio::io_context ctx;
  FindRecents source(std::make_shared<platform::ProcessRunner>(), [](std::function<void()> job) { job(); });
  std::optional<FolderResult<std::vector<std::string>>> found;
  boost::asio::co_spawn(ctx, test::into(found, source.recentPaths(home)), boost::asio::detached);
  ctx.run();
  ASSERT_TRUE(found && *found);
  auto paths = found->value();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{(home / "Documents/new.txt").native(),
                                             (home / "node_modules_old/a.js").native()}));
  fs::remove_all(home);
}

}  // namespace recents_source_test
