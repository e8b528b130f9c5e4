#include "CorvaneEngine/Terminal/TerminalAppWindow.h"

#include <system_error>
#include <vector>

#include "CorvaneCore/Files.h"
#include "platform/Workspace.h"

namespace corvane {

TerminalAppWindow::TerminalAppWindow(std::filesystem::path binary, std::filesystem::path base,
                                     std::shared_ptr<platform::Workspace> workspace)
    : binary_(std::move(binary)), base_(std::move(base)), workspace_(std::move(workspace)) {}

std::string TerminalAppWindow::quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string TerminalAppWindow::script(const std::filesystem::path& binary, const std::filesystem::path& socket,
                                      const std::filesystem::path& configuration, TerminalSessionName session) {
  const std::vector<std::string> words{binary.string(), "-S",  socket.string(), "-f", configuration.string(),
                                       "attach-session", "-t", "=" + session.text()};
  std::string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += quoted(w);
  }
  return "#!/bin/sh\nexec " + joined + "\n";
}

void TerminalAppWindow::open(TerminalSessionName session, std::function<void(std::string)> failure) {
  const auto file = scriptPath(session);
  const auto text = script(binary_, base_ / "s", base_ / "vorn-tmux.conf", session);
  auto error = Files::writeAtomically(file, text);
  if (!error) {
    std::error_code ec;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    if (ec) error = ec.message();
  }
  const std::string prefix = "terminal " + session.text();
  if (error) {
    if (failure) failure(prefix + " · não consegui escrever a janela do Terminal: " + *error);
    return;
  }
  if (!workspace_) {
    if (failure) failure(prefix + " · o Terminal não abriu a janela: no workspace");
    return;
  }
  platform::OpenConfiguration config;
  config.activates = false;
  workspace_->open({file.string()}, std::string(terminalApp), config,
                   [prefix, failure](platform::Result<platform::RunningApplication> result) {
                     if (!result && failure) failure(prefix + " · o Terminal não abriu a janela: " + result.error().description);
                   });
}

}  // namespace corvane
