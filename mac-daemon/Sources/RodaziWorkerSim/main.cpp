// rodazi-worker-sim: the host's stand-in for the assistant's worker. It runs no
// model: it speaks the worker's JSON-lines protocol on its standard streams,
// always the same way, and keeps its conversations in the instance's
// brain/brain.db. A script (JSON named by RODAZI_SIM_SCRIPT, read afresh at
// each command) changes what it does per request, for tests; its "journal"
// names a file that gets every command, its "launches" one that gets each
// start's arguments.
//
//   rodazi-worker-sim --instance DIR [--toolsets LIST] ...
//   rodazi-worker-sim --write-launcher DIR    writes DIR/rodazi.sh, which starts this program
//   rodazi-worker-sim --instance DIR guard CHECK ANSWERS    the stand-in Skills Guard (SimGuard.h)
//   rodazi-worker-sim --instance DIR mcp-status    rewrites home/logs/mcp-status.json from config.yaml
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Files.h"
#include "RodaziWorkerSim/HostLink.h"
#include "RodaziWorkerSim/SimBrain.h"
#include "RodaziWorkerSim/SimGuard.h"
#include "RodaziWorkerSim/SimRuntimeFiles.h"
#include "WorkerSimSupport/JsonLines.h"

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace rodazi_sim {
namespace {

using worker_sim::emit;
using worker_sim::writeAll;
using worker_sim::textOf;
using worker_sim::flagOf;

// The request without the context notes the host puts in front of it.
std::string withoutNotes(std::string text) {
  static constexpr std::string_view start = "[Context only, not a request";
  while (text.starts_with(start)) {
    auto end = text.find("]\n\n");
    if (end == std::string::npos) break;
    text.erase(0, end + 3);
  }
  return text;
}

json::object readScript() {
  const char* path = std::getenv("RODAZI_SIM_SCRIPT");
  if (!path || !*path) return {};
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  boost::system::error_code ec;
  auto v = json::parse(all.str(), ec);
  if (ec || !v.is_object()) return {};
  return v.get_object();
}

// One thing the worker does in a turn, at its time.
struct Step {
  json::object what;
};

class Worker {
 public:
  Worker(std::filesystem::path instance, std::vector<std::string> args)
      : instance_(std::move(instance)), args_(std::move(args)), files_(instance_) {}

  int run() {
    const auto started = Clock::now();
    script_ = readScript();
    journalLaunch();
    if (auto* steps = stepsAt(script_, "start")) {
      for (const auto& s : *steps)
        if (s.is_object()) perform(s.get_object(), "");
    }
    brain_ = SimBrain::open(instance_ / "brain" / "brain.db");
    if (!brain_) {
      files_.brainRunning("ts-missing");
      writeAll(2, "rodazi-worker-sim: cannot open brain/brain.db\n");
      return 3;
    }
    files_.brainRunning("ts");
    files_.mcpStatus();
    json::object ready{{"ev", "ready"}};
    if (auto it = script_.find("seconds"); it != script_.end()) ready["seconds"] = it->value();
    else ready["seconds"] = std::chrono::duration<double>(Clock::now() - started).count();
    emit(ready);
    std::string pending;
    for (;;) {
      int timeout = -1;
      if (!steps_.empty() && waitingFor_.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_ - Clock::now()).count();
        timeout = static_cast<int>(std::max<long long>(0, left));
      }
      pollfd p[2] = {{0, POLLIN, 0}, {link_ ? link_->descriptor() : -1, POLLIN, 0}};
      int ready = ::poll(p, 2, timeout);
      if (ready > 0 && (p[1].revents & POLLIN)) {
        hearHost();
        if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
      }
      if (ready > 0) {
        char buf[65'536];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;  // the host closed our input
        pending.append(buf, static_cast<std::size_t>(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
          auto line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          if (auto code = command(line)) return *code;
        }
        continue;
      }
      while (!steps_.empty() && waitingFor_.empty() && Clock::now() >= due_) {
        auto step = std::move(steps_.front());
        steps_.pop_front();
        perform(step.what, turn_);
      }
      if (steps_.empty()) turn_.clear();
    }
  }

  // Whether a request asks her to put a question to the owner ("ask me which…", "let me choose…").
  static bool asksForAQuestion(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("ask me") != std::string::npos || text.find("choose") != std::string::npos;
  }

  // Her question goes to the owner's devices over her own connection to the host; the turn
  // waits for the first answer.
  void ask(const json::object& what, const std::string& id) {
    std::string why;
    if (!link_ || link_->ended()) link_ = HostLink::open(corvane::Paths::applicationSupport(), why);
    if (!link_) {
      steps_.clear();
      emit({{"ev", "error"},
            {"id", id},
            {"text", "The stand-in could not reach the host to ask you (" + why + ") · restart the host and ask again"}});
      emit({{"ev", "done"}, {"id", id}});
      return;
    }
    waitingFor_ = "sim-q-" + std::to_string(++questions_);
    const auto question = textOf(what, "question").value_or("Which one?");
    json::object message{{"type", "agent"}, {"action", "ask"}, {"id", waitingFor_}, {"question", question}};
    if (auto it = what.find("options"); it != what.end() && it->value().is_array()) message["options"] = it->value();
    link_->send(message);
    // The question is her words in the conversation, between the request and the answer.
    if (brain_) brain_->reply(question);
    files_.action({{"turn", id}, {"action", "ask_owner"}, {"ask", waitingFor_}});
  }

  void hearHost() {
    while (auto message = link_->next()) {
      if (textOf(*message, "type") != "agent_answer" || waitingFor_.empty() ||
          textOf(*message, "id") != waitingFor_)
        continue;
      waitingFor_.clear();
      const auto answer = textOf(*message, "text").value_or("");
      if (brain_) brain_->request(answer, withoutNotes(request_));
      steps_.push_front({{{"reply", "You chose \u201C" + answer +
                                        "\u201D. This is the host's stand-in for Rodazi; it runs no model, so that is "
                                        "all it does with your answer."}}});
      due_ = Clock::now();
    }
    if (link_->ended()) link_.reset();
  }

 private:
  static const json::array* stepsAt(const json::object& o, std::string_view key) {
    auto it = o.find(key);
    return it != o.end() && it->value().is_array() ? &it->value().get_array() : nullptr;
  }

  // Each start's arguments (after the instance), one JSON line a start, in the file the
  // script names under "launches".
  void journalLaunch() {
    auto path = textOf(script_, "launches");
    if (!path) return;
    json::array args;
    for (const auto& a : args_) args.emplace_back(a);
    std::ofstream out(*path, std::ios::app);
    out << json::serialize(json::object{{"launch", std::move(args)}, {"instance", instance_.string()}}) << '\n';
  }

  void journal(std::string_view line) {
    auto path = textOf(script_, "journal");
    if (!path) return;
    std::ofstream out(*path, std::ios::app);
    out << line << '\n';
  }

  // Handles one command; an exit status when the worker is to end.
  std::optional<int> command(const std::string& line) {
    script_ = readScript();
    journal(line);
    boost::system::error_code ec;
    auto v = json::parse(line, ec);
    if (ec || !v.is_object()) {
      emit({{"ev", "log"}, {"text", "stand-in: unreadable command"}});
      return std::nullopt;
    }
    const auto& c = v.get_object();
    const auto op = textOf(c, "op").value_or("");
    if (op == "say") say(textOf(c, "id").value_or(""), textOf(c, "text").value_or(""));
    else if (op == "add") add(textOf(c, "text").value_or(""));
    else if (op == "stop") stop(textOf(c, "id").value_or(""));
    else if (op == "reset") reset();
    else if (op == "forget") forget(c);
    else if (op == "quit") {
      if (!flagOf(script_, "ignoreQuit")) return 0;
    } else emit({{"ev", "log"}, {"text", "stand-in: unknown command " + op}});
    return std::nullopt;
  }

  void queue(json::object what) { steps_.push_back({std::move(what)}); }

  // The standard turn: a search, a change of effort, the reply in pieces, then done.
  void standardTurn(const std::string& request) {
    queue({{"tool", "start"}});
    queue({{"tool", "end"}});
    queue({{"effort", true}});
    if (asksForAQuestion(withoutNotes(request))) {
      queue({{"reply", "This is the host's stand-in for Rodazi; it runs no model. You asked it to ask you: "
                       "one question, then."}});
      queue({{"ask", json::object{{"question", "Which one shall I take?"},
                                  {"options", json::array{"The first one", "The second one"}}}}});
      queue({{"done", true}});
      return;
    }
    queue({{"reply", "This is the host's stand-in for Rodazi; it runs no model. You asked: \u201C" +
                         withoutNotes(request) + "\u201D"}});
    queue({{"done", true}});
  }

  void say(const std::string& id, const std::string& text) {
    steps_.clear();
    turn_ = id;
    request_ = text;
    ignoreStop_ = flagOf(script_, "ignoreStop");
    brain_->request(text, withoutNotes(text));
    files_.mcpStatus();  // the owner may have added or switched off a server since the last turn
    emit({{"ev", "accepted"}, {"id", id}});
    const json::array* steps = nullptr;
    if (auto* rules = stepsAt(script_, "requests")) {
      for (const auto& r : *rules) {
        if (!r.is_object()) continue;
        auto contains = textOf(r.get_object(), "contains");
        if (contains && text.find(*contains) == std::string::npos) continue;
        steps = stepsAt(r.get_object(), "steps");
        if (flagOf(r.get_object(), "ignoreStop")) ignoreStop_ = true;
        break;
      }
    }
    if (!steps) {
      standardTurn(text);
    } else {
      for (const auto& s : *steps)
        if (s.is_object()) queue(s.get_object());
    }
    due_ = Clock::now();
  }

  void add(const std::string& text) {
    if (turn_.empty() || steps_.empty()) {
      emit({{"ev", "add_left"}, {"text", text}});
      return;
    }
    brain_->request(text, withoutNotes(text));
    emit({{"ev", "added"}, {"id", turn_}});
  }

  void stop(const std::string& id) {
    if (ignoreStop_ || turn_.empty() || id != turn_) return;
    steps_.clear();
    turn_.clear();
    waitingFor_.clear();
    emit({{"ev", "stopped"}, {"id", id}});
    emit({{"ev", "done"}, {"id", id}});
  }

  void reset() {
    steps_.clear();
    turn_.clear();
    waitingFor_.clear();
    brain_->endConversation();
    emit({{"ev", "reset"}});
  }

  void forget(const json::object& c) {
    if (flagOf(c, "stop")) {
      steps_.clear();
      turn_.clear();
    }
    if (auto failure = textOf(script_, "forgetFails")) {
      emit({{"ev", "forget_failed"}, {"text", *failure}});
      return;
    }
    std::vector<std::string> ids;
    if (auto it = c.find("ids"); it != c.end() && it->value().is_array())
      for (const auto& id : it->value().get_array())
        if (id.is_string()) ids.emplace_back(id.get_string());
    bool fresh = false;
    auto gone = brain_->forget(flagOf(c, "all"), ids, fresh);
    json::array list;
    for (const auto& id : gone) list.emplace_back(id);
    emit({{"ev", "forgotten"}, {"ids", std::move(list)}, {"fresh", fresh}});
  }

  void replyInPieces(const std::string& id, const std::string& reply) {
    // Pieces of about twenty bytes, cut at spaces so no character is split.
    std::size_t at = 0;
    while (at < reply.size()) {
      auto cut = reply.find(' ', at + 20);
      auto piece = reply.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
      emit({{"ev", "delta"}, {"id", id}, {"text", piece}});
      if (cut == std::string::npos) break;
      at = cut;
    }
    if (brain_) brain_->reply(reply);
    emit({{"ev", "reply"}, {"id", id}, {"text", reply}});
  }

  void perform(const json::object& what, const std::string& id) {
    if (auto it = what.find("pause"); it != what.end() && it->value().is_number()) {
      due_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(it->value().to_number<double>()));
      return;
    }
    if (auto tool = textOf(what, "tool")) {
      json::object e{{"ev", "tool"}, {"id", id}, {"phase", *tool}, {"name", "web_search"}};
      if (*tool == "start") {
        e["args"] = json::serialize(json::object{{"query", withoutNotes(request_)}});
      } else {
        e["ms"] = 0;
        e["result"] = "no results: the stand-in searches nothing";
        if (brain_) brain_->toolCall("web_search");
        files_.toolCall({{"turn", id}, {"tool", "web_search"}, {"ms", 0}});
      }
      emit(e);
    } else if (flagOf(what, "effort")) {
      emit({{"ev", "thinking_level"}, {"id", id}, {"from", "low"}, {"to", "medium"},
            {"why", "the stand-in always thinks a little more"}});
      files_.effort({{"turn", id}, {"from", "low"}, {"to", "medium"}});
    } else if (auto reply = textOf(what, "reply")) {
      replyInPieces(id, *reply);
    } else if (flagOf(what, "turn")) {
      // The standard turn from here on.
      std::deque<Step> rest;
      rest.swap(steps_);
      standardTurn(request_);
      for (auto& s : rest) steps_.push_back(std::move(s));
    } else if (auto it = what.find("ask"); it != what.end() && it->value().is_object()) {
      ask(it->value().get_object(), id);
    } else if (flagOf(what, "done")) {
      emit({{"ev", "done"}, {"id", id}});
    } else if (auto it = what.find("event"); it != what.end() && it->value().is_object()) {
      auto e = it->value().get_object();
      if (!e.contains("id") && !flagOf(what, "global") && !id.empty()) e["id"] = id;
      emit(e);
    } else if (auto raw = textOf(what, "raw")) {
      writeAll(1, *raw + "\n");
    } else if (auto cut = textOf(what, "cut")) {
      // One line written in two writes, a little apart.
      auto line = *cut + "\n";
      auto at = line.size() / 2;
      writeAll(1, line.substr(0, at));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      writeAll(1, line.substr(at));
    } else if (auto err = textOf(what, "stderr")) {
      writeAll(2, *err + "\n");
    } else if (auto names = what.find("env"); names != what.end() && names->value().is_array()) {
      // Says which variables it sees, never their values.
      std::string text = "env";
      for (const auto& n : names->value().get_array()) {
        if (!n.is_string()) continue;
        std::string name(n.get_string());
        text += " " + name + (std::getenv(name.c_str()) ? "=set" : "=unset");
      }
      emit({{"ev", "log"}, {"text", text}});
    } else if (auto code = what.find("exit"); code != what.end() && code->value().is_int64()) {
      std::exit(static_cast<int>(code->value().get_int64()));
    } else if (auto sig = what.find("signal"); sig != what.end() && sig->value().is_int64()) {
      ::raise(static_cast<int>(sig->value().get_int64()));
    }
  }

  std::filesystem::path instance_;
  std::vector<std::string> args_;
  SimRuntimeFiles files_;
  json::object script_;
  std::unique_ptr<SimBrain> brain_;
  std::deque<Step> steps_;
  Clock::time_point due_{};
  std::string turn_;
  std::string request_;
  bool ignoreStop_ = false;
  // Her connection to the host, opened for her first question; the question she waits on.
  std::unique_ptr<HostLink> link_;
  std::string waitingFor_;
  int questions_ = 0;
};

int writeLauncher(const std::filesystem::path& dir, const char* self) {
  std::error_code ec;
  auto program = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) program = std::filesystem::absolute(self);
  std::filesystem::create_directories(dir, ec);
  // Single-quoted for the shell, so any folder name (an apostrophe too) stays one word.
  std::string quoted = "'";
  for (char c : program.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::ofstream out(dir / "rodazi.sh");
  out << "#!/bin/bash\n# The host's stand-in for the assistant's worker; it runs no model.\n"
      << "exec " << quoted << " --instance \"$(cd \"$(dirname \"$0\")\" && pwd)\" \"$@\"\n";
  return out ? 0 : 1;
}

}  // namespace
}  // namespace rodazi_sim

int main(int argc, char** argv) {
  std::filesystem::path instance = std::filesystem::current_path();
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--write-launcher" && i + 1 < argc) return rodazi_sim::writeLauncher(argv[i + 1], argv[0]);
    if (a == "--instance" && i + 1 < argc) instance = argv[++i];
    else rest.push_back(a);
  }
  if (rest.size() == 3 && rest[0] == "guard") return rodazi_sim::runGuard(instance, rest[1], rest[2]);
  if (rest.size() == 1 && rest[0] == "mcp-status") {
    rodazi_sim::SimRuntimeFiles(instance).mcpStatus();
    return 0;
  }
  return rodazi_sim::Worker(instance, rest).run();
}
