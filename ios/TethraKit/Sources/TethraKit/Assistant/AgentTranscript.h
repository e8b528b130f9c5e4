#pragma once
// The assistant's conversation as the device holds it: the transcript, its
// saved file, the list of past conversations, and one event of the Mac's
// assistant. Plain values, equal over all fields.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tethra {

// One event of the Mac's assistant: its "kind" and the whole message.
struct AgentEvent {
  std::string kind;
  boost::json::object fields;
  // Needs a text "kind".
  static std::optional<AgentEvent> fromJson(const boost::json::object& message);
  friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
};

struct AgentTranscript {
  std::optional<std::string> freeUntil;
  int64_t turnsClosedThrough = 0;
  boost::json::array lines;
  bool isBusy = false;
  int64_t nextId = 1;
  bool isThinking = false;
  bool isVoiceTurn = false;
  std::optional<int64_t> streamingLineId;
  std::optional<int64_t> lastStreamedLineId;
  std::optional<int64_t> lastReplyLineId;

  // The saved form: a JSON object of the fields above.
  boost::json::object json() const;
  // Nothing when the object is not a transcript ("lines" must be a list).
  static std::optional<AgentTranscript> fromJson(const boost::json::object& saved);
  friend bool operator==(const AgentTranscript&, const AgentTranscript&) = default;
};

// Where one Mac's transcript is saved.
struct AgentTranscriptStore {
  std::string url;                       // the file
  std::optional<std::string> fallback;  // read when `url` does not exist
  friend bool operator==(const AgentTranscriptStore&, const AgentTranscriptStore&) = default;
};

// Reads and writes the transcript file on a worker of its own; the caller never waits.
class AgentTranscriptPersister {
 public:
  explicit AgentTranscriptPersister(AgentTranscriptStore store) : store_(std::move(store)) {}
  const AgentTranscriptStore& store() const { return store_; }
  // Reads the file (or the fallback when the file is missing) away from the
  // calling thread and hands the transcript, or a new empty one when there is
  // no readable file, to `done`, exactly once, off the calling thread.
  void load(std::function<void(AgentTranscript)> done) const;
  // Writes the transcript whole (aside, then renamed over the file), owner-only.
  void save(const AgentTranscript& transcript) const;

 private:
  AgentTranscriptStore store_;
};

// Past conversations with the assistant.
struct ConversationHistory {
  boost::json::array list;
  std::optional<std::string> requested;
  std::optional<std::string> shownQuery;
  std::optional<std::string> note;
  bool isLoaded = false;
  std::optional<std::string> opened;
  boost::json::object chats;  // conversation id to its lines
  std::optional<std::string> failure;
  std::set<std::string> deleting;
  int64_t changes = 0;
  // Applies "agent_conversations", "agent_conversation" or
  // "agent_conversations_changed"; true when something changed.
  bool apply(const boost::json::object& message);
  friend bool operator==(const ConversationHistory&, const ConversationHistory&) = default;
};

}  // namespace tethra
