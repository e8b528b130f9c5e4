#pragma once
// The bytes of a picture: either its own (a vector, as any container) or a
// region lent by whoever made the picture, such as a shared-memory segment the
// window server wrote a frame into. A lent region stays alive as long as this
// holds it and goes back to its lender when the last holder lets go, so a
// frame can reach the engine without being copied out.
//
// It behaves as a std::vector<uint8_t>: a copy is a copy of the bytes (always
// owned, never a second holder of the lent region), and any change of size
// first moves a lent region's bytes into owned storage. Bytes of a lent region
// may be written in place: the region is this holder's alone until it lets go.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class PixelBytes {
 public:
  using value_type = uint8_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = uint8_t&;
  using const_reference = const uint8_t&;
  using pointer = uint8_t*;
  using const_pointer = const uint8_t*;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  PixelBytes() = default;
  PixelBytes(std::vector<uint8_t> bytes) : owned_(std::move(bytes)) { track(); }  // NOLINT: as a vector
  explicit PixelBytes(size_type n, uint8_t value = 0) : owned_(n, value) { track(); }
  PixelBytes(std::initializer_list<uint8_t> bytes) : owned_(bytes) { track(); }
  template <class It, class = typename std::iterator_traits<It>::iterator_category>
  PixelBytes(It first, It last) : owned_(first, last) { track(); }

  // `size` bytes at `data`, kept alive by `keeper`: the region is the
  // lender's again once every copy of `keeper` is gone.
  static PixelBytes lent(uint8_t* data, size_type size, std::shared_ptr<void> keeper) {
    PixelBytes b;
    b.keeper_ = std::move(keeper);
    b.data_ = data;
    b.size_ = size;
    return b;
  }

  PixelBytes(const PixelBytes& o) : owned_(o.begin(), o.end()) { track(); }
  PixelBytes(PixelBytes&& o) noexcept
      : owned_(std::move(o.owned_)), keeper_(std::move(o.keeper_)), data_(o.data_), size_(o.size_) {
    if (!keeper_) track();
    o.forget();
  }
  PixelBytes& operator=(const PixelBytes& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  PixelBytes& operator=(PixelBytes&& o) noexcept {
    if (this != &o) {
      owned_ = std::move(o.owned_);
      keeper_ = std::move(o.keeper_);
      data_ = o.data_;
      size_ = o.size_;
      if (!keeper_) track();
      o.forget();
    }
    return *this;
  }
  PixelBytes& operator=(std::vector<uint8_t> bytes) {
    keeper_.reset();
    owned_ = std::move(bytes);
    track();
    return *this;
  }

  // Whether the bytes are a region lent by someone else.
  bool isLent() const { return keeper_ != nullptr; }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_type capacity() const { return keeper_ ? size_ : owned_.capacity(); }

  uint8_t& operator[](size_type i) { return data_[i]; }
  const uint8_t& operator[](size_type i) const { return data_[i]; }
  uint8_t& front() { return data_[0]; }
  const uint8_t& front() const { return data_[0]; }
  uint8_t& back() { return data_[size_ - 1]; }
  const uint8_t& back() const { return data_[size_ - 1]; }

  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }

  void resize(size_type n) {
    if (keeper_ && n == size_) return;
    own();
    owned_.resize(n);
    track();
  }
  void resize(size_type n, uint8_t value) {
    if (keeper_ && n == size_) return;
    own();
    owned_.resize(n, value);
    track();
  }
  void reserve(size_type n) {
    own();
    owned_.reserve(n);
    track();
  }
  void assign(size_type n, uint8_t value) {
    keeper_.reset();
    owned_.assign(n, value);
    track();
  }
  template <class It, class = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    if (keeper_) {
      // The source may be this very region: it is read before it is let go.
      std::vector<uint8_t> fresh(first, last);
      keeper_.reset();
      owned_ = std::move(fresh);
    } else {
      owned_.assign(first, last);
    }
    track();
  }
  void clear() {
    keeper_.reset();
    owned_.clear();
    track();
  }
  void push_back(uint8_t value) {
    own();
    owned_.push_back(value);
    track();
  }
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    const auto offset = at - data_;
    own();
    owned_.insert(owned_.begin() + offset, first, last);
    track();
    return data_ + offset;
  }
  void swap(PixelBytes& o) noexcept { std::swap(*this, o); }

  // The bytes as a vector: moved out when they are owned, copied when lent.
  std::vector<uint8_t> toVector() const& { return std::vector<uint8_t>(begin(), end()); }
  std::vector<uint8_t> toVector() && {
    own();
    std::vector<uint8_t> out = std::move(owned_);
    forget();
    return out;
  }

  friend bool operator==(const PixelBytes& a, const PixelBytes& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const PixelBytes& a, const std::vector<uint8_t>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  void track() {
    data_ = owned_.data();
    size_ = owned_.size();
  }
  // A lent region's bytes into owned storage, the region let go.
  void own() {
    if (!keeper_) return;
    owned_.assign(data_, data_ + size_);
    keeper_.reset();
    track();
  }
  void forget() {
    owned_.clear();
    keeper_.reset();
    track();
  }

  std::vector<uint8_t> owned_;
  std::shared_ptr<void> keeper_;
  uint8_t* data_ = nullptr;
  size_type size_ = 0;
};

}  // namespace platform
