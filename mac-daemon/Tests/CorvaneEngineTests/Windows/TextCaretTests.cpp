#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Windows/TextCaretDriver.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using platform::Rect;

namespace {

constexpr platform::Pid kCaretAppPid = 700;

// One frontmost app whose window holds the given elements.
std::string caretScene(const std::string& elements) {
  return R"({"hostPid": 500,
    "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                  "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
    "apps": [{"bundleId": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
              "running": {"pid": 700, "frontmost": true},
              "windows": [{"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600], "elements": [)" +
         elements + "]}]}]}";
}

const char* kPlainField = R"({"role": "AXTextField", "frame": [20, 40, 300, 24], "value": "hello"})";

struct TextCaretScenario : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);

  void load(const std::string& elements) {
    const auto err = mac->loadScene(boost::json::parse(caretScene(elements)));
    ASSERT_EQ(err, std::nullopt) << *err;
  }
  std::optional<platform::AXElement> focused() {
    auto r = mac->copyAttributeValue(mac->applicationElement(kCaretAppPid), platform::AX::focusedUIElement);
    if (!r.ok()) return std::nullopt;
    return std::get<platform::AXElement>(r.value);
  }
  Rect glyphOf(const platform::AXElement& e, int64_t i) {
    auto r = mac->copyParameterizedAttributeValue(e, platform::AX::boundsForRange, platform::AXRange{i, 1});
    return std::get<Rect>(r.value);
  }
  std::optional<TextCaretDriver::Snapshot> read() { return TextCaretDriver::read(*mac, *mac, nullptr, std::nullopt); }
};

TEST_F(TextCaretScenario, RangeBarsAtTheStartTheEndAndAroundASelection) {
  load(kPlainField);
  const auto field = focused();
  ASSERT_TRUE(field);
  EXPECT_EQ(TextCaretDriver::focusedText(*mac, *mac, nullptr, std::nullopt), field);
  struct Row {
    int64_t location, length;
    std::optional<double> startX, endX;  // expected bar positions
  };
  const Row rows[] = {
      {0, 0, glyphOf(*field, 0).x, std::nullopt},                // left edge of the first character
      {5, 0, glyphOf(*field, 4).maxX(), std::nullopt},           // after the last: right edge of the last
      {2, 0, glyphOf(*field, 2).x, std::nullopt},
      {1, 3, glyphOf(*field, 1).x, glyphOf(*field, 3).maxX()},   // the end bar is the last selected's right edge
  };
  for (const auto& row : rows) {
    ASSERT_EQ(mac->setAttributeValue(*field, platform::AX::selectedTextRange,
                                     platform::AXRange{row.location, row.length}),
              platform::AXError::success);
    const auto snap = read();
    ASSERT_TRUE(snap) << row.location;
    EXPECT_EQ(snap->via, TextCaretDriver::viaRange);
    EXPECT_EQ(snap->span, TextCaretSpan(row.location, row.length));
    EXPECT_EQ(snap->count, 5);
    ASSERT_TRUE(snap->start);
    EXPECT_EQ(snap->start->width, 0);
    EXPECT_DOUBLE_EQ(snap->start->x, *row.startX);
    EXPECT_GT(snap->start->height, 0);
    EXPECT_EQ(snap->end.has_value(), row.endX.has_value());
    if (row.endX) EXPECT_DOUBLE_EQ(snap->end->x, *row.endX);
    ASSERT_TRUE(snap->field);
    EXPECT_EQ(snap->field->size(), (platform::Size{300, 24}));
  }
}

TEST_F(TextCaretScenario, FieldsWithoutRangeBoundsAreMeasuredThroughMarkers) {
  load(R"({"role": "AXTextArea", "frame": [20, 40, 300, 60], "value": "markers only", "markers": true,
           "selection": [3, 0]})");
  auto snap = read();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->via, TextCaretDriver::viaMarker);
  ASSERT_TRUE(snap->start);
  EXPECT_EQ(snap->end, std::nullopt);  // a collapsed selection asks for no end bar

  const auto field = focused();
  ASSERT_EQ(mac->setAttributeValue(*field, platform::AX::selectedTextRange, platform::AXRange{2, 4}),
            platform::AXError::success);
  snap = read();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->via, TextCaretDriver::viaMarker);
  ASSERT_TRUE(snap->start && snap->end);
  EXPECT_LT(snap->start->x, snap->end->x);

