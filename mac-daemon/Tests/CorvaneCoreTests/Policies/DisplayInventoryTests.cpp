#include <gtest/gtest.h>

#include "CorvaneCore/Policies/DisplayInventory.h"

using namespace corvane;
using InventoryScreen = DisplayInventory::Screen;
using platform::Rect;

namespace {

const InventoryScreen inventoryOwnVirtual{7, DisplayInventory::vornVendor, DisplayInventory::vornModel, false};
const InventoryScreen inventoryPlaceholder{8, DisplayInventory::placeholderVendor, DisplayInventory::placeholderModel, false};
const InventoryScreen inventoryBuiltin{1, 1552, 41234, true};
const InventoryScreen inventoryMonitor{2, 0x10AC, 0x4242, false};
const InventoryScreen inventoryMonitor2{3, 0x10AC, 0x4243, false};

}  // namespace

TEST(DisplayInventory, PlaceholderCodesAreFourLettersBigEndian) {
  EXPECT_EQ(DisplayInventory::placeholderVendor, 0x56495254u);  // "VIRT"
  EXPECT_EQ(DisplayInventory::placeholderModel, 0x44495350u);   // "DISP"
  EXPECT_NE(std::pair(DisplayInventory::placeholderVendor, DisplayInventory::placeholderModel),
            std::pair(DisplayInventory::vornVendor, DisplayInventory::vornModel));
}

TEST(DisplayInventory, MonitorsAndTheOwnersOne) {
  struct Case {
    const char* name;
    uint32_t main;
    std::vector<InventoryScreen> screens;
    bool hasMonitor;
    std::optional<InventoryScreen> owner;
  } cases[] = {
      {"only the host's own display", 7, {inventoryOwnVirtual}, false, std::nullopt},
      {"only virtual identities", 7, {inventoryOwnVirtual, inventoryPlaceholder}, false, std::nullopt},
      {"a display with other codes", 7, {inventoryOwnVirtual, inventoryMonitor}, true, inventoryMonitor},
      {"a built-in panel with the placeholder codes",
       9,
       {InventoryScreen{9, DisplayInventory::placeholderVendor, DisplayInventory::placeholderModel, true}},
       true,
       InventoryScreen{9, DisplayInventory::placeholderVendor, DisplayInventory::placeholderModel, true}},
      {"main preferred", 3, {inventoryMonitor, inventoryBuiltin, inventoryMonitor2}, true, inventoryMonitor2},
      {"main virtual: the built-in panel", 7, {inventoryOwnVirtual, inventoryMonitor, inventoryBuiltin}, true,
       inventoryBuiltin},
      {"no built-in panel: the first monitor", 7, {inventoryOwnVirtual, inventoryMonitor2, inventoryMonitor}, true,
       inventoryMonitor2},
      {"nothing", 1, {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayInventory::hasMonitor(c.screens), c.hasMonitor) << c.name;
    EXPECT_EQ(DisplayInventory::ownerMonitor(c.main, c.screens), c.owner) << c.name;
  }
  EXPECT_FALSE(DisplayInventory::keepsVirtualDisplay(true, false));
  EXPECT_TRUE(DisplayInventory::keepsVirtualDisplay(true, true));
  EXPECT_TRUE(DisplayInventory::keepsVirtualDisplay(false, false));
  EXPECT_TRUE(DisplayInventory::keepsVirtualDisplay(false, true));
}

TEST(DisplayShift, DeltaAndWindowOrigins) {
  EXPECT_EQ(DisplayShift::delta({0, 0, 1000, 800}, {0, 0, 2000, 900}), std::nullopt);  // equal origins
  EXPECT_EQ(DisplayShift::delta({0, 0, 0, 800}, {100, 0, 1000, 800}), std::nullopt);
  EXPECT_EQ(DisplayShift::delta({0, 0, 1000, 800}, {100, 0, 0, 800}), std::nullopt);
  EXPECT_EQ(DisplayShift::delta({3000, 0, 1000, 800}, {2500, 100, 1000, 800}), (platform::Size{-500, 100}));

  const Rect moved{2500, 100, 1000, 800};
  const platform::Size delta{-500, 100};
  EXPECT_EQ(DisplayShift::windowOrigin({2600, 200, 300, 300}, delta, moved), std::nullopt);  // still on it
  EXPECT_EQ(DisplayShift::windowOrigin({3600, 50, 300, 300}, delta, moved), (platform::Point{3100, 150}));
  EXPECT_EQ(DisplayShift::windowOrigin({5000, 50, 300, 300}, delta, moved), std::nullopt);  // would land outside
}

TEST(DisplayWakeRetry, KeepsWakingWhileWanted) {
  using namespace std::chrono_literals;
  EXPECT_TRUE(DisplayWakeRetry::keepsTrying(59.9s));
  EXPECT_FALSE(DisplayWakeRetry::keepsTrying(60s));
  EXPECT_TRUE(DisplayWakeRetry::retriesAfterFailure(false));
  EXPECT_FALSE(DisplayWakeRetry::retriesAfterFailure(true));

  struct Case {
    int64_t generation, current;
    bool active, started, watched, wanted;
  } cases[] = {
      {3, 3, true, false, true, true},  {3, 3, true, true, true, false}, {3, 3, false, false, true, false},
      {3, 3, true, false, false, false}, {3, 4, true, false, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayWakeRetry::stillWanted(c.generation, c.current, c.active, c.started, c.watched), c.wanted);
}
