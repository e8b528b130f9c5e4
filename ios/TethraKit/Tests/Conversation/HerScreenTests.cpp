// The assistant's window card and gallery rules, over plain snapshots.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "TethraKit/Conversation/HerScreen.h"
#include "TethraKit/Conversation/RodaziGallery.h"

namespace {

using namespace tethra;

MirrorTab tab(int64_t id, int64_t windowId, std::string app, int64_t width, int64_t height) {
  MirrorTab t;
  t.id = id;
  t.windowId = windowId;
  t.app = std::move(app);
  t.width = width;
  t.height = height;
  return t;
}

TEST(HerScreen, CaptionAppAspectAndShowing) {
  HerScreen::Seen seen;
  seen.tabs = {tab(1, 40, "Browser (tab)", 1000, 500), tab(2, 41, "TextPad", 0, 900)};
  AppSummary browser;
  browser.name = "Browser";
  browser.windows = {AppWindow{40, "Start", false}};
  seen.apps = {browser};

  // The app summary's name wins over the tab's own app text.
  EXPECT_EQ(HerScreen::appName(seen, 40), "Browser");
  EXPECT_EQ(HerScreen::appName(seen, 41), "TextPad");
  EXPECT_FALSE(HerScreen::appName(seen, 99));
  EXPECT_EQ(HerScreen::caption(std::string("")), "Rodazi's screen");
  EXPECT_EQ(HerScreen::caption(std::nullopt), "Rodazi's screen");
  EXPECT_EQ(HerScreen::caption(std::string("Browser")), "Rodazi's screen \u00b7 Browser");
  EXPECT_EQ(HerScreen::cardLabel(std::string("Browser"), true), "Rodazi's screen \u00b7 Browser. Double tap to shrink");

  // Not showing: the tab's recorded size, else 1.6.
  EXPECT_DOUBLE_EQ(HerScreen::aspect(seen, 40), 2.0);
  EXPECT_DOUBLE_EQ(HerScreen::aspect(seen, 41), 1.6);
  EXPECT_DOUBLE_EQ(HerScreen::aspect(seen, 99), 1.6);

  // Showing depends on the video's width alone.
  seen.activeTabId = 1;
  seen.videoSize = {1920, 0};
  EXPECT_TRUE(HerScreen::isShowing(seen, 40));
  EXPECT_DOUBLE_EQ(HerScreen::aspect(seen, 40), 1.6);
  seen.videoSize = {0, 1080};
  EXPECT_FALSE(HerScreen::isShowing(seen, 40));
  seen.videoSize = {1600, 1000};
  EXPECT_DOUBLE_EQ(HerScreen::aspect(seen, 40), 1.6);
  EXPECT_FALSE(HerScreen::isShowing(seen, 41)) << "the active tab is another window";
}

TEST(HerScreen, StatusAndWatch) {
  HerScreen::Seen seen;
  seen.tabs = {tab(1, 40, "Browser", 1000, 500)};
  seen.holdingWindowIds = {40};
  EXPECT_EQ(HerScreen::status(seen, 40), std::string(HerScreen::holdingLine));
  EXPECT_FALSE(HerScreen::status(seen, 41));
  EXPECT_EQ(HerScreen::fullStatus(seen, 41), "Rodazi is in control");
  seen.busy = true;
  seen.busyStatus = "Reading the page";
  EXPECT_EQ(HerScreen::status(seen, 40), "Reading the page") << "the bar's status wins over holding";

  EXPECT_FALSE(HerScreen::needsWatch(seen, 40)) << "not connected: nothing is asked";
  seen.connected = true;
  EXPECT_TRUE(HerScreen::needsWatch(seen, 40));
  seen.activeTabId = 1;
  EXPECT_FALSE(HerScreen::needsWatch(seen, 40)) << "already the active tab";
  EXPECT_TRUE(HerScreen::needsWatch(seen, 41));

  seen.agentWindowCount = 1;
  EXPECT_FALSE(HerScreen::showsGalleryButton(seen));
  seen.agentWindowCount = 2;
  EXPECT_TRUE(HerScreen::showsGalleryButton(seen));
}

TEST(HerScreen, TheCardsAndTheFullViewsLooks) {
  HerScreen::Seen seen;
  seen.tabs = {tab(1, 40, "Browser", 1000, 500), tab(2, 41, "TextPad", 800, 800)};
  seen.activeTabId = 2;
  seen.videoSize = {1200, 600};
  seen.activePointer = AgentPointer{.tab = 2, .x = 0.5, .y = 0.5, .serial = 4};
  seen.holdingWindowIds = {40};
  seen.agentWindowCount = 2;

  // Her window is not the client's video: the tab's own shape, waiting; the pointer is the active tab's.
  auto card = HerScreen::CardLook::of(seen, 40, false, 300.0);
  EXPECT_EQ(card.caption, "Rodazi's screen \u00b7 Browser");
  EXPECT_FALSE(card.frame.showing);
  EXPECT_DOUBLE_EQ(card.frame.aspect, 2.0);
  EXPECT_EQ(card.frame.pointer->tab, 2);
  EXPECT_DOUBLE_EQ(card.frame.corner, 14);
  EXPECT_TRUE(card.galleryButton);
  EXPECT_EQ(card.sizeSymbol, "arrow.up.left.and.arrow.down.right");
  EXPECT_FALSE(card.placeholder);
  EXPECT_EQ(card.maxScreenHeight, 300.0);
  EXPECT_EQ(card.plainText(), "[Rodazi's screen \u00b7 Browser] Waiting for her screen\u2026 \u00b7 " +
                                  std::string(HerScreen::holdingLine));

  // The active tab's window: the video's shape; expanded, the card only says where it went.
  seen.activeTabId = 1;
  card = HerScreen::CardLook::of(seen, 40, true, std::nullopt);
  EXPECT_TRUE(card.frame.showing);
  ASSERT_TRUE(card.placeholder);
  EXPECT_EQ(card.placeholder->text, "Showing above");
  EXPECT_DOUBLE_EQ(card.placeholder->aspect, 2.0);
  EXPECT_EQ(card.sizeSymbol, "arrow.down.right.and.arrow.up.left");
  EXPECT_EQ(card.label, "Rodazi's screen \u00b7 Browser. Double tap to shrink");

  const auto full = HerScreen::FullLook::of(seen, 41, 80);
  EXPECT_EQ(full.caption, "Rodazi's screen \u00b7 TextPad");
  EXPECT_EQ(full.status, "Rodazi is in control");
  EXPECT_DOUBLE_EQ(full.frame.corner, 18);
  EXPECT_FALSE(full.frame.showing);
  EXPECT_DOUBLE_EQ(full.bottomInset, 80);
}

AgentWindow window(int64_t tab, int64_t width, int64_t height) {
  AgentWindow w;
  w.tab = tab;
  w.windowId = 100 + tab;
  w.app = "App";
  w.title = "Title " + std::to_string(tab);
  w.width = width;
  w.height = height;
  return w;
}

std::pair<std::vector<int64_t>, std::vector<int64_t>> tabsOf(
    const std::pair<std::vector<AgentWindow>, std::vector<AgentWindow>>& columns) {
  std::pair<std::vector<int64_t>, std::vector<int64_t>> out;
  for (const auto& w : columns.first) out.first.push_back(w.tab);
  for (const auto& w : columns.second) out.second.push_back(w.tab);
  return out;
}

TEST(RodaziGallery, MasonrySplitsUnderTheShorterColumn) {
  using Columns = std::pair<std::vector<int64_t>, std::vector<int64_t>>;
  EXPECT_EQ(tabsOf(Masonry::split({window(1, 1600, 1000)})), (Columns{{1}, {}}));
  EXPECT_EQ(tabsOf(Masonry::split({window(1, 1600, 1000), window(2, 1600, 1000), window(3, 1600, 1000)})),
            (Columns{{1, 3}, {2}}));
  EXPECT_EQ(tabsOf(Masonry::split({window(1, 500, 1000), window(2, 2000, 1000), window(3, 2000, 1000),
                                   window(4, 2000, 1000)})),
            (Columns{{1}, {2, 3, 4}}));
  // Without a size a window weighs as 1.6 wide: the same as the first here, so the third goes left.
  EXPECT_EQ(tabsOf(Masonry::split({window(1, 0, 0), window(2, 1600, 1000), window(3, 1600, 0)})),
            (Columns{{1, 3}, {2}}));
  EXPECT_EQ(tabsOf(Masonry::split({})), (Columns{}));
}

TEST(RodaziGallery, TheActingTabAndTheCaptions) {
  std::map<int64_t, AgentPointer> pointers;
  EXPECT_FALSE(RodaziGallery::actingTab(pointers));
  pointers[3] = AgentPointer{.tab = 3, .serial = 7};
  pointers[5] = AgentPointer{.tab = 5, .serial = 9};
  EXPECT_EQ(RodaziGallery::actingTab(pointers), 5);
  pointers[6] = AgentPointer{.tab = 6, .serial = 9};
  EXPECT_EQ(RodaziGallery::actingTab(pointers), 5) << "equal serials keep the first in tab order";

  const auto w = window(5, 1600, 1000);
  EXPECT_EQ(RodaziGallery::detail(w, true, false), "Working here");
  EXPECT_EQ(RodaziGallery::detail(w, true, true), "Holding");
  EXPECT_EQ(RodaziGallery::detail(w, false, false), "Title 5");
  EXPECT_EQ(RodaziGallery::tileLabel(w, true, true), "App, held by Rodazi. Double tap to watch.");
  EXPECT_EQ(RodaziGallery::tileLabel(w, true, false), "App, Rodazi is working here. Double tap to watch.");
  EXPECT_EQ(RodaziGallery::tileLabel(w, false, false), "App, Title 5. Double tap to watch.");
}

}  // namespace
