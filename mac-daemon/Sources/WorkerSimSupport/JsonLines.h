#pragma once
// What the stand-in workers share: JSON lines on their standard output and the
// few typed reads of a command's fields they need. A worker whose host has gone
// (its output closed) ends at once, as the real workers do.
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace worker_sim {

inline void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(0);  // the host is gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One event, as one line on standard output.
inline void emit(const boost::json::object& line) { writeAll(1, boost::json::serialize(line) + "\n"); }

inline std::optional<std::string> textOf(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

inline std::optional<int64_t> intOf(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_int64()) return std::nullopt;
  return it->value().get_int64();
}

inline bool flagOf(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_bool() && it->value().get_bool();
}

}  // namespace worker_sim
