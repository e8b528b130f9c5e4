#pragma once
// A precision lab simulated inside the stand-in Mac, for the engine's tests
// in virtual time (the host itself starts real children, PrecisionLabChildren):
// each child is a helper app of the host, run from the host's own executable,
// that shows the lab window (900 by 640 points, a text field over a row of
// 16-point buttons) in front. Its exit,
// by quitting or by being ended on the Mac, is reported once; a close the
// host starts clears the report first, so it never comes back as an exit.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Input/PrecisionLabWindow.h"

namespace platform::sim {
class SimMac;
}

namespace corvane {

class SimPrecisionLab : public PrecisionLabWindow, public std::enable_shared_from_this<SimPrecisionLab> {
 public:
  static constexpr const char* appName = "Vorn";
  static constexpr double width = 900;
  static constexpr double height = 640;
  static constexpr double buttonSide = 16;
  static constexpr int buttonCount = 8;

  // `executable`: the host's own; empty: the lab cannot be started.
  static std::shared_ptr<SimPrecisionLab> make(std::shared_ptr<platform::sim::SimMac> mac, std::string executable);

  int32_t spawn(std::function<void(int32_t pid)> onExit) override;
  void closeProcess(int32_t pid) override;
  void close(int64_t windowId) override;
  void remember(int64_t windowId, int32_t process) override;
  std::map<int32_t, int64_t> windowIds() const override { return windowIds_.get(); }
  void closeAll() override;

  // Children that run, by pid.
  std::vector<int32_t> children() const;

 private:
  SimPrecisionLab(std::shared_ptr<platform::sim::SimMac> mac, std::string executable);
  void exited(int32_t pid);

  std::shared_ptr<platform::sim::SimMac> mac_;
  const std::string executable_;
  Box<std::map<int32_t, std::function<void(int32_t)>>> exits_;
  Box<std::map<int32_t, int64_t>> windowIds_;
};

}  // namespace corvane
