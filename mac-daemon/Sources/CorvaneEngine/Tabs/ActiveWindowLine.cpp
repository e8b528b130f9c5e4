#include "CorvaneEngine/Tabs/ActiveWindowLine.h"

namespace corvane {

std::optional<std::string> activeWindowLine(const ActiveWindowCheck& check, const std::string& app, int64_t ms,
                                            bool opening) {
  const std::string place = opening ? "ao abrir a janela da Rodazi" : "antes da ação da Rodazi";
  const std::string outcome = opening ? "aberta assim mesmo" : "a ação segue assim mesmo";
  const std::string shortPlace = opening ? "ao abrir" : "antes da ação";
  const std::string m = std::to_string(ms);
  using Kind = ActiveWindowCheck::Kind;
  switch (check.kind) {
    case Kind::madeMain:
      if (check.took)
        return "a janela da Rodazi em '" + app + "' não era a principal do app · levantada e feita principal em " +
               m + " ms, " + shortPlace;
      return "a janela da Rodazi em '" + app + "' não era a principal do app e seguiu sem ser (" + m + " ms) · " +
             outcome;
    case Kind::broughtForward:
      if (!check.took) return "'" + app + "' não veio para a frente " + place + " (" + m + " ms) · " + outcome;
      if (check.isMain)
        return "'" + app + "' veio para a frente " + place + " em " + m +
               " ms, com a janela dela como principal · o teclado do dono vai junto";
      return "'" + app + "' veio para a frente " + place + " em " + m +
             " ms, mas outra janela do app ficou como principal · o teclado do dono vai junto";
    case Kind::panelHasFocus:
      return "'" + app + "' está na frente, mas o foco do app está num painel ou diálogo, não na janela da Rodazi (" +
             m + " ms) · " + (opening ? "aberta assim mesmo" : "as teclas dela vão para o painel");
    case Kind::alreadyActive:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace corvane
