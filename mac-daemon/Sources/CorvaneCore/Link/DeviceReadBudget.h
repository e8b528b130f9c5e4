#pragma once
// What one device's links hold of large messages while they arrive and are read, against one
// budget for all of them: a device that opens more links never makes the host hold more. A link
// takes its share before it reads more of a message, and gives it back once the message was
// handled and when the link ends; a link whose device has no room left refuses the message as it
// refuses one past its size limit.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "CorvaneCore/Box.h"

namespace corvane {

class DeviceReadBudget {
 public:
  // What all of a device's links may hold at once: the largest message any type needs, so a
  // device has one large message in flight at a time, whichever link carries it (its uploads
  // send a part only after the answer to the one before).
  static constexpr std::size_t perDevice = 2'097'152;
  // A link holding no more than this holds nothing of the budget: small messages cost little.
  static constexpr std::size_t freeUpTo = 65'536;

  using Ledger = Box<std::map<std::string, std::size_t>>;

  // One link's part of its device's budget.
  class Share {
   public:
    Share(std::shared_ptr<Ledger> ledger, std::string device, std::size_t budget);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // The link now holds `bytes` of the message it reads: true when that fits what the device's
    // other links leave of the budget (less always fits); false, the share unchanged, when not.
    bool hold(std::size_t bytes);
    void release() { hold(0); }
    // What this link holds of the budget now.
    std::size_t held() const;
    // The link proved it is `device`: it draws on that device's budget from now on, and what it
    // holds moves along (so that device may hold more than its budget until this link lets go).
    void moveTo(const std::string& device);

   private:
    std::shared_ptr<Ledger> ledger_;
    std::string device_;  // touched only under the ledger's lock
    std::size_t budget_;
    std::size_t mine_ = 0;  // touched only under the ledger's lock
  };

  explicit DeviceReadBudget(std::size_t budget = perDevice) : budget_(budget) {}

  // A share for one more link of `device`.
  std::shared_ptr<Share> share(const std::string& device) const;
  // What the device's links hold now.
  std::size_t held(const std::string& device) const;
  // Devices whose links hold something: a device whose links hold nothing has no entry.
  std::size_t devices() const;

 private:
  std::size_t budget_;
  std::shared_ptr<Ledger> ledger_ = std::make_shared<Ledger>();
};

}  // namespace corvane
