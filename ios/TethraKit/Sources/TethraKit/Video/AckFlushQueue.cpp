#include "TethraKit/Video/AckFlushQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

#include "CorvaneCore/ThreadPriority.h"

namespace tethra::AckFlushQueue {

namespace {
struct Queue {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
  // At the user-initiated level: the Mac's rate control waits for these acknowledgements.
  std::thread thread{[this] {
    corvane::ThreadPriority::applyToThisThread(corvane::QueuePriority::userInitiated, "vorn.kit.acks");
    context.run();
  }};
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
