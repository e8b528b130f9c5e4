#pragma once
// What the command-line device keeps between runs: the saved Macs (in its own
// user-defaults domain under HOME; each Mac's pairing token and its announced
// tunnel route, which carries relay tokens, in the platform's secret store,
// never in the defaults file), the device's id, and the device's Ed25519 key
// (in the secret store).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Connection/MacEntry.h"
#include "TethraKit/Tunnel/IrohRoute.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

namespace tethra::cli {

struct SavedMac {
  std::string id;  // names the token's secret item
  MacEntry entry;
  bool addedByLink = false;
  std::optional<IrohRoute> iroh;  // the tunnel route the Mac announced over a trusted link
};

class TethraState {
 public:
  static constexpr std::string_view domain = "com.qorm.vorn.tethra";
  static constexpr std::string_view macsKey = "tethra.macs";
  static constexpr std::string_view tokenService = "com.qorm.vorn.tethra.token";
  static constexpr std::string_view keyService = "com.qorm.vorn.tethra.device-key";
  static constexpr std::string_view routeService = "com.qorm.vorn.tethra.route";
  static constexpr std::string_view deviceIdKey = "tethra.deviceId";

  TethraState(std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<platform::SecretStore> secrets);
  // The files under HOME: $HOME/Library/Preferences and the platform keychain folder.
  static std::optional<TethraState> openUnderHome(std::string& error);

  std::vector<SavedMac> macs() const;
  // Replaces the saved list; an error text when something could not be kept.
  std::optional<std::string> save(const std::vector<SavedMac>& macs);
  static std::string newId();
  // Keeps the route a Mac announced; an error text when it could not be kept.
  std::optional<std::string> saveRoute(const std::string& macId, const IrohRoute& route);

  // The device's stable id (sent in its hello), made and stored on first use;
  // nothing when it cannot be kept.
  std::optional<std::string> deviceId();

  // The device key, made and stored on first use; nothing when it cannot be kept.
  std::optional<std::array<uint8_t, 32>> deviceKey();

 private:
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<platform::SecretStore> secrets_;
};

}  // namespace tethra::cli
