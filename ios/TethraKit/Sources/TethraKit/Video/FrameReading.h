#pragma once
// What the device adds to the shared readers of binary messages (the frame
// header and the video prefix, which host and device read with one
// definition): whether a header's tab byte belongs to a tab, which known tab a
// thumbnail's byte stands for, and the stamp a video frame is acknowledged with.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Link/Frames.h"

namespace tethra {

struct FrameReading {
  // A header belongs to a tab when the tab is 0 or more and its low 8 bits are the byte.
  static bool carries(int tabByte, int64_t tab) { return tab >= 0 && (tab & 0xFF) == tabByte; }
  // Hosts from build 326 on send only the tab id's low 8 bits; older ones the id itself.
  static constexpr int64_t firstTruncatingBuild = 326;
  static bool truncatesTabByte(std::optional<int64_t> hostBuild) {
    return hostBuild && *hostBuild >= firstTruncatingBuild;
  }
  // The known tab a byte stands for: the byte's own value when it is a known
  // id, else the largest known id with those low bits, else the byte itself.
  static int64_t resolveTab(int tabByte, std::span<const int64_t> tabIds);
  // A thumbnail's tab: the byte unchanged from hosts that send whole ids, resolved otherwise.
  static int64_t thumbnailTab(int tabByte, std::span<const int64_t> tabIds, std::optional<int64_t> hostBuild);

  // What a viewer acknowledges of a frame: its sequence number and send time.
  struct Stamp {
    uint16_t seq = 0;
    uint32_t sentMs = 0;
    bool operator==(const Stamp&) const = default;
  };
  // Only a video frame whose payload holds the prefix and a picture byte has a stamp.
  static std::optional<Stamp> stamp(corvane::FrameKind kind, std::span<const uint8_t> payload);
  // The compact "ack" text of a prefix: type, seq and sent, in that order.
  static std::string ackJSON(const corvane::VideoFramePrefix& prefix);
  static std::optional<std::string> ack(corvane::FrameKind kind, std::span<const uint8_t> payload);
};

}  // namespace tethra
