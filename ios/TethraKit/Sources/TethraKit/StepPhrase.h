#pragma once
// Words for the owner about the assistant's tool steps: a step text is a tool
// name, optionally followed by a middle dot and details. One tool lets the
// assistant write its own status line, which then stands for both phrases.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tethra::StepPhrase {

inline constexpr std::string_view statusTool = "vorn_status";

enum class Kind {
  look, missedClick, click, typing, keys, openApp, apps, menu, wait, picture, ask,
  unlock, appTalk, calendar, reminders, command, web, files, memory, lookCloser, plan, other
};

std::string_view present(Kind k);  // "Searching the web…"
std::string_view past(Kind k);     // "Searched the web"

// The status tool's own line, trimmed; nothing for any other step or a blank status.
std::optional<std::string> statusLine(std::string_view text);
Kind kind(std::string_view text);
// The status line, else the present phrase of the step's kind.
std::string phrase(std::string_view text);
// The status line, else the past phrase of the step's kind.
std::string summary(std::string_view text);

}  // namespace tethra::StepPhrase
