#pragma once
// A scratch folder per test, removed afterwards, with small helpers to fill it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Support/HomeScope.h"  // iCloud Drive is found below the home folder

namespace corvane::test {

inline std::filesystem::path scratchFolder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto base = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
              (prefix + "-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  return base;
}

inline void writeFile(const std::filesystem::path& p, const std::string& text = "x") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void setModified(const std::filesystem::path& p, int64_t secondsSince1970) {
  const timespec times[2] = {{secondsSince1970, 0}, {secondsSince1970, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Runs a coroutine's result into `out` (for co_spawn, which wants a default-constructible result).
template <class T>
boost::asio::awaitable<void> into(std::optional<T>& out, boost::asio::awaitable<T> work) {
  out.emplace(co_await std::move(work));
}

}  // namespace corvane::test
