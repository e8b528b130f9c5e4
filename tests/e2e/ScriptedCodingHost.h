#pragma once
// A scripted Mac host on loopback that plays the Mac's coding sessions to a
// device over a plain WebSocket, from a JSON-lines fixture. Each line is one
// answer: {"on": action, "when": {field: value...}, "reply": {...},
// "push": [...]}. A "ridirir" request takes the first unused line of its
// action whose "when" fields it carries with those values (once all are used,
// the last such line again); the host answers with "ok" true, the request's
// "id" and the line's "reply" fields, then sends each "push" object in order
// (a "ridirir_event" unless it names its own "type"). Empty lines and lines
// starting with "#" are skipped. Every "ridirir" request is kept for the test
// to read. It welcomes any hello and ignores everything else; devices are
// served one after another.
#include <boost/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedLines.h"
#include "ScriptedWebSocketHost.h"

namespace corvane::e2e {

class ScriptedCodingHost {
 public:
  explicit ScriptedCodingHost(const std::filesystem::path& fixture) : lines_(fixture) {}
  uint16_t port() const { return link_.port(); }
  // The "ridirir" requests so far, in arrival order.
  std::vector<boost::json::object> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  using object = boost::json::object;

  static std::string text(const object& m, const char* key) { return ScriptedWebSocketHost::text(m, key); }

  std::vector<object> respond(const object& m) {
    const auto type = text(m, "type");
    if (type == "hello") return {{{"type", "auth_ok"}, {"name", "Scripted Mac"}}};
    if (type != "ridirir") return {};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(m);
    }
    const auto id = text(m, "id");
    if (id.empty()) return {};  // a close
    const auto* line = lines_.pick(text(m, "action"), m);
    if (!line) return {{{"type", "ridirir"}, {"id", id}, {"ok", false}, {"error", "The fixture has no answer."}}};
    object reply{{"type", "ridirir"}, {"id", id}, {"ok", true}};
    if (const auto* fields = line->if_contains("reply"); fields && fields->is_object())
      for (const auto& [key, value] : fields->as_object()) reply[key] = value;
    std::vector<object> out{std::move(reply)};
    if (const auto* push = line->if_contains("push"); push && push->is_array())
      for (const auto& event : push->as_array()) {
        if (!event.is_object()) continue;
        object sent = event.as_object();
        if (!sent.contains("type")) sent["type"] = "ridirir_event";
        out.push_back(std::move(sent));
      }
    return out;
  }

  ScriptedLines lines_;
  mutable std::mutex mutex_;
  std::vector<object> requests_;
  // Last: its thread answers through the members above.
  ScriptedWebSocketHost link_{[this](const object& m) { return respond(m); }};
};

}  // namespace corvane::e2e
