#pragma once
// Observable properties of a model (the host window's, the device client's).
// Each property announces a change (before and after) only when an assignment
// changes its value by the change test of its kind; in-place changes are
// always announced. Closures have no meaningful equality and are announced on
// every assignment; a shared_ptr is the same value exactly when it points at
// the same object. Everything here runs on its owner's main queue; a user
// may give its own kinds a change test of their own by specialising ChangeTest.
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

namespace corvane {

// Whether an assignment stores the value already held. Kinds without "=="
// never count as equal; a shared_ptr's "==" is identity, so pointing at another
// object with the same content is a change.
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

// The one registrar of a model: who observes which property, and which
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

}  // namespace corvane
