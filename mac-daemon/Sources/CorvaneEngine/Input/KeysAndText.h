#pragma once
// The input component's second half: keys and text, precision taps and their
// lab, the text caret, and the assistant's focus and text answers. It joins
// the input component (`ViewerInput`) when that registers its routes, reaches
// the first half (focused tab, mapping, click path, focus probe, context-menu
// touch) through it, and owns the pieces that keep the state of this half:
// `KeyRouting`, `PrecisionTaps`, `PrecisionLabs`, `TextAnswers`, `FocusAnswers`.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Access/AXResult.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Input/FocusAnswers.h"
#include "CorvaneEngine/Input/KeyRouting.h"
#include "CorvaneEngine/Input/PrecisionLabs.h"
#include "CorvaneEngine/Input/PrecisionTaps.h"
#include "CorvaneEngine/Input/TextAnswers.h"

namespace corvane {

class EngineCore;
class ViewerInput;

// What this half reaches beyond the input component; the hub fills it, tests
// fill it with fakes. An unset reader reads nothing, an unset action is skipped.
struct KeysAndTextServices {
  // The owner's keyboard path: a named key with modifiers.
  std::function<void(const std::string& name, const std::vector<KeyModifier>&)> keyStroke;
  // An app's menu bar (scope "tab-<id>"); unset: the read fails and ⌘W reaches the app.
  std::function<AXResult(int64_t pid, const std::string& scope)> menus;
  // Whether a viewer may close a tab, and closing its window on the Mac.
  std::shared_ptr<TabWindowCloser> tabCloser;
  PrecisionTaps::Reader precisionReader;
  double precisionProbeLimit = 0.18;
  std::shared_ptr<PrecisionLabWindow> precisionLab;
  // The driver's-seat check before the lab opens (takeover false, label "laboratório").
  std::function<boost::asio::awaitable<bool>(ViewerId, bool takeover, std::string label)> takesTheMac;
  std::function<boost::asio::awaitable<std::vector<WindowInfo>>()> listWindows;
  std::function<void(std::vector<WindowInfo>)> setWindowCache;
  // Closes a tab without a watcher (the tabs' closing); run on the serial chain.
  std::function<boost::asio::awaitable<void>(int64_t tabId)> closeTab;
  std::function<std::optional<TextCaretDriver::Snapshot>(std::optional<int64_t> pid)> caretReader;
  std::function<std::optional<std::vector<AXTextItem>>(const platform::PixelBuffer&, std::optional<AXFrame>)>
      textReader;
  std::function<int64_t()> textWarmUp;
  std::function<std::vector<std::string>()> textLanguages;
};

class KeysAndText : public std::enable_shared_from_this<KeysAndText> {
 public:
  static constexpr std::string_view labLabel = "laboratório";

  static std::shared_ptr<KeysAndText> make(EngineCore& core, std::weak_ptr<ViewerInput> input,
                                           KeysAndTextServices services);

  // Routes: text, key, the precision messages, the lab and the caret; the
  // gate's precision settle.
  void join();

  void beginPrecisionTap(ViewerId viewer, const client::PrecisionTap& m);
  void settlePrecision(ViewerId viewer, std::string_view reason);
  // A click at a precision tap's point, without glide or landing watch, then the focus probe.
  void deliverPrecisionClick(ViewerId viewer, int64_t tabId, platform::Point point, bool preserveKeyboard);
  bool stillAims(ViewerId viewer, int64_t tabId, const platform::Rect& bounds) const;
  void answerFocus(const std::string& id, ViewerId viewer);
  void answerText(const std::string& id, int64_t tab, std::optional<AXFrame> region, ViewerId viewer);
  void warmTextReader();

  // The lab as tab opening and closing see it.
  std::optional<int64_t> labWindow(ViewerId viewer) const { return labs->window(viewer); }
  void noteLabTab(ViewerId viewer, int64_t tabId) { labs->noteTab(viewer, tabId); }
  void labTabClosed(int64_t tabId) { labs->tabClosed(tabId); }
  void closePrecisionLab(ViewerId viewer) { labs->close(viewer); }

  // The viewer left: its tap and offer go silently, its lab closes, its caret entry goes.
  void forget(ViewerId viewer);

  std::shared_ptr<KeyRouting> keys;
  std::shared_ptr<PrecisionTaps> precision;
  std::shared_ptr<PrecisionLabs> labs;
  std::shared_ptr<TextAnswers> text;
  std::shared_ptr<FocusAnswers> focus;

 private:
  KeysAndText(EngineCore& core, std::weak_ptr<ViewerInput> input, KeysAndTextServices services);
  void build();

  EngineCore& core_;
  const std::weak_ptr<ViewerInput> input_;
  const KeysAndTextServices services_;
};

}  // namespace corvane
