#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "ProbeScene.h"

using namespace corvane;
using namespace std::chrono_literals;
using platform::AX::focused;
using probe_test::kEditor;

namespace {

struct FocusProbeTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::vector<platform::AXElement> elements = probe_test::loadProbeScene(*mac);
  std::shared_ptr<FocusProbe> focus = FocusProbe::make(mac, mac);
  SelectionProbe selection{focus};

  void focusOn(std::size_t element, platform::AXRange selected) {
    ASSERT_EQ(mac->setAttributeValue(elements.at(element), focused, platform::AXValue(true)),
              platform::AXError::success);
    ASSERT_EQ(mac->setAttributeValue(elements.at(element), platform::AX::selectedTextRange, selected),
              platform::AXError::success);
  }
  std::size_t preparations(platform::Pid pid) {
    std::size_t n = 0;
    for (auto& e : mac->journal("ax.set"))
      if (e.detail.contains("pid") && e.detail.at("pid").to_number<int64_t>() == pid &&
          e.detail.at("attribute").as_string() == platform::AX::manualAccessibility)
        ++n;
    return n;
  }
  platform::Rect characterBox(std::size_t element, int64_t index) {
    auto range = std::get<platform::AXTextMarkerRange>(
        mac->copyAttributeValue(elements.at(element), platform::AX::selectedTextMarkerRange).value);
    auto start = range.start;
    for (int64_t i = 0; i < index; ++i)
      start = std::get<platform::AXTextMarker>(mac->copyParameterizedAttributeValue(
          elements.at(element), platform::AX::nextTextMarkerForTextMarker, start).value);
    auto next = std::get<platform::AXTextMarker>(mac->copyParameterizedAttributeValue(
        elements.at(element), platform::AX::nextTextMarkerForTextMarker, start).value);
    return std::get<platform::Rect>(mac->copyParameterizedAttributeValue(
        elements.at(element), platform::AX::boundsForTextMarkerRange, platform::AXTextMarkerRange{start, next}).value);
  }
};

TEST_F(FocusProbeTest, FrontmostAppLeavesOutTheProductsOwnApps) {
  auto front = FrontmostApp::current(*mac);
  ASSERT_TRUE(front);
  EXPECT_EQ(*front, (FrontmostApp{kEditor, std::string("com.test.Editor")}));
}

TEST_F(FocusProbeTest, AProcessIsPreparedOnceAndAgainAfterItsIdIsReused) {
  for (std::optional<int64_t> none : {std::optional<int64_t>{}, std::optional<int64_t>{0},
                                      std::optional<int64_t>{-4}, std::optional<int64_t>{int64_t(1) << 40}})
    focus->prepare(none);
  EXPECT_TRUE(mac->journal("ax.set").empty());
  focus->prepare(kEditor);
  focus->prepare(kEditor);
  EXPECT_EQ(preparations(kEditor), 1u);
  EXPECT_TRUE(focus->isPrepared(kEditor));

  // The app quits and a new one gets the same process id: it needs preparing again.
  ASSERT_TRUE(mac->terminate(kEditor));
  driver.runUntilIdle();
  EXPECT_FALSE(focus->isPrepared(kEditor));
  mac->setNextPid(kEditor);
  platform::OpenConfiguration config;
  mac->openApplication("/Applications/Editor.app", config, [](auto&&...) {});
  driver.runUntilIdle();
  ASSERT_TRUE(mac->runningApplication(kEditor));
  focus->prepare(kEditor);
  EXPECT_EQ(preparations(kEditor), 2u);
}

