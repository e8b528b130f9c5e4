#pragma once
// The words of the notice the host pushes to the owner's devices when the
// assistant needs them and nobody is watching.
#include <optional>
#include <string>

#include "CorvaneCore/Records/AgentWire.h"

namespace corvane::PushContent {

struct Alert {
  std::string title;
  std::string body;
  bool operator==(const Alert&) const = default;
};

// Nothing for kinds that make no notice, and for a reply or a question without text.
std::optional<Alert> alert(AgentEventKind kind, const std::optional<std::string>& text);

}  // namespace corvane::PushContent
