#include "CorvaneEngine/Rodazi/SkillGuardRunner.h"

#include <unicode/utf8.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"

namespace corvane {

namespace guard_runner {

// The last output line with any character other than white space, as it came.
struct LastLine {
  std::mutex lock;
  std::string line;

  void note(const std::string& l) {
    if (jr::isBlank(l)) return;
    std::lock_guard guard(lock);
    line = l;
  }
  std::string value() {
    std::lock_guard guard(lock);
    return line;
  }
};

// Removes the run's two files when the run is over, however it ended.
struct RunFiles {
  std::filesystem::path check, answers;
  ~RunFiles() {
    std::error_code ec;
    std::filesystem::remove(check, ec);
    std::filesystem::remove(answers, ec);
  }
};

bool isUtf8(std::string_view text) {
  int32_t at = 0;
  const auto size = static_cast<int32_t>(text.size());
  while (at < size) {
    if (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) < 0x80) {
      ++at;
      continue;
    }
    UChar32 c;
    U8_NEXT(text.data(), at, size, c);
    if (c < 0) return false;
  }
  return true;
}

SkillGuardRunner::Outcomes everyRequest(const std::vector<SkillCheckRequest>& requests, const std::string& text) {
  SkillGuardRunner::Outcomes out;
  for (const auto& r : requests) out.emplace(r.id, SkillCheckOutcome::failed(text));
  return out;
}

}  // namespace guard_runner

SkillGuardRunner::SkillGuardRunner(RodaziInstance instance, std::shared_ptr<ProcessRunning> runner)
    : instance_(std::move(instance)), runner_(std::move(runner)) {}

const std::map<std::string, std::string>& SkillGuardRunner::environment() {
  static const std::map<std::string, std::string> variables{
      {"HOME", Paths::home().string()},
      {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
      {"LANG", "en_US.UTF-8"},
  };
  return variables;
}

SkillGuardRunner::Check SkillGuardRunner::check() const {
  return [instance = instance_, runner = runner_](std::vector<SkillCheckRequest> requests) {
    return SkillGuardRunner::check(std::move(requests), instance, runner, largestAnswer, timeLimit);
  };
}

SkillGuardRunner::Outcomes SkillGuardRunner::answered(const std::vector<SkillCheckRequest>& requests,
                                                      const Outcomes& outcomes, const std::string& otherwise) {
  Outcomes out;
  for (const auto& r : requests) {
    if (out.contains(r.id)) continue;
    auto it = outcomes.find(r.id);
    out.emplace(r.id, it != outcomes.end() ? it->second : SkillCheckOutcome::failed(otherwise));
  }
  return out;
}

boost::asio::awaitable<SkillGuardRunner::Outcomes> SkillGuardRunner::check(std::vector<SkillCheckRequest> requests,
                                                                           RodaziInstance instance,
                                                                           std::shared_ptr<ProcessRunning> runner,
                                                                           int64_t largest, HostClock::duration limit) {
  if (requests.empty()) co_return Outcomes{};
  const auto incoming = instance.home() / "skills-incoming";
  const auto name = "check-" + AgentActivity::newId();
  guard_runner::RunFiles files{incoming / (name + ".json"), incoming / (name + ".jsonl")};

  std::error_code ec;
  std::filesystem::create_directories(incoming, ec);
  if (ec) co_return guard_runner::everyRequest(requests, "did not start: " + ec.message());
  if (auto failure = Files::writeAtomically(files.check, SkillGuard::request(requests)))
    co_return guard_runner::everyRequest(requests, "did not start: " + *failure);

  auto last = std::make_shared<guard_runner::LastLine>();
  auto status = co_await runner->run(
      "/bin/bash", {instance.toolLauncher().string(), "rodazi-guard", files.check.string(), files.answers.string()},
      environment(), [last](const std::string& line) { last->note(line); }, limit);
  if (!status) co_return guard_runner::everyRequest(requests, "did not start: " + status.error().description);

  const auto size = std::filesystem::file_size(files.answers, ec);
  if (!ec && size > static_cast<uintmax_t>(largest))
    co_return guard_runner::everyRequest(requests,
                                         "its answer was larger than " + std::to_string(largest) + " bytes");
  auto text = Files::read(files.answers, static_cast<std::size_t>(largest)).value_or("");
  if (!guard_runner::isUtf8(text)) text.clear();
  const auto outcomes = SkillGuard::outcomes(text);

  std::string otherwise;
  if (status.value() == ProcessRunning::endedAtLimit) otherwise = SkillGuard::outOfTime;
  else if (status.value() != 0)
    otherwise = "stopped (exit " + std::to_string(status.value()) + "): " + jr::graphemePrefix(last->value(), 200);
  else otherwise = "no answer for this skill";
  co_return answered(requests, outcomes, otherwise);
}

}  // namespace corvane
