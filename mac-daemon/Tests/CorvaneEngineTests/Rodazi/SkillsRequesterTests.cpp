// The skills requester in virtual time over a scripted fetch (spacing per
// host, holds after refusals, what is retried), and the default fetch with its
// caps against the HTTPS stand-in.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <deque>
#include <future>
#include <mutex>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Rodazi/CappedDownload.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "SkillSourcesStandIn.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::HttpsStandIn;
using test::StandInReply;

constexpr const char* pacedRegistry = "https://registry.test";
constexpr const char* pacedAudit = "https://audit.test";

// Answers each call with the next scripted result ("ok" once the script is
// used up) and notes when, in virtual time, every call started.
struct ScriptedFetch {
  struct Call {
    std::string url;
    HostClock::time_point at;
  };
  std::mutex mutex;
  std::deque<SkillsFetchResult> script;
  std::vector<Call> calls;

  static boost::asio::awaitable<SkillsFetchResult> answer(ScriptedFetch* self, std::string url) {
    std::lock_guard lock(self->mutex);
    self->calls.push_back({url, HostClock::now()});
    if (self->script.empty()) co_return std::string("ok");
    auto next = std::move(self->script.front());
    self->script.pop_front();
    co_return next;
  }
  SkillsFetch fetch() {
    return [this](std::string url) { return answer(this, std::move(url)); };
  }
};

SkillsPacing pacedHosts() {
  OutsideServices services;
  services.registry = pacedRegistry;
  services.audit = pacedAudit;
  return SkillsPacing::polite(services);
}

class SkillsRequesterTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  VirtualTimeDriver driver{io};
  HostClock::time_point t0 = HostClock::now();
  ScriptedFetch fetched;
  SkillsRequester requester{fetched.fetch(), pacedHosts()};
  std::vector<std::optional<SkillsFetchResult>> results;

  // Starts a get on its own copy of the requester; its result lands in `results`.
  void start(std::string url) {
    results.emplace_back();
    std::size_t slot = results.size() - 1;
    SkillsRequester copy = requester;
    boost::asio::co_spawn(
        io,
        [](SkillsRequester r, std::string u, std::vector<std::optional<SkillsFetchResult>>* out,
           std::size_t i) -> boost::asio::awaitable<void> { (*out)[i] = co_await r.get(std::move(u)); }(
            copy, std::move(url), &results, slot),
        boost::asio::detached);
  }
  double startedAt(std::size_t call) const { return HostClock::seconds(fetched.calls.at(call).at - t0); }
};

