// Text of the stand-in Mac: drawn from the same layout accessibility reports,
// word wrapping, bullets in secure fields, fallback glyphs, and the reference
// pictures kept beside the default scene.
#include <fstream>
#include <sstream>

#include "SimFixture.h"
#include "platform/sim/SimModel.h"
#include "platform/sim/SimPictures.h"

namespace platform::sim::testing {

namespace {

constexpr const char* kTextScene = R"({
  "displays": [{"id": 1, "main": true, "modes": [{"points": [1000, 700], "current": true}]}],
  "apps": [{"bundleId": "com.test.Pad", "name": "Pad", "path": "/Applications/Pad.app",
    "running": {"pid": 700, "frontmost": true},
    "windows": [{"number": 800, "title": "Pad", "bounds": [100, 100, 400, 300], "color": "#ffffff", "key": true,
      "elements": [
        {"role": "AXTextArea", "frame": [10, 40, 380, 120], "value": "The quick brown fox 42\nxy", "fontSize": 20},
        {"role": "AXTextField", "subrole": "AXSecureTextField", "frame": [10, 170, 380, 26], "value": "hunter2"},
        {"role": "AXTextArea", "frame": [10, 200, 120, 90], "value": "alpha beta gamma delta"}
      ]}]}]
})";

bool dark(uint32_t bgra) { return ((bgra >> 16) & 0xFF) < 128 && ((bgra >> 8) & 0xFF) < 128 && (bgra & 0xFF) < 128; }

}  // namespace

class SimTextTest : public SimFixture {
 protected:
  // The window's text elements in order (its title-bar buttons come first among its children).
  std::vector<AXElement> texts() {
    std::vector<AXElement> out;
    for (auto& e : get<std::vector<AXElement>>(windowElement(700, 800), AX::children)) {
      auto role = get<std::string>(e, AX::role);
      if (role == AX::textAreaRole || role == AX::textFieldRole) out.push_back(e);
    }
    return out;
  }
  Rect bounds(const AXElement& e, int64_t i) {
    auto r = ax().copyParameterizedAttributeValue(e, AX::boundsForRange, AXRange{i, 1});
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::get<Rect>(r.value) : Rect{};
  }
};

TEST_F(SimTextTest, InkFallsInsideTheCellsAccessibilityReportsAndNowhereElse) {
  load(kTextScene);
  ASSERT_FALSE(simTextUsesBlocks()) << "the fonts are not installed";
  const int scale = 2;
  PixelBuffer img = still(800, 400 * scale, 300 * scale);
  auto area = texts();
  ASSERT_EQ(area.size(), 3u);
  const std::u16string text = u"The quick brown fox 42\nxy";
  std::vector<Rect> cells;  // in pixels of the picture
  for (int64_t i = 0; i < int64_t(text.size()); ++i) {
    Rect b = bounds(area[0], i);
    cells.push_back({(b.x - 100) * scale, (b.y - 100) * scale, b.width * scale, b.height * scale});
  }
  // The second line starts at the left margin, one line height down.
  EXPECT_EQ(cells[23].x, cells[0].x);
  EXPECT_GT(cells[23].y, cells[0].y);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u' ' || text[i] == u'\n') continue;
    int inked = 0;
    const Rect c = cells[i];
    for (int y = int(c.y); y < int(c.maxY()); ++y)
      for (int x = int(c.x); x < int(c.maxX()); ++x) inked += dark(img.pixel(x, y));
    EXPECT_GT(inked, 4) << "character " << i << " shows no ink in its cell";
  }
  // Inside the field and away from its border, every dark pixel belongs to a character's cell (one pixel of slack).
  const Rect field{(10 + 2) * scale, (40 + 2) * scale, (380 - 4) * scale, (120 - 4) * scale};
  for (int y = int(field.y); y < int(field.maxY()); ++y)
    for (int x = int(field.x); x < int(field.maxX()); ++x) {
      if (!dark(img.pixel(x, y))) continue;
      bool inside = std::any_of(cells.begin(), cells.end(), [&](const Rect& c) {
        return c.insetBy(-1, -1).contains(Point{x + 0.5, y + 0.5});
      });
      ASSERT_TRUE(inside) << "ink outside every cell at " << x << "," << y;
    }
}

