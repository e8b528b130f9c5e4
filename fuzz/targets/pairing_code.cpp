// Outside input to the pairing readers: typed codes, pairing and unlock
// messages, rescue messages, pairing links, and the stored trust files. No
// input may crash or hang them, and what they accept must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/ConnectionAddress.h"
#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Pairing/PairingLink.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneCore/Pairing/TrustedDevices.h"
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneCore/Pairing/VornPairing.h"
#include "CorvaneCore/Pairing/VornPairingExchange.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  if (auto secret = VornPairingSecret::fromManualCode(in)) {
    if (secret->value > VornPairingSecret::mask) std::abort();
    if (VornPairingSecret::fromManualCode(secret->manualCode()) != secret) std::abort();
  }

  if (auto link = PairingLink::parse(in)) {
    if (link->port < 1 || link->port > 65535 || link->hosts.empty()) std::abort();
    auto again = PairingLink::url(link->hosts, link->port, link->token, link->fingerprint);
    if (!again || PairingLink::parse(*again)->token != link->token) std::abort();
  }
  (void)ConnectionAddress::kind(in);
  (void)PairingAddresses::isTailscale(in);

  if (auto o = jr::parseObject(in)) {
    if (auto m = VornPairingWire::decode(*o)) {
      if (auto* hello = std::get_if<PairHello>(&*m); hello && hello->id.empty()) std::abort();
    }
    if (auto u = UnlockSecretWire::decode(*o)) {
      if (!UnlockSecretWire::acceptsId(u->id) || !UnlockSecretWire::acceptsPassword(u->password)) std::abort();
    }
    (void)RescueSetup::from(*o);
  }
  (void)RescueHello::fromJson(in);
  (void)rescueRequestFromJson(in);
  (void)TailscalePeerPath::reading(in, "100.64.0.1");
  if (auto book = TrustedDevices::fromBytes(in)) {
    if (TrustedDevices::fromBytes(book->serialized())->byClient.size() != book->byClient.size()) std::abort();
  }
  if (auto list = PairedDeviceList::fromBytes(in)) {
    if (PairedDeviceList::fromBytes(PairedDeviceList::serialized(*list))->size() != list->size()) std::abort();
  }
  return 0;
}
