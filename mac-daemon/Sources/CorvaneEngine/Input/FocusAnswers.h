#pragma once
// The assistant's focus question: which element has the keyboard focus in the
// window its keys go to, once its own pending clicks have landed; the log
// line of an answer; and the rule by which a menu request addressed to the
// whole desktop still concerns the app in front of the Mac.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Access/AXRequest.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/Geometry.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

class FocusAnswers : public std::enable_shared_from_this<FocusAnswers> {
 public:
  static constexpr std::string_view clickPending = "her click has not landed yet";
  static constexpr std::string_view noWindow = "her keys have no window of hers to go to";
  static constexpr std::string_view frontChanged = "the app in front of the Mac changed; read its menus again";
  static constexpr std::string_view noFrontApp = "no app is in front of the Mac";

  // The tab that receives the assistant's keys, as far as the answer needs it.
  struct KeyboardTab {
    int64_t id = 0;
    std::optional<int64_t> pid;      // the window's process; none: the tab shows no window
    std::optional<std::string> app;  // the window's app name
    platform::Rect displayBounds;
  };

  struct Services {
    std::function<void(const std::string&)> log;
    std::function<void(ViewerId, const ServerMessage&)> send;
    // True once the assistant's pending clicks of the viewer landed (at most 1.5 s); unset: nothing pends.
    std::function<boost::asio::awaitable<bool>(ViewerId)> waitForAgentClicks;
    std::function<std::optional<KeyboardTab>(ViewerId)> keyboardTab;
    std::function<std::optional<FocusProbe::Reading>(std::optional<int64_t> pid)> focusReader;
  };

  static std::shared_ptr<FocusAnswers> make(boost::asio::io_context& ctx, SerialQueue& focusQueue, Services services);

  void answerFocus(const std::string& id, ViewerId viewer);

  static std::string focusLine(int64_t tab, const FocusProbe::Reading& reading, bool editingText);
  static bool readsTheFrontApp(const AXRequest& request, const FrontmostApp& front);

 private:
  FocusAnswers(boost::asio::io_context& ctx, SerialQueue& focusQueue, Services services);
  boost::asio::awaitable<void> answering(std::string id, ViewerId viewer);
  void log(const std::string& line) const;
  void send(ViewerId viewer, const ServerMessage& message) const;

  boost::asio::io_context& ctx_;
  SerialQueue& focusQueue_;
  const Services services_;
};

}  // namespace corvane
