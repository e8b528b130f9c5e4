#pragma once
// The device's coding-session screen as an observable model: the install
// state of the Mac side, the session list with its project filter and
// collapsible sections, the open session with the window of its messages
// loaded so far, the live session book, the permission mode and the last
// failure to show. It reaches the Mac only through a `RidirirClient` and
// receives every session's live events through the client's handler, which
// holds the store weakly. Everything runs on the main strand; operations
// never throw: failures land in `error`, in the book's notes or in the log.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TethraKit/Client/Observed.h"
#include "TethraKit/Ridirir/RidirirClient.h"
#include "TethraKit/Ridirir/RidirirLiveBook.h"
#include "TethraKit/Ridirir/RidirirSection.h"

namespace tethra {

class RidirirStore : public std::enable_shared_from_this<RidirirStore> {
 public:
  using Task = boost::asio::awaitable<void>;
  struct Mode {
    std::string_view id;
    std::string_view title;
  };
  struct Folder {
    std::string project;
    std::string cwd;
    friend bool operator==(const Folder&, const Folder&) = default;
  };
  static constexpr std::array<Mode, 3> modes{
      {{"default", "Ask before acting"}, {"acceptEdits", "Accept edits"}, {"plan", "Plan only"}}};
  static constexpr std::string_view defaultMode = "default";
  static constexpr int64_t listLimit = 200;
  static constexpr int64_t pageLimit = 60;
  static constexpr int64_t changeMargin = 40;
  static constexpr int64_t changeLimit = 400;

  // Installs the client's event handler, which holds the store weakly.
  static std::shared_ptr<RidirirStore> make(std::shared_ptr<RidirirClient> client, boost::asio::any_io_executor main);

  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  RidirirClient& client() const { return *client_; }

  // ---- observable state
  const std::optional<RidirirSetup>& setup() const { return setup_.get(); }
  const std::vector<RidirirSession>& sessions() const { return sessions_.get(); }
  const std::optional<std::string>& project() const { return project_.get(); }
  void setProject(std::optional<std::string> project) { project_ = std::move(project); }
  bool loadingList() const { return loadingList_.get(); }
  const std::optional<RidirirSession>& selected() const { return selected_.get(); }
  const std::vector<RidirirMessage>& messages() const { return messages_.get(); }
  // The index the loaded window begins at (the operation `start` has the plain name).
  int64_t startIndex() const { return start_.get(); }
  int64_t total() const { return total_.get(); }
  bool loadingPage() const { return loadingPage_.get(); }
  bool loadingOlder() const { return loadingOlder_.get(); }
  const std::optional<std::string>& error() const { return error_.get(); }
  void clearError() { error_ = std::nullopt; }
  const RidirirLiveBook& book() const { return book_.get(); }
  const std::string& mode() const { return mode_.get(); }
  bool sending() const { return sending_.get(); }

  // ---- read from the client
  std::optional<bool> macIsDark() const { return client_->macIsDark(); }
  std::optional<RidirirChange> lastChange() const { return client_->ridirirChange(); }
  std::optional<RidirirSetup> progress() const { return client_->ridirirProgress(); }

  // ---- derived, computed on each read
  bool canLoadOlder() const { return startIndex() > 0; }
  std::vector<RidirirMessage> shownMessages() const;
  std::vector<std::string> projects() const;
  std::vector<Folder> folders() const;
  std::vector<RidirirSession> visibleSessions() const;
  std::vector<RidirirSection> visibleSections() const;
  bool isCollapsed(const RidirirSection& section) const;
  void toggle(const RidirirSection& section);
  RidirirLive current() const;
  bool canWrite() const;
  bool isBusy() const;
  bool isMacSession() const;

  // ---- the session list and the open session
  Task start();
  Task refresh();
  Task resume();
  Task install();
  Task receiveProgress(std::optional<RidirirSetup> setup);
  Task receiveChange(std::optional<RidirirChange> change);
  Task open(RidirirSession session);
  Task loadOlder();
  void startNew(std::string cwd, std::string project);
  void back();
  void close();

  // ---- sending and steering
  Task send(std::string text);
  Task answer(RidirirPending pending, std::string decision, std::optional<std::string> message,
              std::map<std::string, std::string> answers);
  Task stop();
  Task setMode(std::string mode);
  Task toggleBell();
  Task setBell(bool on, RidirirSession session);
  Task continueHere();
  void receive(const RidirirEvent& event);

 private:
  RidirirStore(std::shared_ptr<RidirirClient> client, boost::asio::any_io_executor main);
  // Takes the Mac's setup answer (or its failure), and the session list once it is ready.
  Task takeSetup(RidirirClient::Asked<RidirirSetup>& asked);
  void apply(const RidirirPage& page);
  void settle(const std::string& session);
  Task reply(RidirirPending pending, std::string text);
  Task post(std::string text, RidirirSession session);
  void replacing(const RidirirSession& session);
  // An answer is on its way for `pending`.
  void answering(const RidirirPending& pending);
  // An answer that did not reach the Mac: the item waits again, once, unless
  // the Mac said meanwhile that it was answered or the turn ended.
  void putBack(const RidirirPending& pending);
  // Runs `task` on the main strand after the caller returns.
  void later(Task task);
  static Task openTask(std::shared_ptr<RidirirStore> self, RidirirSession session);
  static Task changeTask(std::shared_ptr<RidirirStore> self, std::string session);
  static Task refreshTask(std::shared_ptr<RidirirStore> self);

  std::shared_ptr<RidirirClient> client_;
  boost::asio::any_io_executor main_;
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<std::optional<RidirirSetup>> setup_{registrar_, "setup"};
  Observed<std::vector<RidirirSession>> sessions_{registrar_, "sessions"};
  Observed<std::optional<std::string>> project_{registrar_, "project"};
  Observed<bool> loadingList_{registrar_, "loadingList", false};
  Observed<std::optional<RidirirSession>> selected_{registrar_, "selected"};
  Observed<std::vector<RidirirMessage>> messages_{registrar_, "messages"};
  Observed<int64_t> start_{registrar_, "start", 0};
  Observed<int64_t> total_{registrar_, "total", 0};
  Observed<bool> loadingPage_{registrar_, "loadingPage", false};
  Observed<bool> loadingOlder_{registrar_, "loadingOlder", false};
  Observed<std::optional<std::string>> error_{registrar_, "error"};
  Observed<RidirirLiveBook> book_{registrar_, "book"};
  Observed<std::string> mode_{registrar_, "mode", std::string(defaultMode)};
  Observed<bool> sending_{registrar_, "sending", false};
  Observed<std::optional<std::string>> draftTurn_{registrar_, "draftTurn"};
  Observed<int64_t> openSerial_{registrar_, "openSerial", 0};
  Observed<std::set<std::string>> flipped_{registrar_, "flipped"};
  // Answers on their way, by request id: the item's session, and whether the item still waits on the Mac.
  struct Answering {
    std::string session;
    bool waits = true;
  };
  std::map<std::string, Answering> answers_;
};

// What a device does with a session's notices beyond the book is not settled: nothing for now.
struct RidirirNotifier {
  static constexpr std::string_view threadIdentifier = "ridirir";
  static void notify(const std::string&, const std::string&) {}
};

}  // namespace tethra
