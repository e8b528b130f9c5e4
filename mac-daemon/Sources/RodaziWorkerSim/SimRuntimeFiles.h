#pragma once
// The files the runtime leaves in its instance for the host to read, as the
// stand-in writes them: the one-word marker "brain-running", the MCP layer's
// "home/logs/mcp-status.json", and its JSON-lines logs under "home/logs" (tool
// calls, actions and effort changes, one object a line with its time in "ts",
// seconds since the Unix epoch). The judge and dispatch logs are the host's.
#include <boost/json/object.hpp>

#include <filesystem>
#include <string_view>

namespace rodazi_sim {

class SimRuntimeFiles {
 public:
  explicit SimRuntimeFiles(std::filesystem::path instance) : instance_(std::move(instance)) {}

  // "ts" when the brain is there, "ts-missing" when it cannot be opened.
  void brainRunning(std::string_view word) const;
  // Every server of home/config.yaml: "off" when it is switched off, else "down" (the stand-in
  // starts none), in the file's order.
  void mcpStatus() const;
  void toolCall(const boost::json::object& line) const { append("vorn-tools.jsonl", line); }
  void action(const boost::json::object& line) const { append("vorn-actions.jsonl", line); }
  void effort(const boost::json::object& line) const { append("effort.jsonl", line); }

 private:
  // Appends the line with the current time under "ts"; a log it cannot write is left alone.
  void append(std::string_view log, boost::json::object line) const;
  std::filesystem::path logs() const { return instance_ / "home" / "logs"; }

  std::filesystem::path instance_;
};

}  // namespace rodazi_sim
