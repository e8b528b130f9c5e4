#pragma once
// The transcript's pictures decoded (the assistant's screenshots and the
// previews of its picture cards), kept for the whole process by their bytes:
// a content hash finds an entry and a full comparison of the bytes confirms
// it. The cache is bounded by the pixels' cost (see CostCache.h). A picture
// beyond the kit's decoding caps (ImageCodec) does not decode: its header is
// read first, so its pixels never get memory. Pictures keep their full size.
//
// Lookups and stores run on the main strand; the warm-up decodes on the
// kit's picture worker and stores back on the main strand.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKit/Files/CostCache.h"

namespace tethra {

struct SharedBytesHash {
  std::size_t operator()(const SharedBytes& b) const {
    const auto s = b.span();
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
  }
};

class AgentImageDecoder : public std::enable_shared_from_this<AgentImageDecoder> {
  struct Private {};

 public:
  static constexpr int64_t costLimit = 64 * 1048576;
  // How many of the latest lines a warm-up covers; older pictures decode when drawn.
  static constexpr std::size_t warmLines = 24;

  static std::shared_ptr<AgentImageDecoder> make(const ImageCodec& codec = ImageCodec::standard(),
                                                 int64_t costLimit = AgentImageDecoder::costLimit);
  AgentImageDecoder(Private, const ImageCodec& codec, int64_t costLimit) : codec_(codec), cache_(costLimit) {}
  // The process's one decoder.
  static AgentImageDecoder& shared();

  // The first picture of the bytes at full size; none when they are no
  // picture the codec reads, or one beyond its caps.
  KitImage decoded(std::span<const uint8_t> bytes) const { return codec_.decode(bytes); }
  // The cached picture of `bytes`; on a miss it is decoded here and kept when it decodes.
  KitImage image(const SharedBytes& bytes);
  // A line's picture bytes: its own picture, else its card's preview.
  static std::optional<SharedBytes> pictureOf(const AgentLine& line);
  // Decodes, on the picture worker, the pictures of the latest `warmLines`
  // lines that the cache lacks, and stores those that decode on `main`.
  // Returns at once.
  void prepare(const std::vector<AgentLine>& lines, const boost::asio::any_io_executor& main);

  bool contains(const SharedBytes& bytes) const { return cache_.contains(bytes); }
  std::size_t count() const { return cache_.count(); }
  int64_t totalCost() const { return cache_.totalCost(); }
  // Pictures decoded for this cache so far, by lookups and warm-ups.
  int64_t decodes() const { return decodes_; }
  std::size_t warming() const { return warming_.size(); }

 private:
  const ImageCodec& codec_;
  BasicCostCache<KitImage, SharedBytes, SharedBytesHash> cache_;
  std::unordered_set<SharedBytes, SharedBytesHash> warming_;
  int64_t decodes_ = 0;
};

}  // namespace tethra
