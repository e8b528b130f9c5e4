#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CorvaneCore/Lab/PrecisionLabLayout.h"

using namespace corvane;
using platform::Rect;

namespace precision_lab_layout_tests {

const FixedAdvanceMeasurer fixed;

std::vector<PrecisionLabElement> page(double w, double h) { return PrecisionLabLayout::elements({w, h}, fixed); }

std::map<std::string, PrecisionLabElement> byId(const std::vector<PrecisionLabElement>& list) {
  std::map<std::string, PrecisionLabElement> out;
  for (const auto& e : list) out.emplace(e.id, e);
  return out;
}

bool has(const std::vector<PrecisionLabElement>& list, const std::string& id) { return byId(list).count(id) > 0; }

std::vector<std::string> ids(const std::vector<PrecisionLabElement>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.id);
  return out;
}

TEST(PrecisionLabLayout, SizesThatAreNotPositiveAndFiniteGiveNothing) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> sizes[] = {{0, 640}, {900, 0}, {-1, 640}, {900, -5}, {inf, 640}, {900, inf},
                                             {-inf, 640}, {nan, 640}, {900, nan}};
  for (const auto& [w, h] : sizes) EXPECT_TRUE(page(w, h).empty()) << w << " x " << h;
  EXPECT_FALSE(page(1, 1).empty());
}

TEST(PrecisionLabLayout, TheSidebarComesAt520AndIsClampedAndRoundedHalfAwayFromZero) {
  struct Case {
    double width;
    double sidebar;  // 0: none
  };
  // 615 × 0.3 = 184.5 rounds up to 185; 520 × 0.3 = 156 is raised to 180; 900 × 0.3 = 270 lowered to 260.
  const Case cases[] = {{519, 0}, {520, 180}, {615, 185}, {700, 210}, {900, 260}, {1600, 260}};
  for (const auto& c : cases) {
    const auto els = byId(page(c.width, 640));
    if (c.sidebar == 0) {
      EXPECT_FALSE(els.count("sidebar")) << c.width;
      ASSERT_TRUE(els.count("sidebar-toggle")) << c.width;
      EXPECT_EQ(els.at("sidebar-toggle").frame, (Rect{8, 8, 28, 28}));
      EXPECT_EQ(els.at("sidebar-toggle").name, "Show sidebar");
      EXPECT_EQ(els.at("title").frame.x, 42) << c.width;
    } else {
      ASSERT_TRUE(els.count("sidebar")) << c.width;
      EXPECT_EQ(els.at("sidebar").frame, (Rect{0, 0, c.sidebar, 640})) << c.width;
      EXPECT_FALSE(els.count("sidebar-toggle")) << c.width;
      EXPECT_EQ(els.at("title").frame.x, c.sidebar + 12) << c.width;
      EXPECT_EQ(els.at("tabs.divider").frame, (Rect{c.sidebar, 82, c.width - c.sidebar, 1})) << c.width;
    }
  }
  // The column is centred on the content by rounding halves away from zero:
  // at 1001 the content is 741 wide, so the 620-point column starts at round(320.5).
  EXPECT_EQ(byId(page(1001, 900)).at("answer").frame.x, 321);
}

