#include "CorvaneCore/Link/DeviceReadBudget.h"

namespace corvane {

DeviceReadBudget::Share::Share(std::shared_ptr<Ledger> ledger, std::string device, std::size_t budget)
    : ledger_(std::move(ledger)), device_(std::move(device)), budget_(budget) {}

DeviceReadBudget::Share::~Share() { release(); }

bool DeviceReadBudget::Share::hold(std::size_t bytes) {
  const std::size_t wanted = bytes <= freeUpTo ? 0 : bytes;
  return ledger_->with([&](std::map<std::string, std::size_t>& held) {
    auto it = held.find(device_);
    const std::size_t others = (it == held.end() ? 0 : it->second) - mine_;
    if (wanted > mine_ && (wanted > budget_ || others > budget_ - wanted)) return false;
    mine_ = wanted;
    if (others + wanted == 0) {
      if (it != held.end()) held.erase(it);
    } else if (it == held.end()) {
      held.emplace(device_, others + wanted);
    } else {
      it->second = others + wanted;
    }
    return true;
  });
}

void DeviceReadBudget::Share::moveTo(const std::string& device) {
  ledger_->with([&](std::map<std::string, std::size_t>& held) {
    if (device == device_) return;
    if (mine_ > 0) {
      if (auto it = held.find(device_); it != held.end() && (it->second -= mine_) == 0) held.erase(it);
      held[device] += mine_;
    }
    device_ = device;
  });
}

std::size_t DeviceReadBudget::Share::held() const {
  return ledger_->with([&](const std::map<std::string, std::size_t>&) { return mine_; });
}

std::shared_ptr<DeviceReadBudget::Share> DeviceReadBudget::share(const std::string& device) const {
  return std::make_shared<Share>(ledger_, device, budget_);
}

std::size_t DeviceReadBudget::held(const std::string& device) const {
  return ledger_->read([&](const std::map<std::string, std::size_t>& held) {
    auto it = held.find(device);
    return it == held.end() ? std::size_t(0) : it->second;
  });
}

std::size_t DeviceReadBudget::devices() const {
  return ledger_->read([](const std::map<std::string, std::size_t>& held) { return held.size(); });
}

}  // namespace corvane
