#include "TethraKit/Video/AckFlushQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace tethra::AckFlushQueue {

namespace {
struct Queue {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
  std::thread thread{[this] { context.run(); }};
  ~Queue() {
    guard.reset();
    context.stop();
    thread.join();
  }
};
}  // namespace

boost::asio::any_io_executor executor() {
  static Queue queue;
  return queue.context.get_executor();
}

}  // namespace tethra::AckFlushQueue
