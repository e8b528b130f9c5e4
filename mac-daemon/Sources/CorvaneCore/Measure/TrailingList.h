#pragma once
// A list of recent values, oldest first, that forgets from the front. Pruning the
// oldest entries and appending a new one reuse the storage, so a window of steady
// length allocates nothing; a copy holds only the live entries. Compares by its
// elements. The measurement values keep their time windows in it.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

namespace corvane {

template <class T>
class TrailingList {
 public:
  TrailingList() = default;
  TrailingList(std::initializer_list<T> items) : buf_(items) {}
  explicit TrailingList(std::vector<T> items) : buf_(std::move(items)) {}
  TrailingList(const TrailingList& o) : buf_(o.begin(), o.end()) {}
  TrailingList& operator=(const TrailingList& o) {
    if (this != &o) {
      buf_.assign(o.begin(), o.end());
      head_ = 0;
    }
    return *this;
  }
  TrailingList(TrailingList&& o) noexcept : buf_(std::move(o.buf_)), head_(o.head_) {
    o.buf_.clear();
    o.head_ = 0;
  }
  TrailingList& operator=(TrailingList&& o) noexcept {
    buf_ = std::move(o.buf_);
    head_ = o.head_;
    o.buf_.clear();
    o.head_ = 0;
    return *this;
  }

  const T* begin() const { return buf_.data() + head_; }
  const T* end() const { return buf_.data() + buf_.size(); }
  std::size_t size() const { return buf_.size() - head_; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const { return buf_[head_ + i]; }
  const T& front() const { return buf_[head_]; }
  const T& back() const { return buf_.back(); }
  std::span<const T> span() const { return {begin(), size()}; }
  std::vector<T> vector() const { return {begin(), end()}; }

  void push_back(const T& item) {
    // Reclaim the dead front before the vector would grow.
    if (head_ > 0 && buf_.size() == buf_.capacity()) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    buf_.push_back(item);
  }
  void clear() {
    buf_.clear();
    head_ = 0;
  }
  // Forgets the `n` oldest entries.
  void dropFront(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ == buf_.size()) clear();
  }
  // Keeps the entries for which `keep` holds, in order. Entries that fail usually
  // form a prefix (values arrive in time order); others are removed too.
  template <class Pred>
  void keepIf(Pred keep) {
    std::size_t n = 0;
    while (n < size() && !keep((*this)[n])) ++n;
    dropFront(n);
    if (std::all_of(begin(), end(), keep)) return;
    std::vector<T> kept;
    kept.reserve(size());
    for (const T& item : *this)
      if (keep(item)) kept.push_back(item);
    buf_ = std::move(kept);
    head_ = 0;
  }

  bool operator==(const TrailingList& o) const { return size() == o.size() && std::equal(begin(), end(), o.begin()); }

 private:
  std::vector<T> buf_;
  std::size_t head_ = 0;
};

}  // namespace corvane
