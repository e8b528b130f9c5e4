#include "CorvaneEngine/Terminal/TmuxControlClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <thread>

#include "CorvaneCore/Async.h"

namespace corvane {

// Shared by the client, its output thread and its queued work, so that a client may be
// released while its process still runs.
struct TmuxControlClient::State {
  State(platform::ProcessRequest p, boost::asio::io_context& ctx)
      : process(std::move(p)), context(ctx), delivery(ctx, "corvane.terminal.control") {}

  platform::ProcessRequest process;
  boost::asio::io_context& context;
  SerialQueue delivery;
  std::mutex lock;  // guards `child`, `started`, `reader`
  std::unique_ptr<platform::ChildProcess> child;
  bool started = false;
  TmuxControlReader reader;
};

namespace {

void tmuxControlPump(std::shared_ptr<TmuxControlClient::State> s, std::function<void(TmuxControlEvent)> onEvent,
                     std::function<void()> onEnd) {
  platform::ChildProcess* child = nullptr;
  {
    std::lock_guard guard(s->lock);
    child = s->child.get();
  }
  auto sharedEvent = std::make_shared<std::function<void(TmuxControlEvent)>>(std::move(onEvent));
  for (;;) {
    std::string bytes = child->read();
    if (bytes.empty()) break;
    std::vector<TmuxControlEvent> events;
    bool broken = false;
    {
      std::lock_guard guard(s->lock);
      bool wasBroken = s->reader.overflowed();
      events = s->reader.feed(bytes);
      broken = !wasBroken && s->reader.overflowed();
    }
    s->delivery.post([sharedEvent, events = std::move(events)]() mutable {
      for (auto& e : events) (*sharedEvent)(std::move(e));
    });
    if (broken) {
      // Output that can no longer be read as lines: the client is ended as broken.
      child->closeInput();
      child->kill();
    }
  }
  child->wait();
  s->delivery.post([onEnd = std::move(onEnd)] {
    if (onEnd) onEnd();
  });
}

}  // namespace

TmuxControlClient::TmuxControlClient(platform::ProcessRequest process, boost::asio::io_context& context)
    : state_(std::make_shared<State>(std::move(process), context)) {}

TmuxControlClient::~TmuxControlClient() = default;

void TmuxControlClient::start(std::function<void(TmuxControlEvent)> onEvent, std::function<void()> onEnd) {
  auto s = state_;
  std::unique_lock guard(s->lock);
  if (s->started) return;
  s->started = true;
  s->child = platform::ChildProcess::start(s->process, {true, true, false});
  if (!s->child) {
    guard.unlock();
    s->delivery.post([onEnd = std::move(onEnd)] {
      if (onEnd) onEnd();
    });
    return;
  }
  guard.unlock();
  std::thread(tmuxControlPump, s, std::move(onEvent), std::move(onEnd)).detach();
}

void TmuxControlClient::send(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) return;
  platform::ChildProcess* child = nullptr;
  {
    std::lock_guard guard(state_->lock);
    child = state_->child.get();
  }
  if (child == nullptr || !child->running()) return;
  std::string text(line);
  text += '\n';
  child->write(text);
}

void TmuxControlClient::close() {
  auto s = state_;
  platform::ChildProcess* child = nullptr;
  {
    std::lock_guard guard(s->lock);
    child = s->child.get();
  }
  if (child != nullptr) child->closeInput();
  schedule(s->context.get_executor(), closeGrace, [s] {
    std::lock_guard guard(s->lock);
    if (s->child && s->child->running()) s->child->terminate();
  });
}

long TmuxControlClient::pid() const {
  std::lock_guard guard(state_->lock);
  return state_->child ? static_cast<long>(state_->child->pid()) : 0;
}

}  // namespace corvane
