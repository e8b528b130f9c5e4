#include "TethraKit/Tunnel/IrohDialer.h"

#include <mutex>

namespace tethra {

namespace {
struct DialerSlot {
  std::mutex lock;
  std::shared_ptr<IrohDialing> installed;
  static DialerSlot& shared() {
    static DialerSlot slot;
    return slot;
  }
};
}  // namespace

std::shared_ptr<IrohDialing> IrohDialer::current() {
  auto& slot = DialerSlot::shared();
  std::lock_guard guard(slot.lock);
  return slot.installed;
}

void IrohDialer::setCurrent(std::shared_ptr<IrohDialing> dialer) {
  auto& slot = DialerSlot::shared();
  std::shared_ptr<IrohDialing> previous;
  {
    std::lock_guard guard(slot.lock);
    previous = std::exchange(slot.installed, std::move(dialer));
  }
  // The replaced dialer is released outside the lock.
}

}  // namespace tethra
