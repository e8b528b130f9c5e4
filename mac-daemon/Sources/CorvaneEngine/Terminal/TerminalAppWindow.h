#pragma once
// Shows a terminal session on the Mac's own screen: a small executable script that attaches an
// ordinary tmux client to the session, opened with the Terminal app without bringing it to the
// front.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "CorvaneCore/Terminal/TerminalWire.h"

namespace platform {
class Workspace;
}  // namespace platform

namespace corvane {

class TerminalWindowOpening {
 public:
  virtual ~TerminalWindowOpening() = default;
  // Returns at once; `failure` gets one log line, before the return or later.
  virtual void open(TerminalSessionName session, std::function<void(std::string)> failure) = 0;
};

class TerminalAppWindow : public TerminalWindowOpening {
 public:
  static constexpr std::string_view terminalApp = "/System/Applications/Utilities/Terminal.app";

  // `binary` is the tmux executable in use and `base` the server's private folder.
  TerminalAppWindow(std::filesystem::path binary, std::filesystem::path base,
                    std::shared_ptr<platform::Workspace> workspace);

  void open(TerminalSessionName session, std::function<void(std::string)> failure) override;

  // "#!/bin/sh", then "exec" and the attach command's words, each in single quotes.
  static std::string script(const std::filesystem::path& binary, const std::filesystem::path& socket,
                            const std::filesystem::path& configuration, TerminalSessionName session);
  // The word in single quotes, each single quote in it written as '\''.
  static std::string quoted(std::string_view word);

  std::filesystem::path scriptPath(TerminalSessionName session) const {
    return base_ / (session.text() + ".command");
  }

 private:
  std::filesystem::path binary_;
  std::filesystem::path base_;
  std::shared_ptr<platform::Workspace> workspace_;
};

}  // namespace corvane
