#pragma once
// A loopback device's blocking work, run on its own thread while the host turns in virtual time:
// the clock moves 5 ms only while the device waits in a read and nothing else is ready, so the
// device's own requests are never overtaken by the clock.
#include <boost/json.hpp>

#include <memory>
#include <thread>
#include <utility>

#include "CorvaneApp/EngineRunner.h"
#include "CorvaneCore/Async.h"
#include "Support/QueuePump.h"
#include "TlsDevice.h"

namespace corvane::apptest {

inline void hostTurn(VirtualTimeDriver& driver, e2e::TlsDevice* device) {
  if (driver.poll() > 0 || !device || !device->reading()) {
    std::this_thread::yield();
    return;
  }
  driver.runFor(std::chrono::milliseconds(5));
}

template <class F>
auto driveDevice(VirtualTimeDriver& driver, e2e::TlsDevice* device, F work) -> decltype(work()) {
  return e2e::driveDevice(device, [&driver, device] { hostTurn(driver, device); }, std::move(work));
}

// A device on loopback TLS, once the host's identity is made, that sent `hello`; `accepted` when
// the host let it in.
struct Hello {
  std::unique_ptr<e2e::TlsDevice> device;
  bool accepted = false;
};
inline Hello sayHello(boost::asio::io_context& ctx, VirtualTimeDriver& driver, const EngineRunner& runner,
                      uint16_t port, const boost::json::object& hello) {
  Hello out;
  if (!test::pumpUntil(ctx, [&] { return runner.tlsFingerprint().has_value(); }, std::chrono::seconds(20)))
    return out;
  out.device = driveDevice(driver, nullptr, [&] { return std::make_unique<e2e::TlsDevice>(port); });
  out.accepted = driveDevice(driver, out.device.get(), [&] {
    out.device->send(hello);
    return out.device->readType("auth_ok").has_value();
  });
  return out;
}

}  // namespace corvane::apptest