TEST(PrecisionLabLayout, TheWindowsFirstSizeHasEveryQuotedFrame) {
  const auto list = page(900, 640);
  const auto els = byId(list);
  EXPECT_EQ(els.size(), list.size()) << "ids are unique";
  const std::map<std::string, Rect> frames = {
      {"sidebar", {0, 0, 260, 640}},
      {"segment.Chat", {10, 10, 80, 28}},
      {"segment.Write", {90, 10, 80, 28}},
      {"segment.Code", {170, 10, 80, 28}},
      {"new-chat", {10, 48, 240, 36}},
      {"nav.Chats", {10, 92, 240, 30}},
      {"nav.Projects", {10, 124, 240, 30}},
      {"nav.Artifacts", {10, 156, 240, 30}},
      {"starred.section", {18, 196, 232, 16}},
      {"starred.0", {10, 214, 240, 28}},
      {"starred.1", {10, 242, 240, 28}},
      {"starred.0.more", {226, 218, 20, 20}},
      {"starred.1.more", {226, 246, 20, 20}},
      {"recent.section", {18, 280, 232, 16}},
      {"recent.0", {10, 298, 240, 28}},
      {"recent.7", {10, 494, 240, 28}},
      {"recent.7.more", {226, 498, 20, 20}},
      {"profile", {10, 588, 240, 42}},
      {"more", {860, 8, 28, 28}},
      {"star", {830, 8, 28, 28}},
      {"share", {758, 8, 64, 28}},
      {"tab.0", {272, 46, 168, 30}},
      {"tab.1", {442, 46, 168, 30}},
      {"tab.2", {612, 46, 168, 30}},
      {"tab.0.close", {418, 53, 16, 16}},
      {"tab.1.close", {588, 53, 16, 16}},
      {"tab.2.close", {758, 53, 16, 16}},
      {"tab.new", {786, 48, 26, 26}},
      {"tabs.divider", {260, 82, 640, 1}},
      {"composer", {272, 496, 616, 112}},
      {"composer.field", {286, 506, 588, 46}},
      {"composer.add", {282, 568, 30, 30}},
      {"composer.tools", {316, 568, 30, 30}},
      {"composer.thinking", {350, 568, 30, 30}},
      {"composer.send", {846, 566, 32, 32}},
      {"composer.model", {750, 569, 88, 26}},
      {"status", {272, 618, 616, 18}},
  };
  for (const auto& [id, frame] : frames) {
    ASSERT_TRUE(els.count(id)) << id;
    EXPECT_EQ(els.at(id).frame, frame) << id;
  }
  EXPECT_FALSE(els.count("recent.8"));
  // The column: 608 wide at 276 from y 96, and nothing below its limit of 482.
  EXPECT_EQ(els.at("answer").frame.x, 276);
  EXPECT_EQ(els.at("answer").frame.width, 608);
  EXPECT_EQ(els.at("question.bubble").frame.y, 96);
  EXPECT_EQ(els.at("question.bubble").frame.maxX(), 884);
  for (const auto& e : list)
    if (e.frame.x >= 276 && e.frame.y >= 96 && e.frame.y < 496) {
      EXPECT_LE(e.frame.maxY(), 482) << e.id;
    }

  // Names, texts, symbols and kinds that the window and the device rely on.
  const auto& close = els.at("tab.0.close");
  EXPECT_EQ(close.name, "Close Chat tab");
  EXPECT_EQ(close.symbol, "xmark");
  EXPECT_EQ(close.kind, PrecisionLabElement::Kind(PrecisionLabButtonStyle::close));
  EXPECT_EQ(els.at("tab.0").kind, PrecisionLabElement::Kind(PrecisionLabButtonStyle::selectedTab));
  EXPECT_EQ(els.at("tab.1").symbol, "doc.text");
  EXPECT_EQ(els.at("tab.2").symbol, std::nullopt);
  EXPECT_EQ(els.at("tab.1").name, "touch-targets.md tab");
  EXPECT_EQ(els.at("starred.0").kind, PrecisionLabElement::Kind(PrecisionLabButtonStyle::selectedRow));
  EXPECT_EQ(els.at("starred.1.more").name, "More options for Touch target sizes");
  EXPECT_EQ(els.at("recent.0").kind, PrecisionLabElement::Kind(PrecisionLabButtonStyle::row));
  EXPECT_EQ(els.at("profile").text, "Qorm L.");
  EXPECT_EQ(els.at("profile").detail, "Personal");
  EXPECT_EQ(els.at("profile").name, "Account");
  EXPECT_EQ(els.at("segment.Write").name, "Write mode");
  EXPECT_EQ(els.at("composer.field").text, "Write a message…");
  EXPECT_TRUE(els.at("composer.field").isField());
  EXPECT_EQ(els.at("status").text, "Tap anything. The last tap shows here.");
  EXPECT_EQ(els.at("status").kind, PrecisionLabElement::Kind(PrecisionLabTextStyle::status));
  EXPECT_EQ(list.front().id, "sidebar");
  EXPECT_EQ(list.back().id, "status");
}

