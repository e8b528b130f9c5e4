// Before-and-after pictures of what the assistant's actions changed on a tab,
// made from the tab's last captured picture and the "before" kept by an earlier
// look-change request; and the reader that tells the shadow judge which brain
// the assistant's worker runs.
#include <utility>

#include "CorvaneEngine/Capture/EffectPicture.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

namespace {

std::string effectLinePrefix(int64_t tabId) { return "efeito · aba " + std::to_string(tabId) + ": "; }

}  // namespace

std::optional<AXEffect> VideoDelivery::effectPicture(Tab& tab, const LookLedger& ledger, int64_t since) {
  const auto frame = tab.latestFrame();
  if (!frame) return std::nullopt;
  auto base = tab.effectBase.get();
  if (base) {
    if (since == 0)
      since = base->seq;
    else if (since != base->seq)
      base = nullptr;  // a look other than the kept one: after only
  }
  auto effect =
      EffectFrames::picture(*frame, base.get(), LookChanges::frames(ledger.rectsSince(since)), core_.config.jpegQuality);
  if (!effect) return std::nullopt;
  std::string line = effectLinePrefix(tab.id) + (effect->kind == EffectImage::Kind::after ? "after" : "pair");
  if (effect->reason) line += " (" + std::string(EffectImage::rawValue(*effect->reason)) + ")";
  line += " " + std::to_string(effect->width) + "×" + std::to_string(effect->height) + " · " +
          std::to_string(effect->jpeg.size() / 1024) + " kB";
  core_.log(line);
  return effect;
}

void VideoDelivery::keepEffectBase(Tab& tab, int64_t seq) {
  std::shared_ptr<const EffectBase> kept;
  if (const auto frame = tab.latestFrame(); frame && frame->isBGRA()) {
    if (const uint8_t* pixels = frame->base()) {
      auto image = EffectImage::image(pixels, static_cast<std::size_t>(frame->bytesPerRow()), frame->width(),
                                      frame->height(), std::nullopt);
      if (image) kept = std::make_shared<const EffectBase>(EffectBase{seq, std::move(*image)});
    }
  }
  tab.effectBase.set(kept);
  if (!kept) core_.log(effectLinePrefix(tab.id) + "sem quadro para guardar o antes");
}

LookChanges::Pictures VideoDelivery::effectPictures() {
  std::weak_ptr<VideoDelivery> weak = weak_from_this();
  LookChanges::Pictures pictures;
  pictures.effectPicture = [weak](Tab& tab, const LookLedger& ledger, int64_t since) -> std::optional<AXEffect> {
    auto self = weak.lock();
    return self ? self->effectPicture(tab, ledger, since) : std::nullopt;
  };
  pictures.keepEffectBase = [weak](Tab& tab, int64_t seq) {
    if (auto self = weak.lock()) self->keepEffectBase(tab, seq);
  };
  return pictures;
}

std::function<std::optional<std::string>()> VideoDelivery::brainReader(std::filesystem::path launcherFolder) {
  return [folder = std::move(launcherFolder)]() -> std::optional<std::string> {
    const auto brain = RodaziInstance(folder).brainRunning();
    if (!brain) return std::nullopt;
    return std::string(rawValue(*brain));
  };
}

}  // namespace corvane
