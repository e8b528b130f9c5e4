#include "CorvaneApp/Widget/WidgetGlass.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "CorvaneCore/Policies/MirrorSummary.h"
#include "platform/UserDefaults.h"

namespace corvane {

namespace {

// The hook is set once and never undone; layers read it on any thread.
std::once_flag hookOnce;
GlassLayer::FilterHook& hookSlot() {
  static GlassLayer::FilterHook hook;
  return hook;
}
bool& hookSet() {
  static bool set = false;
  return set;
}
int installations = 0;

// What the process-wide members of the glass share. Everything but the hook's first test runs on
// the main thread, the thread that made the first glass view.
struct Shared {
  std::thread::id mainThread;
  std::vector<std::weak_ptr<GlassLayer>> sharpLayers;  // the backing layers, held weakly
  std::weak_ptr<platform::UserDefaults> defaults;      // those of the latest glass view
};
Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

std::vector<std::string> GlassLayer::Filter::inputKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : inputs) keys.push_back(key);
  return keys;
}

std::shared_ptr<GlassLayer> GlassLayer::make() { return std::shared_ptr<GlassLayer>(new GlassLayer()); }

void GlassLayer::addSublayer(const std::shared_ptr<GlassLayer>& layer) {
  if (!layer) return;
  layer->superlayer_ = weak_from_this();
  sublayers_.push_back(layer);
}

void GlassLayer::setFilters(Filters filters) {
  if (hookSet() && hookSlot()) hookSlot()(filters, *this);
  filters_ = std::move(filters);
}

std::optional<std::vector<std::string>> GlassLayer::inputKeys(std::string_view filter) const {
  for (const auto& f : filters_)
    if (f && f->name == filter) return f->inputKeys();
  return std::nullopt;
}

std::optional<double> GlassLayer::value(std::string_view filter, std::string_view key) const {
  for (const auto& f : filters_) {
    if (!f || f->name != filter) continue;
    auto it = f->inputs.find(std::string(key));
    if (it != f->inputs.end()) return it->second;
    return std::nullopt;
  }
  return std::nullopt;
}

void GlassLayer::setValue(std::string_view filter, std::string_view key, double value) {
  for (const auto& f : filters_) {
    if (!f || f->name != filter) continue;
    f->inputs[std::string(key)] = value;
    ++valueWrites_;
    return;
  }
}

bool GlassLayer::installFilterHook(FilterHook hook) {
  bool installed = false;
  std::call_once(hookOnce, [&] {
    hookSlot() = std::move(hook);
    hookSet() = true;
    installed = true;
  });
  return installed;
}

std::shared_ptr<WidgetGlassView> WidgetGlassView::make(platform::Rect frame, boost::asio::any_io_executor main,
                                                       std::shared_ptr<platform::UserDefaults> defaults) {
  return std::shared_ptr<WidgetGlassView>(new WidgetGlassView(frame, std::move(main), std::move(defaults)));
}

WidgetGlassView::WidgetGlassView(platform::Rect frame, boost::asio::any_io_executor main,
                                 std::shared_ptr<platform::UserDefaults> defaults)
    : frame_(frame), main_(std::move(main)), defaults_(std::move(defaults)) {
  auto& s = shared();
  s.defaults = defaults_;
  if (GlassLayer::installFilterHook(
          [](const GlassLayer::Filters& filters, GlassLayer& layer) { sharpenIfOwned(filters, layer); })) {
    s.mainThread = std::this_thread::get_id();
    ++installations;
  }
  // The backing layer joins the owned set before its backdrop sets its filter, so the hook
  // already sees it as the glass's own.
  layer_ = GlassLayer::make();
  std::erase_if(s.sharpLayers, [](const std::weak_ptr<GlassLayer>& l) { return l.expired(); });
  s.sharpLayers.push_back(layer_);
  backdrop_ = GlassLayer::make();
  layer_->addSublayer(backdrop_);
  auto filter = std::make_shared<GlassLayer::Filter>();
  filter->name = std::string(GlassSharpening::filterName);
  filter->inputs[std::string(GlassSharpening::radiusKeys[0])] = backdropBlurRadius;
  backdrop_->setFilters({filter});
}

double WidgetGlassView::backdropBlur() const {
  return backdrop_->value(GlassSharpening::filterName, GlassSharpening::radiusKeys[0]).value_or(0);
}

bool WidgetGlassView::isSharp(const platform::UserDefaults* defaults) {
  if (!defaults) return true;
  return defaults->flag(sharpKey).value_or(true);
}

void WidgetGlassView::viewDidMoveToWindow() { sharpenSubtree(); }

void WidgetGlassView::layout() { sharpenSubtree(); }

void WidgetGlassView::setFrame(platform::Rect frame) {
  if (frame == frame_) return;
  frame_ = frame;
  layout();
}

void WidgetGlassView::sharpenSubtree() {
  if (isSharp(defaults_.get()) && layer_) sharpenNow();
  settleDeadline_ = HostClock::now() + settleSpan;
  if (!settleTimer_.active()) scheduleTick();
}

void WidgetGlassView::scheduleTick() {
  settleTimer_ = schedule(main_, settleTick, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->settle();
  });
}

void WidgetGlassView::settle() {
  if (HostClock::now() < settleDeadline_) {
    if (isSharp(defaults_.get()) && layer_) sharpenNow();
    scheduleTick();
    return;
  }
  settleTimer_.cancel();
  settleTimer_ = Scheduled{};
}

void WidgetGlassView::sharpenNow() {
  walk(layer_, [](GlassLayer& layer) { sharpenLayer(layer); });
}

void WidgetGlassView::sharpenLayer(GlassLayer& layer) {
  auto keys = layer.inputKeys(GlassSharpening::filterName);
  if (!keys) return;
  for (const auto& [key, value] : GlassSharpening::overrides(*keys)) {
    // Only a value that differs is written, so the passes of a settle phase do not keep resetting it.
    if (layer.value(GlassSharpening::filterName, key) == value) continue;
    layer.setValue(GlassSharpening::filterName, key, value);
  }
}

void WidgetGlassView::walk(const std::shared_ptr<GlassLayer>& layer, const std::function<void(GlassLayer&)>& visit) {
  if (!layer) return;
  visit(*layer);
  for (const auto& sub : layer->sublayers()) walk(sub, visit);
}

bool WidgetGlassView::owns(const GlassLayer& layer) {
  const auto& owned = shared().sharpLayers;
  auto isOwned = [&](const GlassLayer* l) {
    return std::any_of(owned.begin(), owned.end(), [&](const std::weak_ptr<GlassLayer>& w) {
      auto o = w.lock();
      return o && o.get() == l;
    });
  };
  if (isOwned(&layer)) return true;
  for (auto up = layer.superlayer(); up; up = up->superlayer())
    if (isOwned(up.get())) return true;
  return false;
}

void WidgetGlassView::sharpenIfOwned(const GlassLayer::Filters& filters, GlassLayer& layer) {
  // Cheapest first: this runs for every filter setting of every layer.
  if (std::this_thread::get_id() != shared().mainThread) return;
  if (!isSharp(shared().defaults.lock().get())) return;
  if (filters.empty()) return;
  if (!owns(layer)) return;
  for (const auto& filter : filters) {
    if (!filter || filter->name != GlassSharpening::filterName) continue;
    for (const auto& [key, value] : GlassSharpening::overrides(filter->inputKeys())) filter->inputs[key] = value;
  }
}

int WidgetGlassView::hookInstallations() { return installations; }

}  // namespace corvane
