#pragma once
// The reply tables of requests to the Mac: each waiting caller is kept under
// its request id (or part key) until the host's answer with that id arrives,
// its time-out passes, its task is cancelled or the session ends. Every way
// out removes the caller before resuming it, so each caller is resumed
// exactly once. Everything here runs on the client's main strand; the
// coroutine side (time-outs, cancellation, suspending) is in ReplyWait.h.
#include <boost/json/object.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

// Why a request did not give its value; `Words` holds the texts that differ
// between the file browser's requests and the assistant's file parts.
template <class Words>
struct ReplyError {
  enum class Kind { refused, notConnected, timedOut, malformed, cancelled, file };
  Kind kind = Kind::malformed;
  std::string reason;  // the Mac's text, for refused; the device's own failure, for file

  static ReplyError refused(std::string why) { return {Kind::refused, std::move(why)}; }
  static ReplyError notConnected() { return {Kind::notConnected, {}}; }
  static ReplyError timedOut() { return {Kind::timedOut, {}}; }
  static ReplyError malformed() { return {Kind::malformed, {}}; }
  static ReplyError cancelled() { return {Kind::cancelled, {}}; }
  // The device's own file system failed (a folder, a write, a move): not the Mac's doing.
  static ReplyError file(std::string what) { return {Kind::file, std::move(what)}; }
  // A second caller under an id that still waits: failed at once, the first one keeps waiting.
  static ReplyError taken() { return refused(std::string(Words::taken)); }
  // The answer's non-empty "error", else the table's default refusal.
  static ReplyError refusal(const boost::json::object& answer) {
    auto error = hm::textAt(answer, "error");
    return refused(error && !error->empty() ? std::move(*error) : std::string(Words::couldNot));
  }
  // What the user is shown.
  std::string text() const {
    switch (kind) {
      case Kind::refused:
      case Kind::file: return reason;
      case Kind::notConnected: return "Not connected to the Mac.";
      case Kind::timedOut: return std::string(Words::timedOut);
      case Kind::cancelled: return "Cancelled.";
      case Kind::malformed: break;
    }
    return std::string(Words::malformed);
  }
  friend bool operator==(const ReplyError&, const ReplyError&) = default;
};

struct FindWords {
  static constexpr std::string_view couldNot = "The Mac could not do that.";
  static constexpr std::string_view timedOut = "The Mac took too long to answer.";
  static constexpr std::string_view malformed = "The Mac sent an answer the app could not read.";
  static constexpr std::string_view taken = "This request is already waiting for the Mac.";
};
using FindError = ReplyError<FindWords>;

// The waiter core of every reply table. One entry per key: the token of the
// request in flight (its time-out acts only while the token still matches)
// and its callers in arrival order. A table that `shares` lets later callers
// of a waiting key join the request in flight; any other table fails a second
// caller under a waiting key at once and leaves the first one waiting.
template <class T, class E>
class ReplyWaiters {
 public:
  using Value = T;
  using Error = E;
  using Outcome = std::variant<T, E>;
  using Resume = std::function<void(Outcome)>;
  using Parse = std::function<Outcome(const boost::json::object&)>;
  using Token = uint64_t;
  enum class Joined { sends, shares, taken };
  struct Ticket {
    Joined joined = Joined::taken;
    Token request = 0;
    Token waiter = 0;
  };

