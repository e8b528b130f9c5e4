#pragma once
// A scripted display layer and a virtual-time timer list for the video tests.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Video/SampleDisplayLayer.h"

namespace videotest {

// Formats are told apart by the first byte of their first set: its value picks a size.
class FakeDisplayLayer : public tethra::SampleDisplayLayer {
 public:
  std::map<uint8_t, tethra::VideoPixelSize> sizes{{1, {1280, 720}}, {2, {1920, 1080}}};
  std::vector<tethra::VideoSample> enqueued;
  int flushes = 0;
  Status nextStatus = Status::rendering;  // the status after the next enqueue
  std::optional<std::string> failure;
  bool needsFlush = false;
  std::optional<tethra::VideoPerformance> performance;
  std::function<void()> notice;

  std::shared_ptr<const tethra::SampleFormat> makeFormat(const std::vector<std::vector<uint8_t>>& sets,
                                                         bool hevc) override {
    if (sets.empty() || sets[0].empty()) return nullptr;
    auto it = sizes.find(sets[0][0]);
    if (it == sizes.end()) return nullptr;
    return std::make_shared<const tethra::SampleFormat>(tethra::SampleFormat{sets, hevc, it->second});
  }
  void enqueue(tethra::VideoSample sample) override {
    enqueued.push_back(std::move(sample));
    status_ = nextStatus;
  }
  void flush() override {
    ++flushes;
    status_ = Status::unknown;
    needsFlush = false;
  }
  Status status() const override { return status_; }
  std::optional<std::string> error() const override { return failure; }
  bool requiresFlushToResumeDecoding() const override { return needsFlush; }
  void onDecodeFailure(std::function<void()> n) override { notice = std::move(n); }
  void loadPerformance(std::function<void(std::optional<tethra::VideoPerformance>)> done) override {
    done(performance);
  }
  void failNow() { status_ = Status::failed; }

 private:
  Status status_ = Status::unknown;
};

// Jobs that run after a delay, in virtual time: the test moves the clock and runs what fell due.
struct Timers {
  struct Job {
    corvane::HostClock::time_point due;
    std::function<void()> run;
  };
  std::vector<Job> jobs;
  void after(corvane::HostClock::duration d, std::function<void()> job) {
    jobs.push_back({corvane::HostClock::now() + d, std::move(job)});
  }
  // Moves the clock to `t`, running every job due on the way at its own time.
  void runTo(corvane::HostClock::time_point t) {
    for (;;) {
      auto next = jobs.end();
      for (auto it = jobs.begin(); it != jobs.end(); ++it)
        if (it->due <= t && (next == jobs.end() || it->due < next->due)) next = it;
      if (next == jobs.end()) break;
      auto job = std::move(*next);
      jobs.erase(next);
      if (job.due > corvane::HostClock::now()) corvane::HostClock::advanceTo(job.due);
      job.run();
    }
    if (t > corvane::HostClock::now()) corvane::HostClock::advanceTo(t);
  }
};

}  // namespace videotest
