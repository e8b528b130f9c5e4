#pragma once
// The device's terminal screen as an observable model: which of the Mac's
// sessions are open here as tabs, which is in front, their titles, the
// sessions the Mac has and those that ended, the Mac's Terminal look, and the
// progress of starting and turning the terminal on. It also carries each
// session's output to its terminal view without gaps or repeats, acknowledges
// what was taken in coalesced batches, and sends keys, text, pastes and grid
// sizes. It talks to the Mac only through a `TerminalClient` and draws
// nothing: each tab's view registers as a `TerminalSinking`. Everything runs
// on the main strand.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Terminal/TerminalClient.h"
#include "TethraKit/Terminal/TerminalTab.h"

namespace tethra {

// A terminal-emulator view as the store feeds it. The store holds views
// weakly: a view that is gone reads as absent.
class TerminalSinking {
 public:
  virtual ~TerminalSinking() = default;
  virtual bool applicationCursor() const = 0;
  virtual bool bracketedPaste() const = 0;
  virtual void feed(std::span<const uint8_t> bytes) = 0;
  // The Mac's grid size for the session.
  virtual void resize(int64_t cols, int64_t rows) = 0;
  virtual void apply(const TerminalAppearance& appearance) = 0;
};

struct TerminalGrid {
  int64_t cols = 80;
  int64_t rows = 24;
  friend bool operator==(const TerminalGrid&, const TerminalGrid&) = default;
};

class TerminalStore : public std::enable_shared_from_this<TerminalStore> {
 public:
  using Time = corvane::HostClock::time_point;
  using Bytes = std::vector<uint8_t>;
  using Names = std::vector<std::string>;
  using NameSet = std::set<std::string>;

  static constexpr uint64_t ackThreshold = 0x8000;
  static constexpr std::chrono::milliseconds ackQuiet{100};
  static constexpr std::chrono::milliseconds ackFlushDelay{100};
  static constexpr std::chrono::milliseconds resizeFlushDelay{120};
  // Output kept for a session whose view has not come yet. Past it the rest is
  // dropped and no longer acknowledged, so the Mac's flow control pauses the
  // session instead of the device's memory growing; the first view then asks
  // for a fresh snapshot.
  static constexpr std::size_t pendingLimit = 1 << 20;
  static constexpr std::string_view completionLine = "\r\n\n[Process completed]";

  // Sets the client's three callbacks, each holding the store weakly.
  static std::shared_ptr<TerminalStore> make(std::shared_ptr<TerminalClient> client,
                                             boost::asio::any_io_executor main);

  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }

  // ---- observable state
  const Names& tabs() const { return tabs_.get(); }
  const std::optional<std::string>& active() const { return active_.get(); }
  const std::map<std::string, std::string>& titles() const { return titles_.get(); }
  const Names& live() const { return live_.get(); }
  const NameSet& ended() const { return ended_.get(); }
  const std::optional<std::string>& error() const { return error_.get(); }
  bool starting() const { return starting_.get(); }
  bool enabling() const { return enabling_.get(); }
  const std::optional<std::string>& enableError() const { return enableError_.get(); }
  const std::optional<TerminalAppearance>& profile() const { return profile_.get(); }
  const TerminalGrid& size() const { return size_.get(); }
  const std::map<std::string, TerminalTab>& states() const { return states_.get(); }
  const std::map<std::string, Bytes>& pending() const { return pending_.get(); }
  const NameSet& shown() const { return shown_.get(); }
  const std::optional<std::string>& server() const { return server_.get(); }
  bool isAway() const { return isAway_.get(); }
  bool hasStarted() const { return hasStarted_.get(); }
  const Names& closedHere() const { return closedHere_.get(); }

  TerminalHostState hostState() const { return client_->terminalState(); }
  std::optional<std::string> hostMessage() const;
  bool canEnable() const;
  // The Mac's sessions that are not open here, in the Mac's order.
  Names reopenable() const;

