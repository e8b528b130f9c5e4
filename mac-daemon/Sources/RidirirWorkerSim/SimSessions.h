#pragma once
// The stand-in coding-session worker's sessions, kept as files in one folder:
// per session "<id>.jsonl" (its messages, one per line) and "<id>.json" (its
// record: title, folder, mode, when it changed, whether a turn runs). The bells
// the device rang are a JSON array of session ids in the bells file.
#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ridirir_sim {

struct SimSession {
  std::string id;
  std::string title;
  std::string cwd;
  std::string mode = "default";
  int64_t modified = 0;  // milliseconds since 1970
  bool busy = false;
};

class SimSessions {
 public:
  SimSessions(std::filesystem::path folder, std::filesystem::path bells);

  std::filesystem::path messagesFile(const std::string& id) const { return folder_ / (id + ".jsonl"); }
  std::filesystem::path recordFile(const std::string& id) const { return folder_ / (id + ".json"); }

  std::optional<SimSession> find(const std::string& id) const;
  // Newest first.
  std::vector<SimSession> all() const;
  std::vector<boost::json::object> messages(const std::string& id) const;
  // A new session in `cwd`, its record written; its id is new.
  SimSession create(const std::string& cwd, const std::string& title);
  // Rewrites the record whole (a new file renamed over the old one).
  void save(SimSession session) const;
  // Appends one message ("role" and "blocks"), numbered and dated; gives it with its "index".
  boost::json::object append(const std::string& id, const std::string& role, boost::json::array blocks) const;

  std::vector<std::string> bells() const;
  void setBell(const std::string& id, bool on) const;

  static int64_t nowMs();

 private:
  std::filesystem::path folder_;
  std::filesystem::path bells_;
};

}  // namespace ridirir_sim
