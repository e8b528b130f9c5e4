#include "CorvaneCore/Link/IrohFrame.h"

#include <stdexcept>

namespace corvane {

namespace {
constexpr std::size_t kRetainedCapacity = 1u << 20;
}  // namespace

std::optional<IrohFrameKind> irohFrameKindFrom(uint8_t raw) {
  if (raw < 1 || raw > 5) return std::nullopt;
  return static_cast<IrohFrameKind>(raw);
}

std::vector<uint8_t> IrohFrame::encoded() const {
  if (payload.size() > 0xFFFF'FFFFull) throw std::length_error("tunnel frame payload of 4 GiB or more");
  const auto n = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> out;
  out.reserve(headerBytes + payload.size());
  out.push_back(static_cast<uint8_t>(n >> 24));
  out.push_back(static_cast<uint8_t>(n >> 16));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.push_back(static_cast<uint8_t>(n));
  out.push_back(static_cast<uint8_t>(kind));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::string IrohFrameReader::Failure::text() const {
  if (kind == Kind::tooLarge) return "frame too large (" + std::to_string(length) + " bytes)";
  return "unknown frame kind " + std::to_string(kindByte);
}

IrohFrameReader::Pushed IrohFrameReader::push(std::span<const uint8_t> bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  Pushed out;
  std::size_t pos = 0;
  const std::size_t end = buffer_.size();
  while (end - pos >= IrohFrame::headerBytes) {
    const uint8_t* h = buffer_.data() + pos;
    const int64_t length = (int64_t{h[0]} << 24) | (int64_t{h[1]} << 16) | (int64_t{h[2]} << 8) | int64_t{h[3]};
    if (length > limit) {
      out.failure = Failure{Failure::Kind::tooLarge, length, 0};
      break;
    }
    auto kind = irohFrameKindFrom(h[4]);
    if (!kind) {
      out.failure = Failure{Failure::Kind::unknownKind, 0, h[4]};
      break;
    }
    if (end - pos - IrohFrame::headerBytes < static_cast<uint64_t>(length)) break;
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(pos + IrohFrame::headerBytes);
    out.frames.emplace_back(*kind, std::vector<uint8_t>(first, first + length));
    pos += IrohFrame::headerBytes + static_cast<std::size_t>(length);
  }
  if (out.failure) out.frames.clear();
  // Drop what was consumed. Only the unconsumed tail moves, and it is never more
  // than this push's bytes plus one incomplete header, so the cost stays linear.
  if (pos == end) {
    buffer_.clear();
  } else if (pos > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  // A link that once carried a 16 MiB message should not keep that much memory
  // for the rest of its life. Shrinking only follows a completed frame, so it
  // never costs more than the copy that frame already took.
  if (pos > 0 && buffer_.capacity() > kRetainedCapacity && buffer_.size() < buffer_.capacity() / 4) {
    buffer_.shrink_to_fit();
  }
  return out;
}

}  // namespace corvane
