#include <gtest/gtest.h>

#include "CorvaneApp/Widget/FloatingWidgetModel.h"
#include "platform/UserDefaults.h"

using namespace corvane;

namespace widgetmodeltest {

MirrorSummary mirrored(std::vector<std::string> apps, int64_t windows) { return {std::move(apps), windows}; }

TEST(FloatingWidgetModel, ListJoinsDistinctNamesWithAndBeforeTheLast) {
  struct Case {
    std::vector<std::string> names;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Mail"}, "Mail"},
      {{"Mail", "Notes"}, "Mail and Notes"},
      {{"Safari", "Mail", "Safari", "Notes"}, "Safari, Mail and Notes"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatingWidgetModel::list(c.names), c.text);
}

TEST(FloatingWidgetModel, TitleTakesTheFirstRuleThatApplies) {
  FloatingWidgetModel m(nullptr);
  m.summary = mirrored({"Mail", "Notes"}, 3);
  EXPECT_EQ(m.title(), "2 opened apps on your device");
  m.device = std::string(" \n ");
  EXPECT_EQ(m.title(), "2 opened apps on your device");
  m.device = std::string(" iPad ");
  EXPECT_EQ(m.title(), "2 opened apps on iPad");
  m.agentWaiting = true;  // waiting alone changes nothing
  EXPECT_EQ(m.title(), "2 opened apps on iPad");
  m.agentHeldApps = {"Mail", "Mail"};
  EXPECT_EQ(m.title(), "Rodazi is holding Mail");
  m.agentInControl = true;
  m.agentFreeMode = true;
  EXPECT_EQ(m.title(), "Rodazi is waiting · you have the Mac");
  m.agentWaiting = false;
  EXPECT_EQ(m.title(), "Rodazi is in control · free mode");
  m.agentFreeMode = false;
  EXPECT_EQ(m.title(), "Rodazi is in control");
}

TEST(FloatingWidgetModel, TilesExpansionAndCardHeight) {
  FloatingWidgetModel m(nullptr);
  EXPECT_EQ(m.layoutTiles(), 0);
  m.summary = mirrored({"A", "B", "C", "D", "E", "F"}, 6);
  EXPECT_EQ(m.layoutTiles(), 4);
  m.summary = mirrored({"A", "B", "C"}, 3);
  EXPECT_EQ(m.layoutTiles(), 3);
  m.summary = MirrorSummary::none;
  m.agentInControl = true;
  m.agentWaiting = true;
  EXPECT_EQ(m.layoutTiles(), 4);

  EXPECT_FALSE(m.isExpanded());
  m.hovering = true;
  EXPECT_TRUE(m.isExpanded());
  m.hovering = false;
  m.setPinned(true);
  EXPECT_TRUE(m.isExpanded());
  m.steppedAside = true;
  EXPECT_FALSE(m.isExpanded());

  const std::pair<int64_t, double> heights[] = {{0, 188}, {1, 188}, {2, 188}, {3, 252}, {4, 252}};
  for (auto [tiles, height] : heights) EXPECT_EQ(FloatingWidgetModel::height(tiles), height) << tiles;
}

TEST(FloatingWidgetModel, ThePinIsReadOnceAndStoredOnEveryWrite) {
  auto defaults = platform::makeMemoryDefaults({{std::string(FloatingWidgetModel::pinnedKey), true}});
  FloatingWidgetModel m(defaults);
  EXPECT_TRUE(m.pinned());
  EXPECT_TRUE(m.isExpanded());  // opens straight into the card

  int told = 0;
  auto watch = m.registrar->observe("pinned", [&](std::string_view, ObservationRegistrar::Phase phase) {
    if (phase == ObservationRegistrar::Phase::didSet) ++told;
  });
  defaults->remove(FloatingWidgetModel::pinnedKey);
  m.setPinned(true);  // unchanged: stored again, nobody told
  EXPECT_EQ(told, 0);
  EXPECT_EQ(defaults->flag(FloatingWidgetModel::pinnedKey), true);
  m.setPinned(false);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(defaults->flag(FloatingWidgetModel::pinnedKey), false);
}

TEST(FloatingWidgetModel, AStoredPinThatIsNotABooleanReadsAsUnpinned) {
  for (auto stored : {platform::StoredValue(int64_t{1}), platform::StoredValue(std::string("true"))}) {
    auto defaults = platform::makeMemoryDefaults({{std::string(FloatingWidgetModel::pinnedKey), stored}});
    EXPECT_FALSE(FloatingWidgetModel(defaults).pinned());
  }
  EXPECT_FALSE(FloatingWidgetModel(platform::makeMemoryDefaults()).pinned());
}

}  // namespace widgetmodeltest