TEST(PrecisionLabLayout, ShortWindowsDropSidebarGroupsAtTheirThresholds) {
  struct Case {
    double height;
    bool starred, recents, profile, modes, newChat, nav;
  };
  const Case cases[] = {
      {640, true, true, true, true, true, true},       {386, true, true, true, true, true, true},
      {385, true, false, true, true, true, true},      {302, true, false, true, true, true, true},
      {301, false, false, true, true, true, true},     {182, false, false, true, true, true, true},
      {181, false, false, true, true, true, false},    {144, false, false, true, true, true, false}, 
      {143, false, false, true, true, false, false},   {100, false, false, true, true, false, false},
      {99, false, false, false, true, false, false},   {98, false, false, false, true, false, false},
      {97, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto els = byId(page(900, c.height));
    const auto at = [&](const char* id) { return els.count(id) > 0; };
    EXPECT_EQ(at("starred.section"), c.starred) << c.height;
    EXPECT_EQ(at("starred.0"), c.starred) << c.height;
    EXPECT_EQ(at("recent.section"), c.recents) << c.height;
    EXPECT_EQ(at("recent.0"), c.recents) << c.height;
    EXPECT_EQ(at("profile"), c.profile) << c.height;
    EXPECT_EQ(at("segment.Chat") && at("segment.Code"), c.modes) << c.height;
    EXPECT_EQ(at("new-chat"), c.newChat) << c.height;
    EXPECT_EQ(at("nav.Chats"), c.nav) << c.height;
    ASSERT_TRUE(at("sidebar"));
    EXPECT_EQ(els.at("sidebar").frame.height, c.height);
    EXPECT_TRUE(at("status")) << c.height;
  }
  // Recent rows go from the bottom up: each 28 points of height gives one more.
  EXPECT_TRUE(has(page(900, 414), "recent.0"));
  EXPECT_FALSE(has(page(900, 413), "recent.1"));
  EXPECT_TRUE(has(page(900, 414), "recent.1"));
  EXPECT_TRUE(has(page(900, 330), "starred.1"));
  EXPECT_FALSE(has(page(900, 329), "starred.1"));
}

TEST(PrecisionLabLayout, NarrowContentDropsTabsModelMenuAndTitle) {
  // Without a sidebar the content is the whole width.
  EXPECT_TRUE(has(page(228, 640), "tab.0"));
  for (const char* id : {"tab.0", "tab.2.close", "tab.new", "tabs.divider"}) EXPECT_FALSE(has(page(227, 640), id));
  // The composer is 24 narrower than the content.
  EXPECT_TRUE(has(page(278, 640), "composer.model"));
  EXPECT_FALSE(has(page(277, 640), "composer.model"));
  EXPECT_TRUE(has(page(277, 640), "composer.send"));
  // The title's room runs from 42 to 8 left of the share pill (W − 142).
  EXPECT_EQ(byId(page(252, 640)).at("title").frame, (Rect{42, 8, 60, 28}));
  EXPECT_FALSE(has(page(251, 640), "title"));
  // With plenty of room the title is its text's width plus 30.
  const double titleWidth = PrecisionLabLayout::textWidth(fixed, "Precision Zoom tuning", 13,
                                                          TextMeasurer::Weight::medium) + 30;
  EXPECT_EQ(byId(page(900, 640)).at("title").frame.width, titleWidth);
  for (double w : {1.0, 60.0, 227.0})
    for (const char* id : {"share", "star", "more", "status", "composer", "composer.send"})
      EXPECT_TRUE(has(page(w, 640), id)) << id << " at " << w;
}

TEST(PrecisionLabLayout, TheColumnEndsAtTheFirstBlockThatDoesNotFit) {
  const Rect content{0, 0, 700, 2000};
  const std::vector<std::string> order = {"question.bubble", "answer", "source.link", "artifact",
                                          "code", "answer.copy", "suggestion.0"};
  const auto all = PrecisionLabLayout::conversation(content, 5000, fixed);
  const auto full = byId(all);
  for (const auto& id : order) ASSERT_TRUE(full.count(id)) << id;
  // Blocks follow one another 14 apart.
  EXPECT_EQ(full.at("answer").frame.y, full.at("question.copy").frame.maxY() + 14);
  EXPECT_EQ(full.at("artifact").frame.y, full.at("source.link").frame.maxY() + 14);
  // A limit just below a block's bottom drops it and all that follow; at its bottom it stays.
  const std::vector<double> bottoms = {full.at("question.copy").frame.maxY(), full.at("answer").frame.maxY(),
                                       full.at("source.link").frame.maxY(),   full.at("artifact").frame.maxY(),
                                       full.at("code").frame.maxY(),          full.at("answer.copy").frame.maxY()};
  for (std::size_t k = 0; k < bottoms.size(); ++k) {
    for (double limit : {bottoms[k] - 1, bottoms[k]}) {
      const auto got = byId(PrecisionLabLayout::conversation(content, limit, fixed));
      const std::size_t shown = limit == bottoms[k] ? k + 1 : k;
      for (std::size_t b = 0; b < order.size(); ++b)
        EXPECT_EQ(got.count(order[b]) > 0, b < shown) << order[b] << " with limit " << limit;
    }
  }
  // A short window keeps the question alone.
  const auto els = byId(page(900, 360));
  EXPECT_TRUE(els.count("question"));
  EXPECT_FALSE(els.count("answer"));
  EXPECT_FALSE(els.count("suggestion.0"));
}

TEST(PrecisionLabLayout, NarrowColumnsDropChipsAndTheDisclaimer) {
  // The link is 20 characters of 6 points plus 4; chips follow 8 after it, 18 wide and 3 apart.
  struct Case {
    double width;
    int chips;
  };
  const Case cases[] = {{400, 3}, {192, 3}, {191, 2}, {171, 2}, {170, 1}, {150, 1}, {149, 0}, {60, 0}};
  for (const auto& c : cases) {
    const auto els = byId(PrecisionLabLayout::sources(10, 0, c.width, fixed));
    int chips = 0;
    for (int i = 1; i <= 3; ++i) chips += els.count("source." + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(chips, c.chips) << c.width;
    if (c.chips > 0) {
      EXPECT_TRUE(els.count("source.1")) << c.width;  // dropped from the third back
    }
    EXPECT_EQ(els.at("source.link").frame.width, std::min(124.0, c.width)) << c.width;
  }
  const auto chip = byId(PrecisionLabLayout::sources(10, 5, 400, fixed)).at("source.2");
  EXPECT_EQ(chip.frame, (Rect{10 + 124 + 8 + 21, 6, 18, 16}));
  EXPECT_EQ(chip.text, "2");
  EXPECT_EQ(chip.name, "Source 2");

  EXPECT_FALSE(has(PrecisionLabLayout::answerActions(0, 0, 233), "answer.note"));
  const auto note = byId(PrecisionLabLayout::answerActions(0, 0, 234)).at("answer.note");
  EXPECT_EQ(note.frame, (Rect{114, 4, 120, 16}));
  EXPECT_EQ(note.text, "Answers can be wrong. Check them.");
  EXPECT_EQ(byId(PrecisionLabLayout::answerActions(0, 0, 50)).at("answer.bad").frame, (Rect{78, 0, 24, 24}));
}

TEST(PrecisionLabLayout, BubbleCardAndPillsKeepTheirLimits) {
  for (double w : {40.0, 120.0, 300.0, 449.0, 450.0, 608.0, 620.0}) {
    const auto q = byId(PrecisionLabLayout::questionBlock(50, 96, w, fixed));
    const auto& bubble = q.at("question.bubble").frame;
    EXPECT_LE(bubble.width, 360) << w;
    EXPECT_LE(bubble.width, w * 0.8 + 1e-9) << w;
    EXPECT_EQ(bubble.maxX(), 50 + w) << w;
    EXPECT_EQ(q.at("question").frame, bubble.insetBy(12, 10)) << w;
    EXPECT_EQ(q.at("question.copy").frame, (Rect{bubble.maxX() - 24, bubble.maxY() + 4, 24, 24})) << w;

    const auto a = byId(PrecisionLabLayout::artifact(50, 0, w));
    EXPECT_EQ(a.at("artifact").frame.width, std::min(w, 380.0)) << w;
    EXPECT_EQ(a.at("artifact.copy").frame.maxX(), 50 + std::min(w, 380.0) - 10) << w;

    double row = -1;
    for (const auto& pill : PrecisionLabLayout::suggestionPills(50, 0, w, fixed)) {
      EXPECT_LE(pill.frame.width, w) << w;
      EXPECT_LE(pill.frame.maxX(), 50 + w) << pill.id << " at " << w;
      EXPECT_GE(pill.frame.y, row) << "pills flow down";
      row = pill.frame.y;
    }
  }
  // A long question wraps: a 360-point bubble at 13 points of 6.5 holds 51 characters a line.
  const auto q = byId(PrecisionLabLayout::questionBlock(0, 0, 620, fixed));
  EXPECT_EQ(q.at("question.bubble").frame.width, 360);
  EXPECT_EQ(q.at("question.bubble").frame.height, 2 * 16 + 24);
  // Four pills of 15, 13, 13 and 15 characters (6.5 points each) in a column of 300: two rows.
  const auto pills = PrecisionLabLayout::suggestionPills(0, 0, 300, fixed);
  ASSERT_EQ(pills.size(), 4u);
  EXPECT_EQ(pills[0].frame, (Rect{0, 0, 126, 32}));
  EXPECT_EQ(pills[1].frame, (Rect{134, 0, 113, 32}));
  EXPECT_EQ(pills[2].frame, (Rect{0, 40, 113, 32}));
  EXPECT_EQ(pills[3].frame.y, 40);
  EXPECT_EQ(pills[3].name, "Suggestion: Nested controls");
}

TEST(PrecisionLabLayout, TheLargestPageHoldsEveryIdButTheToggle) {
  const auto big = page(1600, 1600);
  const auto bigIds = byId(big);
  EXPECT_EQ(bigIds.size(), big.size()) << "ids are unique";
  EXPECT_FALSE(bigIds.count("sidebar-toggle"));
  std::set<std::string> seen;
  for (double w : {1.0, 100.0, 227.0, 300.0, 519.0, 520.0, 700.0, 900.0, 1200.0, 1600.0, 3000.0})
    for (double h : {1.0, 97.0, 150.0, 300.0, 400.0, 640.0, 900.0, 1600.0, 3000.0})
      for (const auto& id : ids(page(w, h))) seen.insert(id);
  seen.erase("sidebar-toggle");
  for (const auto& id : seen) EXPECT_TRUE(bigIds.count(id)) << id;
  for (const char* id : {"recent.7", "suggestion.3", "answer.note", "source.3", "composer.model", "title"})
    EXPECT_TRUE(bigIds.count(id)) << id;
  EXPECT_EQ(big, page(1600, 1600)) << "the same size gives the same list";
}

TEST(PrecisionLabLayout, FixedAdvanceMeasurerCountsCharactersAndWrapsWords) {
  EXPECT_EQ(fixed.width("abcd", 12, TextMeasurer::Weight::regular), 24);
  EXPECT_EQ(fixed.width("a·b…", 10, TextMeasurer::Weight::bold), 20) << "code points, not bytes";
  struct Case {
    const char* text;
    double width;
    double lines;
  };
  // 13-point characters advance 6.5, so 65 points hold 10 characters.
  const Case cases[] = {{"", 65, 1},           {"short", 65, 1},        {"0123456789", 65, 1},
                        {"01234 6789", 65, 1}, {"01234 67890", 65, 2},  {"0123456789abc", 65, 2},
                        {"a\nb\nc", 65, 3},    {"aa bb cc dd ee", 1, 10}};
  for (const auto& c : cases) EXPECT_EQ(fixed.height(c.text, c.width), c.lines * 16) << c.text;
}

}  // namespace precision_lab_layout_tests
