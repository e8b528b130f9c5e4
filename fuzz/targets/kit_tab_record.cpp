// The client kit's reading of the host's tab records: no "tabs" message may
// crash the reader, and every record it yields keeps its own rules sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Tabs/MirrorTab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto message = corvane::jr::parseObject(in);
  if (!message) return 0;
  auto tabs = tethra::MirrorTab::list(corvane::jr::find(*message, "items"));
  for (const auto& tab : tabs) {
    if (tab.closeAt && (tab.closeAt->x < 0 || tab.closeAt->x > 1 || tab.closeAt->y < 0 || tab.closeAt->y > 1))
      std::abort();
    if (tab.bundleId && tab.bundleId->empty()) std::abort();
    auto offered = tethra::MirrorTab::offeredScales(tab.width, tab.isDisplay(), tab.minWidth, tab.fixedWidth,
                                                    tab.scale, tab.scaleWidths);
    for (int64_t step : offered) (void)tethra::MirrorTab::scaleLabel(step, offered);
    (void)tethra::MirrorTab::windowWidth(tab.width, tab.scale);
    (void)tab.chipKey();
  }
  return 0;
}
