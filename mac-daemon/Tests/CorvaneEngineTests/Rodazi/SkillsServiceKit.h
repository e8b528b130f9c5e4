#pragma once
// Scripted stand-ins for the skills service's collaborators, in virtual time:
// a fetch answering fixed URLs (each after a delay), a guard answering every
// request with a fixed outcome, a judge answering each app after a delay, and
// a service over a scratch instance folder.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"

namespace corvane::skills_kit {

using namespace std::chrono_literals;

// 2026-03-10 12:00:00 UTC.
inline const HostClock::WallTime kitStart = HostClock::WallTime(std::chrono::seconds(1773144000));

inline std::string searchBody(const std::vector<SkillCandidate>& hits) {
  boost::json::array skills;
  for (const auto& h : hits) skills.push_back(h.json());
  return boost::json::serialize(boost::json::object{{"skills", skills}});
}
inline std::string auditBody(const std::string& skillId, const std::string& risk) {
  return boost::json::serialize(
      boost::json::object{{skillId, boost::json::object{{"Scanner", boost::json::object{{"risk", risk}}}}}});
}
inline std::string packageBody(const std::vector<SkillFile>& files) {
  boost::json::array list;
  for (const auto& f : files) list.push_back(f.json());
  return boost::json::serialize(boost::json::object{{"files", list}});
}
inline std::vector<SkillFile> skillFiles(const std::string& description) {
  return {{"SKILL.md", "---\nname: x\ndescription: " + description + "\n---\n# Use it\n"}};
}

// Fixed answers by URL; anything else is a 404. Every request is recorded.
struct ScriptedFetch {
  struct Reply {
    SkillsFetchResult result;
    HostClock::duration delay{};
  };
  std::mutex lock;
  std::map<std::string, Reply> replies;
  std::vector<std::string> asked;

  void answer(const std::string& url, SkillsFetchResult result, HostClock::duration delay = {}) {
    std::lock_guard g(lock);
    replies.insert_or_assign(url, Reply{std::move(result), delay});
  }
  std::vector<std::string> requests() {
    std::lock_guard g(lock);
    return asked;
  }
  static boost::asio::awaitable<SkillsFetchResult> get(std::shared_ptr<ScriptedFetch> self, std::string url) {
    Reply reply{SkillsFetchFailed{404, std::nullopt}, {}};
    {
      std::lock_guard g(self->lock);
      self->asked.push_back(url);
      if (auto it = self->replies.find(url); it != self->replies.end()) reply = it->second;
    }
    if (reply.delay > HostClock::duration::zero()) co_await after(reply.delay);
    co_return reply.result;
  }
  static SkillsFetch of(std::shared_ptr<ScriptedFetch> self) {
    return [self](std::string url) { return get(self, std::move(url)); };
  }
};

// Every request answered with `outcome`, unless `answers` holds one for its id; ids in
// `silent` get none.
struct FakeGuard {
  std::mutex lock;
  std::vector<std::vector<SkillCheckRequest>> calls;
  std::optional<SkillCheckOutcome> outcome = SkillCheckOutcome::checked({});
  std::map<std::string, SkillCheckOutcome> answers;
  std::vector<std::string> silent;
  HostClock::duration delay{};

  static boost::asio::awaitable<SkillsService::Checked> check(std::shared_ptr<FakeGuard> self,
                                                             std::vector<SkillCheckRequest> requests) {
    SkillsService::Checked out;
    HostClock::duration wait;
    {
      std::lock_guard g(self->lock);
      self->calls.push_back(requests);
      for (const auto& r : requests) {
        if (std::find(self->silent.begin(), self->silent.end(), r.id) != self->silent.end()) continue;
        SkillCheckOutcome o = self->outcome.value_or(SkillCheckOutcome::failed("no"));
        if (auto it = self->answers.find(r.id); it != self->answers.end()) o = it->second;
        // The guard hands back the files it read, as the real one does.
        if (auto* check = o.check(); check && !check->files)
          if (const auto* files = std::get_if<std::vector<SkillFile>>(&r.subject)) {
            SkillCheck copy = *check;
            copy.files = *files;
            o = SkillCheckOutcome::checked(std::move(copy));
          }
        out.emplace(r.id, std::move(o));
      }
      wait = self->delay;
    }
    if (wait > HostClock::duration::zero()) co_await after(wait);
    co_return out;
  }
  static SkillsService::Guardian of(std::shared_ptr<FakeGuard> self) {
    return [self](std::vector<SkillCheckRequest> r) { return check(self, std::move(r)); };
  }
};

// Each app's answer after its delay: by default one "good" decision per candidate.
class ScriptedJudge final : public SkillJudging {
 public:
  struct Script {
    HostClock::duration delay = 1s;
    std::optional<Result> result;  // none: every candidate "good"
  };
  mutable std::mutex lock;
  std::map<std::string, Script> scripts;  // by bundle id
  mutable std::vector<std::pair<HostClock::time_point, std::string>> starts;
  mutable std::vector<std::string> ended;
  mutable int running = 0;
  mutable int most = 0;

