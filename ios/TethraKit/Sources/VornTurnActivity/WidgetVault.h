#pragma once
// What the device shares with its widgets and live activity through the
// keychain: the widget credential, the Macs and quick apps the widgets offer,
// the widget side's push token and the flag that asks for a fresh credential.
// Five items of one service in the group every process of the team reads.
// Nothing is kept in memory: each read goes to the store, so what one process
// writes the next read in another sees. No operation reports an error: an
// item that is missing or does not decode reads as absent.
//
// A write deletes the item and then adds the new value, so an add that fails
// leaves no item: a writer that reads back what it stored sees the failure
// rather than the value it meant to replace.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SecretStore.h"

namespace tethra {

// What the widgets reach the cloud service with; granted by the Mac.
struct WidgetCredential {
  std::string token;
  std::string cloud;  // an absolute URL
  friend bool operator==(const WidgetCredential&, const WidgetCredential&) = default;
};

// One app a widget offers to open on one Mac.
struct QuickApp {
  std::string bundleId;
  std::string name;
  std::string mac;  // as the Mac list writes it
  std::optional<std::vector<uint8_t>> icon;
  friend bool operator==(const QuickApp&, const QuickApp&) = default;
};

namespace WidgetVault {
inline constexpr std::string_view service = "com.qorm.vorn.widget";
// The signing team's identifier, a full stop and the shared group's name.
inline constexpr std::string_view group = "QORM4VN7TK.com.qorm.vorn.shared";
// The most quick apps a writer keeps in the list; storing does not trim to it.
inline constexpr std::size_t quickAppsLimit = 7;

inline constexpr std::string_view credentialItem = "credential";
inline constexpr std::string_view macsItem = "macs";
inline constexpr std::string_view quickAppsItem = "quick-apps";
inline constexpr std::string_view pushTokenItem = "push-token";
inline constexpr std::string_view renewalItem = "renew";

// The store the vault reads and writes: the one installed, else the owner's
// keychain folder. TethraKit installs its own secrets store here.
void install(std::shared_ptr<platform::SecretStore> store);
std::shared_ptr<platform::SecretStore> store();

// The item's bytes, or nothing; and its deletion followed, unless the new
// value is nothing, by the addition of the new bytes.
std::optional<std::string> read(std::string_view item);
void write(std::string_view item, const std::optional<std::string>& bytes);

std::optional<WidgetCredential> credential();
void setCredential(const std::optional<WidgetCredential>& value);
// Ill-formed UTF-8 reads with U+FFFD in its place; an empty item is empty text.
std::optional<std::string> pushToken();
void setPushToken(const std::optional<std::string>& token);
std::vector<std::string> macs();
// An empty list is stored as the empty array, not removed.
void setMacs(const std::vector<std::string>& macs);
std::vector<QuickApp> quickApps();
void setQuickApps(const std::vector<QuickApp>& apps);
// True while the item exists, whatever it holds; writing false removes it.
bool needsRenewal();
void setNeedsRenewal(bool value);
// Adds the Mac (trimmed of white space and line breaks) at the end of the list
// unless it is empty or already listed (exact text); the list after the call.
std::vector<std::string> remember(std::string_view mac);

// The stored forms, for readers of the items' bytes.
std::string encoded(const WidgetCredential& credential);
std::optional<WidgetCredential> credentialFrom(std::string_view bytes);
std::string encoded(const std::vector<QuickApp>& apps);
std::optional<std::vector<QuickApp>> quickAppsFrom(std::string_view bytes);
}  // namespace WidgetVault

}  // namespace tethra
