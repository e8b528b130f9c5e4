#pragma once
// The 4-byte header of every binary message between the host and a viewer, the
// frame kinds, their flag bits, the 16-byte prefix of terminal output and the
// rule that keeps live tabs from sharing a header tab byte.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

enum class FrameKind : uint8_t {
  full = 0,
  thumbnail = 1,
  video = 2,
  videoConfig = 3,
  // 4 is not assigned and is never sent.
  audio = 5,
  windowShot = 6,
  terminal = 7,
  mic = 8,
};

// Nothing for 4 and for values above 8.
std::optional<FrameKind> frameKindFrom(uint8_t raw);

// Flag bits of `video` and `videoConfig` frames.
struct VideoFrameFlags {
  static constexpr uint8_t keyframe = 1;  // the video frame carries a keyframe
  static constexpr uint8_t hevc = 2;      // the videoConfig frame carries HEVC parameter sets
};

// Flag bits of `terminal` frames.
struct TerminalFrameFlags {
  static constexpr uint8_t snapshot = 1;
  static constexpr uint8_t screenOnly = 2;
};

struct TabIdPick {
  int64_t id = 0;
  bool collidesWithLiveTab = false;
  // The log line for a forced collision, nothing otherwise.
  std::optional<std::string> warning() const;
  bool operator==(const TabIdPick&) const = default;
};

struct ParsedFrame {
  int tab = 0;  // 0 to 255
  FrameKind kind = FrameKind::full;
  uint8_t flags = 0;
  std::vector<uint8_t> payload;
};

struct FrameHeader {
  static constexpr uint8_t magic = 0xE5;
  static constexpr std::size_t length = 4;
  static constexpr int tabByteValues = 256;

  // The tab id's low 8 bits (two's complement for a negative id).
  static uint8_t tabByte(int64_t tab) { return static_cast<uint8_t>(static_cast<uint64_t>(tab) & 0xFF); }
  // Header followed by the payload; an empty payload gives a bare 4-byte frame.
  static std::vector<uint8_t> tagged(std::span<const uint8_t> payload, int64_t tab, FrameKind kind, uint8_t flags);
  // Nothing unless the bytes hold the marker, a valid kind and at least one payload byte.
  // Flags are not checked against the kind.
  static std::optional<ParsedFrame> parse(std::span<const uint8_t> bytes);
  // True when the message is a binary frame rather than JSON text (first byte is the marker).
  static bool isFrame(std::span<const uint8_t> bytes) { return !bytes.empty() && bytes[0] == magic; }

  // The first id from `next` on whose tab byte no live tab uses; when all 256 are
  // taken, `next` itself, marked as colliding. `next` must be at most INT64_MAX - 256.
  static TabIdPick pickTabId(int64_t next, std::span<const int64_t> live);
  static int64_t freeTabId(int64_t next, std::span<const int64_t> live) { return pickTabId(next, live).id; }
};

struct TerminalFramePrefix {
  static constexpr std::size_t length = 16;

  uint32_t session = 0;
  uint32_t generation = 0;
  uint64_t offset = 0;

  std::vector<uint8_t> encoded() const;
  // Nothing for fewer than 17 bytes (a prefix without output is refused).
  static std::optional<std::pair<TerminalFramePrefix, std::vector<uint8_t>>> parse(std::span<const uint8_t> bytes);

  bool operator==(const TerminalFramePrefix&) const = default;
};

}  // namespace corvane
