#pragma once
// The assistant's activity items on disk: one JSON file per conversation
// segment in one folder, appended to item by item, a new file when a new
// conversation begins, at most `maxFiles` files, forgetting by time window, and
// the items of one conversation's window read back. All file work runs in
// order on the store's own serial queue "vorn.turns".
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Agent/AgentTurnItem.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

class AgentTurnStore {
 public:
  static constexpr const char* queueName = "vorn.turns";
  static constexpr std::size_t engineMaxFiles = 120;

  // Touches no file.
  AgentTurnStore(boost::asio::io_context& ctx, std::filesystem::path directory, std::size_t maxFiles);
  ~AgentTurnStore();
  AgentTurnStore(const AgentTurnStore&) = delete;
  AgentTurnStore& operator=(const AgentTurnStore&) = delete;

  // Receives a log line for every failed write or removal, on the store's queue. Set it once,
  // before the first recording.
  void setOnError(std::function<void(const std::string&)> onError);

  // These queue their work and return at once; the work runs in the order of the calls.
  void record(AgentTurnItem item);
  void startNewConversation();
  void forget(std::vector<AgentConversationWindow> windows);  // an empty list queues nothing
  void forgetAll();

  // The stored items in the window, oldest first, after everything queued before it has run.
  // Blocks until then (the queue's io_context must be running on another thread); on the
  // store's own queue it runs inline.
  std::vector<AgentTurnItem> items(const AgentConversationWindow& window);

  const std::filesystem::path& directory() const;
  std::size_t maxFiles() const;

  // A new segment file's name: start time in whole milliseconds since 1970 (floored), fifteen
  // digits, a hyphen, eight lower-case hex characters of a fresh random identifier, ".json".
  static std::string newFileName(HostClock::WallTime startedAt);
  // The decimal integer before the first hyphen of a file's base name, if it is one.
  static std::optional<int64_t> stamp(const std::filesystem::path& file);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace corvane
