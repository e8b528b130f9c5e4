#include "TethraKit/Conversation/AgentImageDecoder.h"

#include <boost/asio/post.hpp>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/KitBackground.h"

namespace tethra {

std::shared_ptr<AgentImageDecoder> AgentImageDecoder::make(const ImageCodec& codec, int64_t costLimit) {
  return std::make_shared<AgentImageDecoder>(Private{}, codec, costLimit);
}

AgentImageDecoder& AgentImageDecoder::shared() {
  // Never destroyed: warm-ups may land after static destruction began.
  static auto* decoder = new std::shared_ptr<AgentImageDecoder>(make());
  return **decoder;
}

KitImage AgentImageDecoder::image(const SharedBytes& bytes) {
  if (const KitImage* found = cache_.find(bytes)) return *found;
  KitImage image = decoded(bytes.span());
  ++decodes_;
  // Bytes that do not decode are not kept: a later lookup tries again.
  if (image) cache_.insert(bytes, image, CostCache::cost(image));
  return image;
}

std::optional<SharedBytes> AgentImageDecoder::pictureOf(const AgentLine& line) {
  if (line.image) return line.image;
  if (line.card && line.card->preview) return line.card->preview;
  return std::nullopt;
}

void AgentImageDecoder::prepare(const std::vector<AgentLine>& lines, const boost::asio::any_io_executor& main) {
  const std::size_t from = lines.size() > warmLines ? lines.size() - warmLines : 0;
  std::vector<SharedBytes> batch;
  for (std::size_t i = from; i < lines.size(); ++i) {
    auto bytes = pictureOf(lines[i]);
    if (!bytes || cache_.contains(*bytes) || warming_.count(*bytes)) continue;
    warming_.insert(*bytes);
    batch.push_back(std::move(*bytes));
  }
  if (batch.empty()) return;
  auto job = [weak = weak_from_this(), batch = std::move(batch), main]() mutable {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::pair<SharedBytes, KitImage>> done;
    done.reserve(batch.size());
    for (auto& b : batch) {
      KitImage image = self->decoded(b.span());
      done.emplace_back(std::move(b), std::move(image));
    }
    self.reset();
    boost::asio::post(main, [weak, done = std::move(done)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      for (auto& [bytes, image] : done) {
        self->warming_.erase(bytes);
        ++self->decodes_;
        if (image) self->cache_.insert(bytes, image, CostCache::cost(image));
      }
    });
  };
  if (corvane::HostClock::isVirtual()) boost::asio::post(main, std::move(job));
  else KitBackground::decode(std::move(job));
}

}  // namespace tethra
