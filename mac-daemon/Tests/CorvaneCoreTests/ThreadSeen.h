#pragma once
// What a job sees of the thread it runs on: its nice value, scheduling policy,
// name and id.
#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>

#include "CorvaneCore/ThreadPriority.h"

namespace corvane::coretest {

struct Seen {
  int nice = 99;
  int policy = -1;
  std::string name;
  std::thread::id thread;
};

inline Seen here() {
  Seen s;
  s.nice = ThreadPriority::currentNice();
  s.policy = ::sched_getscheduler(0);
  char buf[16] = {};
  ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
  s.name = buf;
  s.thread = std::this_thread::get_id();
  return s;
}

}  // namespace corvane::coretest