TEST_F(FocusProbeTest, FocusReadings) {
  struct Row {
    std::size_t element;
    bool editable;
    std::string role;
    std::optional<std::string> subrole;
  };
  const Row rows[] = {{0, true, "AXTextArea", std::nullopt},
                      {2, true, "AXTextField", std::string("AXSecureTextField")}};
  for (const auto& row : rows) {
    ASSERT_EQ(mac->setAttributeValue(elements.at(row.element), focused, platform::AXValue(true)),
              platform::AXError::success);
    auto reading = focus->read(std::nullopt);  // the frontmost app
    ASSERT_TRUE(reading) << row.role;
    EXPECT_EQ(reading->editable, row.editable);
    EXPECT_EQ(reading->role, row.role);
    EXPECT_EQ(reading->subrole, row.subrole);
    ASSERT_TRUE(reading->frame);
    EXPECT_GT(reading->frame->width, 0);
  }
  EXPECT_EQ(preparations(kEditor), 1u);
  EXPECT_FALSE(focus->read(int64_t(99999)));  // no such app
}

TEST_F(FocusProbeTest, SelectionNeedsASelectedRangeOutsidePasswordFields) {
  focusOn(0, {0, 0});
  EXPECT_FALSE(selection.read(kEditor, {150, 150}));
  focusOn(2, {0, 3});
  EXPECT_FALSE(selection.read(kEditor, {120, 410}));
}

TEST_F(FocusProbeTest, SelectionOfAPlainFieldIsDecidedDirectly) {
  focusOn(0, {0, 5});
  auto box = std::get<platform::Rect>(
      mac->copyParameterizedAttributeValue(elements[0], platform::AX::boundsForRange, platform::AXRange{1, 1}).value);
  auto on = selection.read(kEditor, {box.x + box.width / 2, box.y + box.height / 2});
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->covers);
  EXPECT_TRUE(on->focus.editable);
  EXPECT_NE(on->evidence.find(" índice 1 "), std::string::npos) << on->evidence;
  EXPECT_NE(on->evidence.find(" · direto"), std::string::npos) << on->evidence;

  auto off = selection.read(kEditor, {box.x + 200, box.y + box.height / 2});
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->covers);
  EXPECT_EQ(off->evidence.find(" · direto"), std::string::npos);
}

TEST_F(FocusProbeTest, TheMarkerWalkFindsTheThirdSelectedCharacter) {
  focusOn(1, {0, 6});
  const auto box = characterBox(1, 2);
  const platform::Point point{box.x + box.width - 1, box.y + box.height / 2};
  auto reading = selection.read(kEditor, point);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->covers);
  const auto& evidence = reading->evidence;
  EXPECT_NE(evidence.find(" índice nil "), std::string::npos) << evidence;  // no character bounds by range
  EXPECT_EQ(evidence.find(" · direto"), std::string::npos) << evidence;
  EXPECT_NE(evidence.find(" [0 "), std::string::npos) << evidence;
  EXPECT_NE(evidence.find(" [2 "), std::string::npos) << evidence;
  EXPECT_EQ(evidence.find(" [3 "), std::string::npos) << evidence;
  const auto marker = evidence.find(" · marcador 2 ");
  ASSERT_NE(marker, std::string::npos) << evidence;
  EXPECT_NE(evidence.find(" caixa (", marker), std::string::npos) << evidence;

  // Outside the selection's box, grown by 4 points, the walk is skipped.
  auto far = selection.read(kEditor, {box.x + 300, box.y + box.height / 2});
  ASSERT_TRUE(far);
  EXPECT_FALSE(far->covers);
  EXPECT_NE(far->evidence.find(" · fora da caixa ("), std::string::npos) << far->evidence;
}

TEST_F(FocusProbeTest, ASlowAppEndsTheWalkAtItsTimeLimit) {
  focusOn(1, {0, 8});
  const auto box = characterBox(1, 6);
  mac->setResponseTime(kEditor, 15ms);
  auto reading = selection.read(kEditor, {box.x + box.width - 1, box.y + box.height / 2});
  ASSERT_TRUE(reading);
  EXPECT_FALSE(reading->covers);
  const std::string tail = " · limite";
  ASSERT_GE(reading->evidence.size(), tail.size());
  EXPECT_EQ(reading->evidence.substr(reading->evidence.size() - tail.size()), tail) << reading->evidence;
}

}  // namespace
