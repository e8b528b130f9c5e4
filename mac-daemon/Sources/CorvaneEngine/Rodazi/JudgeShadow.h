#pragma once
// Every request made to the assistant, judged beside it: each turn of the
// worker is rated in the background, its verdict kept so the assistant can
// ask for it while the turn runs, and compared with the route the assistant
// itself took (the first of its tools that names one). Each compared turn is
// one line of the judge log and, when configured, one of the dispatch log.
// Nothing here delays or changes the assistant's work, and nothing fails
// towards the engine: problems become host log lines.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "CorvaneEngine/Rodazi/DispatchShadow.h"
#include "CorvaneEngine/Rodazi/Judge.h"

namespace boost::json {
class object;
}

namespace corvane {

class JudgeShadow : public std::enable_shared_from_this<JudgeShadow> {
 public:
  using Options = std::function<std::vector<JudgeOption>()>;
  using Brain = std::function<std::optional<std::string>()>;
  // Turns kept in `verdicts`: past this the smallest numeric turn goes.
  static constexpr std::size_t maxKept = 32;
  static constexpr HostClock::duration lookEvery = std::chrono::milliseconds(50);

  struct Record {
    HostClock::WallTime at;
    std::string turn;
    std::string text;
    std::string route;
    std::optional<double> confidence;
    bool destructive = false;
    bool needsWindow = false;
    int64_t difficulty = 0;
    int64_t milliseconds = 0;
    std::string source;
    std::string hers;
    bool agreed = false;
    std::optional<std::string> brain;

    boost::json::object json() const;
    bool operator==(const Record&) const = default;
  };

  // Judging runs in tasks on `executor` (the engine's io_context); no file is touched here.
  static std::shared_ptr<JudgeShadow> make(boost::asio::any_io_executor executor, std::shared_ptr<Judging> judge,
                                           Options options, std::filesystem::path file,
                                           std::optional<std::filesystem::path> dispatchFile, Brain brain);

  // Set once, before the first activity.
  std::function<void(const std::string&)> onLog;
  std::function<void(const AgentActivity&)> onActivity;

  const std::shared_ptr<Judging>& judge() const { return judge_; }

  // One activity line of the worker; returns at once, never waits for the judge.
  void observe(const AgentActivity& activity);
  // The turn's verdict, waiting up to `timeout` while the turn is still being judged.
  boost::asio::awaitable<std::optional<JudgeVerdict>> verdict(std::string turn, HostClock::duration timeout);

  // The route a tool start names, or nothing for a tool that names none.
  static std::optional<std::string> route(std::string_view tool, const std::optional<std::string>& args);
  // Drops, past `maxKept` entries, the key whose value is the smallest decimal turn.
  template <class T>
  static void trim(std::map<std::string, T>& map);

 private:
  struct Pending {
    std::string text;
    std::optional<JudgeVerdict> verdict;
    std::optional<HostClock::WallTime> verdictAt;
    std::optional<std::string> hers;
    std::optional<std::string> firstTool;
    std::optional<HostClock::WallTime> firstToolAt;
  };

  JudgeShadow(boost::asio::any_io_executor executor, std::shared_ptr<Judging> judge, Options options,
              std::filesystem::path file, std::optional<std::filesystem::path> dispatchFile, Brain brain);

  boost::asio::awaitable<void> judgeTurn(std::string turn, std::string text);
  void write(const std::string& turn);
  void noteFailure(const JudgeError& error, const std::string& turn);
  void noteQuiet(const std::string& reason);
  void append(const boost::json::object& record, const std::filesystem::path& to, const std::string& turn);
  DispatchShadow::Record dispatchRecord(const std::string& turn, const Pending& entry, const JudgeVerdict& verdict,
                                        const std::string& hers);
  void log(const std::string& line) const;
  void emit(const AgentActivity& activity) const;

  const boost::asio::any_io_executor executor_;
  const std::shared_ptr<Judging> judge_;
  const Options options_;
  const std::filesystem::path file_;
  const std::optional<std::filesystem::path> dispatchFile_;
  const Brain brain_;
  Box<std::map<std::string, JudgeVerdict>> verdicts_;
  Box<std::map<std::string, Pending>> pending_;
  Box<std::optional<std::string>> silence_;
};

}  // namespace corvane
