#pragma once
// How a prompt tab's window comes to the front on the Mac before a device acts on it, and what
// becomes of a device's tap on a prompt that another window covers.
#include <optional>

#include "CorvaneCore/Policies/PromptKind.h"

namespace corvane::PromptFront {

enum class Step { none, focus, raiseOnly };
enum class TapAction { deliver, raiseThenDeliver, drop };

// Dialogs get focus, tool palettes are only raised (focus stays below), system prompts get focus
// when they belong to an app; a tab without a kind is not raised specially.
constexpr Step step(std::optional<PromptKind> kind, bool hasBaseApp) {
  if (!kind) return Step::none;
  switch (kind->value) {
    case PromptKind::dialog: return Step::focus;
    case PromptKind::tool: return Step::raiseOnly;
    case PromptKind::system: break;
  }
  return hasBaseApp ? Step::focus : Step::none;
}

// An uncovered tap goes at once; a covered one is raised and delivered once, and only while the tab
// still shows the prompt where it is.
constexpr TapAction tap(bool reaches, bool sameFrame, Step step, bool retried) {
  if (reaches) return TapAction::deliver;
  if (sameFrame && step != Step::none && !retried) return TapAction::raiseThenDeliver;
  return TapAction::drop;
}

}  // namespace corvane::PromptFront