  class State {
   public:
    State(Parse parse, bool shares) : parse_(std::move(parse)), shares_(shares) {}
    bool shares() const { return shares_; }
    bool isWaiting(std::string_view key) const { return waiting_.find(key) != waiting_.end(); }
    // The first waiting key, in key order, that begins with `prefix`.
    std::optional<std::string> firstKey(std::string_view prefix) const {
      auto it = waiting_.lower_bound(prefix);
      if (it == waiting_.end() || it->first.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
      return it->first;
    }
    std::size_t size() const { return waiting_.size(); }

    // Registers `resume` under `key`. A taken key keeps nothing: the caller fails it.
    Ticket enlist(const std::string& key, Resume resume) {
      auto it = waiting_.find(key);
      if (it != waiting_.end()) {
        if (!shares_) return {Joined::taken, 0, 0};
        Token waiter = ++tokens_;
        it->second.waiters.push_back({waiter, std::move(resume)});
        return {Joined::shares, it->second.request, waiter};
      }
      Token request = ++tokens_;
      Token waiter = ++tokens_;
      Entry entry{request, ++order_, {}};
      entry.waiters.push_back({waiter, std::move(resume)});
      waiting_.emplace(key, std::move(entry));
      return {Joined::sends, request, waiter};
    }

    // Ends the wait under `key` with the answer, read once; false when nobody waits there.
    bool resolveKey(std::string_view key, const boost::json::object& answer) {
      if (!isWaiting(key)) return false;
      return resolveWith(key, parse_(answer));
    }
    // The same with an answer read elsewhere.
    bool resolveWith(std::string_view key, Outcome outcome) {
      auto entry = take(key);
      if (!entry) return false;
      // The last caller takes the outcome itself: an answer may be large (a batch of pictures).
      auto& waiters = entry->waiters;
      for (std::size_t i = 0; i < waiters.size(); ++i)
        if (waiters[i].resume) waiters[i].resume(i + 1 == waiters.size() ? std::move(outcome) : outcome);
      return true;
    }
    bool expire(std::string_view key, Token request) {
      auto it = waiting_.find(key);
      if (it == waiting_.end() || it->second.request != request) return false;
      finish(take(key), E::timedOut());
      return true;
    }
    // Ends one caller's wait; the request is forgotten only when it was its last caller.
    bool cancel(std::string_view key, Token waiter) {
      auto it = waiting_.find(key);
      if (it == waiting_.end()) return false;
      auto& waiters = it->second.waiters;
      auto w = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& x) { return x.token == waiter; });
      if (w == waiters.end()) return false;
      auto resume = std::move(w->resume);
      waiters.erase(w);
      if (waiters.empty()) waiting_.erase(it);
      if (resume) resume(E::cancelled());
      return true;
    }
    // A fresh request token for a waiting key (its earlier time-out then finds a mismatch).
    std::optional<Token> renew(std::string_view key) {
      auto it = waiting_.find(key);
      if (it == waiting_.end()) return std::nullopt;
      it->second.request = ++tokens_;
      return it->second.request;
    }
    // Empties the table first, then resumes every caller in the order the keys were registered.
    void failAll(const E& error) {
      auto taken = std::exchange(waiting_, {});
      std::vector<Entry*> ordered;
      for (auto& [key, entry] : taken) ordered.push_back(&entry);
      std::sort(ordered.begin(), ordered.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
      for (auto* entry : ordered)
        for (auto& w : entry->waiters)
          if (w.resume) w.resume(error);
    }

   private:
    struct Waiter {
      Token token = 0;
      Resume resume;
    };
    struct Entry {
      Token request = 0;
      uint64_t order = 0;
      std::vector<Waiter> waiters;
    };
    std::optional<Entry> take(std::string_view key) {
      auto it = waiting_.find(key);
      if (it == waiting_.end()) return std::nullopt;
      Entry entry = std::move(it->second);
      waiting_.erase(it);
      return entry;
    }
    static void finish(std::optional<Entry> entry, const E& error) {
      if (!entry) return;
      for (auto& w : entry->waiters)
        if (w.resume) w.resume(error);
    }
    Parse parse_;
    bool shares_ = false;
    Token tokens_ = 0;
    uint64_t order_ = 0;
    std::map<std::string, Entry, std::less<>> waiting_;
  };

  explicit ReplyWaiters(Parse parse, bool shares = false)
      : state_(std::make_shared<State>(std::move(parse), shares)) {}
  ReplyWaiters(ReplyWaiters&&) noexcept = default;
  ReplyWaiters& operator=(ReplyWaiters&&) noexcept = default;
  ReplyWaiters(const ReplyWaiters&) = delete;
  ReplyWaiters& operator=(const ReplyWaiters&) = delete;

  // Registers a callback caller with no time-out of its own; a taken id fails it at once.
  void wait(const std::string& id, Resume resume) {
    if (state_->enlist(id, resume).joined == Joined::taken && resume) resume(E::taken());
  }
  // Offers one host message: acts only on a text "id" that the table holds.
  // An answer read off the main strand (a large one): the id it carries and what it reads as.
  bool resolveWith(std::string_view id, Outcome outcome) { return state_->resolveWith(id, std::move(outcome)); }
  bool resolve(const boost::json::object& answer) {
    auto id = hm::textAt(answer, "id");
    return id && state_->resolveKey(*id, answer);
  }
  void failAll(const E& error) { state_->failAll(error); }
  bool isWaiting(std::string_view id) const { return state_->isWaiting(id); }
  std::size_t size() const { return state_->size(); }
  State& state() { return *state_; }
  // What time-out and cancellation jobs hold: they never keep a table alive.
  std::weak_ptr<State> handle() const { return state_; }

 protected:
  std::shared_ptr<State> state_;
};

// The reading of tables whose answers carry their value or an "error": an
// "error" text refuses, an answer the reader cannot read is malformed.
template <class T, class E = FindError, class Reader>
typename ReplyWaiters<T, E>::Parse leniently(Reader reader) {
  return [reader = std::move(reader)](const boost::json::object& m) -> std::variant<T, E> {
    if (auto error = hm::textAt(m, "error")) return E::refused(std::move(*error));
    if (std::optional<T> value = reader(m)) return std::move(*value);
    return E::malformed();
  };
}

// The file browser's tables: a value, or the browser's error.
template <class T>
using FindReplies = ReplyWaiters<T, FindError>;

// A watched folder changed on the Mac.
struct FindChange {
  std::string path;
  int64_t serial = 1;
  friend bool operator==(const FindChange&, const FindChange&) = default;
};

// The text shown when items could not be moved to the Trash.
std::string itemsTrashedMessage(const std::vector<std::string>& failed);

namespace FileClipboard {
// Whether a "clipboard_result" answers a copy of files from the browser.
bool isCopyAnswer(const boost::json::object& message);
// {"type": "clipboard", "id", "action": "copy_files", "paths"}.
boost::json::object copyRequest(const std::string& id, const std::vector<std::string>& paths);
// "ok" true with an integer "count": that count; "ok" true without it: malformed; else a refusal.
std::variant<int64_t, FindError> copyResult(const boost::json::object& answer);
}  // namespace FileClipboard

}  // namespace tethra
