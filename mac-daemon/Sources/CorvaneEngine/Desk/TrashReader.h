#pragma once
// The owner's Trash as devices see it: the visible items of every trash place
// (the home trash, the iCloud Drive trash, each mounted disk's per-user
// trash) counted, with the Trash's name and its two icons; a watch that
// reports a change once the places have been quiet for 600 ms and only when
// their sorted listing changed; and emptying through the Finder.
//
// A trash folder that does not exist yet is watched through its nearest
// existing enclosing folder, and the watch moves down once it exists; the
// volumes folder is always watched, so disks coming and going are followed.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/TrashPlaces.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "CorvaneEngine/Folders/Deadline.h"

namespace platform {
class ProcessRunner;
class Workspace;
}  // namespace platform

namespace corvane {

class FolderPolicy;

class TrashReader final : public TrashReading, public std::enable_shared_from_this<TrashReader> {
 public:
  using Path = std::filesystem::path;
  using Emptier = std::function<boost::asio::awaitable<std::optional<std::string>>()>;

  static constexpr HostClock::duration settle = std::chrono::milliseconds(600);
  static constexpr std::string_view queueLabel = "com.qorm.vorn.trash";
  static constexpr std::string_view emptyIcon =
      "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/TrashIcon.icns";
  static constexpr std::string_view fullIcon =
      "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/FullTrashIcon.icns";
  static constexpr std::string_view emptyScript = "tell application \"Finder\" to empty the trash";
  // How long emptying waits for the Finder before giving up on it.
  static constexpr HostClock::duration finderLimit = std::chrono::seconds(120);
  static constexpr std::string_view finderSilent = "the Finder did not answer in 120 s";

  struct Setup {
    std::function<std::vector<TrashPlace>()> places;
    std::vector<Path> roots;
    Path primary;
    bool pictures = true;
    Emptier emptier;  // none: nothing can be emptied
    std::shared_ptr<platform::Workspace> workspace;
  };
  static std::shared_ptr<TrashReader> make(boost::asio::io_context& ctx, Setup setup);
  // The engine's form: the policy's trash places, its volumes folder as the
  // only root, its home trash as the primary, emptied through the Finder.
  static std::shared_ptr<TrashReader> make(boost::asio::io_context& ctx, const FolderPolicy& policy, bool pictures,
                                           std::shared_ptr<platform::Workspace> workspace,
                                           std::shared_ptr<const platform::ProcessRunner> runner,
                                           Deadline::Runner runBlocking);
  // A reader over one folder.
  static std::shared_ptr<TrashReader> over(boost::asio::io_context& ctx, const Path& directory, bool pictures,
                                           Emptier emptier = {});
  ~TrashReader() override;

  // Starts (or restarts with a new callback) watching; does not call `onChange` itself.
  void watch(std::function<void()> onChange);
  boost::asio::awaitable<TrashInfo> snapshot() override;
  boost::asio::awaitable<std::optional<std::string>> empty() override;
  int64_t count() const;
  std::string path() const { return setup_.primary.string(); }
  const Path& primary() const { return setup_.primary; }
  std::string name() const;
  // The folders watched now (for tests and logs).
  std::vector<std::string> watched() const;

  // Runs the Finder's empty-the-trash script; nothing on success, else the
  // failure text. Waits at most `finderLimit` for it (the script runs on).
  static boost::asio::awaitable<std::optional<std::string>> emptyWithFinder(
      std::shared_ptr<const platform::ProcessRunner> runner, Deadline::Runner runBlocking);
  // The names in a folder, hidden ones left out; none when it cannot be listed.
  static std::vector<std::string> visibleNames(const Path& folder);

 private:
  TrashReader(boost::asio::io_context& ctx, Setup setup);
  void rewatch();
  void noticed();
  std::vector<std::string> contents() const;
  boost::asio::awaitable<std::optional<std::string>> icon(std::string_view file);

  const Setup setup_;
  AppIconRenderer icons_;
  struct Watch;
  std::shared_ptr<Watch> watch_;
};

}  // namespace corvane
