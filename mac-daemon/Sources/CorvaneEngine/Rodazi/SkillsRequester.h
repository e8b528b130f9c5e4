#pragma once
// Every request of the skills service to the outside skill sources goes
// through one requester: it spaces the starts of requests to each known host,
// waits out a host's "too many requests" answer and asks again (at most twice),
// and hands each request to one fetch operation. Copies share the pacers, so
// the spacing per host holds across every concurrent app search.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneCore/Net/OutsideServices.h"

namespace corvane {

// A fetch that got an answer it cannot use: a status outside 200 to 299 (0 for
// an answer that was no HTTP answer; 413 for an answer larger than its cap),
// with the whole seconds of its "Retry-After" when that holds a decimal integer.
struct SkillsFetchFailed {
  int status = 0;
  std::optional<int64_t> retryAfter;

  bool operator==(const SkillsFetchFailed&) const = default;
};

// The body, the unusable answer, or the transport's own error (time-out, lost connection...).
using SkillsFetchResult = std::variant<std::string, SkillsFetchFailed, HttpsError>;
// One GET of a URL; any number of calls may run at once.
using SkillsFetch = std::function<boost::asio::awaitable<SkillsFetchResult>(std::string url)>;

// A "Retry-After" value as whole seconds: an optional sign and decimal digits,
// nothing else (an HTTP date, blanks or a number too large read as none).
std::optional<int64_t> retryAfterSeconds(std::string_view header);

struct SkillsPacing {
  // Host (as the request URL spells it) to the shortest spacing between two request starts.
  std::map<std::string, HostClock::duration> gaps;
  HostClock::duration longestGap{};   // the most a spacing grows to after refusals
  HostClock::duration longestHold{};  // the longest single wait after a refusal
  int retries = 0;                    // repeats of one request after refusals

  // The registry's host 1.5 s apart, the audit service's 0.3 s; the public
  // skills index is not paced.
  static SkillsPacing polite(const OutsideServices& services = OutsideServices::current());
  // The host of an absolute URL, as the pacing keys it; empty when it has none.
  static std::string hostOf(std::string_view url);
};

// The spacing of one host's requests. `next` only moves forward and `gap`
// only grows, for the life of the requester. Both are measured on the clock
// that counts the machine's sleep, so a hold or a slot that a sleep has
// already covered is not waited out again after it.
class RequestPacer {
 public:
  RequestPacer(HostClock::duration gap, HostClock::duration longestGap);

  // Returns when the caller may start. The slot is taken before the sleep, so
  // callers that come meanwhile get the following slots, each a gap apart.
  boost::asio::awaitable<void> wait();
  // After a refusal: the gap doubles (up to the longest) and no request of
  // this host starts before `hold` from now.
  void refused(HostClock::duration hold);

  HostClock::duration gap() const;
  SleepCountingClock::time_point next() const;

 private:
  mutable std::mutex mutex_;
  HostClock::duration gap_;
  const HostClock::duration longestGap_;
  SleepCountingClock::time_point next_;
};

class SkillsRequester {
 public:
  SkillsRequester(SkillsFetch fetch, SkillsPacing pacing);

  // The body, or the last failure: a refusal (429) is retried after its hold
  // while retries are left; anything else comes back at once.
  boost::asio::awaitable<SkillsFetchResult> get(std::string url) const;

  const SkillsPacing& pacing() const { return pacing_; }
  // The pacer of a host; none for an unpaced one.
  std::shared_ptr<RequestPacer> pacer(const std::string& host) const;

 private:
  static boost::asio::awaitable<SkillsFetchResult> run(SkillsRequester self, std::string url);

  SkillsFetch fetch_;
  SkillsPacing pacing_;
  std::map<std::string, std::shared_ptr<RequestPacer>> pacers_;
};

}  // namespace corvane
