#include "CorvaneEngine/Tabs/MacClosing.h"

namespace corvane {

MacClosing::Decision MacClosing::decide(const std::optional<WindowCloser::Buttons>& buttons, bool isPrompt) {
  if (!buttons) return Decision::stays;
  const bool closes = isPrompt ? buttons->close == true : buttons->closesWithTab();
  return closes ? Decision::close : Decision::stays;
}

std::string MacClosing::line(const Job& job, const std::optional<WindowCloser::Buttons>& buttons, Decision decision) {
  if (decision == Decision::close && buttons) {
    std::string out = job.isPrompt ? "aviso" : "janela";
    out += " de '" + job.app + "' fechada no aparelho · " + buttons->text() + " · fechando no Mac";
    return out;
  }
  std::string out = "aba de '" + job.app + "' fechada no aparelho · janela " + std::to_string(job.windowId) +
                    " fica no Mac · ";
  out += buttons ? buttons->text() : std::string(notFoundText);
  return out;
}

}  // namespace corvane
