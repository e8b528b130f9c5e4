#include "CorvaneCore/Transfers/FinderTrashScript.h"

namespace corvane {

namespace {

constexpr std::string_view finderTrashSource =
    "on run argv\n"
    "\tset failed to {}\n"
    "\tset targets to {}\n"
    "\trepeat with itemPath in argv\n"
    "\t\ttry\n"
    "\t\t\tset end of targets to (POSIX file (contents of itemPath) as alias)\n"
    "\t\ton error message\n"
    "\t\t\tset end of failed to (contents of itemPath) & tab & message\n"
    "\t\tend try\n"
    "\tend repeat\n"
    "\ttry\n"
    "\t\tif targets is not {} then tell application \"Finder\" to delete targets\n"
    "\ton error\n"
    "\t\trepeat with itemPath in argv\n"
    "\t\t\ttry\n"
    "\t\t\t\tset target to (POSIX file (contents of itemPath) as alias)\n"
    "\t\t\t\ttry\n"
    "\t\t\t\t\ttell application \"Finder\" to delete target\n"
    "\t\t\t\ton error message\n"
    "\t\t\t\t\tset end of failed to (contents of itemPath) & tab & message\n"
    "\t\t\t\tend try\n"
    "\t\t\tend try\n"
    "\t\tend repeat\n"
    "\tend try\n"
    "\tset AppleScript's text item delimiters to linefeed\n"
    "\treturn failed as text\n"
    "end run";

}  // namespace

const std::string_view FinderTrashScript::source = finderTrashSource;

std::map<std::string, std::string> FinderTrashScript::failures(std::string_view output) {
  std::map<std::string, std::string> out;
  while (!output.empty()) {
    auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.empty()) continue;
    auto tab = line.find('\t');
    std::string_view path = line.substr(0, tab);
    if (path.empty()) continue;
    std::string_view message = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    out[std::string(path)] = std::string(message);
  }
  return out;
}

}  // namespace corvane
