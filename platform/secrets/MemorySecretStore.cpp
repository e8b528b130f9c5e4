#include "platform/SecretStore.h"

namespace platform {

std::optional<SecretStore::Status> MemorySecretStore::takeFault(Op op) const {
  ++calls_[op];
  auto it = faults_.find(op);
  if (it == faults_.end()) return std::nullopt;
  Status status = it->second.status;
  if (--it->second.times <= 0) faults_.erase(it);
  return status;
}

SecretStore::Status MemorySecretStore::read(std::string_view service, std::string_view account,
                                            std::string& secret) const {
  std::lock_guard lock(mutex_);
  if (auto fault = takeFault(Op::read)) return *fault;
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return itemNotFound;
  secret = it->second;
  return success;
}

bool MemorySecretStore::contains(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  if (takeFault(Op::contains)) return true;
  return items_.count({std::string(service), std::string(account)}) > 0;
}

SecretStore::Status MemorySecretStore::write(std::string_view service, std::string_view account,
                                             std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto fault = takeFault(Op::write)) return *fault;
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  return success;
}

SecretStore::Status MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto fault = takeFault(Op::remove)) return *fault;
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return itemNotFound;
  if (!keepOnRemove_) items_.erase(it);
  return success;
}

std::vector<std::string> MemorySecretStore::accounts(std::string_view service) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  if (takeFault(Op::accounts)) return out;
  for (const auto& [key, value] : items_)
    if (key.first == service) out.push_back(key.second);
  return out;
}

void MemorySecretStore::failNext(Op op, Status status, int times) {
  std::lock_guard lock(mutex_);
  if (times > 0) faults_[op] = Fault{status, times};
  else faults_.erase(op);
}

void MemorySecretStore::keepItemsOnRemove(bool keep) {
  std::lock_guard lock(mutex_);
  keepOnRemove_ = keep;
}

int MemorySecretStore::calls(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace platform
