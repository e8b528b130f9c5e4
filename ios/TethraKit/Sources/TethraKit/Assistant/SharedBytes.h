#pragma once
// Bytes that are never changed once made and are shared by every copy: the
// pictures of transcript lines and the previews of cards. Copying a line or a
// whole transcript copies a pointer, never the picture. Equal by content.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tethra {

class SharedBytes {
 public:
  SharedBytes() : bytes_(empty()) {}
  explicit SharedBytes(std::vector<uint8_t> bytes)
      : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

  std::span<const uint8_t> span() const { return *bytes_; }
  const std::vector<uint8_t>& vector() const { return *bytes_; }
  std::size_t size() const { return bytes_->size(); }
  // Whether two values share one buffer (a copy, not an equal picture made apart).
  bool sharesBufferWith(const SharedBytes& other) const { return bytes_ == other.bytes_; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.bytes_ == b.bytes_ || *a.bytes_ == *b.bytes_;
  }

 private:
  static const std::shared_ptr<const std::vector<uint8_t>>& empty() {
    static const auto none = std::make_shared<const std::vector<uint8_t>>();
    return none;
  }
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

}  // namespace tethra
