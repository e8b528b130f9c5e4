#pragma once
// The floating widget's glass: a view of its own behind the widget's content, whose layer tree
// holds the backdrop that shows what lies behind the widget. The glass keeps that backdrop sharp:
// the blur radius inputs of its glass background filter are held at 0, by a pass over its layers
// after it moves to a window and after each layout, by more passes on every display refresh for
// half a second after the last of them (the settle phase, while the glass may set its filters
// anew), and by a hook that every setting of a layer's filters in the process passes through. The
// sharpening is on unless the user default "vorn.widget.sharpGlass" holds false. Main thread only,
// but for the hook, which forwards lists unchanged on any other thread.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Geometry.h"

namespace platform {
class UserDefaults;
}  // namespace platform

namespace corvane {

// The two colours of the dark gradient behind the widget's card, top to bottom: black fading to
// clear. A white level and an opacity each.
namespace WidgetTint {
struct Colour {
  double white = 0;
  double opacity = 1;
};
inline constexpr Colour leading{0, 1};
inline constexpr Colour trailing{0, 0};
}  // namespace WidgetTint

// One node of a glass's layer tree: its sublayers in drawing order and its list of filters, each a
// named object with numeric inputs.
class GlassLayer : public std::enable_shared_from_this<GlassLayer> {
 public:
  struct Filter {
    std::string name;
    std::map<std::string, double> inputs;
    std::vector<std::string> inputKeys() const;
  };
  using Filters = std::vector<std::shared_ptr<Filter>>;
  // Every setting of a layer's filter list runs through it, once installed, before the list is kept.
  using FilterHook = std::function<void(const Filters&, GlassLayer&)>;

  static std::shared_ptr<GlassLayer> make();
  void addSublayer(const std::shared_ptr<GlassLayer>& layer);
  const std::vector<std::shared_ptr<GlassLayer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<GlassLayer> superlayer() const { return superlayer_.lock(); }

  void setFilters(Filters filters);
  const Filters& filters() const { return filters_; }
  // The input keys of the filter of that name; none without such a filter.
  std::optional<std::vector<std::string>> inputKeys(std::string_view filter) const;
  std::optional<double> value(std::string_view filter, std::string_view key) const;
  // Sets an input of the filter of that name (nothing without one); counted, for tests.
  void setValue(std::string_view filter, std::string_view key, double value);
  int valueWrites() const { return valueWrites_; }

  // Installs the hook for the rest of the process; a second installation is refused (false).
  static bool installFilterHook(FilterHook hook);

 private:
  GlassLayer() = default;
  std::weak_ptr<GlassLayer> superlayer_;
  std::vector<std::shared_ptr<GlassLayer>> sublayers_;
  Filters filters_;
  int valueWrites_ = 0;
};

class WidgetGlassView : public std::enable_shared_from_this<WidgetGlassView> {
 public:
  static constexpr std::string_view sharpKey = "vorn.widget.sharpGlass";
  static constexpr HostClock::duration settleSpan = std::chrono::milliseconds(500);
  static constexpr HostClock::duration settleTick = std::chrono::microseconds(16'667);  // 1/60 s
  // The backdrop's blur of what lies behind, as its filter is made (and stays with the switch off).
  static constexpr double backdropBlurRadius = 18;

  // The only way to make one. `defaults` is read anew on every use, by this view and by the hook.
  static std::shared_ptr<WidgetGlassView> make(platform::Rect frame, boost::asio::any_io_executor main,
                                               std::shared_ptr<platform::UserDefaults> defaults);

  const std::shared_ptr<GlassLayer>& layer() const { return layer_; }
  // The layer that draws what lies behind the widget, under the backing layer.
  const std::shared_ptr<GlassLayer>& backdrop() const { return backdrop_; }
  // How much what lies behind is blurred now: the backdrop filter's blur radius.
  double backdropBlur() const;
  platform::Rect frame() const { return frame_; }

  // The view's hooks: each ends with `sharpenSubtree()`.
  void viewDidMoveToWindow();
  void layout();
  // A new frame lays the view out again; the same frame does nothing.
  void setFrame(platform::Rect frame);

  void sharpenSubtree();
  void settle();
  void sharpenNow();
  bool settling() const { return settleTimer_.active(); }
  HostClock::time_point settleDeadline() const { return settleDeadline_; }

  // The switch: a stored Boolean, else on.
  static bool isSharp(const platform::UserDefaults* defaults);
  // Each layer, then its sublayers in order, depth first.
  static void walk(const std::shared_ptr<GlassLayer>& layer, const std::function<void(GlassLayer&)>& visit);
  // Whether the layer or one above it is the backing layer of a glass view.
  static bool owns(const GlassLayer& layer);
  static void sharpenIfOwned(const GlassLayer::Filters& filters, GlassLayer& layer);
  // For tests: how often the hook was installed in this process (once at most).
  static int hookInstallations();

 private:
  WidgetGlassView(platform::Rect frame, boost::asio::any_io_executor main,
                  std::shared_ptr<platform::UserDefaults> defaults);
  void scheduleTick();
  static void sharpenLayer(GlassLayer& layer);

  platform::Rect frame_;
  boost::asio::any_io_executor main_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<GlassLayer> layer_;
  std::shared_ptr<GlassLayer> backdrop_;
  Scheduled settleTimer_;
  HostClock::time_point settleDeadline_ = HostClock::time_point::min();
};

}  // namespace corvane
