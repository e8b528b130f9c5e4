#include "TethraKit/Connection/NetworkWatch.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "TethraKit/Connection/TailscaleAdvice.h"

namespace tethra {

std::shared_ptr<NetworkWatch> NetworkWatch::make(boost::asio::io_context& main,
                                                 std::function<void(DeviceNetwork)> onChange) {
  return std::shared_ptr<NetworkWatch>(new NetworkWatch(main, std::move(onChange)));
}

void NetworkWatch::report(DeviceNetwork network) {
  boost::asio::post(main_, [weak = weak_from_this(), network] {
    auto self = weak.lock();
    if (!self || self->current_ == network) return;
    self->current_ = network;
    if (self->onChange_) self->onChange_(network);
  });
}

void NetworkWatch::readNow() { report(fromInterfaces(TailscaleTunnel::interfaceAddresses())); }

DeviceNetwork NetworkWatch::fromInterfaces(const std::vector<InterfaceAddress>& addresses) {
  using I = DeviceNetwork::Interface;
  DeviceNetwork network;
  bool named = false;
  for (const auto& [name, address] : addresses) {
    bool v6 = address.find(':') != std::string::npos;
    if (name == "lo" || address == "127.0.0.1" || address == "::1") continue;
    if (v6 && (address.starts_with("fe80:") || address.starts_with("FE80:"))) continue;
    if (v6) network.hasIPv6 = true;
    else network.hasIPv4 = true;
    if (named) continue;
    named = true;
    if (name.starts_with("wl")) network.interface = I::wifi;
    else if (name.starts_with("ww") || name.starts_with("rmnet")) network.interface = I::cellular;
    else if (name.starts_with("en") || name.starts_with("eth")) network.interface = I::wired;
    else network.interface = I::other;
  }
  return network;
}

}  // namespace tethra