  // Markers that fail too: the bars stay missing and say so.
  mac->inject("ax.AXSelectedTextMarkerRange", {.code = -25204, .pid = kCaretAppPid});
  snap = read();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->via, TextCaretDriver::viaNoBox);
  EXPECT_EQ(snap->start, std::nullopt);
}

TEST_F(TextCaretScenario, SecureFieldsAreNeverRead) {
  load(R"({"role": "AXTextField", "subrole": "AXSecureTextField", "frame": [20, 40, 300, 24], "value": "hunter2"},
          {"role": "AXWebArea", "frame": [0, 100, 800, 400], "value": "page text here", "selection": [0, 4]})");
  EXPECT_EQ(TextCaretDriver::focusedText(*mac, *mac, nullptr, std::nullopt), std::nullopt);
  EXPECT_EQ(TextSelectionHolder::find(*mac, kCaretAppPid), std::nullopt);  // no selection search either
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(TextCaretScenario, ASelectionOnAPageIsFoundOutsideTheField) {
  load(R"({"role": "AXButton", "title": "Go", "frame": [20, 10, 60, 24], "focused": true},
          {"role": "AXGroup", "frame": [0, 40, 800, 500], "children": [
             {"role": "AXWebArea", "frame": [0, 40, 800, 500], "value": "An empty page"},
             {"role": "AXWebArea", "frame": [0, 40, 800, 500], "value": "Some page text", "selection": [5, 4]}]})");
  EXPECT_EQ(TextCaretDriver::focusedText(*mac, *mac, nullptr, std::nullopt), std::nullopt);  // a button
  const auto snap = read();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->via, TextCaretDriver::viaOutsideField);
  EXPECT_EQ(snap->count, std::nullopt);
  EXPECT_EQ(snap->span, TextCaretSpan(0, 4));  // only the marker range knows the length
  ASSERT_TRUE(snap->start && snap->end);
  ASSERT_TRUE(snap->field);
  EXPECT_EQ(snap->field->size(), (platform::Size{800, 500}));
}

TEST_F(TextCaretScenario, TheWindowSearchSpendsAtMost400Elements) {
  auto sceneWith = [](int fillers) {
    std::string group = R"({"role": "AXGroup", "frame": [0, 40, 10, 10], "children": [)";
    for (int i = 0; i < fillers; ++i) group += std::string(i ? "," : "") + R"({"role": "AXGroup", "frame": [0, 0, 1, 1]})";
    group += "]}";
    return R"({"role": "AXButton", "title": "Go", "frame": [20, 10, 60, 24], "focused": true},)" + group +
           R"(,{"role": "AXWebArea", "frame": [0, 40, 800, 500], "value": "Some page text", "selection": [5, 4]})";
  };
  struct Row {
    int fillers;
    bool found;
  };
  for (const auto& row : {Row{10, true}, Row{385, true}, Row{400, false}}) {
    load(sceneWith(row.fillers));
    EXPECT_EQ(TextSelectionHolder::find(*mac, kCaretAppPid).has_value(), row.found) << row.fillers;
  }
}

TEST(TextCaretValues, ReadersTakeOnlyTheirKinds) {
  EXPECT_EQ(TextCaretAX::range(platform::AXValue(platform::AXRange{2, 3})), (platform::AXRange{2, 3}));
  EXPECT_EQ(TextCaretAX::range(platform::AXValue(int64_t(2))), std::nullopt);
  EXPECT_EQ(TextCaretAX::rect(platform::AXValue(Rect{1, 2, 3, 4})), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(TextCaretAX::rect(platform::AXValue(platform::Size{3, 4})), std::nullopt);
}

}  // namespace