  // ---- sessions and tabs
  boost::asio::awaitable<void> enable();
  boost::asio::awaitable<void> start(int64_t cols, int64_t rows);
  boost::asio::awaitable<void> newSession();
  void reopen(const std::string& name);
  void closeWindow(const std::string& name);
  void endSession(const std::string& name);
  void showOnMac(const std::string& name);
  void dismissError() { error_ = std::nullopt; }

  // ---- streams
  void received(const corvane::TerminalFramePrefix& prefix, uint8_t flags, std::span<const uint8_t> data);
  void registerSink(const std::shared_ptr<TerminalSinking>& sink, const std::string& session);
  void type(std::span<const uint8_t> bytes, const std::string& session);
  void key(std::string_view key, const std::vector<std::string>& modifiers);
  void text(std::string_view text);
  void paste(std::string_view text);
  void resize(const std::string& session, int64_t cols, int64_t rows);
  void flushResizes();
  void flushAcks(Time now);

  // The part after the last "-" in decimal, 0 when it does not read.
  static int64_t number(std::string_view name);
  // The latest of `closedHere` still listed, else the highest number (the earlier on ties).
  static std::optional<std::string> mostRecent(const Names& names, const Names& closedHere);

 private:
  TerminalStore(std::shared_ptr<TerminalClient> client, boost::asio::any_io_executor main);
  void attach(const std::string& name, bool have, bool asking);
  void forget(const std::string& name);
  void end(const std::string& name);
  void reattachOpen();
  void receivedEvent(const TerminalHostEvent& event);
  void applyListing(const TerminalListing& listing);
  void lifecycle(TerminalLifecycle notice);
  void startRelist();
  static boost::asio::awaitable<void> relist(std::weak_ptr<TerminalStore> weak, std::shared_ptr<TerminalClient> client);
  std::shared_ptr<TerminalSinking> sink(const std::string& name) const;
  void feedView(TerminalSinking& view, std::span<const uint8_t> bytes);
  void send(const std::string& session, const Bytes& bytes);
  bool isTab(const std::string& name) const;
  bool ackDue(const TerminalTab& tab, Time now) const;
  void scheduleAckFlush();

  std::shared_ptr<TerminalClient> client_;
  boost::asio::any_io_executor main_;
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<Names> tabs_{registrar_, "tabs"};
  Observed<std::optional<std::string>> active_{registrar_, "active"};
  Observed<std::map<std::string, std::string>> titles_{registrar_, "titles"};
  Observed<Names> live_{registrar_, "live"};
  Observed<NameSet> ended_{registrar_, "ended"};
  Observed<std::optional<std::string>> error_{registrar_, "error"};
  Observed<bool> starting_{registrar_, "starting", false};
  Observed<bool> enabling_{registrar_, "enabling", false};
  Observed<std::optional<std::string>> enableError_{registrar_, "enableError"};
  Observed<std::optional<TerminalAppearance>> profile_{registrar_, "profile"};
  Observed<TerminalGrid> size_{registrar_, "size"};
  Observed<std::map<std::string, TerminalTab>> states_{registrar_, "states"};
  Observed<std::map<std::string, std::weak_ptr<TerminalSinking>>> sinks_{registrar_, "sinks"};
  Observed<std::map<std::string, Bytes>> pending_{registrar_, "pending"};
  Observed<NameSet> shown_{registrar_, "shown"};
  Observed<std::optional<std::string>> server_{registrar_, "server"};
  Observed<bool> feeding_{registrar_, "feeding", false};
  Observed<bool> ackScheduled_{registrar_, "ackScheduled", false};
  Observed<std::map<std::string, TerminalGrid>> wanted_{registrar_, "wanted"};
  Observed<std::map<std::string, TerminalGrid>> sent_{registrar_, "sent"};
  Observed<bool> resizeScheduled_{registrar_, "resizeScheduled", false};
  Observed<bool> isAway_{registrar_, "isAway", false};
  Observed<bool> hasStarted_{registrar_, "hasStarted", false};
  Observed<Names> closedHere_{registrar_, "closedHere"};
  // Sessions whose output overflowed `pendingLimit` before their first view.
  NameSet overflowed_;
};

}  // namespace tethra
