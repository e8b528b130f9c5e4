#pragma once
// The host's desktop in Qt: the application object on the main thread, the
// main queue inside its event loop, and the tray view. A run stays headless
// when no display opens or the display has no system tray. No Qt header
// here: the program's entry includes it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Shell/ShellHost.h"

class QApplication;

namespace corvane {

class QtMainQueue;
class TrayShell;

class QtShellHost : public ShellHost {
 public:
  static constexpr std::string_view noDisplay = "sem ícone na bandeja: nenhuma tela abriu · o host segue sem janelas";
  static constexpr std::string_view noTray =
      "sem ícone na bandeja: a tela não tem bandeja do sistema · o host segue sem janelas";

  // `program` names the process to the toolkit.
  explicit QtShellHost(std::string program);
  ~QtShellHost() override;

  std::optional<std::string> open(const LaunchOptions::Environment& env,
                                  std::function<void(const std::string&)> log) override;
  boost::asio::any_io_executor mainExecutor(boost::asio::io_context& ctx) override;
  std::shared_ptr<ShellView> view() override;
  void run() override;
  void leave() override;
  bool closeLabWindow(int64_t windowNumber) override;
  void close() override;

 private:
  std::string program_;
  int argc_ = 1;
  std::vector<char*> argv_;
  std::unique_ptr<QApplication> app_;
  std::shared_ptr<QtMainQueue> queue_;
  std::shared_ptr<TrayShell> view_;
};

}  // namespace corvane
