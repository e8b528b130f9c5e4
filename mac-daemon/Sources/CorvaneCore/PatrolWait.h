#pragma once
// The wait of a watch that repeats for as long as its owner lives (a sweep every
// so many seconds). It waits as after() does; in virtual time a test's run to
// idle does not jump to it, so a patrol alone never keeps that run going, while
// a run for a set time still stops at each of its deadlines in order.
#include <boost/asio/awaitable.hpp>

#include "CorvaneCore/HostClock.h"

namespace corvane {

// True when the time elapsed, false when the wait was cancelled.
boost::asio::awaitable<bool> afterOnPatrol(HostClock::duration d);
// A patrol's wait measured as afterCountingSleep() measures it, counting a
// sleep of the machine.
boost::asio::awaitable<bool> afterCountingSleepOnPatrol(HostClock::duration d);

}  // namespace corvane
