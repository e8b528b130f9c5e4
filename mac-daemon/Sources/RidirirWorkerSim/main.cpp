// ridirir-worker-sim: the host's stand-in for the coding-session worker. It
// runs no model: it speaks the worker's JSON-lines protocol on its standard
// streams and keeps its sessions as files (SimSessions.h), so a device can
// list, open, prompt, post, answer, stop, fork, switch modes and ring bells
// against it. A prompt's turn streams its reply in two pieces, then its
// result, and rewrites the session's record. A script (JSON named by
// RIDIRIR_SIM_SCRIPT, read afresh at each command) adds, per op or at
// "start": "error" (answered as the op's failure), "delay" (seconds before the
// answer), "exit" (ends the process instead of answering), "stderr" (written
// to standard error) and "silent" (no answer), for tests.
//
//   ridirir-worker-sim --sessions DIR
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "RidirirWorkerSim/SimSessions.h"
#include "WorkerSimSupport/JsonLines.h"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace ridirir_sim {
namespace {

using worker_sim::emit;
using worker_sim::writeAll;
using worker_sim::textOf;
using worker_sim::intOf;

constexpr int64_t defaultPage = 60;
// A turn starts a moment after its acknowledgement, as a real session's does: the host hands the
// answer on from a task of its own, and a device matches the turn's events to the answer's turn.
constexpr std::chrono::milliseconds turnStart{250};

json::object readScript() {
  const char* path = std::getenv("RIDIRIR_SIM_SCRIPT");
  if (!path || !*path) return {};
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  boost::system::error_code ec;
  auto v = json::parse(all.str(), ec);
  if (ec || !v.is_object()) return {};
  return v.get_object();
}

// What the script asks of one op (or "start"); true when the op should still be answered.
bool scripted(const std::string& op, const std::optional<std::string>& id) {
  const auto script = readScript();
  const auto* rule = script.if_contains(op);
  if (!rule || !rule->is_object()) return true;
  const auto& r = rule->as_object();
  if (auto err = textOf(r, "stderr")) writeAll(2, *err);
  if (const auto* d = r.if_contains("delay"); d && d->is_number())
    std::this_thread::sleep_for(std::chrono::duration<double>(d->to_number<double>()));
  if (auto status = intOf(r, "exit")) std::_Exit(static_cast<int>(*status));
  if (const auto* s = r.if_contains("silent"); s && s->is_bool() && s->get_bool()) return false;
  if (auto failure = textOf(r, "error")) {
    json::object line{{"ev", "error"}, {"text", *failure}};
    if (id) line["id"] = *id;
    emit(line);
    return false;
  }
  return true;
}

json::object answer(const std::string& ev, const std::string& id) { return {{"ev", ev}, {"id", id}}; }

void fail(const std::string& id, const std::string& text) { emit({{"ev", "error"}, {"id", id}, {"text", text}}); }

json::array textBlock(const std::string& text) { return json::array{json::object{{"kind", "text"}, {"text", text}}}; }

std::string project(const std::string& cwd) {
  std::string_view p = cwd;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

json::object listed(const SimSession& s, bool bell) {
  json::object o{{"id", s.id},       {"title", s.title},       {"cwd", s.cwd}, {"project", project(s.cwd)},
                 {"owned", true},    {"modified", s.modified}, {"mode", s.mode}};
  if (s.busy) o["live"] = "busy";
  if (bell) o["bell"] = true;
  return o;
}

void turnEvent(const std::string& kind, json::object fields) {
  fields["ev"] = "turn";
  fields["kind"] = kind;
  emit(fields);
}

class Worker {
 public:
  explicit Worker(SimSessions sessions) : sessions_(std::move(sessions)) {}

  // False once the host said quit.
  bool take(const json::object& command) {
    const auto op = textOf(command, "op").value_or("");
    if (op == "quit") return false;
    const auto id = textOf(command, "id");
    if (!id) return true;  // nothing to answer to
    if (!scripted(op, id)) return true;
    const auto session = textOf(command, "session");
    if (op == "list") list(*id, intOf(command, "limit"));
    else if (op == "open") open(*id, session, intOf(command, "before"), intOf(command, "limit"));
    else if (op == "say") say(*id, session, command);
    else if (op == "post") post(*id, session, textOf(command, "text").value_or(""));
    else if (op == "answer") emit(answer("answer", *id));
    else if (op == "stop") withSession(*id, session, [&](SimSession& s) {
      s.busy = false;
      sessions_.save(s);
      emit(answer("stop", *id));
    });
    else if (op == "mode") withSession(*id, session, [&](SimSession& s) {
      s.mode = textOf(command, "mode").value_or("default");
      sessions_.save(s);
      auto a = answer("mode", *id);
      a["mode"] = s.mode;
      emit(a);
    });
    else if (op == "fork") fork(*id, session);
    else if (op == "notify") withSession(*id, session, [&](SimSession& s) {
      const bool on = textOf(command, "bell") == "on";
      sessions_.setBell(s.id, on);
      auto a = answer("notify", *id);
      a["bell"] = on;
      emit(a);
    });
    else fail(*id, "The stand-in worker does not know \"" + op + "\".");
    return true;
  }

 private:
  template <class F>
  void withSession(const std::string& id, const std::optional<std::string>& session, F&& body) {
    auto s = session ? sessions_.find(*session) : std::nullopt;
    if (!s) {
      fail(id, "No such session.");
      return;
    }
    body(*s);
  }

  void list(const std::string& id, std::optional<int64_t> limit) {
    const auto bells = sessions_.bells();
    json::array items;
    for (const auto& s : sessions_.all()) {
      if (limit && static_cast<int64_t>(items.size()) >= *limit) break;
      items.push_back(listed(s, std::find(bells.begin(), bells.end(), s.id) != bells.end()));
    }
    auto a = answer("list", id);
    a["items"] = std::move(items);
    emit(a);
  }

  void open(const std::string& id, const std::optional<std::string>& session, std::optional<int64_t> before,
            std::optional<int64_t> limit) {
    withSession(id, session, [&](SimSession& s) {
      const auto all = sessions_.messages(s.id);
      const auto total = static_cast<int64_t>(all.size());
      const int64_t end = std::min(before.value_or(total), total);
      const int64_t start = std::max<int64_t>(0, end - limit.value_or(defaultPage));
      json::array items;
      for (int64_t i = start; i < end; ++i) items.push_back(all[static_cast<std::size_t>(i)]);
      auto a = answer("page", id);
      a["session"] = s.id;
      a["total"] = total;
      a["start"] = start;
      a["live"] = s.busy ? "busy" : "idle";
      a["items"] = std::move(items);
      a["file"] = sessions_.messagesFile(s.id).string();
      a["record"] = sessions_.recordFile(s.id).string();
      emit(a);
    });
  }

  void say(const std::string& id, const std::optional<std::string>& session, const json::object& command) {
    const auto text = textOf(command, "text").value_or("");
    std::optional<SimSession> s;
    if (session) {
      s = sessions_.find(*session);
      if (!s) {
        fail(id, "No such session.");
        return;
      }
    } else {
      auto title = text.substr(0, 40);
      s = sessions_.create(textOf(command, "cwd").value_or("/"), title.empty() ? "New session" : title);
    }
    if (auto mode = textOf(command, "mode")) s->mode = *mode;
    const std::string turn = "t" + std::to_string(++turns_);
    auto a = answer("say", id);
    a["session"] = s->id;
    a["turn"] = turn;
    emit(a);
    std::this_thread::sleep_for(turnStart);
    sessions_.append(s->id, "user", textBlock(text));
    s->busy = true;
    s->modified = SimSessions::nowMs();
    sessions_.save(*s);
    turnEvent("started", {{"session", s->id}, {"turn", turn}});
    const std::string reply = "Stand-in reply to: " + text;
    const auto half = reply.size() / 2;
    turnEvent("delta", {{"session", s->id}, {"text", reply.substr(0, half)}});
    turnEvent("delta", {{"session", s->id}, {"text", reply.substr(half)}});
    auto message = sessions_.append(s->id, "assistant", textBlock(reply));
    message.erase("index");
    turnEvent("message", {{"session", s->id}, {"message", std::move(message)}});
    turnEvent("result", {{"session", s->id}, {"ok", true}, {"text", reply}});
    s->busy = false;
    s->modified = SimSessions::nowMs();
    sessions_.save(*s);
    turnEvent("done", {{"session", s->id}, {"turn", turn}});
    const auto bells = sessions_.bells();
    if (std::find(bells.begin(), bells.end(), s->id) != bells.end())
      emit({{"ev", "notice"}, {"session", s->id}, {"title", s->title}, {"text", reply}});
  }

  void post(const std::string& id, const std::optional<std::string>& session, const std::string& text) {
    withSession(id, session, [&](SimSession& s) {
      sessions_.append(s.id, "user", textBlock(text));
      s.modified = SimSessions::nowMs();
      sessions_.save(s);
      auto a = answer("post", id);
      a["session"] = s.id;
      emit(a);
    });
  }

  void fork(const std::string& id, const std::optional<std::string>& session) {
    withSession(id, session, [&](SimSession& s) {
      auto copy = sessions_.create(s.cwd, s.title);
      for (const auto& m : sessions_.messages(s.id)) {
        const auto* blocks = m.if_contains("blocks");
        sessions_.append(copy.id, textOf(m, "role").value_or("user"),
                         blocks && blocks->is_array() ? blocks->as_array() : json::array{});
      }
      auto a = answer("fork", id);
      a["session"] = copy.id;
      emit(a);
    });
  }

  SimSessions sessions_;
  int64_t turns_ = 0;
};

fs::path bellsFile() {
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / "Library/Application Support/Vorn/ridirir-bells.json";
}

}  // namespace
}  // namespace ridirir_sim

int main(int argc, char** argv) {
  using namespace ridirir_sim;
  fs::path folder;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--sessions") folder = argv[i + 1];
  if (folder.empty()) {
    std::cerr << "usage: ridirir-worker-sim --sessions DIR\n";
    return 2;
  }
  if (!scripted("start", std::nullopt)) return 0;
  emit({{"ev", "ready"}, {"sdk", "stand-in 1"}});
  Worker worker(SimSessions(folder, bellsFile()));
  std::string line;
  while (std::getline(std::cin, line)) {
    boost::system::error_code ec;
    auto v = json::parse(line, ec);
    if (ec || !v.is_object()) continue;
    if (!worker.take(v.as_object())) break;
  }
  return 0;
}
