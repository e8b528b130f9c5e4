#pragma once
// The reference pictures of a stand-in Mac: what a device sees of its scene,
// kept beside the scene so a person can look at them, and the checksums a
// test compares drawn pictures with (platform/scenes/README.md tells how
// they are made anew).
#include <cstdint>
#include <string>
#include <vector>

#include "CorvaneCore/Async.h"
#include "platform/sim/SimMac.h"

namespace platform::sim {

struct SimPicture {
  std::string name;  // "desktop", "window-101"
  PixelBuffer image;
};

// The main display whole at its size in points (cursor hidden), then each
// on-screen window of layer 0 alone at twice its size in points, front first.
std::vector<SimPicture> simReferencePictures(SimMac& mac, corvane::VirtualTimeDriver& driver);

// FNV-1a over the picture's pixel rows (BGRA, without row padding), as 16 hex digits.
std::string simPictureChecksum(const PixelBuffer& image);

}  // namespace platform::sim
