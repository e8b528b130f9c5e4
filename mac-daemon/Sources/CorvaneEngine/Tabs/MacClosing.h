#pragma once
// Whether a tab's window closes on the Mac when a device closes the tab, and
// the log line that says what happened. Simple windows (only a close button
// that works, or an About-like panel) close with their tab; document and app
// windows, with a working minimize or zoom button, stay on the Mac.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneEngine/Access/WindowCloser.h"

namespace corvane {

struct MacClosing {
  // One closed tab's window, as the close handler hands it to the decision.
  struct Job {
    int64_t pid = 0;
    int64_t windowId = 0;
    bool isPrompt = false;
    std::string app;     // from the tab's window record
    std::string device;  // who closed the tab, or "dispositivo"
    bool operator==(const Job&) const = default;
  };

  enum class Decision : uint8_t { close, stays };

  static constexpr std::string_view notFoundText = "janela não achada pelo AX";

  // A prompt's window closes whenever its close button works; any other
  // window by the buttons' close-with-tab rule. No reading: it stays.
  static Decision decide(const std::optional<WindowCloser::Buttons>& buttons, bool isPrompt);
  // "aviso de 'A' fechada no aparelho · <buttons> · fechando no Mac",
  // "janela de 'A' fechada no aparelho · <buttons> · fechando no Mac", or
  // "aba de 'A' fechada no aparelho · janela N fica no Mac · <buttons or not found>".
  static std::string line(const Job& job, const std::optional<WindowCloser::Buttons>& buttons, Decision decision);
};

}  // namespace corvane
