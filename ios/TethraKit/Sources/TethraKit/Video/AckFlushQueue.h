#pragma once
// The kit's one thread for acknowledgement flushes, "vorn.kit.acks" at
// user-initiated priority: held acknowledgements leave from here, never
// waiting for the main thread or the link's reader.
#include <boost/asio/any_io_executor.hpp>

namespace tethra::AckFlushQueue {

// The executor of the flush thread, started on first use and ended at exit.
boost::asio::any_io_executor executor();

}  // namespace tethra::AckFlushQueue
