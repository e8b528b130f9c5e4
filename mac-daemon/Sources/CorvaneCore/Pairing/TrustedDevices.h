#pragma once
// The book of devices the tunnel admits: trusted client ids with their device
// ids, blocked clients and devices, and the clients that have entered over the
// tunnel. Every operation returns a new book; the holder writes
// "iroh-trusted.json" whenever the book changed.
#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct TrustedDevices {
  static constexpr std::string_view fileName = "iroh-trusted.json";

  struct Entry {
    std::string deviceId;
    std::optional<std::string> name;
    HostClock::WallTime since;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::map<std::string, Entry> byClient;
  std::set<std::string> blockedClients;
  std::set<std::string> blockedDevices;
  std::set<std::string> tunnelClients;

  friend bool operator==(const TrustedDevices&, const TrustedDevices&) = default;

  bool isEmpty() const { return byClient.empty(); }
  bool blocks(std::optional<std::string_view> client, std::optional<std::string_view> deviceId) const;
  bool allows(std::string_view peer, std::optional<std::string_view> helloClient,
              std::optional<std::string_view> deviceId) const;
  bool knows(std::string_view client) const { return byClient.count(std::string(client)) > 0; }

  // A client or device id longer than the device list's id bound leaves the
  // book as it was; a name is kept to the list's name bound.
  TrustedDevices recording(std::string_view client, std::string_view deviceId, std::optional<std::string> name,
                           HostClock::WallTime at) const;
  TrustedDevices forgetting(std::string_view deviceId) const;
  // Without the device's entries, blocking nothing: its place in the Mac's
  // list went to a new device, and it may come back as any device may.
  TrustedDevices dropping(std::string_view deviceId) const;
  std::pair<TrustedDevices, bool> enteringTunnel(std::string_view client) const;

  // The persisted form. Reading fails as a whole on any member of the wrong
  // type or a missing required member; see the file format notes in the .cpp.
  static std::optional<TrustedDevices> from(const boost::json::value& v);
  static std::optional<TrustedDevices> fromBytes(std::string_view bytes);
  // The same, giving in `why` what failed: the JSON parser's error or the
  // member that is missing or of the wrong type.
  static std::optional<TrustedDevices> fromBytes(std::string_view bytes, std::string& why);
  boost::json::object json() const;
  std::string serialized() const;
};

// The verdict on a hello that has already proved the Mac's token.
struct IrohHello {
  enum class Kind { accept, refuse, welcome };
  static constexpr std::string_view notTrusted = "device_not_trusted";
  static constexpr std::string_view roleNotAllowed = "role_not_allowed";

  Kind kind = Kind::accept;
  bool trust = false;   // accept: record the device now
  std::string reason;   // refuse

  static IrohHello accept(bool trust) { return {Kind::accept, trust, {}}; }
  static IrohHello refuse(std::string_view reason) { return {Kind::refuse, false, std::string(reason)}; }
  static IrohHello welcome() { return {Kind::welcome, false, {}}; }
  friend bool operator==(const IrohHello&, const IrohHello&) = default;

  static IrohHello verdict(bool overIroh, std::optional<std::string_view> role, std::optional<std::string_view> peer,
                           std::optional<std::string_view> clientId, std::optional<std::string_view> deviceId,
                           const TrustedDevices& trusted);
};

}  // namespace corvane
