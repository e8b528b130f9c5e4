#include "CorvaneEngine/Access/SystemDialogReader.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/AXRead.h"

namespace corvane {

namespace {

namespace asio = boost::asio;
namespace AX = platform::AX;

using DialogButtonMap = std::map<std::vector<int64_t>, platform::AXElement>;

// One candidate window of the app.
struct DialogCandidate {
  platform::Rect frame;
  std::optional<SystemDialog> dialog;
  DialogButtonMap buttons;
};

DialogTree dialogNode(platform::Accessibility& ax, const platform::AXElement& element, const std::vector<int64_t>& path,
                      int depth, int& budget, DialogButtonMap& buttons) {
  --budget;
  DialogTree node;
  node.role = axread::text(ax, element, AX::role).value_or("");
  if (node.role == SystemDialog::buttonRole) buttons[path] = element;
  if (depth <= SystemDialogReader::childDepth) {
    const auto children = axread::elements(ax, element, AX::children);
    for (std::size_t i = 0; i < children.size() && budget > 0; ++i) {
      auto childPath = path;
      childPath.push_back(int64_t(i));
      node.children.push_back(dialogNode(ax, children[i], childPath, depth + 1, budget, buttons));
    }
  }
  node.subrole = axread::text(ax, element, AX::subrole);
  node.value = axread::text(ax, element, AX::value);
  node.title = axread::text(ax, element, AX::title);
  node.description = axread::text(ax, element, AX::description);
  node.identifier = axread::text(ax, element, AX::identifier);
  return node;
}

struct DialogFound {
  SystemDialog dialog;
  DialogButtonMap buttons;
};

std::optional<DialogFound> dialogFind(platform::Accessibility& ax, int64_t pid, const platform::Rect& frame,
                                      int64_t id, const std::optional<std::string>& message) {
  if (pid <= 0 || pid > std::numeric_limits<int32_t>::max()) return std::nullopt;
  const auto app = ax.applicationElement(platform::Pid(pid));
  (void)ax.setMessagingTimeout(app, SystemDialogReader::timeout);
  std::vector<DialogCandidate> candidates;
  for (const auto& window : axread::elements(ax, app, AX::windows)) {
    auto windowFrame = axread::frame(ax, window);
    if (!windowFrame) continue;
    DialogCandidate c;
    c.frame = *windowFrame;
    int budget = SystemDialogReader::budget;
    auto tree = dialogNode(ax, window, {}, 0, budget, c.buttons);
    if (budget >= 1) c.dialog = SystemDialog::from(tree, 0);
    candidates.push_back(std::move(c));
  }
  std::vector<std::pair<platform::Rect, std::optional<SystemDialog>>> within;
  within.reserve(candidates.size());
  for (const auto& c : candidates) within.emplace_back(c.frame, c.dialog);
  auto unique = SystemDialog::unique(frame, within, id, message);
  if (!unique) return std::nullopt;
  return DialogFound{std::move(unique->second), std::move(candidates[unique->first].buttons)};
}

// Runs `work` on the queue and resumes the awaiting coroutine on its own executor with the result.
// A plain function (not a coroutine), so no lambda lives in a coroutine frame.
template <class T>
asio::awaitable<T> dialogOnQueue(SerialQueue& queue, std::function<T()> work) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [&queue](auto handler, std::function<T()> job) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        queue.post([h, job = std::move(job)] {
          T result = job();
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, result = std::move(result)]() mutable { std::move(*h)(std::move(result)); });
        });
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace

SystemDialogReader::SystemDialogReader(boost::asio::io_context& ctx, std::shared_ptr<platform::Accessibility> ax)
    : ax_(std::move(ax)), queue_(std::make_unique<SerialQueue>(ctx, queueLabel, queuePriority)) {}

SystemDialogReader::~SystemDialogReader() = default;

std::optional<SystemDialog> SystemDialogReader::readNow(platform::Accessibility& ax, int64_t pid,
                                                        const platform::Rect& frame, int64_t id) {
  auto found = dialogFind(ax, pid, frame, id, std::nullopt);
  if (!found) return std::nullopt;
  return std::move(found->dialog);
}

SystemDialogPress SystemDialogReader::pressNow(platform::Accessibility& ax, int64_t pid, const platform::Rect& frame,
                                               const SystemDialog& sent, int64_t index, const std::string& title) {
  auto found = dialogFind(ax, pid, frame, sent.id, sent.message);
  if (!found) return SystemDialogPress::refusedWith(std::nullopt);
  if (auto button = found->dialog.button(index, title)) {
    auto element = found->buttons.find(button->path);
    if (element != found->buttons.end() && ax.performAction(element->second, AX::press) == platform::AXError::success)
      return {SystemDialogPress::pressed, std::nullopt};
  }
  return SystemDialogPress::refusedWith(std::move(found->dialog));
}

boost::asio::awaitable<std::optional<SystemDialog>> SystemDialogReader::read(int64_t pid, platform::Rect frame,
                                                                              int64_t id) {
  std::function<std::optional<SystemDialog>()> job = [ax = ax_, pid, frame, id]() -> std::optional<SystemDialog> {
    if (!ax) return std::nullopt;
    return readNow(*ax, pid, frame, id);
  };
  return dialogOnQueue(*queue_, std::move(job));
}

boost::asio::awaitable<SystemDialogPress> SystemDialogReader::press(int64_t pid, platform::Rect frame,
                                                                    SystemDialog sent, int64_t index,
                                                                    std::string title) {
  std::function<SystemDialogPress()> job = [ax = ax_, pid, frame, sent = std::move(sent), index,
                                            title = std::move(title)] {
    if (!ax) return SystemDialogPress::refusedWith(std::nullopt);
    return pressNow(*ax, pid, frame, sent, index, title);
  };
  return dialogOnQueue(*queue_, std::move(job));
}

}  // namespace corvane
