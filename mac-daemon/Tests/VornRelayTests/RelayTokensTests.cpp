#include "VornRelay/RelayTokens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"

namespace corvane {
namespace {

struct TokenFile : ::testing::Test {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("vorn-tokens-" + Hex::encode(Crypto::randomBytes(6)));
  void write(const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  void TearDown() override { std::filesystem::remove(path); }
};

TEST_F(TokenFile, ReadsOneTokenPerLineFromAnOwnerOnlyFile) {
  write("  first \n\n second\r\n\t\n", 0600);
  std::string error;
  auto tokens = RelayTokens::load(path.string(), error);
  ASSERT_TRUE(tokens) << error;
  EXPECT_EQ(*tokens, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(RelayTokens::accepts(*tokens, "second"));
  EXPECT_FALSE(RelayTokens::accepts(*tokens, "secon"));
  EXPECT_FALSE(RelayTokens::accepts(*tokens, ""));
}

TEST_F(TokenFile, RefusesAFileOthersCanReadAnEmptyOneAndAMissingOne) {
  std::string error;
  write("token\n", 0640);
  EXPECT_FALSE(RelayTokens::load(path.string(), error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos);
  write("\n  \n", 0600);
  EXPECT_FALSE(RelayTokens::load(path.string(), error));
  std::filesystem::remove(path);
  EXPECT_FALSE(RelayTokens::load(path.string(), error));
}

}  // namespace
}  // namespace corvane
