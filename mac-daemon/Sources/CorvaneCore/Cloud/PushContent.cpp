#include "CorvaneCore/Cloud/PushContent.h"

#include "CorvaneCore/JsonRead.h"

namespace corvane::PushContent {

std::optional<Alert> alert(AgentEventKind kind, const std::optional<std::string>& text) {
  std::string trimmed(jr::trimmed(text.value_or("")));
  switch (kind) {
    case AgentEventKind::reply:
      if (trimmed.empty()) return std::nullopt;
      return Alert{"Rodazi", trimmed};
    case AgentEventKind::image: return Alert{"Rodazi sent a picture", trimmed};
    case AgentEventKind::question:
      if (trimmed.empty()) return std::nullopt;
      return Alert{"Rodazi is asking", trimmed};
    case AgentEventKind::error:
      return Alert{"Rodazi hit a problem", trimmed.empty() ? std::string("Open the chat for details.") : trimmed};
    case AgentEventKind::takenOver:
      return Alert{"You took over the Mac", "Rodazi stopped; hand the Mac back when you are done."};
    default: return std::nullopt;
  }
}

}  // namespace corvane::PushContent
