#include "CorvaneCore/SerialTasks.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <exception>
#include <mutex>

namespace asio = boost::asio;

namespace corvane {

struct SerialTasks::State {
  asio::io_context& ctx;
  std::mutex m;
  std::deque<Job> queue;
  bool running = false;
  std::size_t length = 0;
  std::function<void(const std::string&)> onFailure;
  explicit State(asio::io_context& c) : ctx(c) {}
};

namespace {

asio::awaitable<void> drain(std::shared_ptr<SerialTasks::State> s);

}  // namespace

SerialTasks::SerialTasks(asio::io_context& ctx) : state_(std::make_shared<State>(ctx)) {}
SerialTasks::~SerialTasks() = default;

void SerialTasks::enqueue(Job job) { enqueueOn(state_, std::move(job)); }

void SerialTasks::enqueueOn(const std::shared_ptr<State>& state, Job job) {
  bool start = false;
  {
    std::lock_guard lock(state->m);
    state->queue.push_back(std::move(job));
    ++state->length;
    if (!state->running) {
      state->running = true;
      start = true;
    }
  }
  if (start) asio::co_spawn(state->ctx, drain(state), asio::detached);
}

SerialTasks::Weak SerialTasks::weak() const {
  Weak w;
  w.state_ = state_;
  return w;
}

bool SerialTasks::Weak::enqueue(Job job) const {
  auto state = state_.lock();
  if (!state) return false;
  enqueueOn(state, std::move(job));
  return true;
}

std::size_t SerialTasks::length() const {
  std::lock_guard lock(state_->m);
  return state_->length;
}

void SerialTasks::setOnFailure(std::function<void(const std::string&)> fn) {
  std::lock_guard lock(state_->m);
  state_->onFailure = std::move(fn);
}

namespace {

asio::awaitable<void> drain(std::shared_ptr<SerialTasks::State> s) {
  for (;;) {
    SerialTasks::Job job;
    {
      std::lock_guard lock(s->m);
      if (s->queue.empty()) {
        s->running = false;
        co_return;
      }
      job = std::move(s->queue.front());
      s->queue.pop_front();
    }
    std::string failure;
    try {
      if (job) co_await job();
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "job failed";
    } catch (...) {
      failure = "job failed";
    }
    std::function<void(const std::string&)> report;
    {
      std::lock_guard lock(s->m);
      --s->length;
      if (!failure.empty()) report = s->onFailure;
    }
    if (report) report(failure);
  }
}

}  // namespace

}  // namespace corvane
