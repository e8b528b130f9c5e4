#pragma once
// The kit's thread of the view tests: the client's io_context run by a
// thread of its own, as the assistant's Mac app runs it beside Qt's, which
// the test can wait on or hold still; and the conversation's model as the
// app makes it there.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <memory>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Video/FrameHitches.h"

namespace uitest {

// The kit's thread: an io_context run by a thread of its own, which the test can hold still.
class KitThread {
 public:
  KitThread() : thread_([this] { io.run(); }) {}
  ~KitThread() {
    release();
    guard_.reset();
    io.stop();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }

  // Runs `job` on the kit's thread and waits for it (and for everything posted before it).
  template <class F>
  void sync(F job) {
    std::promise<void> done;
    boost::asio::post(io, [&] {
      job();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Until `release`, the kit's thread runs nothing else: the client is still.
  void hold() {
    std::promise<void> entered;
    boost::asio::post(io, [this, &entered] {
      std::unique_lock lock(m_);
      held_ = true;
      entered.set_value();
      cv_.wait(lock, [this] { return !held_; });
    });
    entered.get_future().wait();
  }
  void release() {
    std::lock_guard lock(m_);
    held_ = false;
    cv_.notify_all();
  }

  boost::asio::io_context io;

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ = boost::asio::make_work_guard(io);
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::thread thread_;
};

// The conversation's model as the Mac app makes it over `client`, open, with
// 80 points kept for the input bar and no warm-up; on the kit's thread.
inline std::shared_ptr<tethra::RodaziViewModel> macAppConversation(std::shared_ptr<tethra::MirrorClient> client,
                                                                   tethra::FrameHitches& meter) {
  tethra::RodaziViewModel::Setup s;
  s.client = std::move(client);
  s.bottomPadding = 80;
  s.hitches = &meter;
  s.warmUp = [](const std::vector<tethra::AgentLine>&) {};
  s.isOpen = true;
  return tethra::RodaziViewModel::make(std::move(s));
}

}  // namespace uitest
