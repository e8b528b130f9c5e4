#include "CorvaneCore/Records/JudgeProtocol.h"

#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::optional<JudgeRequest> JudgeRequest::decode(const boost::json::object& o) {
  auto action = jr::text(o, "action");
  if (!action) return std::nullopt;
  if (*action == "turn") return JudgeRequest{Turn{}};
  if (*action == "status") return JudgeRequest{Status{}};
  if (*action == "noul") {
    auto state = jr::text(o, "state");
    auto question = jr::nonEmptyText(o, "question");
    if (!state || !question) return std::nullopt;
    return JudgeRequest{Noul{std::string(*state), std::string(*question)}};
  }
  return std::nullopt;
}

namespace {
void putConfidence(boost::json::object& o, const std::optional<double>& c) {
  // JSON has no form for NaN or infinity; such a confidence is no confidence.
  if (c && std::isfinite(*c)) o["confidence"] = *c;
}

struct Writer {
  boost::json::object operator()(const JudgeTurnInfo& t) const {
    boost::json::object o;
    o["ok"] = true;
    o["action"] = "turn";
    o["turn"] = t.turn;
    o["route"] = t.route;
    o["destructive"] = t.destructive;
    o["needsWindow"] = t.needsWindow;
    o["difficulty"] = t.difficulty;
    o["source"] = t.source;
    putConfidence(o, t.confidence);
    return o;
  }
  boost::json::object operator()(const JudgeResult::Noul& n) const {
    boost::json::object o;
    o["ok"] = true;
    o["action"] = "noul";
    o["answer"] = n.answer;
    o["source"] = n.source;
    o["ms"] = n.milliseconds;
    putConfidence(o, n.confidence);
    return o;
  }
  boost::json::object operator()(const JudgeResult::Status& s) const {
    boost::json::object o;
    o["ok"] = true;
    o["action"] = "status";
    o["available"] = s.available;
    if (s.reason) o["reason"] = *s.reason;
    return o;
  }
  boost::json::object operator()(const JudgeResult::Failure& f) const {
    boost::json::object o;
    o["ok"] = false;
    o["error"] = f.error;
    return o;
  }
};
}  // namespace

boost::json::object JudgeResult::json() const { return std::visit(Writer{}, value); }

}  // namespace corvane
