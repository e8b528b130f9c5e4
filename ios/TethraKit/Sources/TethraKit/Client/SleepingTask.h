#pragma once
// A delayed job of a main-strand model: cancelled through its signal while it
// sleeps (the sleep then ends at once), and by its flag at any time, which the
// job reads after each wait.
#include <boost/asio/cancellation_signal.hpp>

namespace tethra {

struct SleepingTask {
  boost::asio::cancellation_signal signal;
  bool sleeping = true;
  bool cancelled = false;
  void cancel() {
    if (cancelled) return;
    cancelled = true;
    if (sleeping) signal.emit(boost::asio::cancellation_type::terminal);
  }
};

}  // namespace tethra
