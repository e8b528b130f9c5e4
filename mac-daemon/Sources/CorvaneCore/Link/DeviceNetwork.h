#pragma once
// What a viewer reports about its own network, kept with the viewer and logged.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct DeviceNetwork {
  enum class Interface { wifi, cellular, wired, other };
  static std::string_view raw(Interface i);
  // Exactly one of the four raw words; nothing for any other text.
  static std::optional<Interface> interfaceFromRaw(std::string_view word);

  Interface interface = Interface::other;
  bool isExpensive = false;
  bool isConstrained = false;
  bool hasIPv4 = false;
  bool hasIPv6 = false;

  // Reads "iface" (required text; an unknown text is `other`), "expensive",
  // "constrained", "ipv4" and "ipv6" (flags, false when missing or not flags).
  static std::optional<DeviceNetwork> decode(const boost::json::object& o);
  // The "net" message a device sends: "type", "iface" and the four flags, always all six.
  boost::json::object message() const;

  std::string_view kind() const;  // "wifi", "celular", "cabo", "outra"
  std::string label() const;      // kind · ipv6 sim|não [· cara] [· economia de dados]

  bool operator==(const DeviceNetwork&) const = default;
};

}  // namespace corvane
