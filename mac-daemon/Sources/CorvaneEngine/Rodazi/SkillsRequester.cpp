#include "CorvaneEngine/Rodazi/SkillsRequester.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <limits>

#include "CorvaneCore/Async.h"

namespace corvane {

std::optional<int64_t> retryAfterSeconds(std::string_view header) {
  bool negative = false;
  if (!header.empty() && (header.front() == '+' || header.front() == '-')) {
    negative = header.front() == '-';
    header.remove_prefix(1);
  }
  if (header.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

SkillsPacing SkillsPacing::polite(const OutsideServices& services) {
  SkillsPacing pacing;
  pacing.gaps[hostOf(services.registry)] = std::chrono::milliseconds(1500);
  // Audits come one per candidate, so their host is spaced closer.
  pacing.gaps.emplace(hostOf(services.audit), std::chrono::milliseconds(300));
  pacing.gaps.erase("");
  pacing.longestGap = std::chrono::seconds(6);
  pacing.longestHold = std::chrono::seconds(60);
  pacing.retries = 2;
  return pacing;
}

std::string SkillsPacing::hostOf(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority()) return {};
  return std::string(parsed->host_address());
}

RequestPacer::RequestPacer(HostClock::duration gap, HostClock::duration longestGap)
    : gap_(gap), longestGap_(longestGap), next_(SleepCountingClock::now()) {}

boost::asio::awaitable<void> RequestPacer::wait() {
  SleepCountingClock::time_point now;
  SleepCountingClock::time_point start;
  {
    std::lock_guard lock(mutex_);
    now = SleepCountingClock::now();
    start = std::max(next_, now);
    next_ = start + gap_;
  }
  // A cancelled sleep lets the request go ahead all the same.
  if (start > now) co_await afterCountingSleep(start - now);
}

void RequestPacer::refused(HostClock::duration hold) {
  std::lock_guard lock(mutex_);
  gap_ = std::min(gap_ * 2, longestGap_);
  next_ = std::max(next_, SleepCountingClock::now() + hold);
}

HostClock::duration RequestPacer::gap() const {
  std::lock_guard lock(mutex_);
  return gap_;
}

SleepCountingClock::time_point RequestPacer::next() const {
  std::lock_guard lock(mutex_);
  return next_;
}

SkillsRequester::SkillsRequester(SkillsFetch fetch, SkillsPacing pacing) : fetch_(std::move(fetch)), pacing_(std::move(pacing)) {
  for (const auto& [host, gap] : pacing_.gaps) pacers_[host] = std::make_shared<RequestPacer>(gap, pacing_.longestGap);
}

std::shared_ptr<RequestPacer> SkillsRequester::pacer(const std::string& host) const {
  auto it = pacers_.find(host);
  return it == pacers_.end() ? nullptr : it->second;
}

boost::asio::awaitable<SkillsFetchResult> SkillsRequester::get(std::string url) const {
  // The coroutine holds its own copy, so a caller's copy may go away meanwhile.
  return run(*this, std::move(url));
}

boost::asio::awaitable<SkillsFetchResult> SkillsRequester::run(SkillsRequester self, std::string url) {
  std::string host = SkillsPacing::hostOf(url);
  std::shared_ptr<RequestPacer> pacer = host.empty() ? nullptr : self.pacer(host);
  for (int attempt = 0;; ++attempt) {
    if (pacer) co_await pacer->wait();
    SkillsFetchResult result = co_await self.fetch_(url);
    const auto* failed = std::get_if<SkillsFetchFailed>(&result);
    if (!failed || failed->status != 429 || attempt >= self.pacing_.retries) co_return result;
    // Compared in seconds first, so a huge header cannot overflow the duration.
    const int64_t longest = std::chrono::duration_cast<std::chrono::seconds>(self.pacing_.longestHold).count();
    const int64_t seconds = std::min<int64_t>(failed->retryAfter.value_or(60), longest);
    const HostClock::duration hold = std::min<HostClock::duration>(std::chrono::seconds(seconds), self.pacing_.longestHold);
    if (pacer)
      pacer->refused(hold);
    else if (hold > HostClock::duration::zero())
      co_await afterCountingSleep(hold);
  }
}

}  // namespace corvane
