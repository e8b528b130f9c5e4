#pragma once
// The hands-free owner check: every turn the realtime service commits is cut
// out of the audio already sent, turned into a speaker vector and compared
// with the owner's voiceprint; the turn's words are held until the verdict,
// so nothing another person said reaches the assistant. A second check
// watches speech that starts while her voice plays and reports a barge-in
// when its first second is the owner's. Runs on the main strand; only the
// embedding runs elsewhere.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Voice/VoiceValues.h"

namespace boost::asio {
class io_context;
}

namespace tethra {

class OwnerVoice;
class SentAudio;

class OwnerTurnGate : public std::enable_shared_from_this<OwnerTurnGate> {
 public:
  struct Pending {
    std::optional<std::string> words;
    bool failed = false;
    std::optional<VoiceVerdict> verdict;
  };
  struct Outcome {
    enum class Kind { accept, reject };
    Kind kind = Kind::accept;
    std::string itemId;
    std::optional<std::string> words;  // for accept
    static Outcome accept(std::string id, std::optional<std::string> w) { return {Kind::accept, std::move(id), std::move(w)}; }
    static Outcome reject(std::string id) { return {Kind::reject, std::move(id), std::nullopt}; }
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };
  // What the caller does with a turn's words: handle them itself, leave them
  // to the gate's outcome, or drop them.
  enum class Words { notGated, held, ignored };

  static constexpr int64_t assumedSilenceMs = 700;
  static constexpr int64_t largestDriftMs = 5000;
  static constexpr corvane::HostClock::duration bargeInWatchLimit = std::chrono::seconds(4);
  static constexpr corvane::HostClock::duration bargeInPoll = std::chrono::milliseconds(50);

  static std::shared_ptr<OwnerTurnGate> make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice,
                                             std::shared_ptr<SentAudio> sent);

  void activate(bool on);
  bool isActive() const { return isActive_; }
  void reset();
  void speechStarted(std::optional<int64_t> atMs, bool herVoiceOn);
  // The service's stop: where the speech ended, and how much had been sent by then.
  void speechStopped(std::optional<int64_t> audioEndMs);
  // True when the gate takes the turn and will report its outcome.
  bool committed(const std::string& itemId);
  Words heard(const std::string& itemId, const std::string& words);
  Words hearingFailed(const std::string& itemId);

  std::optional<int64_t> startMs() const { return startMs_; }
  std::optional<int64_t> endMs() const { return endMs_; }
  const std::map<std::string, Pending>& pending() const { return pending_; }
  corvane::HostClock::duration wordsWait = std::chrono::seconds(3);

  std::function<void(const Outcome&)> onOutcome;
  std::function<void()> onBargeIn;
  std::function<void(std::string_view)> onLog;

 private:
  OwnerTurnGate(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> voice, std::shared_ptr<SentAudio> sent);
  std::optional<std::vector<int16_t>> turnSamples();
  void check(std::string itemId, std::vector<int16_t> samples, std::vector<float> current, double seconds);
  void decide(const std::string& itemId, VoiceVerdict verdict, double seconds);
  void settleByWords(const std::string& itemId);
  void finish(const std::string& itemId, bool accepted);
  void watchBargeIn(int64_t start, uint64_t generation, corvane::SleepCountingClock::time_point deadline);
  void scoreBargeIn(int64_t start, uint64_t generation);
  void log(std::string_view line) const;

  boost::asio::io_context& main_;
  std::shared_ptr<OwnerVoice> voice_;
  std::shared_ptr<SentAudio> sent_;
  std::optional<int64_t> startMs_;
  std::optional<int64_t> endMs_;
  std::optional<int64_t> sentAtStop_;
  std::map<std::string, Pending> pending_;
  std::set<std::string> ignored_;
  uint64_t generation_ = 0;
  bool isActive_ = false;
};

}  // namespace tethra
