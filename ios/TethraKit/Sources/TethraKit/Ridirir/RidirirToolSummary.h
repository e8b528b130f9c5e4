#pragma once
// One line standing for a tool call wherever a session's messages are shown:
// a symbol name, a short past-tense title, what the call acted on, and the
// part that can be expanded (the command, the replaced text, the written
// content or the remaining input fields).
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TethraKit/Ridirir/RidirirModel.h"

namespace tethra {

struct RidirirToolSummary {
  struct Command {
    std::string text;
    friend bool operator==(const Command&, const Command&) = default;
  };
  struct Diff {
    std::string old;
    std::string replacement;
    friend bool operator==(const Diff&, const Diff&) = default;
  };
  struct Content {
    std::string text;
    friend bool operator==(const Content&, const Content&) = default;
  };
  // The input's other pairs, sorted by key.
  struct Fields {
    std::vector<std::pair<std::string, std::string>> pairs;
    friend bool operator==(const Fields&, const Fields&) = default;
  };
  using Detail = std::variant<Command, Diff, Content, Fields>;

  std::string symbol;
  std::string title;
  std::optional<std::string> subject;
  std::optional<Detail> detail;

  // Input keys never listed among the fields.
  static const std::set<std::string>& hidden();
  static RidirirToolSummary of(const std::string& name, const RidirirInput& input);
  friend bool operator==(const RidirirToolSummary&, const RidirirToolSummary&) = default;

 private:
  static RidirirToolSummary other(const std::string& name, const RidirirInput& input);
};

}  // namespace tethra
