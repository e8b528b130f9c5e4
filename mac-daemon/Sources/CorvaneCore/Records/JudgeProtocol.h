#pragma once
// What the assistant's own viewer may ask the request judge ("judge" message),
// and the body of the host's answer. The answer's "type" and "id" are added by
// the message envelope, not here.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

struct JudgeRequest {
  // A yes-or-no question about a described state.
  struct Noul {
    std::string state;
    std::string question;
    bool operator==(const Noul&) const = default;
  };
  // The judge's verdict on the assistant's running turn.
  struct Turn {
    bool operator==(const Turn&) const = default;
  };
  // Whether a judge is available, and why not.
  struct Status {
    bool operator==(const Status&) const = default;
  };

  std::variant<Noul, Turn, Status> value;

  bool operator==(const JudgeRequest&) const = default;

  // Reads the viewer's "judge" message object; nothing when "action" is not one
  // of "noul", "turn", "status" or a "noul" lacks its state or question.
  static std::optional<JudgeRequest> decode(const boost::json::object& o);
};

struct JudgeTurnInfo {
  std::string turn;
  std::string route;
  std::optional<double> confidence;
  bool destructive = false;
  bool needsWindow = false;
  int64_t difficulty = 0;
  std::string source;
  bool operator==(const JudgeTurnInfo&) const = default;
};

struct JudgeResult {
  struct Noul {
    bool answer = false;
    std::optional<double> confidence;
    std::string source;
    int64_t milliseconds = 0;
    bool operator==(const Noul&) const = default;
  };
  struct Status {
    bool available = false;
    std::optional<std::string> reason;
    bool operator==(const Status&) const = default;
  };
  struct Failure {
    std::string error;
    bool operator==(const Failure&) const = default;
  };

  std::variant<JudgeTurnInfo, Noul, Status, Failure> value;

  bool operator==(const JudgeResult&) const = default;

  static constexpr const char* noJudgeText = "no judge on this Mac";
  static constexpr const char* noVerdictText = "no verdict for the running turn";

  // The answer body: "ok", and "action" with the case's keys, or "error".
  // A confidence that is absent (or not a finite number) writes no key.
  boost::json::object json() const;
};

}  // namespace corvane
