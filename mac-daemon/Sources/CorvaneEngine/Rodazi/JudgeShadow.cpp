#include "CorvaneEngine/Rodazi/JudgeShadow.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>
#include <re2/re2.h>

#include <charconv>
#include <cstdio>
#include <set>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/Records/WireJson.h"
#include "CorvaneEngine/Rodazi/CompositeJudge.h"
#include "CorvaneEngine/Rodazi/RetentionSweep.h"
#include "CorvaneCore/Format.h"

namespace corvane {
namespace judge_shadow {

// An optional sign, then digits only, fitting 64 bits.
std::optional<int64_t> decimalTurn(std::string_view key) {
  std::string_view digits = key;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  const char* first = key.data() + (key.front() == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, key.data() + key.size(), value);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

std::string confidenceText(const std::optional<double>& c) {
  if (!c) return "sem confiança";
  return Format::printfC("%.2f", *c);
}

std::optional<std::string> recipeNameFromJSON(const std::string& args) {
  std::error_code ec;
  auto v = boost::json::parse(args, ec);
  if (ec || !v.is_object()) return std::nullopt;
  auto* name = v.get_object().if_contains("name");
  if (!name || !name->is_string() || name->get_string().empty()) return std::nullopt;
  return std::string(name->get_string());
}

std::optional<std::string> recipeNameByPattern(const std::string& args) {
  static const RE2 pattern(R"(name["']?\s*:\s*["']?([A-Za-z0-9_]+))");
  re2::StringPiece rest(args);
  std::string captured;
  while (RE2::FindAndConsume(&rest, pattern, &captured))
    if (captured.find('_') != std::string::npos) return captured;
  return std::nullopt;
}

}  // namespace judge_shadow

template <class T>
void JudgeShadow::trim(std::map<std::string, T>& map) {
  if (map.size() <= maxKept) return;
  std::optional<int64_t> smallest;
  for (const auto& [key, _] : map)
    if (auto n = judge_shadow::decimalTurn(key); n && (!smallest || *n < *smallest)) smallest = n;
  if (smallest) map.erase(std::to_string(*smallest));
}
template void JudgeShadow::trim(std::map<std::string, JudgeVerdict>&);

boost::json::object JudgeShadow::Record::json() const {
  boost::json::object o;
  o["at"] = IsoDate::format(at);
  o["turn"] = turn;
  o["text"] = text;
  o["route"] = route;
  if (confidence) o["confidence"] = *confidence;
  o["destructive"] = destructive;
  o["needsWindow"] = needsWindow;
  o["difficulty"] = difficulty;
  o["milliseconds"] = milliseconds;
  o["source"] = source;
  o["hers"] = hers;
  o["agreed"] = agreed;
  if (brain) o["brain"] = *brain;
  return o;
}

std::shared_ptr<JudgeShadow> JudgeShadow::make(boost::asio::any_io_executor executor, std::shared_ptr<Judging> judge,
                                               Options options, std::filesystem::path file,
                                               std::optional<std::filesystem::path> dispatchFile, Brain brain) {
  return std::shared_ptr<JudgeShadow>(new JudgeShadow(std::move(executor), std::move(judge), std::move(options),
                                                      std::move(file), std::move(dispatchFile), std::move(brain)));
}

JudgeShadow::JudgeShadow(boost::asio::any_io_executor executor, std::shared_ptr<Judging> judge, Options options,
                         std::filesystem::path file, std::optional<std::filesystem::path> dispatchFile, Brain brain)
    : executor_(std::move(executor)),
      judge_(std::move(judge)),
      options_(std::move(options)),
      file_(std::move(file)),
      dispatchFile_(std::move(dispatchFile)),
      brain_(std::move(brain)) {}

std::optional<std::string> JudgeShadow::route(std::string_view tool, const std::optional<std::string>& args) {
  if (tool == "vorn_recipe") {
    if (!args) return std::string("recipe");
    if (auto name = judge_shadow::recipeNameFromJSON(*args)) return name;
    if (auto name = judge_shadow::recipeNameByPattern(*args)) return name;
    return std::string("recipe");
  }
  static const std::map<std::string_view, std::string_view> routed{{"vorn_calendar", "calendar"},
                                                                   {"vorn_reminders", "reminders"},
                                                                   {"vorn_menus", "menus"},
                                                                   {"vorn_send_screenshot", "screenshot"},
                                                                   {"vorn_script", "script"}};
  if (auto it = routed.find(tool); it != routed.end()) return std::string(it->second);
  static const std::set<std::string_view> unrouted{"vorn_ask",         "vorn_think", "vorn_recipes",
                                                   "vorn_recipe_save", "vorn_apps",  "vorn_unlock"};
  if (unrouted.contains(tool)) return std::nullopt;
  if (tool.starts_with("vorn_")) return std::string("window");
  return std::string("other");
}

void JudgeShadow::log(const std::string& line) const {
  if (onLog) onLog(line);
}

void JudgeShadow::emit(const AgentActivity& activity) const {
  if (onActivity) onActivity(activity);
}

void JudgeShadow::observe(const AgentActivity& activity) {
  using Kind = AgentActivity::Kind;
  if (!activity.turn) return;
  const std::string& turn = *activity.turn;
  switch (activity.kind) {
    case Kind::turnStarted: {
      pending_.with([&](auto& pending) { pending[turn] = Pending{.text = activity.text}; });
      boost::asio::co_spawn(
          executor_,
          [weak = weak_from_this(), turn, text = activity.text]() -> boost::asio::awaitable<void> {
            auto self = weak.lock();
            if (!self) co_return;
            co_await self->judgeTurn(turn, text);
          },
          boost::asio::detached);
      return;
    }
    case Kind::toolStarted: {
      auto now = HostClock::wallNow();
      auto r = route(activity.text, activity.detail);
      bool settled = false;
      bool hasVerdict = false;
      pending_.with([&](auto& pending) {
        auto it = pending.find(turn);
        if (it == pending.end()) return;
        auto& entry = it->second;
        if (!entry.firstToolAt) {
          entry.firstTool = activity.text;
          entry.firstToolAt = now;
        }
        if (!entry.hers && r) {
          entry.hers = r;
          settled = true;
        }
        hasVerdict = entry.verdict.has_value();
      });
      if (settled && hasVerdict) write(turn);
      return;
    }
    case Kind::turnEnded: {
      bool found = false;
      bool hasVerdict = false;
      pending_.with([&](auto& pending) {
        auto it = pending.find(turn);
        if (it == pending.end()) return;
        found = true;
        if (!it->second.hers) it->second.hers = "conversation";
        hasVerdict = it->second.verdict.has_value();
      });
      if (found && hasVerdict) write(turn);
      return;
    }
    default:
      return;
  }
}

boost::asio::awaitable<void> JudgeShadow::judgeTurn(std::string turn, std::string text) {
  auto outcome = co_await judge_->judge(text, options_ ? options_() : JudgeOptions::fixed());
  if (auto* error = std::get_if<JudgeError>(&outcome)) {
    noteFailure(*error, turn);
    pending_.with([&](auto& pending) { pending.erase(turn); });
    co_return;
  }
  const auto& v = std::get<JudgeVerdict>(outcome);
  std::optional<std::string> remoteFailure;
  if (auto* composite = dynamic_cast<CompositeJudge*>(judge_.get())) remoteFailure = composite->lastRemoteFailure();
  if (remoteFailure) {
    noteQuiet("Jev falhou (" + *remoteFailure + ") · respondeu o modelo local");
  } else if (auto was = silence_.exchange(std::nullopt)) {
    log("juiz: de volta (estava sem juiz: " + *was + ")");
  }
  auto now = HostClock::wallNow();
  verdicts_.with([&](auto& verdicts) {
    verdicts[turn] = v;
    trim(verdicts);
  });
  std::string line = "juiz: " + v.route + " (" + judge_shadow::confidenceText(v.confidence) + ") · " +
                     (v.destructive ? "destrutivo" : "reversível") + " · dificuldade " + std::to_string(v.difficulty) +
                     " · " + std::to_string(v.milliseconds) + " ms · " + v.source;
  log(line);
  emit(AgentActivity(AgentActivity::Kind::judge, turn, line, text, v.milliseconds, now));
  bool settled = false;
  pending_.with([&](auto& pending) {
    auto it = pending.find(turn);
    if (it == pending.end()) return;
    it->second.verdict = v;
    it->second.verdictAt = now;
    settled = it->second.hers.has_value();
  });
  if (settled) write(turn);
}

void JudgeShadow::write(const std::string& turn) {
  auto entry = pending_.with([&](auto& pending) -> std::optional<Pending> {
    auto it = pending.find(turn);
    if (it == pending.end()) return std::nullopt;
    Pending out = std::move(it->second);
    pending.erase(it);
    return out;
  });
  if (!entry || !entry->verdict || !entry->hers) return;
  const auto& v = *entry->verdict;
  const auto& hers = *entry->hers;
  Record record{HostClock::wallNow(),
                turn,
                entry->text,
                v.route,
                v.confidence,
                v.destructive,
                v.needsWindow,
                v.difficulty,
                v.milliseconds,
                v.source,
                hers,
                v.route == hers,
                brain_ ? brain_() : std::nullopt};
  std::string line = "juiz: " + v.route + " · ela: " + hers + " · " + (record.agreed ? "concordam" : "divergem");
  log(line);
  emit(AgentActivity(AgentActivity::Kind::judge, turn, line, entry->text));
  append(record.json(), file_, turn);
  if (dispatchFile_) append(dispatchRecord(turn, *entry, v, hers).json(), *dispatchFile_, turn);
}

DispatchShadow::Record JudgeShadow::dispatchRecord(const std::string& turn, const Pending& entry, const JudgeVerdict& v,
                                                   const std::string& hers) {
  std::set<std::string> recipes;
  for (const auto& o : options_ ? options_() : std::vector<JudgeOption>{}) recipes.insert(o.key);
  for (const auto& o : JudgeOptions::fixed()) recipes.erase(o.key);
  auto verdictAt = entry.verdictAt.value_or(HostClock::wallNow());
  auto decision =
      DispatchShadow::decide(v.route, recipes, v.confidence, v.destructiveProbability, verdictAt, entry.firstToolAt);
  return DispatchShadow::Record{HostClock::wallNow(),
                                turn,
                                v.route,
                                hers,
                                entry.firstTool,
                                v.confidence,
                                v.destructiveProbability,
                                v.needsWindowProbability,
                                v.milliseconds,
                                verdictAt,
                                entry.firstToolAt,
                                decision.would,
                                decision.why,
                                brain_ ? brain_() : std::nullopt};
}

void JudgeShadow::append(const boost::json::object& record, const std::filesystem::path& to, const std::string& turn) {
  auto failed = [&](const std::string& why) {
    log("juiz: não gravei a linha do turno " + turn + " em " + to.filename().string() + " · " + why);
  };
  auto text = WireJson::write(record);
  if (!text) return failed("a number in the line is not finite");
  *text += '\n';
  if (auto error = RetentionSweep::appendLine(*text, to)) failed(error->description);
}

void JudgeShadow::noteFailure(const JudgeError& error, const std::string& turn) {
  std::optional<std::string> reason;
  if (error.kind == JudgeError::Kind::localNotReady) reason = "modelo local " + error.text;
  if (error.kind == JudgeError::Kind::unavailable) reason = "nenhum juiz configurado";
  if (error.isJevFailure()) reason = "Jev falhou (" + CompositeJudge::describe(error) + ")";
  if (reason) return noteQuiet(*reason);
  log("juiz: falhou no turno " + turn + " · " + error.description());
}

void JudgeShadow::noteQuiet(const std::string& reason) {
  bool fresh = silence_.with([&](std::optional<std::string>& silence) {
    if (silence == reason) return false;
    silence = reason;
    return true;
  });
  if (fresh) log("juiz: sem veredito · " + reason + " · o portão de risco fica só com o lint até ele voltar");
}

boost::asio::awaitable<std::optional<JudgeVerdict>> JudgeShadow::verdict(std::string turn,
                                                                         HostClock::duration timeout) {
  auto lookup = [&] {
    return verdicts_.read([&](const auto& verdicts) -> std::optional<JudgeVerdict> {
      auto it = verdicts.find(turn);
      if (it == verdicts.end()) return std::nullopt;
      return it->second;
    });
  };
  auto deadline = HostClock::now() + timeout;
  while (HostClock::now() < deadline) {
    if (auto v = lookup()) co_return v;
    bool waiting = pending_.read([&](const auto& pending) { return pending.contains(turn); });
    if (!waiting) co_return lookup();
    co_await after(lookEvery);
  }
  co_return lookup();
}

}  // namespace corvane
