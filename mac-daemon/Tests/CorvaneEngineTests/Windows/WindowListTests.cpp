#include <gtest/gtest.h>

#include "CorvaneEngine/Windows/WindowList.h"

using namespace corvane;
using platform::PropertyValue;
using platform::WindowRecord;

namespace {

struct ListedWindows : platform::WindowServer {
  std::optional<std::vector<WindowRecord>> records;
  uint32_t askedOptions = 0;
  std::optional<std::vector<WindowRecord>> copyWindowInfo(uint32_t options, platform::WindowNumber) override {
    askedOptions = options;
    return records;
  }
};

WindowRecord listedRecord(int64_t number, int64_t pid, platform::Rect b, int64_t layer = 0,
                          std::optional<PropertyValue> alpha = PropertyValue(1.0)) {
  WindowRecord r;
  r.values[platform::kCGWindowNumber] = number;
  r.values[platform::kCGWindowOwnerPID] = pid;
  r.values[platform::kCGWindowLayer] = layer;
  r.values[platform::kCGWindowBounds] =
      platform::NumberDictionary{{{"X", b.x}, {"Y", b.y}, {"Width", b.width}, {"Height", b.height}}};
  if (alpha) r.values[platform::kCGWindowAlpha] = *alpha;
  return r;
}

TEST(WindowListOnScreen, KeepsOnlyUsableRecordsInServerOrder) {
  ListedWindows server;
  EXPECT_TRUE(WindowList::onScreen(server).empty());  // no list at all
  EXPECT_EQ(server.askedOptions,
            uint32_t(platform::kCGWindowListOptionOnScreenOnly | platform::kCGWindowListExcludeDesktopElements));

  auto noNumber = listedRecord(9, 1, {0, 0, 50, 50});
  noNumber.values.erase(platform::kCGWindowNumber);
  auto textLayer = listedRecord(10, 1, {0, 0, 50, 50});
  textLayer.values[platform::kCGWindowLayer] = std::string("0");
  auto badBounds = listedRecord(11, 1, {0, 0, 50, 50});
  badBounds.values[platform::kCGWindowBounds] = platform::NumberDictionary{{{"X", 0.0}, {"Y", 0.0}}};
  server.records = std::vector<WindowRecord>{
      listedRecord(1, 100, {0, 0, 300, 200}),
      listedRecord(2, 100, {0, 0, 300, 200}, 0, PropertyValue(0.0)),       // transparent: out
      listedRecord(3, 101, {10, 10, 300, 200}, 0, std::nullopt),           // no alpha key: in
      listedRecord(4, 101, {10, 10, 1, 200}),                              // 1 point wide: out
      listedRecord(5, 101, {10, 10, 2, 2}),                                // 2 points: in
      listedRecord(6, 102, {0, 0, 300, 200}, 0, PropertyValue(std::string("1"))),  // alpha unreadable: in
      noNumber, textLayer, badBounds,
  };
  const auto list = WindowList::onScreen(server);
  std::vector<int64_t> ids;
  for (auto& w : list) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 5, 6}));
  EXPECT_EQ(list[1], (WindowTarget{3, 101, {10, 10, 300, 200}, 0}));
}

TEST(WindowListLookups, WindowByNumberAndTopmostClickableOfAProcess) {
  const std::vector<WindowTarget> list{
      {20, 7, {0, 0, 500, 500}, 20},   // the process's own window on a layer that takes no press
      {21, 8, {0, 0, 500, 500}, 0},    // another process in front
      {22, 7, {100, 100, 200, 200}, 0},
      {23, 7, {0, 0, 500, 500}, 0},
      {24, 7, {0, 0, 500, 500}, 101},
  };
  EXPECT_EQ(WindowList::window(22, list)->pid, 7);
  EXPECT_EQ(WindowList::window(99, list), std::nullopt);
  EXPECT_EQ(WindowList::window(22, {}), std::nullopt);

  struct Row {
    platform::Point at;
    std::optional<int64_t> id;
  };
  const Row rows[] = {
      {{150, 150}, 22},           // the frontmost of two that contain the point; layer 20 skipped
      {{50, 50}, 23},
      {{100, 100}, 22},           // the left and top edges are inside
      {{300, 300}, 23},           // 22's right and bottom edges are outside
      {{600, 600}, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto hit = WindowList::topmost(7, row.at, list);
    EXPECT_EQ(hit ? std::optional(hit->id) : std::nullopt, row.id) << row.at.x << "," << row.at.y;
  }
  EXPECT_EQ(WindowList::topmost(9, {50, 50}, list), std::nullopt);
  for (int64_t layer : {0, 3, 8, 101}) EXPECT_TRUE(WindowList::isClickableLayer(layer));
  for (int64_t layer : {-1, 1, 20, 24, 25}) EXPECT_FALSE(WindowList::isClickableLayer(layer));
}

}  // namespace
