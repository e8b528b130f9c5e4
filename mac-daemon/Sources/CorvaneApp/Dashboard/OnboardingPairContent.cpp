#include "CorvaneApp/Dashboard/OnboardingPairContent.h"

#include "CorvaneApp/Dashboard/DashboardModel.h"

namespace corvane {

std::string OnboardingPairContent::deviceName(const DashboardModel& model) {
  const auto& devices = model.pairedDevices.get();
  if (devices.empty()) return "Your iPhone";
  const auto& name = devices.front().name;
  return name && !name->empty() ? *name : "Device";
}

OnboardingPairContent OnboardingPairContent::of(const DashboardModel& model,
                                                std::optional<HostClock::WallTime> pairedAt) {
  OnboardingPairContent c;
  c.isPaired = pairedAt.has_value();
  c.title = c.isPaired ? pairedTitle : waitingTitle;
  c.subtitle = c.isPaired ? pairedSubtitle : waitingSubtitle;
  if (c.isPaired) {
    c.status = Status::paired;
    c.pairedLabel = deviceName(model) + std::string(pairedSuffix);
    return c;
  }
  c.status = model.link.get() ? Status::waiting : Status::noLink;
  if (const auto& secret = model.pairingSecret.get()) c.typedCode = secret->manualCode();
  c.iCloudShown = true;
  const auto& devices = model.iCloudDevices.get();
  c.iCloudListEmpty = devices.empty();
  for (std::size_t i = 0; i < devices.size() && i < chipsShown; ++i)
    c.chips.push_back({devices[i].id, devices[i].name, devices[i].symbol()});
  return c;
}

}  // namespace corvane
