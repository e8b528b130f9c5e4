#pragma once
// A variant for the long closed sets of message kinds (a hundred and more
// alternatives each way). std::variant reaches its Nth alternative through a
// chain of N nested unions, so at that size its class alone costs every file
// that names it about a second, and its copy, move and assignment tens of
// seconds where they are instantiated. This one keeps its value in plain
// bytes and runs each operation through one table of small per-alternative
// functions, named by the alternative's type alone, so the cost grows only
// with the number of alternatives.
//
// It is never valueless: a copy is made aside before the old value goes, and
// every alternative must move without throwing. Two values are equal when
// they hold the same alternative with equal values (each alternative then
// needs its ==, only where == is used).
#include <algorithm>
#include <cstddef>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane {

namespace flat {

template <class T>
T* at(void* p) noexcept {
  return std::launder(static_cast<T*>(p));
}
template <class T>
const T* at(const void* p) noexcept {
  return std::launder(static_cast<const T*>(p));
}
template <class T>
void destroy(void* p) noexcept {
  at<T>(p)->~T();
}
template <class T>
void copy(void* to, const void* from) {
  ::new (to) T(*at<T>(from));
}
template <class T>
void move(void* to, void* from) noexcept {
  ::new (to) T(std::move(*at<T>(from)));
}
template <class T>
bool equal(const void* a, const void* b) {
  return *at<T>(a) == *at<T>(b);
}
template <class R, class F, class T>
R callConst(F& f, const void* p) {
  static_assert(std::is_same_v<std::invoke_result_t<F&, const T&>, R>, "every alternative visits to one type");
  return f(*at<T>(p));
}
template <class R, class F, class T>
R call(F& f, void* p) {
  static_assert(std::is_same_v<std::invoke_result_t<F&, T&>, R>, "every alternative visits to one type");
  return f(*at<T>(p));
}

template <class T, class... Ts>
constexpr std::size_t indexOf() {
  constexpr bool same[] = {std::is_same_v<T, Ts>...};
  std::size_t i = 0;
  while (i < sizeof...(Ts) && !same[i]) ++i;
  return i;
}

}  // namespace flat

template <class... Ts>
class FlatVariant {
 public:
  static constexpr std::size_t size = sizeof...(Ts);
  // The position of alternative T (`size` when T is none of them).
  template <class T>
  static constexpr std::size_t indexOf = flat::indexOf<T, Ts...>();
  template <std::size_t I>
  using Alternative = std::tuple_element_t<I, std::tuple<Ts...>>;

  static_assert(size > 0);
  static_assert((std::is_nothrow_move_constructible_v<Ts> && ...), "every alternative moves without throwing");

  template <class T, class... Args>
  explicit FlatVariant(std::in_place_type_t<T>, Args&&... args) {
    static_assert(indexOf<T> < size, "not an alternative");
    ::new (static_cast<void*>(bytes_)) T(std::forward<Args>(args)...);
    index_ = indexOf<T>;
  }
  // From a value of one of the alternatives, as it is.
  template <class T>
    requires(indexOf<std::remove_cvref_t<T>> < size)
  FlatVariant(T&& value) : FlatVariant(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(value)) {}
  FlatVariant(const FlatVariant& other) : index_(other.index_) {
    static constexpr void (*copy[])(void*, const void*) = {&flat::copy<Ts>...};
    copy[index_](bytes_, other.bytes_);
  }
  FlatVariant(FlatVariant&& other) noexcept : index_(other.index_) { moveFrom(other); }
  FlatVariant& operator=(const FlatVariant& other) {
    if (this != &other) {
      FlatVariant copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  FlatVariant& operator=(FlatVariant&& other) noexcept {
    if (this != &other) {
      destroy();
      index_ = other.index_;
      moveFrom(other);
    }
    return *this;
  }
  ~FlatVariant() { destroy(); }

  std::size_t index() const noexcept { return index_; }

  template <class T>
  bool holds() const noexcept {
    static_assert(indexOf<T> < size, "not an alternative");
    return index_ == indexOf<T>;
  }
  template <class T>
  const T* getIf() const noexcept {
    return holds<T>() ? flat::at<T>(bytes_) : nullptr;
  }
  template <class T>
  T* getIf() noexcept {
    return holds<T>() ? flat::at<T>(bytes_) : nullptr;
  }

  // Calls `f` with the alternative held; every alternative must give one type.
  template <class F>
  decltype(auto) visit(F&& f) const {
    using Fn = std::remove_reference_t<F>;
    using R = std::invoke_result_t<Fn&, const Alternative<0>&>;
    static constexpr R (*call[])(Fn&, const void*) = {&flat::callConst<R, Fn, Ts>...};
    return call[index_](f, bytes_);
  }
  template <class F>
  decltype(auto) visit(F&& f) {
    using Fn = std::remove_reference_t<F>;
    using R = std::invoke_result_t<Fn&, Alternative<0>&>;
    static constexpr R (*call[])(Fn&, void*) = {&flat::call<R, Fn, Ts>...};
    return call[index_](f, bytes_);
  }

  bool operator==(const FlatVariant& other) const {
    static constexpr bool (*equal[])(const void*, const void*) = {&flat::equal<Ts>...};
    return index_ == other.index_ && equal[index_](bytes_, other.bytes_);
  }

 private:
  void destroy() noexcept {
    static constexpr void (*destroy[])(void*) noexcept = {&flat::destroy<Ts>...};
    destroy[index_](bytes_);
  }
  // Builds this value (index already set) from `other`'s alternative.
  void moveFrom(FlatVariant& other) noexcept {
    static constexpr void (*move[])(void*, void*) noexcept = {&flat::move<Ts>...};
    move[index_](bytes_, other.bytes_);
  }

  alignas(Ts...) std::byte bytes_[std::max({sizeof(Ts)...})];
  std::size_t index_;
};

}  // namespace corvane
