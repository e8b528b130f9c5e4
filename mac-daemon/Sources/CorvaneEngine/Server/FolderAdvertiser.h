#pragma once
// Announces the Mac as a record in the folder registry (VORN_SERVICE_REGISTRY)
// instead of multicast DNS, so a device on the same machine finds it without
// an mDNS daemon. The record is named after the Mac's announced name, points
// at 127.0.0.1 and the listener's port, and carries the same TXT keys.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "platform/ServiceDiscovery.h"

namespace corvane {

class FolderAdvertiser final : public ServiceAdvertiser {
 public:
  using Log = std::function<void(const std::string&)>;
  FolderAdvertiser(std::filesystem::path folder, Log log);
  ~FolderAdvertiser() override;  // takes the record away

  void publish(std::optional<AdvertisedService> service) override;
  // The record's name: the TXT "name" when filled, else "Mac".
  static std::string recordName(const AdvertisedService& service);

 private:
  platform::FolderServiceRegistry registry_;
  Log log_;
  std::mutex mutex_;
  std::optional<std::string> written_;  // the record's name while one is written
};

}  // namespace corvane