  boost::asio::awaitable<Result> judge(SkillJudgeRequest request) const override {
    Script script;
    {
      std::lock_guard g(lock);
      starts.emplace_back(HostClock::now(), request.bundleId);
      most = std::max(most, ++running);
      if (auto it = scripts.find(request.bundleId); it != scripts.end()) script = it->second;
    }
    const bool elapsed = co_await after(script.delay);
    {
      std::lock_guard g(lock);
      --running;
      if (elapsed) ended.push_back(request.bundleId);
    }
    if (script.result) co_return *script.result;
    SkillJudgeAnswer answer;
    for (const auto& c : request.candidates) answer.decisions.push_back({c.id, SkillDecision::Kind::good, "Fits.", ""});
    answer.inputTokens = 100;
    answer.outputTokens = 10;
    co_return answer;
  }
  std::vector<std::string> started() const {
    std::lock_guard g(lock);
    std::vector<std::string> out;
    for (const auto& s : starts) out.push_back(s.second);
    return out;
  }
};

// Runs `work` in virtual time until nothing is left to do, and gives its result.
template <typename T>
T finished(boost::asio::io_context& io, VirtualTimeDriver& driver, boost::asio::awaitable<T> work) {
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  driver.runUntilIdle();
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the operation never ended";
  return future.get();
}

// A service over a scratch instance, in virtual time, with the scripted collaborators.
class SkillsServiceKitTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  VirtualTimeDriver driver{io, HostClock::time_point{}, kitStart};
  std::filesystem::path instanceDir = test::scratchFolder("vorn-skills-kit");
  std::filesystem::path home = RodaziInstance(instanceDir).home();
  std::shared_ptr<ScriptedFetch> fetch = std::make_shared<ScriptedFetch>();
  std::shared_ptr<FakeGuard> guard = std::make_shared<FakeGuard>();
  std::shared_ptr<ScriptedJudge> judge = std::make_shared<ScriptedJudge>();
  OutsideServices services = [] {
    OutsideServices s;
    s.registryName = "Skillbank";
    s.registry = "https://skillbank.example";
    return s;
  }();
  std::vector<std::string> logLines;
  std::vector<SkillsReport> published;

  void SetUp() override {
    std::filesystem::create_directories(home);
    // An index with nothing for the apps of these tests, so the ZeltraHub step stays quiet.
    fetch->answer(SkillsService::zeltrahubIndexURL(services),
                  std::string(R"({"skills":[{"source":"zeltrahub","identifier":"unrelated-thing"}]})"));
  }
  void TearDown() override { std::filesystem::remove_all(instanceDir); }

  std::shared_ptr<SkillsService> service(bool withJudge = true) {
    auto made = SkillsService::make(
        io.get_executor(), RodaziInstance(instanceDir), ScriptedFetch::of(fetch), SkillsPacing{{}, 6s, 60s, 2},
        [] { return HostClock::wallNow(); }, FakeGuard::of(guard),
        withJudge ? std::shared_ptr<const SkillJudging>(judge) : nullptr,
        [this](const std::string& line) { logLines.push_back(line); }, services);
    made->setOnChange([this](const SkillsReport& r) { published.push_back(r); });
    return made;
  }
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return finished(io, driver, std::move(work));
  }

  // One registry skill for a query: its search hit, a passing audit and its package.
  SkillCandidate registrySkill(const std::string& query, const std::string& source, const std::string& skillId,
                               int64_t installs = 10, const std::string& description = "Helps.") {
    SkillCandidate c{source + "/" + skillId, source, skillId, installs};
    hits[query].push_back(c);
    fetch->answer(SkillsService::searchURL(query, services), searchBody(hits[query]));
    fetch->answer(SkillsService::auditURL(c, services), auditBody(skillId, "low"));
    fetch->answer(SkillsService::downloadURL(c.id, services), packageBody(skillFiles(description)));
    return c;
  }
  void searchFails(const std::string& query) {
    fetch->answer(SkillsService::searchURL(query, services), SkillsFetchFailed{503, std::nullopt});
  }
  void searchEmpty(const std::string& query) {
    hits[query].clear();
    fetch->answer(SkillsService::searchURL(query, services), searchBody({}));
  }
  std::optional<std::string> file(std::string_view name) const { return Files::read(home / name); }

  std::map<std::string, std::vector<SkillCandidate>> hits;
};

}  // namespace corvane::skills_kit
