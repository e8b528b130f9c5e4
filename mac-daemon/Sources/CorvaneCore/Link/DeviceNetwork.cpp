#include "CorvaneCore/Link/DeviceNetwork.h"

#include <vector>

#include "CorvaneCore/Format.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::string_view DeviceNetwork::raw(Interface i) {
  switch (i) {
    case Interface::wifi:
      return "wifi";
    case Interface::cellular:
      return "cellular";
    case Interface::wired:
      return "wired";
    case Interface::other:
      break;
  }
  return "other";
}

std::optional<DeviceNetwork::Interface> DeviceNetwork::interfaceFromRaw(std::string_view word) {
  for (auto i : {Interface::wifi, Interface::cellular, Interface::wired, Interface::other})
    if (raw(i) == word) return i;
  return std::nullopt;
}

std::optional<DeviceNetwork> DeviceNetwork::decode(const boost::json::object& o) {
  auto iface = jr::text(o, "iface");
  if (!iface) return std::nullopt;
  DeviceNetwork n;
  n.interface = interfaceFromRaw(*iface).value_or(Interface::other);
  n.isExpensive = jr::flag(o, "expensive").value_or(false);
  n.isConstrained = jr::flag(o, "constrained").value_or(false);
  n.hasIPv4 = jr::flag(o, "ipv4").value_or(false);
  n.hasIPv6 = jr::flag(o, "ipv6").value_or(false);
  return n;
}

std::string_view DeviceNetwork::kind() const {
  switch (interface) {
    case Interface::wifi:
      return "wifi";
    case Interface::cellular:
      return "celular";
    case Interface::wired:
      return "cabo";
    case Interface::other:
      break;
  }
  return "outra";
}

std::string DeviceNetwork::label() const {
  std::vector<std::string> parts{std::string(kind()), hasIPv6 ? "ipv6 sim" : "ipv6 não"};
  if (isExpensive) parts.emplace_back("cara");
  if (isConstrained) parts.emplace_back("economia de dados");
  return Format::join(parts);
}

boost::json::object DeviceNetwork::message() const {
  return boost::json::object{{"type", "net"},          {"iface", std::string(raw(interface))},
                             {"expensive", isExpensive}, {"constrained", isConstrained},
                             {"ipv4", hasIPv4},          {"ipv6", hasIPv6}};
}

}  // namespace corvane
