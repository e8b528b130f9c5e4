#pragma once
// A fresh HOME per test, so the host's files land in a scratch folder; the
// previous HOME is put back afterwards.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Files.h"

struct TempHome : ::testing::Test {
  std::filesystem::path home;
  std::optional<std::string> previousHome;

  void SetUp() override {
    if (const char* h = std::getenv("HOME")) previousHome = h;
    home = std::filesystem::temp_directory_path() /
           ("vorn-home-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    if (previousHome) ::setenv("HOME", previousHome->c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(home);
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// A fresh HOME and an io_context whose time is virtual, for the host program's
// parts that keep files in the application-support folder.
struct VirtualTimeHome : TempHome {
  boost::asio::io_context ctx;
  std::optional<corvane::VirtualTimeDriver> driver;

  void SetUp() override {
    TempHome::SetUp();
    driver.emplace(ctx);
  }
  void TearDown() override {
    driver.reset();
    TempHome::TearDown();
  }

  std::filesystem::path folder() const { return home / "Library" / "Application Support" / "Vorn"; }
};
