#pragma once
// How an item a device names appears in log lines and answers.
#include <string>

namespace corvane {

// The last component of a path, trailing slashes ignored; the path itself when
// it has no slash but at its end.
inline std::string lastPathComponent(const std::string& path) {
  const auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const auto slash = path.find_last_of('/', end);
  const auto start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start + 1);
}

}  // namespace corvane
