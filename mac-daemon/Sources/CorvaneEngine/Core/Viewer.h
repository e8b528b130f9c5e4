#pragma once
// The engine's record of one connected viewer, the identity under which a
// viewer drives the Mac, and the small role rules built on them. Records are
// values: the roster copies them out under its lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/Limits/StreamLimits.h"
#include "CorvaneCore/Link/DeviceNetwork.h"
#include "CorvaneCore/Policies/WindowPlace.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneCore/Wire/LocalRole.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

// Who drives the Mac: a device by the id from its hello, or a single
// connection for a viewer that gave none. Two connections of one device are
// the same driver.
struct ConductorID {
  struct Device {
    std::string id;
    bool operator==(const Device&) const = default;
  };
  struct Connection {
    ViewerId id = 0;
    bool operator==(const Connection&) const = default;
  };
  std::variant<Device, Connection> value;

  static ConductorID device(std::string id) { return {Device{std::move(id)}}; }
  static ConductorID connection(ViewerId id) { return {Connection{id}}; }
  bool operator==(const ConductorID&) const = default;
};

struct Viewer {
  struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
  };
  struct PendingViewport {
    int64_t width = 0;
    double aspect = 0;
    int64_t seq = 0;
    bool operator==(const PendingViewport&) const = default;
  };

  static constexpr std::string_view agentRole = "agent";
  static constexpr std::string_view localRole = LocalRole::name;
  static constexpr std::string_view paneRole = "pane";

  std::optional<Size> screen;
  std::optional<int64_t> focusedTab;
  // The focused tab that ended under the viewer (its window closed on the Mac), until the viewer
  // focuses a tab again: its input then has no window to go to.
  std::optional<int64_t> endedTab;
  bool hidingCursor = false;
  std::optional<PendingViewport> pendingViewport;
  std::optional<int64_t> areaWidth;
  std::optional<double> areaAspect;
  std::optional<std::string> deviceId;
  std::optional<std::string> clientId;
  std::optional<std::string> provenKey;
  std::optional<std::string> challenge;
  std::optional<std::string> role;
  bool contextMenus = false;
  StreamQuality quality = StreamQuality::automatic;
  StreamLimits limits = StreamLimits::none();
  std::optional<WindowPlace> windowPlace;
  bool wantsGallery = false;
  bool wantsDesk = false;
  std::optional<std::string> deskSent;
  std::optional<int64_t> deskPushedGeneration;
  bool wantsTrash = false;
  bool wantsControlCenter = false;
  std::optional<std::string> controlDetail;
  std::optional<DeviceNetwork> network;
  HeavyHave have;
  int64_t protocolVersion = 1;

  bool operator==(const Viewer&) const = default;

  // The identity under which this record's connection drives.
  ConductorID identity(ViewerId id) const {
    return deviceId ? ConductorID::device(*deviceId) : ConductorID::connection(id);
  }

  bool isAgent() const { return role && *role == agentRole; }
  bool isLocal() const { return role && *role == localRole; }
  // A person's main viewer: no role, or a role other than agent, pane and local.
  bool isPersonMain() const { return !role || (*role != agentRole && *role != paneRole && *role != localRole); }
  static bool receivesWallpaper(const std::optional<std::string>& role) {
    return !role || (*role != agentRole && *role != paneRole);
  }

  // A viewer may claim a tab that nobody else holds: every holder must be the
  // requester itself; no holders at all is fine.
  static bool mayClaim(const std::vector<ConductorID>& holders, const ConductorID& requester);

  // Record updates that the message handlers run inside the roster's lock.
  void notePointerVisible(bool visible) { hidingCursor = !visible; }
  void noteQuality(StreamQuality q) { quality = q; }
  void noteControlCenter(bool want, std::optional<std::string> detail);
  // The viewer closed the tab itself.
  void noteTabClosed(int64_t tab) {
    if (focusedTab == tab) focusedTab.reset();
  }
  // The tab ended, closed by someone else or with its window.
  void noteTabEnded(int64_t tab) {
    if (focusedTab != tab) return;
    focusedTab.reset();
    endedTab = tab;
  }
  // True when the network is new or differs from the one recorded.
  bool noteNetwork(const DeviceNetwork& next);
  // The old limits.
  StreamLimits noteLimits(StreamLimits next) { return std::exchange(limits, std::move(next)); }
  // A viewport report: the pending viewport always; the drawing area only for a
  // usable width (at least 1). Returns the old area aspect and the new one
  // (none when the width was not usable).
  std::pair<std::optional<double>, std::optional<double>> noteViewport(int64_t width, int64_t height, int64_t seq);
};

}  // namespace corvane
