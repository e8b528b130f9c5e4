#pragma once
// The host's side of the Mac's coding sessions: answers install-state
// questions itself, runs at most one install of the worker and tells every
// device that asked how it goes, forwards every other request to the worker
// and sends the answer back, relays the worker's live turn events to the
// devices that use the feature, hands its turn-end notices to the engine,
// watches the session files devices have open, and wakes the worker when
// bells are on.
//
// Each piece of state has its own lock, held only for a copy or a short
// update; messages go out and the watchers are called outside them.
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Ridirir/Hook.h"
#include "CorvaneEngine/Ridirir/RidirirInstaller.h"
#include "CorvaneEngine/Ridirir/RidirirRunning.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

class FolderWatchers;

class RidirirService : public std::enable_shared_from_this<RidirirService> {
 public:
  using Send = std::function<void(ViewerId, const ServerMessage&)>;
  using IsAuthed = std::function<bool(ViewerId)>;
  static constexpr std::string_view liveSuffix = "|live";
  static constexpr std::string_view firstStage = "uv";

  static std::shared_ptr<RidirirService> make(boost::asio::io_context& ctx, std::shared_ptr<RidirirRunning> runner,
                                              std::shared_ptr<RidirirInstalling> installer, HostClock::duration settle,
                                              Send send, IsAuthed isAuthed);
  // "Library/Application Support/Vorn/ridirir-bells.json" in the home folder, kept by the worker.
  static std::filesystem::path bellsFile();

  void setLogger(std::function<void(const std::string&)> sink) { logger_.set(std::move(sink)); }
  void setNoticeHandler(std::function<void(const RidirirPayload&)> handler) { noticeHandler_.set(std::move(handler)); }

  // Serves one request and returns at once; the worker's part goes on asynchronously.
  void handle(ViewerId viewer, const std::optional<std::string>& id, const RidirirRequest& request);
  // The viewer's connection ended.
  void forget(ViewerId viewer);
  // Wakes the worker when it is installed and `bells` lists at least one bell.
  void wakeIfRinging(const std::filesystem::path& bells);

  RidirirRunning& runner() const { return *runner_; }
  FolderWatchers& watchers() const { return *watchers_; }

 private:
  struct Viewing {
    std::string session;
    std::string file;
    std::optional<std::string> record;
  };
  struct Install {
    std::set<ViewerId> listeners;
    std::string stage;
  };

  RidirirService(boost::asio::io_context& ctx, std::shared_ptr<RidirirRunning> runner,
                 std::shared_ptr<RidirirInstalling> installer, HostClock::duration settle, Send send,
                 IsAuthed isAuthed);
  void join();
  RidirirSetupState currentState() const;
  void startOrJoinInstall(ViewerId viewer, const std::optional<std::string>& id);
  void advanceStage(const std::string& stage);
  void finishInstall(const std::optional<std::string>& failure);
  void ask(ViewerId viewer, std::string id, RidirirCommand command);
  std::map<std::string, std::filesystem::path> targets() const;
  void rewatch();
  void changed(const std::string& key);
  void relay(const RidirirPayload& payload);
  void log(const std::string& line) const { logger_(line); }

  boost::asio::io_context& ctx_;
  const std::shared_ptr<RidirirRunning> runner_;
  const std::shared_ptr<RidirirInstalling> installer_;
  const Send send_;
  const IsAuthed isAuthed_;
  std::shared_ptr<FolderWatchers> watchers_;
  Box<std::map<ViewerId, Viewing>> viewing_;
  Box<std::optional<Install>> install_;
  Box<std::set<ViewerId>> subscribers_;
  HookSlot<void(const std::string&)> logger_;
  HookSlot<void(const RidirirPayload&)> noticeHandler_;
};

}  // namespace corvane
