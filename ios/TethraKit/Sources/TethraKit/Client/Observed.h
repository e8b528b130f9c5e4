#pragma once
// Observable properties of the client. Each property announces a change
// (before and after) only when an assignment changes its value by the change
// test of its kind; in-place changes are always announced. Values without a
// meaningful equality (closures, link objects, lists of links) are announced
// on every assignment. Everything here runs on the client's main strand.
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "TethraKit/Links/MirrorLink.h"

namespace tethra {

// Whether two values of a kind may be compared for the change test. Kinds
// whose "==" compares identity rather than content never count as equal.
template <class T>
struct ChangeTest {
  static bool equal(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>) return a == b;
    else return false;
  }
};
template <class R, class... A>
struct ChangeTest<std::function<R(A...)>> {
  static bool equal(const std::function<R(A...)>&, const std::function<R(A...)>&) { return false; }
};
template <class L>
  requires std::derived_from<L, MirrorLink>
struct ChangeTest<std::shared_ptr<L>> {
  static bool equal(const std::shared_ptr<L>&, const std::shared_ptr<L>&) { return false; }
};
template <class L>
  requires std::derived_from<L, MirrorLink>
struct ChangeTest<std::vector<std::shared_ptr<L>>> {
  static bool equal(const std::vector<std::shared_ptr<L>>&, const std::vector<std::shared_ptr<L>>&) { return false; }
};

// The one registrar of a client: who observes which property, and which
// properties a tracked reader read.
class ObservationRegistrar {
 public:
  enum class Phase { willSet, didSet };
  using Handler = std::function<void(std::string_view property, Phase phase)>;

  class Observation {
   public:
    Observation() = default;
    Observation(std::weak_ptr<ObservationRegistrar> registrar, uint64_t id) : registrar_(std::move(registrar)), id_(id) {}
    Observation(Observation&& o) noexcept : registrar_(std::move(o.registrar_)), id_(std::exchange(o.id_, 0)) {}
    Observation& operator=(Observation&& o) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }
    void reset();

   private:
    std::weak_ptr<ObservationRegistrar> registrar_;
    uint64_t id_ = 0;
  };

  static std::shared_ptr<ObservationRegistrar> make();

  // Told of every announcement of `property`.
  [[nodiscard]] Observation observe(std::string property, Handler handler);
  // Runs `read`, noting every property it reads; `onChange` runs once, at the
  // first change of any of them that is announced afterwards.
  [[nodiscard]] Observation track(const std::function<void()>& read, std::function<void()> onChange);

  void access(std::string_view property);
  void announce(std::string_view property, Phase phase);

 private:
  ObservationRegistrar() = default;
  struct Entry {
    std::set<std::string, std::less<>> properties;
    Handler handler;
    bool once = false;
  };
  friend class Observation;
  void forget(uint64_t id);
  std::weak_ptr<ObservationRegistrar> weakSelf() const { return self_; }
  uint64_t nextId_ = 1;
  std::map<uint64_t, Entry> entries_;
  std::vector<std::set<std::string, std::less<>>*> tracking_;
  std::weak_ptr<ObservationRegistrar> self_;
};

template <class T>
class Observed {
 public:
  Observed(std::shared_ptr<ObservationRegistrar> registrar, std::string name, T initial = T{})
      : registrar_(std::move(registrar)), name_(std::move(name)), value_(std::move(initial)) {}

  const std::string& name() const { return name_; }

  // Records the read with the registrar.
  const T& get() const {
    registrar_->access(name_);
    return value_;
  }
  // Stores silently when equal; otherwise announces around the store.
  void set(T value) {
    if (ChangeTest<T>::equal(value_, value)) {
      value_ = std::move(value);
      return;
    }
    registrar_->announce(name_, ObservationRegistrar::Phase::willSet);
    value_ = std::move(value);
    registrar_->announce(name_, ObservationRegistrar::Phase::didSet);
  }
  Observed& operator=(T value) {
    set(std::move(value));
    return *this;
  }
  // Changes the stored value where it lives; always announced.
  template <class F>
  void mutate(F&& change) {
    registrar_->announce(name_, ObservationRegistrar::Phase::willSet);
    std::forward<F>(change)(value_);
    registrar_->announce(name_, ObservationRegistrar::Phase::didSet);
  }

 private:
  std::shared_ptr<ObservationRegistrar> registrar_;
  std::string name_;
  T value_;
};

}  // namespace tethra
