#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "CorvaneEngine/Windows/TextReader.h"

using namespace corvane;

namespace {

using Languages = std::vector<std::string>;

TEST(TextReaderLanguages, ChoiceTable) {
  struct Row {
    Languages preferred, supported, chosen;
  };
  const Row rows[] = {
      {{"fr-FR"}, {"en-US"}, {"en-US"}},                                           // unsupported: en-US only
      {{"en-US", "de-DE"}, {"en-US", "de-DE"}, {"en-US", "de-DE"}},                // en-US once, not twice
      {{"de-DE", "pt-BR", "fr-FR"}, {"en-US", "de-DE", "pt-BR", "fr-FR"}, {"de-DE", "pt-BR", "en-US"}},  // two only
      {{}, {"en-US"}, {"en-US"}},
      {{"de-DE"}, {"de-DE"}, {"de-DE"}},                                           // en-US not installed
      {{"fr-FR"}, {"de-DE"}, {"en-US"}},                                           // nothing kept
      {{"en"}, {"en-US"}, {"en-US"}},                                              // exact tags only
  };
  for (const auto& row : rows) EXPECT_EQ(TextReader::chooseLanguages(row.preferred, row.supported), row.chosen);
}

TEST(TextReaderLanguages, PreferredFromTheEnvironment) {
  struct Row {
    std::map<std::string, std::string> env;
    Languages preferred;
  };
  const Row rows[] = {
      {{{"LANGUAGE", "pt_BR:en_US:en"}, {"LANG", "de_DE.UTF-8"}}, {"pt-BR", "en-US", "en"}},
      {{{"LANGUAGE", ""}, {"LC_ALL", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, {"de-DE"}},
      {{{"LC_MESSAGES", "ja_JP.eucJP@x"}, {"LANG", "fr_FR.UTF-8"}}, {"ja-JP"}},
      {{{"LANG", "en_US.UTF-8"}}, {"en-US"}},
      {{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, {}},  // LC_ALL wins, and "C" names no language
      {{}, {}},
  };
  for (const auto& row : rows) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = row.env.find(name);
      return it == row.env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(TextReader::preferredLanguages(env), row.preferred);
  }
  EXPECT_EQ(TextReader::bcp47("POSIX"), std::nullopt);
  EXPECT_EQ(TextReader::modelName("en-US"), "eng");
  EXPECT_EQ(TextReader::modelName("xx-YY"), std::nullopt);
  const auto supported = TextReader::supportedLanguages();
  EXPECT_NE(std::find(supported.begin(), supported.end(), "en-US"), supported.end());  // the installed eng model
  EXPECT_FALSE(TextReader::languages().empty());
}

TEST(TextReaderPlacing, RegionsAndBoxesBecomeTopLeftFractions) {
  const auto quarter = TextReader::regionOfInterest({0, 0, 0.5, 0.5});
  EXPECT_EQ(quarter, (TextReader::BottomLeftRect{0, 0.5, 0.5, 0.5}));
  // An item at the top-left corner of that region.
  const auto corner = TextReader::placed(quarter, {0, 0.8, 0.4, 0.2});
  EXPECT_DOUBLE_EQ(corner.x, 0);
  EXPECT_DOUBLE_EQ(corner.y, 0);
  EXPECT_DOUBLE_EQ(corner.width, 0.2);
  EXPECT_DOUBLE_EQ(corner.height, 0.1);
  // Without a region the box is only flipped.
  const auto whole = TextReader::regionOfInterest({0, 0, 1, 1});
  const auto flipped = TextReader::placed(whole, {0.1, 0.2, 0.3, 0.4});
  EXPECT_DOUBLE_EQ(flipped.x, 0.1);
  EXPECT_DOUBLE_EQ(flipped.y, 0.4);  // 1 − (0.2 + 0.4)
  EXPECT_DOUBLE_EQ(flipped.width, 0.3);
  EXPECT_DOUBLE_EQ(flipped.height, 0.4);
  const auto lowerRight = TextReader::placed(TextReader::regionOfInterest({0.5, 0.5, 0.5, 0.5}), {0, 0, 1, 1});
  EXPECT_DOUBLE_EQ(lowerRight.x, 0.5);
  EXPECT_DOUBLE_EQ(lowerRight.y, 0.5);
}

// Paints one picture's text into another at (x, y) pixels.
void pasteText(platform::PixelBuffer& into, const platform::PixelBuffer& from, int x, int y) {
  for (int row = 0; row < from.height; ++row)
    std::copy(from.row(row), from.row(row) + from.width * 4, into.row(y + row) + x * 4);
}

TEST(TextReaderReading, DrawnTextReadsBackWithItsPlace) {
  const auto sample = TextReader::samplePicture();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->width, 320);
  EXPECT_EQ(sample->height, 80);
  const auto items = TextReader::read(*sample);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].text, "Vorn 24");
  EXPECT_GT((*items)[0].confidence, 0.5);
  EXPECT_LE((*items)[0].confidence, 1.0);
  const auto& f = (*items)[0].frame;
  // Starts near x = 20 px; its bottom sits near the baseline 24 px above the bottom.
  EXPECT_NEAR(f.x, 20.0 / 320, 0.03);
  EXPECT_NEAR(f.y + f.height, 56.0 / 80, 0.08);
  EXPECT_GT(f.height, 20.0 / 80);