TEST_F(SimTextTest, ASecureFieldShowsOneBulletPerCharacterAndAccessibilityMeasuresThem) {
  load(kTextScene);
  auto kids = texts();
  ASSERT_EQ(kids.size(), 3u);
  SimElement field;
  field.role = AX::textFieldRole;
  field.subrole = AX::secureTextFieldSubrole;
  field.text = "hunter2";
  field.frame = {10, 170, 380, 26};
  EXPECT_EQ(simShownText(field), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  auto box = simTextBox(field, 1.0);
  ASSERT_EQ(box.layout->glyphs.size(), 7u);
  for (auto& g : box.layout->glyphs) EXPECT_EQ(g.index, box.layout->glyphs[0].index) << "every glyph is the bullet";
  // The bullets are what accessibility measures: equal cells, one after another.
  Rect first = bounds(kids[1], 0), second = bounds(kids[1], 1);
  EXPECT_DOUBLE_EQ(second.x, first.maxX());
  EXPECT_DOUBLE_EQ(bounds(kids[1], 6).width, first.width);
  EXPECT_EQ(first, glyphCell(field, 1.0, 0).offsetBy(100, 100));
}

TEST_F(SimTextTest, LinesWrapAtWordsThenCharactersAndBreakAtNewlines) {
  struct Case {
    std::u16string text;
    double wrap;
    std::vector<int> lineOfEach;  // the line of each character
  } cases[] = {
      {u"ab cd", 0, {0, 0, 0, 0, 0}},
      {u"ab\ncd", 0, {0, 0, 0, 1, 1}},
      {u"aaaa bbbb", 36, {0, 0, 0, 0, 0, 1, 1, 1, 1}},  // the space stays at the end of the first line
      {u"wwwwwwwwww", 30, {}},                           // no space: broken between characters
  };
  for (auto& c : cases) {
    auto l = simLayoutText(c.text, 13, c.wrap);
    ASSERT_EQ(l->cells.size(), c.text.size());
    std::vector<int> lines;
    for (auto& cell : l->cells) lines.push_back(int(std::lround(cell.y / l->lineHeight)));
    if (!c.lineOfEach.empty()) EXPECT_EQ(lines, c.lineOfEach) << std::string(c.text.begin(), c.text.end());
    if (c.wrap > 0)
      for (auto& cell : l->cells) EXPECT_LE(cell.maxX(), c.wrap + 1e-9);
    EXPECT_EQ(l->lines, lines.empty() ? 1 : lines.back() + 1);
  }
}

TEST_F(SimTextTest, CharactersLiberationLacksComeFromTheFallbackFont) {
  ASSERT_FALSE(simTextUsesBlocks()) << "the fonts are not installed";
  // A check mark and the Command key symbol: drawn from DejaVu Sans, with a real width.
  auto l = simLayoutText(u"\u2713 \u2318", 14, 0);
  ASSERT_EQ(l->glyphs.size(), 3u);
  EXPECT_EQ(l->glyphs[0].font, 1);
  EXPECT_EQ(l->glyphs[2].font, 1);
  EXPECT_GT(l->cells[0].width, 4);
  EXPECT_NE(l->glyphs[0].index, 0u) << "not the missing-glyph box";
}

TEST_F(SimTextTest, ZoomScalesTheLayoutAndTheEndOfTheTextIsACaretPlace) {
  SimElement e;
  e.role = AX::textAreaRole;
  e.text = "abc";
  e.frame = {0, 0, 400, 100};
  Rect at1 = glyphCell(e, 1.0, 2), at2 = glyphCell(e, 2.0, 2);
  EXPECT_NEAR(at2.x - 4, 2 * (at1.x - 4), 1e-9);
  EXPECT_NEAR(at2.height, 2 * at1.height, 1e-9);
  Rect end = glyphCell(e, 1.0, 3);
  EXPECT_DOUBLE_EQ(end.x, at1.maxX());
  EXPECT_EQ(glyphCell(e, 1.0, 99), end);
}

// The reference pictures beside the default scene are what it draws now.
// Made anew with: build/platform/tools/scene-pictures platform/scenes/pictures
TEST_F(SimFixture, TheDefaultScenesPicturesMatchTheReferenceChecksums) {
  ASSERT_FALSE(simTextUsesBlocks()) << "the fonts are not installed";
  std::ifstream in(std::string(VORN_SCENES_DIR) + "/pictures/checksums.txt");
  ASSERT_TRUE(in) << "no platform/scenes/pictures/checksums.txt";
  std::map<std::string, std::string> kept;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, size, sum;
    if (words >> name >> size >> sum) kept[name] = size + " " + sum;
  }
  driver.runFor(2s);
  auto pictures = simReferencePictures(*mac, driver);
  ASSERT_EQ(pictures.size(), kept.size());
  for (auto& pic : pictures) {
    const std::string drawn =
        std::to_string(pic.image.width) + "x" + std::to_string(pic.image.height) + " " + simPictureChecksum(pic.image);
    EXPECT_EQ(drawn, kept[pic.name]) << pic.name << " draws differently from its reference picture; look at it with "
                                        "scene-pictures and make the references anew if the change is meant";
  }
}

}  // namespace platform::sim::testing

namespace {

// A field typed into a key at a time is laid out anew for every key: the
// layouts kept are bounded by the length of their texts, not only by their
// number, so a long text typed on does not keep a layout of itself per key.
TEST(SimTextKeeping, KeptLayoutsAreBoundedByTheLengthOfTheirTexts) {
  std::u16string text(20000, u'a');
  for (int key = 0; key < 200; ++key) {
    text.push_back(u'b');
    const auto layout = platform::sim::simLayoutText(text, 13, 600);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->cells.size(), text.size());
    EXPECT_LE(platform::sim::simKeptLayoutUnits(), platform::sim::kMaxKeptLayoutUnits);
  }
  // The same text is still laid out once while it is kept.
  EXPECT_EQ(platform::sim::simLayoutText(text, 13, 600), platform::sim::simLayoutText(text, 13, 600));
}

}  // namespace
