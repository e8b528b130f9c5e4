#include "CorvaneEngine/Terminal/TmuxControlClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ContextThreads.h"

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
  // tmux reads the client's input from the moment control mode starts, which can be before the
  // attach named on its command line has run; a line run then has no session ("no current
  // client" for a resize), so lines wait here until tmux reports the session it attached.
  std::mutex writing;  // guards `attached`, `held` and the order of writes
  bool attached = false;
  std::vector<std::string> held;
};

namespace {

// Once tmux names the session the client is attached to, the lines held until then are written
// in the order they were sent.
void tmuxControlReleaseHeld(TmuxControlClient::State& s, platform::ChildProcess& child,
                            const std::vector<TmuxControlEvent>& events) {
  bool attachedNow = false;
  for (const auto& e : events) attachedNow |= std::holds_alternative<TmuxControlEvent::SessionChanged>(e.value);
  if (!attachedNow) return;
  std::lock_guard guard(s.writing);
  if (s.attached) return;
  s.attached = true;
  for (const auto& line : s.held) child.write(line);
  s.held.clear();
  s.held.shrink_to_fit();
}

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
    if (!broken) tmuxControlReleaseHeld(*s, *child, events);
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
  // The pump belongs to the context: its end waits for it, once it has ended the process the pump
  // reads from (tmux would otherwise keep the pipe, and the pump, alive for good).
  ContextThreads::run(
      s->context, [s, onEvent = std::move(onEvent), onEnd = std::move(onEnd)]() mutable {
        tmuxControlPump(s, std::move(onEvent), std::move(onEnd));
      },
      [weak = std::weak_ptr<State>(s)] {
        auto s = weak.lock();
        if (!s) return;
        std::lock_guard guard(s->lock);
        if (s->child) {
          s->child->closeInput();
          s->child->kill();
        }
      });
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
  std::lock_guard guard(state_->writing);
  if (!state_->attached) {
    state_->held.push_back(std::move(text));
    return;
  }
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
