#pragma once
// The frame of a peer-to-peer tunnel stream (4-byte big-endian payload length,
// one kind byte, the payload) and the incremental reader that cuts a stream
// back into frames, refusing oversize or malformed frames from their header.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class IrohFrameKind : uint8_t { text = 1, binary = 2, ping = 3, pong = 4, close = 5 };

std::optional<IrohFrameKind> irohFrameKindFrom(uint8_t raw);

struct IrohFrame {
  static constexpr std::size_t headerBytes = 5;
  // Largest payload accepted before the peer's hello is accepted, and after.
  static constexpr int64_t helloLimit = 65'536;
  static constexpr int64_t messageLimit = 16'777'216;

  IrohFrameKind kind = IrohFrameKind::text;
  std::vector<uint8_t> payload;

  IrohFrame() = default;
  IrohFrame(IrohFrameKind k, std::vector<uint8_t> p) : kind(k), payload(std::move(p)) {}
  static IrohFrame text(std::string_view s) {
    return {IrohFrameKind::text, std::vector<uint8_t>(s.begin(), s.end())};
  }

  // Length, kind, payload. The payload must be shorter than 2^32 bytes
  // (throws std::length_error otherwise: a caller error, never outside input).
  std::vector<uint8_t> encoded() const;

  bool operator==(const IrohFrame&) const = default;
};

class IrohFrameReader {
 public:
  struct Failure {
    enum class Kind { tooLarge, unknownKind };
    Kind kind;
    int64_t length = 0;     // the announced length, for tooLarge
    uint8_t kindByte = 0;   // the bad kind byte, for unknownKind
    std::string text() const;
    bool operator==(const Failure&) const = default;
  };

  // Either the frames completed by one push, in stream order, or the failure
  // alone (frames cut in the same push are then discarded).
  struct Pushed {
    std::vector<IrohFrame> frames;
    std::optional<Failure> failure;
    bool ok() const { return !failure; }
  };

  explicit IrohFrameReader(int64_t limit) : limit(limit) {}

  // The largest payload length accepted; the owner raises it after the hello.
  int64_t limit;

  Pushed push(std::span<const uint8_t> bytes);
  std::size_t buffered() const { return buffer_.size(); }

 private:
  // The unconsumed bytes. Consumed bytes are dropped once per push, so feeding
  // a stream byte by byte stays linear in its length.
  std::vector<uint8_t> buffer_;
};

}  // namespace corvane
