#include "CorvaneApp/SimPrecisionLab.h"

#include <boost/json.hpp>

#include "platform/sim/SimMac.h"

namespace corvane {

namespace {

// The lab window in scene form: a message field above a row of small buttons,
// so that a fingertip covers several of them.
boost::json::array simPrecisionLabWindows() {
  boost::json::array elements;
  elements.push_back(boost::json::object{{"role", "AXTextField"},
                                         {"description", "Message"},
                                         {"value", ""},
                                         {"frame", boost::json::array{40, 520, 820, 28}}});
  for (int i = 0; i < SimPrecisionLab::buttonCount; ++i)
    elements.push_back(boost::json::object{
        {"role", "AXButton"},
        {"title", "Option " + std::to_string(i + 1)},
        {"frame", boost::json::array{40 + i * (SimPrecisionLab::buttonSide + 4), 580, SimPrecisionLab::buttonSide,
                                     SimPrecisionLab::buttonSide}},
        {"action", "option" + std::to_string(i + 1)}});
  boost::json::array windows;
  windows.push_back(boost::json::object{
      {"title", std::string(PrecisionLabWindow::title)},
      {"bounds", boost::json::array{140, 100, SimPrecisionLab::width, SimPrecisionLab::height}},
      {"elements", std::move(elements)}});
  return windows;
}

}  // namespace

std::shared_ptr<SimPrecisionLab> SimPrecisionLab::make(std::shared_ptr<platform::sim::SimMac> mac,
                                                       std::string executable) {
  std::shared_ptr<SimPrecisionLab> lab(new SimPrecisionLab(std::move(mac), std::move(executable)));
  if (lab->mac_) {
    std::weak_ptr<SimPrecisionLab> weak = lab;
    lab->mac_->observeTerminate([weak](const platform::RunningApplication& app) {
      if (auto self = weak.lock()) self->exited(app.processIdentifier);
    });
  }
  return lab;
}

SimPrecisionLab::SimPrecisionLab(std::shared_ptr<platform::sim::SimMac> mac, std::string executable)
    : mac_(std::move(mac)), executable_(std::move(executable)) {}

int32_t SimPrecisionLab::spawn(std::function<void(int32_t pid)> onExit) {
  if (!mac_ || executable_.empty()) return 0;
  const auto pid = mac_->launchChild(appName, executable_, simPrecisionLabWindows());
  if (!pid || *pid <= 0) return 0;
  exits_.with([&](auto& m) { m[*pid] = std::move(onExit); });
  return *pid;
}

void SimPrecisionLab::exited(int32_t pid) {
  auto handler = exits_.with([&](auto& m) -> std::function<void(int32_t)> {
    auto it = m.find(pid);
    if (it == m.end()) return {};
    auto fn = std::move(it->second);
    m.erase(it);
    return fn;
  });
  if (!handler) return;
  windowIds_.with([&](auto& m) { m.erase(pid); });
  handler(pid);
}

void SimPrecisionLab::closeProcess(int32_t pid) {
  windowIds_.with([&](auto& m) { m.erase(pid); });
  const bool ours = exits_.with([&](auto& m) { return m.erase(pid) > 0; });
  if (ours && mac_) mac_->terminate(pid);
}

void SimPrecisionLab::close(int64_t windowId) {
  std::optional<int32_t> owner;
  windowIds_.read([&](const auto& m) {
    for (const auto& [pid, id] : m)
      if (id == windowId) owner = pid;
  });
  // No window of the lab ever runs inside the host itself here, so a window
  // that no child owns has nothing left to close.
  if (owner) closeProcess(*owner);
}

void SimPrecisionLab::closeAll() {
  for (int32_t pid : children()) closeProcess(pid);
}

void SimPrecisionLab::remember(int64_t windowId, int32_t process) {
  windowIds_.with([&](auto& m) { m[process] = windowId; });
}

std::vector<int32_t> SimPrecisionLab::children() const {
  std::vector<int32_t> out;
  exits_.read([&](const auto& m) {
    for (const auto& entry : m) out.push_back(entry.first);
  });
  return out;
}

}  // namespace corvane
