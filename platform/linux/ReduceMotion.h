#pragma once
// The desktop's accessibility setting that asks for less motion. A GNOME-style
// desktop keeps it as the `enable-animations` key of the
// `org.gnome.desktop.interface` schema (false asks for less motion), read here
// through GSettings. Where that schema or key is not installed the answer is
// false: nothing asked for less motion.
//
// A reader follows the key while the program runs: GSettings announces a
// change on the GLib main context of the thread that made the reader, which
// for the GUI thread is the one Qt's Linux event loop runs. Make, read and
// watch a reader on that thread only. The header keeps GIO to itself.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace platform {

inline constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
inline constexpr const char* enableAnimationsKey = "enable-animations";

class ReduceMotionSetting {
 public:
  using Listener = std::function<void(bool reduceMotion)>;

  // Ends its listener when dropped; a watch may outlive its reader.
  class Watch {
   public:
    Watch() = default;
    Watch(Watch&&) noexcept = default;
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();
    bool active() const { return !listeners_.expired(); }

   private:
    friend class ReduceMotionSetting;
    using Listeners = std::map<int, Listener>;
    Watch(std::weak_ptr<Listeners> listeners, int id) : listeners_(std::move(listeners)), id_(id) {}
    void end();
    std::weak_ptr<Listeners> listeners_;
    int id_ = 0;
  };

  // The desktop's own setting through the system's schemas; one reader shared by the process.
  static std::shared_ptr<ReduceMotionSetting> desktop();
  // The same key through the compiled schemas in `schemaDir` alone, in place of the system's.
  static std::shared_ptr<ReduceMotionSetting> fromSchemas(const std::filesystem::path& schemaDir);

  ~ReduceMotionSetting();
  ReduceMotionSetting(const ReduceMotionSetting&) = delete;
  ReduceMotionSetting& operator=(const ReduceMotionSetting&) = delete;

  // True while the desktop asks for less motion.
  bool reduceMotion() const;
  // Whether the schema and its key were found: without them the answer stays false.
  bool installed() const;
  // `fn` runs with the new answer each time it changes, until the watch is dropped.
  [[nodiscard]] Watch watch(Listener fn);

 private:
  struct Impl;
  explicit ReduceMotionSetting(std::unique_ptr<Impl> impl);
  static std::shared_ptr<ReduceMotionSetting> open(const std::filesystem::path* schemaDir);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
