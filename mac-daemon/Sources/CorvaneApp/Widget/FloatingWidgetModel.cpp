#include "CorvaneApp/Widget/FloatingWidgetModel.h"

#include <algorithm>

#include "CorvaneCore/HostClock.h"
#include "platform/UserDefaults.h"

namespace corvane {

FloatingWidgetModel::FloatingWidgetModel(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
  if (defaults_) pinned_.set(defaults_->flag(pinnedKey).value_or(false));
}

void FloatingWidgetModel::setPinned(bool on) {
  pinned_.set(on);
  if (defaults_) defaults_->set(pinnedKey, StoredValue(on));
}

void FloatingWidgetModel::withAnimation(const Spring& spring, double delay, const std::function<void()>& change) {
  animation = WidgetAnimation{spring, delay, HostClock::seconds(HostClock::now().time_since_epoch())};
  change();
}

bool FloatingWidgetModel::isExpanded() const { return (pinned() || hovering.get()) && !steppedAside.get(); }

int64_t FloatingWidgetModel::layoutTiles() const {
  if (agentInControl.get() && agentWaiting.get()) return tileLimit;
  return summary.get().tiles(tileLimit).count();
}

std::string FloatingWidgetModel::title() const {
  if (agentInControl.get()) {
    if (agentWaiting.get()) return "Rodazi is waiting · you have the Mac";
    if (agentFreeMode.get()) return "Rodazi is in control · free mode";
    return "Rodazi is in control";
  }
  if (!agentHeldApps.get().empty()) return "Rodazi is holding " + list(agentHeldApps.get());
  const auto& name = device.get();
  return summary.get().title(name ? std::optional<std::string_view>(*name) : std::nullopt);
}

double FloatingWidgetModel::height(int64_t tiles) {
  return cardBase + cardRow * double(MirrorSummary::rows(tiles, 2));
}

std::string FloatingWidgetModel::list(const std::vector<std::string>& names) {
  std::vector<std::string> distinct;
  for (const auto& n : names)
    if (std::find(distinct.begin(), distinct.end(), n) == distinct.end()) distinct.push_back(n);
  if (distinct.empty()) return "";
  std::string out = distinct.front();
  for (std::size_t i = 1; i < distinct.size(); ++i) out += (i + 1 == distinct.size() ? " and " : ", ") + distinct[i];
  return out;
}

}  // namespace corvane
