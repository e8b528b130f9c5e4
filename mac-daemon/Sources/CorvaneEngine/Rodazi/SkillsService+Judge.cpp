// The judging step of a scan: which candidates of each app go before the cloud
// judge, the 14-day cache of its answers ("skills-judge.json"), one round of at
// most four calls at once under a 90 s deadline, and the round's log line and
// note.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/system/system_error.hpp>

#include <cmath>
#include <deque>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Support/SkillText.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"

namespace corvane {

namespace asio = boost::asio;

namespace {

// One finished task of a round: a judge call's index and result, or the deadline.
constexpr std::size_t roundDeadline = static_cast<std::size_t>(-1);
using RoundChannel =
    asio::experimental::channel<void(boost::system::error_code, std::size_t, SkillsService::JudgeResult)>;

asio::awaitable<SkillsService::JudgeResult> oneJudgeCall(std::shared_ptr<const SkillJudging> judge,
                                                         SkillJudgeRequest request) {
  std::optional<SkillsService::JudgeError> error;
  try {
    auto result = co_await judge->judge(std::move(request));
    if (auto* answer = std::get_if<SkillJudgeAnswer>(&result)) co_return std::move(*answer);
    if (auto* failure = std::get_if<CloudSkillJudgeFailure>(&result)) error = *failure;
    else error = std::get<HttpsError>(result);
  } catch (...) {
    error = std::current_exception();
  }
  co_return SkillsService::JudgeFailure{SkillsService::said(*error)};
}

bool isCancellation(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& s) {
    return s.code() == asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

std::string appsWord(std::size_t n, const char* one) { return std::string(one) + (n == 1 ? "" : "s"); }

}  // namespace

// ---- The cache ----

bool SkillsService::JudgeCache::fresh(const Entry& entry, HostClock::WallTime now) {
  return entry.at <= now && now - entry.at < freshFor;
}

std::optional<SkillsService::JudgeCache> SkillsService::JudgeCache::from(const boost::json::value& v) {
  const auto* top = v.if_object();
  const auto* entries = top ? top->if_contains("entries") : nullptr;
  if (!entries || !entries->is_object()) return std::nullopt;
  JudgeCache cache;
  for (const auto& [key, value] : entries->get_object()) {
    const auto* o = value.if_object();
    if (!o) return std::nullopt;
    const auto* decisions = o->if_contains("decisions");
    const auto* at = o->if_contains("at");
    if (!decisions || !decisions->is_array() || !at || !at->is_string()) return std::nullopt;
    Entry entry;
    auto date = SkillText::wholeSecondDate(at->get_string());
    if (!date) return std::nullopt;
    entry.at = *date;
    for (const auto& d : decisions->get_array()) {
      auto decision = SkillDecision::from(d);
      if (!decision) return std::nullopt;
      entry.decisions.push_back(std::move(*decision));
    }
    cache.entries.emplace(std::string(key), std::move(entry));
  }
  return cache;
}

boost::json::value SkillsService::JudgeCache::json() const {
  boost::json::object out;
  for (const auto& [key, entry] : entries) {
    boost::json::array decisions;
    for (const auto& d : entry.decisions) decisions.push_back(d.json());
    out[key] = boost::json::object{{"decisions", std::move(decisions)}, {"at", IsoDate::format(entry.at)}};
  }
  return boost::json::object{{"entries", std::move(out)}};
}

SkillsService::JudgeCache SkillsService::JudgeCache::read(const std::filesystem::path& file) {
  auto bytes = Files::read(file);
  if (!bytes) return {};
  boost::system::error_code ec;
  auto parsed = boost::json::parse(*bytes, ec);
  if (ec) return {};
  return from(parsed).value_or(JudgeCache{});
}

// ---- One app's request ----

std::pair<std::optional<SkillJudgeRequest>, int64_t> SkillsService::judgeRequest(const AppCandidates& app,
                                                                                 const Checked& checked,
                                                                                 const OutsideServices& services) {
  std::vector<SkillJudgeCandidate> built;
  for (const auto& draft : app.drafts) {
    if (!draft.package || !isInstallable(draft.offer.verdict)) continue;
    auto it = checked.find(draft.offer.id);
    if (it == checked.end() || !it->second.isChecked()) continue;
    const auto floored = SkillGuard::floor(it->second, paths(draft.package->files));
    // A caution is judged; only what stays dangerous once the scripts are set aside is not.
    if (!floored.isChecked() || floored.check()->verdict == GuardVerdict::dangerous) continue;
    SkillJudgeCandidate c;
    c.id = draft.offer.id;
    c.origin = services.registryName;
    c.author = draft.offer.source;
    c.installs = draft.offer.installs;
    c.audits = draft.offer.reasons.empty() ? std::vector<std::string>{"all passed"} : draft.offer.reasons;
    c.checks = {"Skills Guard: " + SkillGuard::places(*it->second.check())};
    c.files = draft.package->files;
    c.hash = draft.package->hash;
    built.push_back(std::move(c));
  }
  for (const auto& zeltra : app.zeltras) {
    const SkillCheck* check = zeltra.outcome ? zeltra.outcome->check() : nullptr;
    if (!check || !check->files) continue;
    auto package = SkillPackage::checked(*check->files);
    if (!package) continue;
    const auto floored = SkillGuard::floor(*zeltra.outcome, paths(package->files));
    // Unlike a draft's, a ZeltraHub caution is not judged: no audit stands beside the guard.
    if (!floored.isChecked() || floored.check()->verdict != GuardVerdict::safe) continue;
    ZeltraHubSkill named = zeltra.skill;
    if (check->owner) named.owner = check->owner;
    SkillJudgeCandidate c;
    c.id = zeltra.skill.id();
    c.origin = "ZeltraHub";
    c.author = named.source();
    c.checks = {"Skills Guard: " + SkillGuard::places(*check)};
    c.files = std::move(package->files);
    c.hash = std::move(package->hash);
    built.push_back(std::move(c));
  }
  int64_t unseen = 0;
  SkillJudgeRequest request{app.app.name, app.app.bundleId, {}};
  for (auto& c : built) {
    if (SkillJudgePrompt::fits(c)) request.candidates.push_back(std::move(c));
    else ++unseen;
  }
  if (request.candidates.empty()) return {std::nullopt, unseen};
  return {std::move(request), unseen};
}

// ---- The round ----

asio::awaitable<SkillsService::JudgeRound> SkillsService::judgeApps(std::vector<AppCandidates> apps, Checked checked,
                                                                    std::shared_ptr<const SkillJudging> judge,
                                                                    JudgeCache cache, HostClock::WallTime now,
                                                                    HostClock::duration round,
                                                                    OutsideServices services) {
  JudgeRound out;
  if (!judge) co_return out;
  std::vector<SkillJudgeRequest> toAsk;
  std::vector<std::string> keys;
  for (const auto& app : apps) {
    auto [request, unseen] = judgeRequest(app, checked, services);
    out.unseen += unseen;
    if (!request) continue;
    std::string key = request->cacheKey();
    if (auto it = cache.entries.find(key); it != cache.entries.end() && JudgeCache::fresh(it->second, now)) {
      out.decisions[app.app.bundleId] = it->second.decisions;
      out.used[key] = it->second;
      continue;
    }
    toAsk.push_back(std::move(*request));
    keys.push_back(std::move(key));
  }
  out.cached = static_cast<int64_t>(out.decisions.size());
  out.asked = static_cast<int64_t>(toAsk.size());

  auto results = co_await asked(toAsk, judge, round);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& [request, result] = results[i];
    if (const auto* failure = std::get_if<JudgeFailure>(&result)) {
      out.failures.push_back(request.app + ": " + failure->message);
      continue;
    }
    const auto& answer = std::get<SkillJudgeAnswer>(result);
    out.decisions[request.bundleId] = answer.decisions;
    out.inputTokens += answer.inputTokens;
    out.outputTokens += answer.outputTokens;
    if (answer.decisions.size() == request.candidates.size()) {
      out.used[keys[i]] = JudgeCache::Entry{answer.decisions, now};
    } else {
      // A partial answer serves this scan's offers, but the app is asked again next time.
      out.leftOut += static_cast<int64_t>(request.candidates.size()) - static_cast<int64_t>(answer.decisions.size());
      out.excerpts.push_back(request.app + ": " + SkillJudgePrompt::plain(answer.raw, longestExcerpt));
    }
  }
  co_return out;
}

asio::awaitable<std::vector<std::pair<SkillJudgeRequest, SkillsService::JudgeResult>>> SkillsService::asked(
    std::vector<SkillJudgeRequest> requests, std::shared_ptr<const SkillJudging> judge, HostClock::duration round) {
  std::vector<std::pair<SkillJudgeRequest, JudgeResult>> out;
  if (requests.empty()) co_return out;
  auto ex = co_await asio::this_coro::executor;
  // Every task reports its end here, once; room for all of them, so no report ever waits.
  auto finished = std::make_shared<RoundChannel>(ex, requests.size() + 1);
  std::vector<std::optional<JudgeResult>> results(requests.size());
  std::deque<asio::cancellation_signal> signals(requests.size() + 1);  // the deadline's last
  std::vector<bool> running(requests.size() + 1, false);
  std::size_t outstanding = 0, started = 0, answered = 0;

  auto start = [&](std::size_t index) {
    running[index] = true;
    ++outstanding;
    asio::co_spawn(ex, oneJudgeCall(judge, requests[index]),
                   asio::bind_cancellation_slot(
                       signals[index].slot(), [finished, index](std::exception_ptr e, JudgeResult result) {
                         if (e) result = JudgeFailure{said(e)};
                         finished->try_send(boost::system::error_code{}, index, std::move(result));
                       }));
  };
  const std::size_t deadline = requests.size();
  running[deadline] = true;
  ++outstanding;
  // The round's limit counts a sleep of the Mac: a round begun before one does not run on after it.
  asio::co_spawn(ex, afterCountingSleep(round),
                 asio::bind_cancellation_slot(signals[deadline].slot(), [finished](std::exception_ptr, bool) {
                   finished->try_send(boost::system::error_code{}, roundDeadline, JudgeResult{});
                 }));
  while (started < std::min(concurrentJudgeCalls, requests.size())) start(started++);

  while (true) {
    auto [index, result] = co_await finished->async_receive(asio::use_awaitable);
    --outstanding;
    if (index == roundDeadline) {
      running[deadline] = false;
      break;
    }
    running[index] = false;
    results[index] = std::move(result);
    if (++answered == requests.size()) break;
    if (started < requests.size()) start(started++);
  }
  // Whatever still runs is cancelled and awaited; what it returns no longer counts.
  for (std::size_t i = 0; i < running.size(); ++i)
    if (running[i]) signals[i].emit(asio::cancellation_type::terminal);
  while (outstanding > 0) {
    (void)co_await finished->async_receive(asio::use_awaitable);
    --outstanding;
  }
  for (std::size_t i = 0; i < requests.size(); ++i)
    out.emplace_back(std::move(requests[i]),
                     results[i] ? std::move(*results[i]) : JudgeResult{JudgeFailure{std::string(noAnswerInTime)}});
  co_return out;
}

std::string SkillsService::said(const JudgeError& error) {
  if (const auto* failure = std::get_if<CloudSkillJudgeFailure>(&error)) return failure->description();
  if (const auto* e = std::get_if<std::exception_ptr>(&error))
    return *e && isCancellation(*e) ? std::string(noAnswerInTime) : std::string("the request failed");
  const auto& https = std::get<HttpsError>(error);
  if (https.code == HttpsError::timedOut || https.code == HttpsError::cancelled) return std::string(noAnswerInTime);
  return "Wendrel could not be reached (" + std::to_string(https.code) + ")";
}

std::string SkillsService::judgeLog(const JudgeRound& round, double seconds) {
  std::string line = "skills · juiz: " + std::to_string(round.asked) + " apps perguntados, " +
                     std::to_string(round.cached) + " do cache, " + std::to_string(round.failures.size()) +
                     " sem resposta, " + std::to_string(round.leftOut) + " skills deixadas de fora, " +
                     std::to_string(round.unseen) + " grandes demais para ele, " + std::to_string(round.inputTokens) +
                     " tokens de entrada e " + std::to_string(round.outputTokens) + " de saída, " +
                     std::to_string(std::llround(seconds)) + " s";
  if (!round.excerpts.empty()) line += " · resposta incompleta — " + round.excerpts.front();
  return line;
}

std::optional<std::string> SkillsService::judgeNote(const JudgeRound& round) {
  std::vector<std::string> parts;
  if (!round.failures.empty())
    parts.push_back("the skill judge did not answer for " + std::to_string(round.failures.size()) + " " +
                    appsWord(round.failures.size(), "app") + " (" + round.failures.front() + ")");
  if (round.leftOut > 0)
    parts.push_back("the skill judge left out " + std::to_string(round.leftOut) + " " +
                    appsWord(static_cast<std::size_t>(round.leftOut), "skill"));
  if (parts.empty()) return std::nullopt;
  std::string note = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) note += " and " + parts[i];
  return note + "; those were checked whole";
}

// ---- The step on the service ----

asio::awaitable<SkillsService::JudgeRound> SkillsService::judged(std::vector<AppCandidates> apps, Checked checked) {
  if (!judge_) co_return JudgeRound::none();
  const auto file = home_ / JudgeCache::fileName;
  auto cache = JudgeCache::read(file);
  const auto start = HostClock::now();
  const auto now = now_();
  auto round = co_await judgeApps(std::move(apps), std::move(checked), judge_, std::move(cache), now,
                                  judgeRoundLimit, services_);
  // Another step may have written the file meanwhile: merge into what it holds now.
  auto merged = JudgeCache::read(file);
  for (const auto& [key, entry] : round.used) merged.entries[key] = entry;
  std::erase_if(merged.entries, [&](const auto& kv) { return !JudgeCache::fresh(kv.second, now); });
  store(merged.json(), file);
  if (round.asked + round.cached > 0 && log_)
    log_(judgeLog(round, std::chrono::duration<double>(HostClock::now() - start).count()));
  co_return round;
}

}  // namespace corvane
