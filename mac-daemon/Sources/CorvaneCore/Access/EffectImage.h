#pragma once
// Before-and-after pictures of an action's effect: which part of the window to
// cut out, how large to draw it and whether a comparable before picture
// exists. The pixel steps (cutting, composing, encoding) are the engine's;
// this is the plan they follow, and the record that carries the picture.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXFrame.h"

namespace corvane {

namespace EffectImage {

inline constexpr double margin = 24;      // frame pixels added around the changed area
inline constexpr double minSide = 128;    // least width and height of the cut-out
inline constexpr double side = 380;       // widest half of a before-and-after pair
inline constexpr double gap = 8;          // pixels between the two halves
inline constexpr double maxWidth = 768;   // widest single after picture (2 x side + gap)
inline constexpr double maxHeight = 384;  // highest picture of either kind
inline constexpr double largeShare = 0.5; // a changed area above this share of the frame is large
inline constexpr double gapGray = 0.5;    // grey of the canvas behind the pictures

enum class Kind { pair, after };
// Why a picture is after-only.
enum class Reason { large, noBefore, resized };

std::optional<Kind> kindFrom(std::string_view rawValue);      // "pair", "after"
std::optional<Reason> reasonFrom(std::string_view rawValue);  // "large", "no_before", "resized"
std::string_view rawValue(Kind kind);
std::string_view rawValue(Reason reason);

// A rectangle or size in frame pixels.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Plan {
  Kind kind = Kind::after;
  std::optional<Reason> reason;  // absent for a pair
  Rect crop;                     // the cut-out, whole pixels inside the frame
  Size scaled;                   // one picture after scaling (each half of a pair)

  // Pixel size of the whole picture: a pair holds two halves and the gap.
  int64_t width() const;
  int64_t height() const;
  // The crop as fractions of the frame.
  AXFrame region(int64_t frameWidth, int64_t frameHeight) const;

  bool operator==(const Plan&) const = default;
};

// The cut-out around `area` (a non-empty rectangle inside the frame): grown by
// the margin, at least minSide on each side but no larger than the frame,
// centred on the area, moved back inside and rounded outward to whole pixels.
Rect framed(const Rect& area, const Rect& frame);

// `changed` are fractions of the frame. Nothing for a frame narrower or lower
// than one pixel, or when no changed rectangle lies inside it.
// `beforeSize` is the pixel size of the kept before picture, when there is one.
std::optional<Plan> plan(const std::vector<AXFrame>& changed, int64_t frameWidth, int64_t frameHeight,
                         std::optional<Size> beforeSize);

}  // namespace EffectImage

// The encoded picture of an effect, as the change answer carries it.
struct AXEffect {
  EffectImage::Kind kind = EffectImage::Kind::after;
  std::optional<EffectImage::Reason> reason;
  AXFrame region;  // the cut-out as fractions of the frame
  int64_t width = 0;
  int64_t height = 0;
  std::optional<int64_t> side;  // each half's width, for a pair
  std::optional<int64_t> base;  // the change-ledger sequence number of the before frame
  std::vector<uint8_t> jpeg;

  AXEffect() = default;
  AXEffect(const EffectImage::Plan& plan, int64_t frameWidth, int64_t frameHeight, std::optional<int64_t> base,
           std::vector<uint8_t> jpeg);

  // "kind", "region", "width", "height", "image" (standard Base64); "reason"
  // when there is one; "side" and "gap" for a pair; "base" when given.
  boost::json::object json() const;

  bool operator==(const AXEffect&) const = default;
};

}  // namespace corvane
