#include "CorvaneEngine/Desk/IntrudersNow.h"

#include "CorvaneEngine/Rodazi/AgentWorkspace.h"

namespace corvane {

boost::asio::awaitable<void> IntrudersNow::sendBackIntrudersNow(platform::Displays& displays,
                                                                platform::Rect virtualBounds, std::string reason,
                                                                SendBack sendBack) {
  if (!(virtualBounds.width > 0) || !sendBack) co_return;
  const platform::Rect main = displays.bounds(displays.mainDisplay());
  const auto visible = AgentWorkspace::visibleArea(displays, {main.midX(), main.midY()});
  if (!visible) co_return;
  co_await sendBack(virtualBounds, *visible, std::move(reason));
}

}  // namespace corvane
