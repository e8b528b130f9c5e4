#pragma once
// What is known live of each coding session and not yet in a page: whether a
// turn runs, the assistant text streamed so far, messages that arrived live or
// were sent from this device (local echoes), the approvals and questions that
// wait, and a note to show after a failure. Every operation is pure: it
// returns a new book and leaves the receiver as it was.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TethraKit/Ridirir/RidirirModel.h"

namespace tethra {

struct RidirirLive {
  bool busy = false;
  std::string streaming;
  std::vector<RidirirMessage> messages;
  std::vector<RidirirPending> pending;
  std::optional<std::string> note;
  friend bool operator==(const RidirirLive&, const RidirirLive&) = default;
};

struct RidirirLiveBook {
  static constexpr std::string_view echoPrefix = "local-";
  std::map<std::string, RidirirLive, std::less<>> sessions;

  // The entry of `session`, or a new one; nothing is stored.
  RidirirLive live(const std::string& session) const;
  std::set<std::string> busySessions() const;
  RidirirLiveBook applying(const RidirirEvent& event) const;
  RidirirLiveBook resolving(const std::string& request, const std::string& session) const;
  // A local echo of `text`, and the session marked busy.
  RidirirLiveBook echoing(const std::string& text, const std::string& session) const;
  // Merges the entry of `from` into that of `to` and removes `from`.
  RidirirLiveBook moving(const std::string& from, const std::string& to) const;
  // Clears `busy` unless a local echo still waits for the Mac.
  RidirirLiveBook settling(const std::string& session) const;
  RidirirLiveBook noting(const std::string& text, const std::string& session) const;
  // Drops the live messages a page holds: echoes by the text of a user message, others by uuid.
  RidirirLiveBook pruned(const std::string& session, const std::vector<RidirirMessage>& messages) const;
  // The page's messages, then the session's live messages it does not hold, numbered from `total`.
  std::vector<RidirirMessage> shown(const std::vector<RidirirMessage>& messages, const std::string& session,
                                    int64_t total) const;

  // A user message of one text block under "local-" and a random upper-case UUID.
  static RidirirMessage localEcho(const std::string& text);
  static bool isLocalEcho(const RidirirMessage& message);
  friend bool operator==(const RidirirLiveBook&, const RidirirLiveBook&) = default;
};

}  // namespace tethra
