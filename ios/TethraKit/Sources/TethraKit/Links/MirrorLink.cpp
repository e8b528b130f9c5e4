#include "TethraKit/Links/MirrorLink.h"

#include "TethraKit/Connection/TailscaleAdvice.h"

namespace tethra {

std::string_view MirrorPaths::title(MirrorPath p) {
  switch (p) {
    case MirrorPath::localNetwork: return "home network";
    case MirrorPath::tailscale: return "Tailscale";
    case MirrorPath::tunnelDirect: return "Wendrel Relay (direct)";
    case MirrorPath::tunnelRelay: return "Wendrel Relay (via relay)";
    case MirrorPath::tunnel: return "Wendrel Relay";
  }
  return "Wendrel Relay";
}

bool MirrorPaths::isTunnel(MirrorPath p) {
  return p == MirrorPath::tunnelDirect || p == MirrorPath::tunnelRelay || p == MirrorPath::tunnel;
}

MirrorPath MirrorPaths::host(std::string_view host) {
  return TailscaleAdvice::isTailscale(host) ? MirrorPath::tailscale : MirrorPath::localNetwork;
}

MirrorPath MirrorPaths::tunnel(std::optional<bool> relay) {
  if (!relay) return MirrorPath::tunnel;
  return *relay ? MirrorPath::tunnelRelay : MirrorPath::tunnelDirect;
}

LinkError LinkError::from(std::error_code code) { return LinkError{code, code.message(), std::nullopt}; }

LinkError LinkError::unresolved(std::string_view host, std::error_code code, bool nameUnknown) {
  const std::string name = "\u201C" + std::string(host) + "\u201D";
  LinkError error{code,
                  nameUnknown ? "no computer named " + name +
                                    " could be found on this network · check that the Mac is awake and on the "
                                    "same network as this device"
                              : "the address " + name +
                                    " could not be looked up · check that this device is connected to a network",
                  std::nullopt};
  error.nameNotFound = nameUnknown;
  return error;
}

LinkError LinkError::restarting(std::error_code code) {
  LinkError error{code, "the Mac's host is restarting", std::nullopt};
  error.hostRestarting = true;
  return error;
}

}  // namespace tethra
