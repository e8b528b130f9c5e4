#pragma once
// What the input handlers ask of the assistant's side of the engine: where the
// assistant's touch aims, keeping its keyboard window in front, the tab its
// input goes through, the tabs it holds, and waiting for its clicks to land.
//
// The engine's assistant integration answers these (Rodazi/AgentIntegration);
// `NoAgentAiming` answers "not aimed", no tab, none held, nothing pending.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "CorvaneCore/Windows/WindowTarget.h"
#include "CorvaneEngine/Server/ViewerLink.h"
#include "platform/Geometry.h"

namespace corvane {

class Tab;

// Where one assistant touch goes: a window and a screen point, nowhere in
// particular (the ordinary path applies), or nowhere at all (the action is
// dropped, for instance because the aimed window changed size).
struct AgentAim {
  enum class Kind { none, window, refused };
  Kind kind = Kind::none;
  WindowTarget target;
  platform::Point point;

  static AgentAim notAimed() { return {}; }
  static AgentAim at(WindowTarget target, platform::Point point) { return {Kind::window, target, point}; }
  static AgentAim refusal() { return {Kind::refused, {}, {}}; }
  bool isWindow() const { return kind == Kind::window; }
  bool isRefused() const { return kind == Kind::refused; }
  bool operator==(const AgentAim&) const = default;
};

class AgentAiming {
 public:
  virtual ~AgentAiming() = default;
  virtual AgentAim agentAim(ViewerId viewer, double x, double y) = 0;
  virtual void keepAgentWindowInFront(ViewerId viewer) = 0;
  virtual std::shared_ptr<Tab> agentRoutingTab(ViewerId viewer) = 0;
  virtual std::set<int64_t> agentHeldTabIds() = 0;
  // True once no click of the viewer is pending (or none was); false when one
  // was still pending when the wait ran out.
  virtual boost::asio::awaitable<bool> waitForAgentClicks(ViewerId viewer) = 0;
};

// The engine without the assistant integration.
class NoAgentAiming : public AgentAiming {
 public:
  AgentAim agentAim(ViewerId, double, double) override { return AgentAim::notAimed(); }
  void keepAgentWindowInFront(ViewerId) override {}
  std::shared_ptr<Tab> agentRoutingTab(ViewerId) override { return nullptr; }
  std::set<int64_t> agentHeldTabIds() override { return {}; }
  boost::asio::awaitable<bool> waitForAgentClicks(ViewerId) override { co_return true; }
};

}  // namespace corvane
