#pragma once
// The input bar's shared vocabulary: the status it reads from the client's
// transcript, the send rule, its modes, pill states and constants. Pure values.
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Motion/Motion.h"

namespace tethra {

struct AgentTranscript;

// A named system colour at an opacity, as the Qt layer paints it.
struct PanelTint {
  std::string_view color;  // "black", "white", "red", "systemBlue"
  double opacity = 1;
  friend bool operator==(const PanelTint&, const PanelTint&) = default;
};

struct RodaziBarStatus {
  bool isBusy = false;
  bool hasQuestion = false;
  std::string text;

  RodaziBarStatus() = default;
  RodaziBarStatus(bool busy, bool question, std::string line)
      : isBusy(busy), hasQuestion(question), text(std::move(line)) {}
  explicit RodaziBarStatus(const AgentTranscript& transcript);
  friend bool operator==(const RodaziBarStatus&, const RodaziBarStatus&) = default;
};

struct RodaziBar {
  enum class Mode { voice, text };
  enum class PillState { microphone, working, question, text, live };

  static inline const Motion morph = Motion::spring(0.5, 0.72);
  static inline const Motion resize = Motion::spring(0.35, 1);
  static inline const Motion pulse = Motion::easeOut(0.09);
  static constexpr PanelTint pillTint{"black", 0.85};
  static constexpr PanelTint sendTint{"black", 0.95};

  static constexpr std::string_view waitingForAnswer = "Waiting for your answer";
  static constexpr std::string_view thinkingLine = "Thinking\u2026";
  static constexpr std::string_view answeringLine = "Answering\u2026";

  // The line that says what the assistant is doing.
  static std::string status(const AgentTranscript& transcript);
  // Whether the draft may be sent now.
  static bool canSend(const RodaziBarStatus& status, std::string_view draft, bool connected);
  static std::string_view name(PillState s);
};

}  // namespace tethra
