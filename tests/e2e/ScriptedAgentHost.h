#pragma once
// A scripted Mac host on loopback that plays the Mac's assistant to a device
// over a plain WebSocket, from a JSON-lines fixture. Each line is one answer:
// {"on": action, "when": {field: value...}, "push": [...]}. "on" "hello"
// answers the device's hello, after the welcome; any other "on" answers an
// "agent" message of that action. A message takes the first unused line of
// its action whose "when" fields it carries with those values (once all are
// used, the last such line again), and the host sends each "push" object in
// order (an "agent_event" unless it names its own "type"). A pushed "at"
// given as a number, and any value written {"secondsFromNow": N}, is that
// many seconds from the moment it is sent, written as the Mac's date (in
// "agent_history" entries too), so a replayed turn keeps its own pace
// whatever the day. Empty lines and lines starting with "#" are
// skipped. Every "agent" message is kept for the test to read. It welcomes
// any hello as an assistant's Mac and ignores everything else; devices are
// served one after another.
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/IsoDate.h"
#include "ScriptedLines.h"
#include "ScriptedWebSocketHost.h"

namespace corvane::e2e {

class ScriptedAgentHost {
 public:
  explicit ScriptedAgentHost(const std::filesystem::path& fixture) : lines_(fixture) {}
  uint16_t port() const { return link_.port(); }
  // The "agent" messages so far, in arrival order.
  std::vector<boost::json::object> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The "agent" messages of one action.
  std::vector<boost::json::object> requests(const std::string& action) const {
    std::vector<boost::json::object> out;
    for (auto& m : requests())
      if (text(m, "action") == action) out.push_back(std::move(m));
    return out;
  }

 private:
  using object = boost::json::object;

  static std::string text(const object& m, const char* key) { return ScriptedWebSocketHost::text(m, key); }

  // Relative times, here and in nested entries, become the Mac's dates.
  static std::string dated(HostClock::WallTime now, const boost::json::value& seconds) {
    return IsoDate::format(now + std::chrono::duration_cast<HostClock::WallTime::duration>(
                                     std::chrono::duration<double>(seconds.to_number<double>())));
  }
  static void stamp(boost::json::value& v, HostClock::WallTime now) {
    if (auto* o = v.if_object()) {
      for (auto& [key, field] : *o) {
        const auto* relative = field.is_object() && field.as_object().size() == 1
                                   ? field.as_object().if_contains("secondsFromNow")
                                   : nullptr;
        if (relative && relative->is_number()) field = dated(now, *relative);
        else if (key == "at" && field.is_number()) field = dated(now, field);
        else stamp(field, now);
      }
    } else if (auto* a = v.if_array()) {
      for (auto& item : *a) stamp(item, now);
    }
  }

  void pushes(const object* line, std::vector<object>& out) {
    if (!line) return;
    const auto* push = line->if_contains("push");
    if (!push || !push->is_array()) return;
    const auto now = HostClock::wallNow();
    for (const auto& event : push->as_array()) {
      if (!event.is_object()) continue;
      boost::json::value sent = event;
      stamp(sent, now);
      auto& o = sent.as_object();
      if (!o.contains("type")) o["type"] = "agent_event";
      out.push_back(std::move(o));
    }
  }

  std::vector<object> respond(const object& m) {
    const auto type = text(m, "type");
    std::lock_guard lock(mutex_);
    std::vector<object> out;
    if (type == "hello") {
      out.push_back({{"type", "auth_ok"}, {"name", "Scripted Mac"}, {"agent", true}});
      pushes(lines_.pick("hello", m), out);
      return out;
    }
    if (type != "agent") return out;
    requests_.push_back(m);
    pushes(lines_.pick(text(m, "action"), m), out);
    return out;
  }

  ScriptedLines lines_;
  mutable std::mutex mutex_;
  std::vector<object> requests_;
  // Last: its thread answers through the members above.
  ScriptedWebSocketHost link_{[this](const object& m) { return respond(m); }};
};

}  // namespace corvane::e2e