TEST_F(SkillsRequesterTest, RequestsToOneHostStartAGapApartAndALaterOneAtOnce) {
  for (int i = 0; i < 3; ++i) start(std::string(pacedRegistry) + "/api/search?q=" + std::to_string(i));
  driver.runUntilIdle();
  ASSERT_EQ(fetched.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(startedAt(0), 0.0);
  EXPECT_DOUBLE_EQ(startedAt(1), 1.5);
  EXPECT_DOUBLE_EQ(startedAt(2), 3.0);
  driver.runFor(t0 + 10s - HostClock::now());
  start(std::string(pacedRegistry) + "/api/search?q=late");
  driver.runUntilIdle();
  ASSERT_EQ(fetched.calls.size(), 4u);
  EXPECT_DOUBLE_EQ(startedAt(3), 10.0);
  for (const auto& r : results) EXPECT_EQ(r, SkillsFetchResult(std::string("ok")));
  // The audit host keeps its own, shorter spacing; the index host none.
  EXPECT_EQ(requester.pacer("audit.test")->gap(), 300ms);
  EXPECT_EQ(requester.pacer("skills.vorn.invalid"), nullptr);
}

TEST_F(SkillsRequesterTest, AnUnpacedHostStartsAtOnceAndSleepsItsOwnHold) {
  fetched.script = {SkillsFetchFailed{429, 7}};
  for (int i = 0; i < 2; ++i) start("https://elsewhere.test/x");
  driver.runUntilIdle();
  ASSERT_EQ(fetched.calls.size(), 3u);
  EXPECT_DOUBLE_EQ(startedAt(0), 0.0);
  EXPECT_DOUBLE_EQ(startedAt(1), 0.0);
  EXPECT_DOUBLE_EQ(startedAt(2), 7.0);  // the refused one, after its hold
  for (const auto& r : results) EXPECT_EQ(r, SkillsFetchResult(std::string("ok")));
}

TEST_F(SkillsRequesterTest, TheHoldIsTheRetryAfterUpToAMinute) {
  struct Case {
    std::optional<int64_t> retryAfter;
    double waited;
  };
  // An HTTP date in the header reaches the requester as no value at all.
  for (Case c : {Case{5, 5.0}, Case{120, 60.0}, Case{std::nullopt, 60.0}}) {
    ScriptedFetch own;
    own.script = {SkillsFetchFailed{429, c.retryAfter}};
    SkillsRequester r(own.fetch(), pacedHosts());
    HostClock::time_point begun = HostClock::now();
    auto future = boost::asio::co_spawn(io, r.get(std::string(pacedRegistry) + "/api/search?q=x"), boost::asio::use_future);
    driver.runUntilIdle();
    EXPECT_EQ(future.get(), SkillsFetchResult(std::string("ok")));
    ASSERT_EQ(own.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(HostClock::seconds(own.calls[1].at - begun), c.waited) << c.retryAfter.value_or(-1);
  }
}

TEST_F(SkillsRequesterTest, AHoldDelaysEveryCallerOfThatHost) {
  fetched.script = {SkillsFetchFailed{429, 10}};
  start(std::string(pacedRegistry) + "/a");
  driver.runFor(1s);
  start(std::string(pacedRegistry) + "/b");
  driver.runUntilIdle();
  ASSERT_EQ(fetched.calls.size(), 3u);
  EXPECT_EQ(fetched.calls[1].url, std::string(pacedRegistry) + "/a");
  EXPECT_DOUBLE_EQ(startedAt(1), 10.0);
  EXPECT_EQ(fetched.calls[2].url, std::string(pacedRegistry) + "/b");
  EXPECT_DOUBLE_EQ(startedAt(2), 13.0);  // the slot after the retry, at the doubled gap
}

TEST_F(SkillsRequesterTest, ThreeRefusalsAreRaisedAfterThreeFetches) {
  fetched.script = {SkillsFetchFailed{429, 1}, SkillsFetchFailed{429, 1}, SkillsFetchFailed{429, 2}};
  start(std::string(pacedRegistry) + "/a");
  driver.runUntilIdle();
  EXPECT_EQ(fetched.calls.size(), 3u);
  EXPECT_EQ(results[0], SkillsFetchResult(SkillsFetchFailed{429, 2}));
  // Only the two retried refusals grew the gap.
  EXPECT_EQ(requester.pacer("registry.test")->gap(), 6s);
}

TEST_F(SkillsRequesterTest, OtherFailuresAreRaisedAtOnce) {
  fetched.script = {SkillsFetchFailed{404, std::nullopt}, SkillsFetchFailed{500, 3},
                    HttpsError::of(HttpsError::timedOut)};
  for (int i = 0; i < 3; ++i) start("https://elsewhere.test/" + std::to_string(i));
  driver.runUntilIdle();
  EXPECT_EQ(fetched.calls.size(), 3u);
  EXPECT_EQ(results[0], SkillsFetchResult(SkillsFetchFailed{404, std::nullopt}));
  EXPECT_EQ(results[1], SkillsFetchResult(SkillsFetchFailed{500, 3}));
  EXPECT_EQ(results[2], SkillsFetchResult(HttpsError::of(HttpsError::timedOut)));
}

// The spacing and the holds count a sleep of the Mac: a slot or a hold that the
// sleep covered is not waited out again after it, while the host clock (the
// times noted here) stood still.
TEST_F(SkillsRequesterTest, ASleepOfTheMacCountsTowardSpacingAndHolds) {
  const std::string registry = std::string(pacedRegistry) + "/api/search?q=";
  struct Case {
    const char* what;
    std::deque<SkillsFetchResult> script;
    std::vector<std::string> atOnce;   // started together, before the sleep
    HostClock::duration awake;         // host time run before the sleep
    HostClock::duration slept;
    std::optional<std::string> woken;  // started right after the sleep
    double lastStart;                  // host seconds, from the case's start
  } cases[] = {
      {"a slot the sleep passed", {}, {registry + "a"}, 0s, 10s, registry + "b", 0.0},
      {"a spacing wait the sleep covered", {}, {registry + "a", registry + "b"}, 500ms, 5s, std::nullopt, 0.5},
      {"a spacing wait the sleep shortened", {}, {registry + "a", registry + "b"}, 500ms, 250ms, std::nullopt, 1.25},
      {"a paced host's hold", {SkillsFetchFailed{429, 10}}, {registry + "a"}, 2s, 20s, std::nullopt, 2.0},
      {"an unpaced host's own hold", {SkillsFetchFailed{429, 30}}, {"https://elsewhere.test/x"}, 10s, 60s,
       std::nullopt, 10.0},
  };
  for (auto& c : cases) {
    ScriptedFetch own;
    own.script = c.script;
    SkillsRequester paced(own.fetch(), pacedHosts());
    const auto begun = HostClock::now();
    std::vector<std::future<SkillsFetchResult>> answers;
    for (const auto& url : c.atOnce) answers.push_back(boost::asio::co_spawn(io, paced.get(url), boost::asio::use_future));
    driver.runFor(c.awake);
    driver.sleepMachine(c.slept);
    if (c.woken) answers.push_back(boost::asio::co_spawn(io, paced.get(*c.woken), boost::asio::use_future));
    driver.runUntilIdle();
    for (auto& a : answers) {
      ASSERT_EQ(a.wait_for(0s), std::future_status::ready) << c.what;
      EXPECT_EQ(a.get(), SkillsFetchResult(std::string("ok"))) << c.what;
    }
    ASSERT_FALSE(own.calls.empty()) << c.what;
    EXPECT_DOUBLE_EQ(HostClock::seconds(own.calls.back().at - begun), c.lastStart) << c.what;
  }
}

TEST(RequestPacerGaps, ARefusalDoublesTheGapUpToSixSeconds) {
  struct Case {
    HostClock::duration first;
    std::vector<HostClock::duration> grown;
  };
  for (const Case& c : {Case{1500ms, {3s, 6s, 6s}}, Case{300ms, {600ms, 1200ms, 2400ms, 4800ms, 6s, 6s}}}) {
    RequestPacer pacer(c.first, 6s);
    for (auto expected : c.grown) {
      pacer.refused(0s);
      EXPECT_EQ(pacer.gap(), expected);
    }
  }
}

TEST(RequestPacerGaps, NextOnlyMovesForward) {
  RequestPacer pacer(1s, 6s);
  pacer.refused(30s);
  const auto held = pacer.next();
  pacer.refused(1s);
  EXPECT_EQ(pacer.next(), held);
}

TEST(RetryAfterHeader, OnlyADecimalIntegerCounts) {
  struct Case {
    const char* header;
    std::optional<int64_t> seconds;
  };
  for (Case c : {Case{"5", 5}, Case{"+5", 5}, Case{"-3", -3}, Case{"120", 120}, Case{"0", 0}, Case{"", std::nullopt},
                 Case{"+", std::nullopt}, Case{"5 ", std::nullopt}, Case{"1.5", std::nullopt},
                 Case{"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, Case{"99999999999999999999", std::nullopt}})
    EXPECT_EQ(retryAfterSeconds(c.header), c.seconds) << c.header;
}

TEST(SkillsPacingHosts, KeyedByTheConfiguredHosts) {
  OutsideServices services;
  services.registry = "https://localhost:4431";
  services.audit = "https://127.0.0.1:4431/";
  services.skillsIndex = "https://localhost:4431";
  auto pacing = SkillsPacing::polite(services);
  EXPECT_EQ(pacing.gaps, (std::map<std::string, HostClock::duration>{{"localhost", 1500ms}, {"127.0.0.1", 300ms}}));
  EXPECT_EQ(pacing.longestGap, 6s);
  EXPECT_EQ(pacing.longestHold, 60s);
  EXPECT_EQ(pacing.retries, 2);
  EXPECT_EQ(SkillsPacing::hostOf("not a url"), "");
}

// The default fetch against the stand-in.
class SkillsFetchTest : public test::SkillSourcesTest {
 protected:
  SkillsFetchResult get(const std::string& url) { return run(SkillsService::urlSession(session, services)(url)); }
  CappedDownload::Result capped(const std::string& path, int64_t limit) {
    HttpsRequest request;
    request.url = standIn.url() + path;
    return run(CappedDownload::fetch(session, request, limit));
  }
};

TEST_F(SkillsFetchTest, ACappedDownloadRefusesMoreThanItsLimitAnnouncedOrStreamed) {
  standIn.answer("GET", "/announced", StandInReply{200, {}, std::string(1001, 'a')});
  standIn.answer("GET", "/streamed", StandInReply{200, {}, {}, {std::string(600, 'a'), std::string(401, 'b')}});
  standIn.answer("GET", "/exact", StandInReply{200, {}, {}, {std::string(600, 'a'), std::string(400, 'b')}});
  for (const char* path : {"/announced", "/streamed"}) {
    auto over = capped(path, 1000);
    ASSERT_TRUE(std::holds_alternative<SkillsFetchFailed>(over)) << path;
    EXPECT_EQ(std::get<SkillsFetchFailed>(over), (SkillsFetchFailed{413, std::nullopt})) << path;
  }
  auto exact = capped("/exact", 1000);
  ASSERT_TRUE(std::holds_alternative<HttpsResponse>(exact));
  EXPECT_EQ(std::get<HttpsResponse>(exact).body.size(), 1000u);
}

TEST_F(SkillsFetchTest, SendsAPlainGetWithTheUserAgent) {
  standIn.answer("GET", "/api/search", StandInReply{200, {}, "{}"});
  EXPECT_EQ(get(SkillsService::searchURL("notes", services)), SkillsFetchResult(std::string("{}")));
  auto seen = standIn.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/search?q=notes");
  EXPECT_EQ(seen[0].header("User-Agent"), "Vorn Host");
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(SkillsFetchTest, RetryAfterIsReadExceptOnTheIndex) {
  standIn.answer("GET", "/docs/api/skills-index.json", StandInReply{503, {{"Retry-After", "30"}}, ""});
  standIn.answer("GET", "/api/search", StandInReply{503, {{"Retry-After", "30"}}, ""});
  standIn.answer("GET", "/audit", StandInReply{429, {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, ""});
  EXPECT_EQ(get(SkillsService::zeltrahubIndexURL(services)), SkillsFetchResult(SkillsFetchFailed{503, std::nullopt}));
  EXPECT_EQ(get(SkillsService::searchURL("notes", services)), SkillsFetchResult(SkillsFetchFailed{503, 30}));
  SkillCandidate candidate{"ann/tools/notes", "ann/tools", "notes", 1};
  EXPECT_EQ(get(SkillsService::auditURL(candidate, services)), SkillsFetchResult(SkillsFetchFailed{429, std::nullopt}));
  EXPECT_EQ(get(standIn.url() + "/nowhere"), SkillsFetchResult(SkillsFetchFailed{404, std::nullopt}));
}

TEST_F(SkillsFetchTest, EveryAnswerIsCapped) {
  const std::string package = "/api/download/ann/tools/notes";
  standIn.answer("GET", package, StandInReply{200, {}, std::string(SkillPackage::largestDocument + 1, 'a')});
  EXPECT_EQ(get(SkillsService::downloadURL("ann/tools/notes", services)),
            SkillsFetchResult(SkillsFetchFailed{413, std::nullopt}));
  standIn.answer("GET", package, StandInReply{200, {}, std::string(SkillPackage::largestDocument, 'a')});
  auto exact = get(SkillsService::downloadURL("ann/tools/notes", services));
  ASSERT_TRUE(std::holds_alternative<std::string>(exact));
  EXPECT_EQ(std::get<std::string>(exact).size(), SkillPackage::largestDocument);
  // A search answer is no package: the larger general cap holds it.
  standIn.answer("GET", "/api/search", StandInReply{200, {}, std::string(SkillPackage::largestDocument + 1, 'a')});
  EXPECT_TRUE(std::holds_alternative<std::string>(get(SkillsService::searchURL("x", services))));
  standIn.answer("GET", "/api/search", StandInReply{200, {}, {}, {std::string(SkillsService::largestAnswer, 'a'), "b"}});
  EXPECT_EQ(get(SkillsService::searchURL("x", services)), SkillsFetchResult(SkillsFetchFailed{413, std::nullopt}));
}

TEST(SkillsFetchRequests, OneGetWithItsCapAndTheTwentySecondTimeOut) {
  OutsideServices services;
  auto session = std::make_shared<test::ScriptedHttpsSession>();
  const std::vector<std::pair<std::string, int64_t>> cases{
      {SkillsService::zeltrahubIndexURL(services), 160'000'000},
      {SkillsService::downloadURL("ann/tools/notes", services), 1'000'000},
      {SkillsService::searchURL("notes", services), 4 * 1024 * 1024},
      {SkillsService::auditURL({"ann/tools/notes", "ann/tools", "notes", 0}, services), 4 * 1024 * 1024},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) session->push(200, "body");
  session->push(test::ScriptedHttpsSession::Step{});  // a server that never answers
  boost::asio::io_context io;
  VirtualTimeDriver driver{io};
  auto fetch = SkillsService::urlSession(session, services);
  for (const auto& [url, cap] : cases) {
    auto future = boost::asio::co_spawn(io, fetch(url), boost::asio::use_future);
    driver.runUntilIdle();
    EXPECT_EQ(future.get(), SkillsFetchResult(std::string("body"))) << url;
  }
  auto silent = boost::asio::co_spawn(io, fetch(cases[2].first), boost::asio::use_future);
  driver.runUntilIdle();
  EXPECT_EQ(silent.get(), SkillsFetchResult(HttpsError::of(HttpsError::timedOut)));
  auto sent = session->requests();
  ASSERT_EQ(sent.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(sent[i].url, cases[i].first);
    EXPECT_EQ(sent[i].method, "GET");
    EXPECT_EQ(sent[i].headers, (std::vector<std::pair<std::string, std::string>>{{"User-Agent", "Vorn Host"}}));
    EXPECT_EQ(sent[i].body, std::nullopt);
    EXPECT_EQ(sent[i].timeout, 20s);
    EXPECT_EQ(sent[i].maxBodyBytes, cases[i].second) << cases[i].first;
  }
}

TEST(SkillsEndpoints, QueryItemsAreEncodedAndIdPartsAreSegments) {
  OutsideServices services;
  services.registry = "https://registry.test/";
  services.audit = "https://audit.test";
  EXPECT_EQ(SkillsService::searchURL("apple notes&x=1", services), 
            "https://registry.test/api/search?q=apple%20notes%26x=1");  // the "=" stays inside the one value
  SkillCandidate candidate{"ann/tools/a:b", "ann/tools", "a:b", 0};
  EXPECT_EQ(SkillsService::auditURL(candidate, services), "https://audit.test/audit?source=ann/tools&skills=a:b");
  EXPECT_EQ(SkillsService::downloadURL("ann//tools/a?b", services), "https://registry.test/api/download/ann/tools/a%3Fb");
  EXPECT_EQ(SkillsService::zeltrahubIndexURL(services), "https://skills.vorn.invalid/docs/api/skills-index.json");
}

}  // namespace
}  // namespace corvane
