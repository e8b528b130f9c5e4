#pragma once
// The client's record of one tab the Mac mirrors (a window, the whole display as
// tab 0, or a system prompt shown as a tab), read from one element of a "tabs"
// message's "items", and the rules the client derives from it: special ids,
// who drives the tab, and the scale steps offered, labelled and sent.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Tabs/FloatingLayout.h"
#include "TethraKit/Tabs/TabIdentity.h"

namespace tethra {

enum class PromptKind { system, dialog, tool };
std::string_view rawValue(PromptKind k);
// Exactly "system", "dialog" or "tool"; any other text, other letter case included, is no kind.
std::optional<PromptKind> promptKindFromRaw(std::string_view raw);
// Dialogs and tools float over the tab they belong to; a system prompt is a card of its own.
constexpr bool isFloating(PromptKind k) { return k == PromptKind::dialog || k == PromptKind::tool; }

struct MirrorTab {
  static constexpr int64_t displayId = 0;
  static constexpr int64_t noActiveTab = -1;
  static constexpr int64_t newTabId = -2;
  static constexpr int64_t defaultScale = 2;
  static constexpr std::array<int64_t, 10> scales = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  static constexpr std::array<int64_t, 4> legacyScales = {1, 2, 3, 4};
  static constexpr std::string_view rodaziController = "rodazi";

  int64_t id = 0;
  std::string app;
  std::string title;
  int64_t width = 0;
  int64_t height = 0;
  int64_t windowId = 0;
  bool adapted = false;
  bool fixed = false;
  std::optional<int64_t> minWidth;
  bool fixedWidth = false;
  // The virtual display it asked for was not available: the window was
  // fitted on the Mac's own screen.
  bool virtualUnavailable = false;
  int64_t scale = defaultScale;
  std::optional<int64_t> zoomSteps;
  std::optional<TabOwner> owner;
  std::optional<std::string> controller;
  std::optional<std::string> bundleId;
  bool isPrompt = false;
  std::optional<int64_t> pid;
  std::optional<PromptKind> promptKind;
  std::optional<int64_t> basePid;
  bool isAbout = false;
  std::optional<FloatingLayout::Point> closeAt;
  std::optional<std::vector<int64_t>> scaleWidths;

  friend bool operator==(const MirrorTab&, const MirrorTab&) = default;

  // Nothing when the object has no integer "id" or no text "app". Every other
  // key is read by itself; a value of the wrong type, or a number that is not
  // finite, counts as missing. The owner is never read from the wire.
  static std::optional<MirrorTab> fromJson(const boost::json::object& json);
  // The elements of "items" that read as records, in their order; none when
  // any element is no record at all.
  static std::vector<MirrorTab> list(const boost::json::value* items);

  bool isDisplay() const { return id == displayId; }
  bool isForeign() const { return owner.has_value(); }
  bool isControlledByRodazi() const { return controller && *controller == rodaziController; }
  bool isFloatingPrompt() const {
    return isPrompt && promptKind && isFloating(*promptKind);
  }
  MirrorTab owned(TabOwner by) const;
  TabKey chipKey() const;

  // base ÷ divisor rounded half away from zero; the divisor is 6.4 for step 6
  // and the step for any other, a step below 1 counting as 1.
  static int64_t windowWidth(int64_t base, int64_t scale);
  static std::vector<int64_t> offeredScales(std::optional<int64_t> base, bool desktop, std::optional<int64_t> minWidth,
                                            bool fixedWidth, int64_t current,
                                            const std::optional<std::vector<int64_t>>& landed);
  static std::vector<int64_t> distinctScales(const std::vector<int64_t>& landed, int64_t current);
  static std::string scaleLabel(int64_t scale, const std::vector<int64_t>& among);
  static int64_t sentScale(int64_t scale, bool nativeBase);
};

// Swiping between tabs as pages of a carousel; offsets and strides in points,
// a positive drag moving toward lower indexes.
namespace TabCarouselMath {
inline constexpr double commitFraction = 0.35;  // of a page stride the drag must cover
inline constexpr double flingFraction = 0.5;    // of a page stride the predicted end must reach
inline constexpr double edgeResistance = 0.35;  // the factor of a drag past either end
// The index of the first record whose chip key is `selected`; 0 when none is.
size_t selectedIndex(const std::vector<MirrorTab>& tabs, const TabKey& selected);
double resisted(double drag, int64_t index, int64_t count);
// The page a swipe settles on: one page at most, by the fling first, then the drag.
int64_t target(int64_t index, int64_t count, double drag, double predicted, double stride);
double pageShift(double drag, double pageWidth, double stride);
}  // namespace TabCarouselMath

}  // namespace tethra
