#include "CorvaneCore/Services/LevelledLog.h"

#include <cstdio>

namespace corvane::LevelledLog {

std::string line(std::string_view subsystem, std::string_view category, Level level, std::string_view message) {
  std::string out = level == Level::error ? "<3>" : "<5>";
  out += subsystem;
  out += '[';
  out += category;
  out += "] ";
  out += message;
  return out;
}

void write(std::string_view subsystem, std::string_view category, Level level, std::string_view message) {
  std::string text = line(subsystem, category, level, message);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace corvane::LevelledLog
