// The kept picture of the Mac's Trash: written whole as a PNG file in the
// caches folder; a picture that cannot be written says so in the log, a file
// that cannot be made is given up without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Tabs/TrashIconCache.h"

namespace trashiconcachetest {

using tethra::DecodedImage;
using tethra::KitImage;
using tethra::TrashIconCache;

namespace fs = std::filesystem;

std::vector<uint8_t> fileBytes(const fs::path& path) {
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

KitImage picture(int w, int h, uint8_t shade) {
  auto image = std::make_shared<DecodedImage>();
  image->width = w;
  image->height = h;
  image->rgba.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    image->rgba[i] = shade;
    image->rgba[i + 1] = uint8_t(i / 4);
    image->rgba[i + 2] = 90;
    image->rgba[i + 3] = 255;
  }
  return image;
}

TEST(TrashIconCache, WritesThePictureAsAPngAndReplacesItWhole) {
  const auto folder = fs::path(::testing::TempDir()) / "trash-icon-cache" / "Caches";
  fs::remove_all(folder.parent_path());
  const TrashIconCache cache(folder.string());
  EXPECT_EQ(fs::path(cache.path()), folder / "mac-trash-icon.png");

  const auto first = picture(6, 4, 10), second = picture(3, 5, 200);
  for (const auto& kept : {first, second}) {
    ASSERT_TRUE(cache.save(kept));
    const auto bytes = fileBytes(cache.path());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Lossless: the file reads back as the very pixels saved.
    const auto read = tethra::ImageCodec::standard().decode(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, kept->width);
    EXPECT_EQ(read->height, kept->height);
    EXPECT_EQ(read->rgba, kept->rgba);
  }
  // Nothing of a save is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
}

TEST(TrashIconCache, APictureThatCannotBeWrittenIsLoggedAFileThatCannotBeMadeIsNot) {
  const auto root = fs::path(::testing::TempDir()) / "trash-icon-refusals";
  fs::remove_all(root);
  fs::create_directories(root);
  const TrashIconCache cache(root.string());
  const auto kept = picture(4, 4, 50);
  ASSERT_TRUE(cache.save(kept));
  const auto before = fileBytes(cache.path());

  struct Case {
    const char* what;
    KitImage picture;
  };
  for (const auto& c : {Case{"no picture", nullptr}, Case{"a picture without pixels", std::make_shared<DecodedImage>()}}) {
    const auto start = logSize();
    EXPECT_FALSE(cache.save(c.picture)) << c.what;
    EXPECT_EQ(fileBytes(cache.path()), before) << c.what;  // the one kept before stays
    EXPECT_NE(logSince(start).find("lixo · ícone não foi guardado"), std::string::npos) << c.what;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator{}), 1);

  // The caches folder is a file here: nothing can be opened in it, and nothing is said.
  const auto blocked = root / "not-a-folder";
  std::ofstream(blocked) << "x";
  const auto start = logSize();
  EXPECT_FALSE(TrashIconCache(blocked.string()).save(kept));
  EXPECT_EQ(logSince(start).find("lixo"), std::string::npos) << logSince(start);
}

}  // namespace trashiconcachetest
