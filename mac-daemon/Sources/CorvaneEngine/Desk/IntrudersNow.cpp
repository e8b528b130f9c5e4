#include "CorvaneEngine/Desk/IntrudersNow.h"

#include "CorvaneEngine/Rodazi/AgentWorkspace.h"

namespace corvane {

boost::asio::awaitable<void> IntrudersNow::sendBackIntrudersNow(platform::Displays& displays,
                                                                boost::asio::any_io_executor main,
                                                                platform::Rect virtualBounds, std::string reason,
                                                                SendBack sendBack) {
  if (!(virtualBounds.width > 0) || !sendBack) co_return;
  const platform::Rect screen = displays.bounds(displays.mainDisplay());
  const auto visible =
      co_await AgentWorkspace::visibleAreaOnMain(std::move(main), displays, {screen.midX(), screen.midY()});
  if (!visible) co_return;
  co_await sendBack(virtualBounds, *visible, std::move(reason));
}

}  // namespace corvane
