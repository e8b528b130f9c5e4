#pragma once
// HOME set to a test's own folder while the value lives, then put back (or
// unset again when it was not set), for code that finds its folders below
// the home folder.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::test {

struct HomeScope {
  std::optional<std::string> previous;
  explicit HomeScope(const std::filesystem::path& home) {
    if (const char* h = std::getenv("HOME")) previous = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeScope() {
    if (previous) ::setenv("HOME", previous->c_str(), 1);
    else ::unsetenv("HOME");
  }
  HomeScope(const HomeScope&) = delete;
  HomeScope& operator=(const HomeScope&) = delete;
};

}  // namespace corvane::test
