// The kept picture of the Mac's Trash icon: a picture is written whole, anything
// else leaves the kept one and says so in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CorvaneCore/Base64.h"
#include "TestJpeg.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tabs/TrashIconCache.h"

namespace trashiconcachetest {

using tethra::TrashIconCache;

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string logSince(std::uintmax_t start) {
  tethra::ViewerLog::flush();
  std::ifstream in(tethra::ViewerLog::filePath(), std::ios::binary);
  in.seekg(std::streamoff(start));
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uintmax_t logSize() {
  tethra::ViewerLog::flush();
  std::error_code ec;
  auto size = fs::file_size(tethra::ViewerLog::filePath(), ec);
  return ec ? 0 : size;
}

TEST(TrashIconCache, KeepsAPictureAndRefusesWhatIsNoneWithALogLine) {
  const auto folder = fs::path(::testing::TempDir()) / "trash-icon-cache";
  fs::remove_all(folder);
  const TrashIconCache cache(folder.string());
  const auto picture = tethra::test::jpeg(8, 8, [](int x, int y) {
    return std::array<uint8_t, 3>{uint8_t(x * 30), uint8_t(y * 30), 90};
  });
  const auto pictureText = corvane::Base64::encode(picture);
  ASSERT_TRUE(cache.save(pictureText));
  EXPECT_EQ(fileText(cache.path()), std::string(picture.begin(), picture.end()));

  struct Case {
    const char* what;
    std::string icon;
  };
  const std::string notAPicture = corvane::Base64::encode(std::string_view("not a picture"));
  for (const auto& c : {Case{"not Base64", "%%%"}, Case{"Base64 of no picture", notAPicture}, Case{"empty", ""}}) {
    const auto start = logSize();
    EXPECT_FALSE(cache.save(c.icon)) << c.what;
    // The picture kept before stays as it was.
    EXPECT_EQ(fileText(cache.path()), std::string(picture.begin(), picture.end())) << c.what;
    const auto log = logSince(start);
    EXPECT_NE(log.find("lixo · ícone não foi guardado"), std::string::npos) << c.what << "\n" << log;
  }
}

}  // namespace trashiconcachetest
