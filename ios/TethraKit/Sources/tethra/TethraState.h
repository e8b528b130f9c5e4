#pragma once
// What the command-line device keeps between runs: the saved Macs (the kit's
// Mac list and active Mac in its own user-defaults domain under HOME; each
// Mac's pairing token and its announced tunnel route, which carries relay
// tokens, in the platform's secret store, never in the defaults file), the
// device's id, and the device's Ed25519 key (in the secret store).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Connection/MacEntry.h"
#include "TethraKit/Macs/MacStore.h"
#include "TethraKit/Tunnel/IrohRoute.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

namespace tethra::cli {

class TethraState {
 public:
  static constexpr std::string_view domain = "com.qorm.vorn.tethra";
  // The list earlier versions kept, read once into the kit's list.
  static constexpr std::string_view olderMacsKey = "tethra.macs";
  static constexpr std::string_view tokenService = "com.qorm.vorn.tethra.token";
  static constexpr std::string_view keyService = "com.qorm.vorn.tethra.device-key";
  static constexpr std::string_view routeService = "com.qorm.vorn.tethra.route";
  static constexpr std::string_view deviceIdKey = "tethra.deviceId";

  TethraState(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::SecretStore> secrets);
  // The files under HOME: $HOME/Library/Preferences and the platform keychain folder.
  static std::optional<TethraState> openUnderHome(std::string& error);

  // The saved Macs with their tokens and routes.
  std::vector<MacEntry> macs();
  // Replaces the saved list; an error text when something could not be kept.
  std::optional<std::string> save(const std::vector<MacEntry>& macs);
  // The active Mac's id as stored, and the Mac to use: the active one, else the first.
  std::optional<std::string> activeId() const;
  void setActive(const std::optional<std::string>& id);
  std::optional<MacEntry> activeMac();
  static std::string newId();
  // Keeps the route a Mac announced; an error text when it could not be kept.
  std::optional<std::string> saveRoute(const std::string& macId, const IrohRoute& route);

  // The device's stable id (sent in its hello), made and stored on first use;
  // nothing when it cannot be kept.
  std::optional<std::string> deviceId();

  // The device key, made and stored on first use; nothing when it cannot be kept.
  std::optional<std::array<uint8_t, 32>> deviceKey();

  // The tab this device last brought to the front of a Mac, with the window
  // it showed (0 for none: the desktop's tab). Each command is a connection of
  // its own, which the Mac answers with its first tab in front: a device app
  // keeps the tab it shows across reconnections, so tethra does across
  // commands. The window tells the same tab from a new one that took its id
  // after the host restarted. While a `tethra view` window runs, the tab it
  // shows is the one in front.
  struct FrontTab {
    int64_t tab = -1;
    int64_t window = 0;
  };
  std::optional<FrontTab> frontTab(const std::string& macId) const;
  void setFrontTab(const std::string& macId, const FrontTab& front);

  // What an open `tethra view` window of this device shows of a Mac: the tab
  // (with its window) and its picture area in pixels, kept under the view's
  // process while it runs. A command leaves that tab in the view's shape.
  struct ViewShows {
    FrontTab tab;
    int64_t width = 0;
    int64_t height = 0;
  };
  // Kept for this process (nothing: it shows none); views that ended are forgotten.
  void setViewShows(const std::string& macId, const std::optional<ViewShows>& shown);
  // What a running view shows of `front` (the same tab with the same window),
  // or, without one, of any tab; nothing when no running view does.
  std::optional<ViewShows> viewShowing(const std::string& macId, const std::optional<FrontTab>& front) const;

 private:
  std::vector<MacEntry> olderMacs() const;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<platform::SecretStore> secrets_;
};

}  // namespace tethra::cli
