#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "CorvaneEngine/Desk/DockOrderDefaults.h"
#include "platform/UserDefaults.h"

using namespace corvane;

namespace {

// A scratch HOME for the defaults files; the previous HOME is put back afterwards.
class DockOrderDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    home_ = std::filesystem::temp_directory_path() /
            ("dock-order-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
    else ::unsetenv("HOME");
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  std::optional<std::string> oldHome_;
};

}  // namespace

TEST_F(DockOrderDefaultsTest, SavesAndLoadsTheList) {
  DockOrderDefaults standard;
  EXPECT_TRUE(standard.load().empty());
  standard.save({"com.a", "com.b", "com.c"});
  EXPECT_EQ(DockOrderDefaults().load(), (std::vector<std::string>{"com.a", "com.b", "com.c"}));
  // Through the interface the engine holds; replacing what was there.
  std::unique_ptr<DockOrderKeeping> keeping = std::make_unique<DockOrderDefaults>();
  keeping->save({"com.c"});
  EXPECT_EQ(keeping->load(), std::vector<std::string>{"com.c"});
  keeping->save({});
  EXPECT_TRUE(keeping->load().empty());
  // Stored in the host's standard defaults under its key.
  auto store = platform::openStandardDefaults();
  ASSERT_TRUE(store->object("vorn.dockOrder"));
}

TEST_F(DockOrderDefaultsTest, SuitesAreSeparateAndABadSuiteIsTheStandardOne) {
  DockOrderDefaults suite(std::string("com.qorm.vorn.tests"));
  suite.save({"x"});
  EXPECT_EQ(suite.load(), std::vector<std::string>{"x"});
  EXPECT_TRUE(DockOrderDefaults().load().empty());

  DockOrderDefaults bad(std::string("../escape"));
  bad.save({"y"});
  EXPECT_EQ(DockOrderDefaults().load(), std::vector<std::string>{"y"});
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library" / "escape.json"));
}

TEST_F(DockOrderDefaultsTest, AnythingButAListOfTextsLoadsEmpty) {
  auto store = platform::openStandardDefaults();
  const std::pair<const char*, StoredValue> stored[] = {
      {"a text", StoredValue("com.a")},
      {"a number", StoredValue(int64_t{3})},
      {"a list with a number", StoredValue(StoredList{StoredValue("com.a"), StoredValue(int64_t{2})})},
      {"a dictionary", StoredValue(StoredDictionary{{"order", StoredValue("com.a")}})},
  };
  for (const auto& [name, value] : stored) {
    ASSERT_FALSE(store->set("vorn.dockOrder", value)) << name;
    EXPECT_TRUE(DockOrderDefaults().load().empty()) << name;
  }
  // Entries are not checked again on loading.
  ASSERT_FALSE(store->set("vorn.dockOrder", StoredValue(StoredList{StoredValue(""), StoredValue("com.a")})));
  EXPECT_EQ(DockOrderDefaults().load(), (std::vector<std::string>{"", "com.a"}));
}
