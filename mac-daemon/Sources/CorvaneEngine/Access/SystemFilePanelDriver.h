#pragma once
// Reads and works an app's open or save panel through the accessibility
// interface alone: no pictures, no pointer clicks. A panel is walked breadth
// first (at most 4000 elements, never into the file list's containers or into
// sheets); its file list is read from its container in the column, list or
// icon view. Driving brings the panel forward, types a folder into its Go To
// window, selects items, writes the name and presses buttons. The three key
// strokes it needs go through the key presser taken at construction.
//
// The driver keeps no state between calls: reads may run at any time and in
// parallel, and every wait is a deadline loop on the host clock.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneEngine/Bridge/FilePanelDriving.h"
#include "platform/Platform.h"

namespace corvane {

class SystemFilePanelDriver final : public FilePanelDriving {
 public:
  // Presses a named key with modifiers; its answer is ignored.
  using KeyPress = std::function<bool(std::string_view name, const std::vector<KeyModifier>& modifiers)>;

  static constexpr double timeout = 1.5;  // seconds, on every app element the driver makes
  static constexpr std::size_t walkLimit = 4000;
  static constexpr HostClock::duration frontWait = std::chrono::milliseconds(1500);
  static constexpr HostClock::duration pollEvery = std::chrono::milliseconds(80);
  static constexpr HostClock::duration goToCloseWait = std::chrono::milliseconds(1200);
  static constexpr HostClock::duration fieldWait = std::chrono::milliseconds(1200);
  static constexpr HostClock::duration afterOpening = std::chrono::milliseconds(250);
  static constexpr HostClock::duration afterWriting = std::chrono::milliseconds(250);
  static constexpr HostClock::duration afterReturn = std::chrono::milliseconds(600);
  static constexpr const char* goToWindowId = "GoToWindow";
  static constexpr const char* pathFieldId = "PathTextField";

  // `mac` needs accessibility, the workspace and the window server.
  SystemFilePanelDriver(platform::Platform mac, KeyPress key);

  std::optional<FilePanelReading> read(const FilePanelTarget& target) override;
  boost::asio::awaitable<void> closeGoTo(FilePanelTarget target) override;
  boost::asio::awaitable<bool> bringForward(FilePanelTarget target) override;
  boost::asio::awaitable<bool> goTo(FilePanelTarget target, std::string path) override;
  bool select(const FilePanelTarget& target, const std::vector<std::string>& names) override;
  bool setName(const FilePanelTarget& target, const std::string& name) override;
  bool press(const FilePanelTarget& target, FilePanelButton button) override;
  bool exists(const FilePanelTarget& target) override;

  // ---- the walk and its lookups, over any accessibility implementation
  // Roles whose subtrees the walk lists but never enters.
  static const std::set<std::string>& bulky();
  // The accessibility identifier of each button.
  static std::string_view buttonId(FilePanelButton button);
  static std::optional<platform::AXElement> element(platform::Accessibility& ax, const FilePanelTarget& target);
  static std::vector<platform::AXElement> children(platform::Accessibility& ax, const platform::AXElement& e);
  // Breadth first below `root` (not itself), at most `walkLimit` elements.
  static std::vector<platform::AXElement> search(platform::Accessibility& ax, const platform::AXElement& root,
                                                 bool intoSheets, const std::set<std::string>& skipping);
  static std::optional<std::string> string(platform::Accessibility& ax, const platform::AXElement& e,
                                           const char* attribute);
  static bool hasButton(platform::Accessibility& ax, const platform::AXElement& e, std::string_view identifier);
  static std::optional<std::string> itemName(platform::Accessibility& ax, const platform::AXElement& e);
  static std::optional<std::string> rowName(platform::Accessibility& ax, const platform::AXElement& e);
  static std::optional<FilePanelReading> readNow(platform::Accessibility& ax, const FilePanelTarget& target);

 private:
  struct FileArea;
  static std::optional<FileArea> fileArea(platform::Accessibility& ax, const std::vector<platform::AXElement>& walk);

  platform::AXElement app(platform::Pid pid) const;
  std::optional<platform::AXElement> focusedWindow(int64_t pid) const;
  std::optional<platform::AXElement> focused(int64_t pid) const;
  bool isAppFront(int64_t pid) const;
  std::optional<platform::AXElement> owningWindow(const FilePanelTarget& target) const;
  bool panelInFront(const FilePanelTarget& target) const;
  std::optional<std::string> focusedWindowId(int64_t pid) const;
  boost::asio::awaitable<std::optional<platform::AXElement>> waitForGoToField(int64_t pid) const;

  platform::Platform mac_;
  KeyPress key_;
};

}  // namespace corvane
