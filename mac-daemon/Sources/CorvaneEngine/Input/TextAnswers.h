#pragma once
// Two readings of text on the Mac. The text caret, for a device: the caret and
// selection of the focused field (or a selection outside a field), read on
// the caret queue after the delay the device asked for, only while the
// request is still the viewer's newest, and answered as fractions of the
// tab's picture. The text answer, for the assistant: the words recognised in
// the last picture of a tab, on the text queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXFrame.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Policies/TextCaret.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "CorvaneEngine/Windows/TextCaretDriver.h"
#include "platform/Geometry.h"
#include "platform/ScreenCapture.h"

namespace corvane {

class SerialQueue;

class TextAnswers : public std::enable_shared_from_this<TextAnswers> {
 public:
  // Caret readings that take at least this long are logged.
  static constexpr HostClock::duration slowCaret = std::chrono::milliseconds(20);
  static constexpr std::string_view personAsksText = "only Rodazi reads the words of her window";

  // The viewer's focused tab as the caret request found it.
  struct CaretTab {
    int64_t id = 0;
    std::optional<int64_t> pid;  // none for the desktop tab
    platform::Rect displayBounds;
  };

  struct Services {
    std::function<void(const std::string&)> log;
    std::function<void(ViewerId, const ServerMessage&)> send;
    std::function<bool(ViewerId)> isAgent;
    std::function<std::optional<CaretTab>(ViewerId)> focusedTab;
    // The focused field's caret, else a selection outside a field (never a password field).
    std::function<std::optional<TextCaretDriver::Snapshot>(std::optional<int64_t> pid)> caretReader;
    // The tab's last captured picture; none without the tab or a picture.
    std::function<platform::PixelBufferRef(int64_t tabId)> lastPicture;
    std::function<std::optional<std::vector<AXTextItem>>(const platform::PixelBuffer&, std::optional<AXFrame>)>
        textReader;
    // Warming: the warm-up and its languages.
    std::function<int64_t()> warmUp;
    std::function<std::vector<std::string>()> languages;
  };

  static std::shared_ptr<TextAnswers> make(SerialQueue& caretQueue, SerialQueue& textQueue, Services services);

  void handleTextCaret(ViewerId viewer, const TextCaretRequest& request);
  void answerText(const std::string& id, int64_t tab, std::optional<AXFrame> region, ViewerId viewer);
  void warmTextReader();
  // The viewer left: its newest request is forgotten (ids are never reused).
  void forget(ViewerId viewer);

  std::optional<int64_t> latest(ViewerId viewer) const;
  // The answer to a caret request from a reading.
  static TextCaretAnswer answer(int64_t tab, int64_t seq, const std::optional<TextCaretDriver::Snapshot>& snapshot,
                                const platform::Rect& bounds);
  // The log line of a slow caret reading.
  static std::string caretLine(int64_t milliseconds, const std::optional<TextCaretDriver::Snapshot>& snapshot);

 private:
  TextAnswers(SerialQueue& caretQueue, SerialQueue& textQueue, Services services);
  void log(const std::string& line) const;
  void send(ViewerId viewer, const ServerMessage& message) const;
  void readCaret(ViewerId viewer, int64_t seq, const CaretTab& tab);

  SerialQueue& caretQueue_;
  SerialQueue& textQueue_;
  const Services services_;
  Box<std::map<ViewerId, int64_t>> latest_;
};

}  // namespace corvane
