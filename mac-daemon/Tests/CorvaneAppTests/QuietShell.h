#pragma once
// A desktop shell that draws nothing: with it an app delegate's run is a
// normal one (a status item is "installed"), and alerts answer the first button.
#include <functional>
#include <string>
#include <vector>

#include "CorvaneApp/Shell/ShellView.h"

namespace corvane::apptest {

struct QuietShell : ShellView {
  void installStatusItem(const StatusMenu&, StatusMenuActions) override { installed = true; }
  void refresh(const StatusMenu&) override {}
  bool hasStatusItem() const override { return installed; }
  void setClipboardText(const std::string&) override {}
  void showMenuBarHint(std::function<void()>) override {}
  bool hintShown() const override { return false; }
  int runAlert(const std::string&, const std::string&, const std::vector<std::string>&) override { return 1; }
  void askUpdate(const UpdateQuestion&, std::function<void(std::size_t)>) override {}
  void withdrawUpdateQuestion() override {}
  bool installed = false;
};

}  // namespace corvane::apptest
