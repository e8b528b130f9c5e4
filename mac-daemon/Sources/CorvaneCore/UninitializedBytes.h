#pragma once
// A byte vector whose growth leaves the new bytes uninitialised, for buffers
// that are written over at once: a file range read into it, a message read
// straight from a socket. A plain vector would zero megabytes first only for
// the read to overwrite them.
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// Default-initialises instead of value-initialising, so resize() of a byte
// vector leaves the new elements as they are; every other construction is
// the standard one.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) { return true; }
};

using UninitializedBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

}  // namespace corvane
