#pragma once
// Request and reply tables of the Mac's files: each waiting request is kept
// under its request id until the host's answer with that "id" arrives, or
// until the session ends and every waiter is answered with one failure. A
// waiter is answered exactly once. Everything here runs on the client's main
// strand.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

// Why a file request did not give its value.
struct FindError {
  enum class Kind { refused, notConnected, timedOut, malformed };
  Kind kind = Kind::malformed;
  std::string reason;  // the host's text, for refused
  static FindError refused(std::string why) { return {Kind::refused, std::move(why)}; }
  static FindError notConnected() { return {Kind::notConnected, {}}; }
  static FindError timedOut() { return {Kind::timedOut, {}}; }
  static FindError malformed() { return {Kind::malformed, {}}; }
  friend bool operator==(const FindError&, const FindError&) = default;
};

// One table: the value kind, the error kind, and the reader that makes the
// value from an answer. An answer with an "error" text fails its request with
// that refusal; an answer the reader cannot read fails it as malformed.
template <class T, class E = FindError>
class ReplyTable {
 public:
  using Outcome = std::variant<T, E>;
  using Waiter = std::function<void(Outcome)>;
  using Reader = std::function<std::optional<T>(const boost::json::object&)>;

  explicit ReplyTable(Reader reader) : reader_(std::move(reader)) {}

  // Keeps the waiter under `id`; a second waiter under one id replaces the
  // first, which is failed as timed out so that it is still answered once.
  void wait(std::string id, Waiter waiter) {
    auto [it, inserted] = waiters_.try_emplace(std::move(id), std::move(waiter));
    if (!inserted) {
      auto old = std::exchange(it->second, std::move(waiter));
      if (old) old(E::timedOut());
    }
  }
  bool isWaiting(std::string_view id) const { return waiters_.find(std::string(id)) != waiters_.end(); }
  std::size_t size() const { return waiters_.size(); }

  // Completes the request named by the answer's "id"; an unknown id is dropped.
  // True when a waiter was answered.
  bool resolve(const boost::json::object& answer) {
    auto id = hm::textAt(answer, "id");
    if (!id) return false;
    auto it = waiters_.find(*id);
    if (it == waiters_.end()) return false;
    auto waiter = std::move(it->second);
    waiters_.erase(it);
    if (auto error = hm::textAt(answer, "error")) {
      waiter(E::refused(std::move(*error)));
    } else if (auto value = reader_(answer)) {
      waiter(std::move(*value));
    } else {
      waiter(E::malformed());
    }
    return true;
  }

  // Answers every waiter with `error` and empties the table.
  void failAll(const E& error) {
    auto waiting = std::exchange(waiters_, {});
    for (auto& [id, waiter] : waiting)
      if (waiter) waiter(error);
  }

 private:
  Reader reader_;
  std::map<std::string, Waiter, std::less<>> waiters_;
};

template <class T>
using FindReplies = ReplyTable<T, FindError>;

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
}  // namespace FileClipboard

}  // namespace tethra