  EXPECT_GE(TextReader::warmUp(), 0);
}

// The recogniser's OpenMP teams read no faster and spin their waiting threads
// on the cores; a read keeps to the thread that asks, on the asking thread and
// on another one alike, so no team of spinning threads is ever started.
TEST(TextReaderReading, AReadStartsNoThreadsOfItsOwn) {
  const auto threads = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  const auto sample = TextReader::samplePicture();
  ASSERT_TRUE(sample);
  const size_t before = threads();
  ASSERT_TRUE(TextReader::read(*sample));
  EXPECT_EQ(threads(), before);
  size_t during = 0;
  std::thread other([&] {
    during = threads();
    ASSERT_TRUE(TextReader::read(*sample));
    EXPECT_EQ(threads(), during);
  });
  other.join();
  EXPECT_EQ(during, before + 1);
}

TEST(TextReaderReading, ARegionReadsOnlyItsQuarterInWholePictureFractions) {
  platform::PixelBuffer page;
  page.width = 800;
  page.height = 400;
  page.bytesPerRow = 800 * 4;
  page.bytes.assign(size_t(page.bytesPerRow) * page.height, 0xFF);
  const auto topLeft = TextReader::drawText("Quiet harbour", 360, 80, 32, 10, 24);
  const auto bottomRight = TextReader::drawText("Loud market", 360, 80, 32, 10, 24);
  ASSERT_TRUE(topLeft && bottomRight);
  pasteText(page, *topLeft, 20, 40);
  pasteText(page, *bottomRight, 420, 280);

  const auto all = TextReader::read(page);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);

  const auto quarter = TextReader::read(page, AXFrame{0, 0, 0.5, 0.5});
  ASSERT_TRUE(quarter);
  ASSERT_EQ(quarter->size(), 1u);
  EXPECT_EQ((*quarter)[0].text, "Quiet harbour");
  // The same place as read from the whole picture.
  EXPECT_NEAR((*quarter)[0].frame.x, (*all)[0].frame.x, 0.005);
  EXPECT_NEAR((*quarter)[0].frame.y, (*all)[0].frame.y, 0.01);
  EXPECT_NEAR((*quarter)[0].frame.x, 30.0 / 800, 0.02);

  const auto lower = TextReader::read(page, AXFrame{0.5, 0.5, 0.5, 0.5});
  ASSERT_TRUE(lower);
  ASSERT_EQ(lower->size(), 1u);
  EXPECT_EQ((*lower)[0].text, "Loud market");
  EXPECT_GT((*lower)[0].frame.x, 0.5);
  EXPECT_GT((*lower)[0].frame.y, 0.5);
}

TEST(TextReaderReading, BlankPicturesGiveAnEmptyListAndBadInputGivesNothing) {
  platform::PixelBuffer blank;
  blank.width = 200;
  blank.height = 100;
  blank.bytesPerRow = 800;
  blank.bytes.assign(800 * 100, 0xFF);
  const auto none = TextReader::read(blank);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  platform::PixelBuffer shortBuffer = blank;
  shortBuffer.bytes.resize(10);
  EXPECT_EQ(TextReader::read(shortBuffer), std::nullopt);
  EXPECT_EQ(TextReader::read(platform::PixelBuffer{}), std::nullopt);
  EXPECT_EQ(TextReader::read(blank, AXFrame{0.5, 0.5, 0, 0.2}), std::nullopt);  // an empty region
  EXPECT_EQ(TextReader::read(blank, AXFrame{2, 2, 0.5, 0.5}), std::nullopt);   // outside the picture
}

}  // namespace
