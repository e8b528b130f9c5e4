#pragma once
// The stand-in worker's conversations, kept in the instance's "brain/brain.db"
// in the layout the host's session archive reads (layout version 1).
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rodazi_sim {

class SimBrain {
 public:
  // Opens (creating when needed) the database; nothing when it cannot be opened.
  static std::unique_ptr<SimBrain> open(const std::filesystem::path& file);
  SimBrain(const SimBrain&) = delete;
  SimBrain& operator=(const SimBrain&) = delete;
  ~SimBrain();

  // The request of a turn (as sent, notes included): starts a conversation titled `title` when
  // none is current.
  void request(const std::string& text, const std::string& title);
  void toolCall(const std::string& name);
  void reply(const std::string& text);
  // Ends the current conversation; the next request starts a new one.
  void endConversation();
  // Deletes conversations (all of them, or those named); the ids deleted, and whether the current
  // one was among them (it then ends).
  std::vector<std::string> forget(bool all, const std::vector<std::string>& ids, bool& fresh);
  const std::optional<std::string>& current() const { return current_; }

 private:
  explicit SimBrain(sqlite3* db) : db_(db) {}
  void exec(const char* sql);
  void message(const std::string& role, const std::string& content, const std::optional<std::string>& tool);
  sqlite3* db_ = nullptr;
  std::optional<std::string> current_;
};

}  // namespace rodazi_sim
