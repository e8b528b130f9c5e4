// The account token in the keychain and its one-shot bootstrap file, over the
// in-memory store and a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "CorvaneEngine/Cloud/VornCloudCredential.h"

namespace corvane {
namespace {

namespace cred = VornCloudCredential;
using Op = platform::MemorySecretStore::Op;

const std::string tokenA = "vorn_" + std::string(43, 'A');
const std::string tokenB = "vorn_abcdefghijklmnopqrstuvwxyz-_0123456789ABCDE";

TEST(VornCloudCredentialStore, StoresTrimmedAndRefusesMalformedShapes) {
  platform::MemorySecretStore store;
  EXPECT_FALSE(cred::isStored(store));
  EXPECT_EQ(cred::store(store, tokenA + "\n"), std::nullopt);
  EXPECT_EQ(cred::read(store), tokenA);
  EXPECT_EQ(cred::read(store)->size(), 48u);

  const std::vector<std::string> malformed{
      "vorn_" + std::string(42, 'A'), "vorn_" + std::string(44, 'A'), "vorn_" + std::string(42, 'A') + "+",
      "vorn_" + std::string(42, 'A') + "/", "VORN_" + std::string(43, 'A'),
      "vorn_" + std::string(20, 'A') + " " + std::string(22, 'A'), "", "short"};
  for (const auto& bad : malformed) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(cred::store(store, bad), cred::Failure::malformed());
    EXPECT_EQ(cred::read(store), tokenA);  // the old token stays
  }
  EXPECT_FALSE(cred::looksLikeToken(" " + tokenA));
  EXPECT_TRUE(cred::looksLikeToken(tokenB));

  EXPECT_EQ(cred::store(store, tokenB), std::nullopt);  // replaces
  EXPECT_EQ(cred::read(store), tokenB);
}

TEST(VornCloudCredentialStore, KeychainRefusalsAreRaisedWithTheirStatus) {
  platform::MemorySecretStore store;
  store.failNext(Op::write, -61);
  EXPECT_EQ(cred::store(store, tokenA), cred::Failure::keychain(-61));
  EXPECT_EQ(cred::Failure::keychain(-61).text(), "keychain(-61)");
  EXPECT_EQ(cred::Failure::malformed().text(), "malformed");
  EXPECT_FALSE(cred::isStored(store));

  // An item the purge cannot remove makes the add fail as a duplicate.
  ASSERT_EQ(cred::store(store, tokenA), std::nullopt);
  store.keepItemsOnRemove(true);
  EXPECT_EQ(cred::store(store, tokenB), cred::Failure::keychain(cred::duplicateItem));
  EXPECT_EQ(cred::read(store), tokenA);
}

TEST(VornCloudCredentialStore, ClearAnswersWhatThePurgeFound) {
  platform::MemorySecretStore store;
  EXPECT_EQ(cred::clear(store), std::nullopt);  // nothing stored
  ASSERT_EQ(cred::store(store, tokenA), std::nullopt);
  EXPECT_EQ(cred::clear(store), std::nullopt);
  EXPECT_FALSE(cred::isStored(store));

  ASSERT_EQ(cred::store(store, tokenA), std::nullopt);
  store.failNext(Op::remove, -25244);
  EXPECT_EQ(cred::clear(store), -25244);
  store.keepItemsOnRemove(true);
  EXPECT_EQ(cred::clear(store), 0);  // still there after every delete
  EXPECT_TRUE(cred::isStored(store));
}

// An item that can no longer be read is still found by its presence: storing
// replaces it, and clearing removes it and says so.
TEST(VornCloudCredentialStore, AnUnreadableItemIsPurgedByItsPresence) {
  platform::MemorySecretStore store;
  ASSERT_EQ(cred::store(store, tokenA), std::nullopt);
  store.failNext(Op::read, -25293, 100);  // the item stays but cannot be read
  EXPECT_EQ(cred::store(store, tokenB), std::nullopt);
  EXPECT_EQ(store.calls(Op::read), 0) << "the purge never reads the secret";
  store.failNext(Op::read, 0, 0);
  EXPECT_EQ(cred::read(store), tokenB);

  store.failNext(Op::read, -25293, 100);
  EXPECT_EQ(cred::clear(store), std::nullopt);
  EXPECT_FALSE(store.contains(cred::service, cred::account)) << "cleared, not only unreadable";
}

TEST(VornCloudCredentialStore, ReadingReplacesInvalidBytes) {
  platform::MemorySecretStore store;
  store.write(cred::service, cred::account, "ab\xff");
  EXPECT_EQ(cred::read(store), "ab\xEF\xBF\xBD");
}

struct BootstrapTest : ::testing::Test {
  std::filesystem::path folder;
  std::filesystem::path file;
  platform::MemorySecretStore store;

  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("cloud-bootstrap-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    file = folder / cred::bootstrapFileName;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void write(const std::filesystem::path& p, const std::string& text, mode_t mode = 0600) {
    std::ofstream(p) << text;
    ::chmod(p.c_str(), mode);
  }
};

TEST_F(BootstrapTest, ImportsOnceAndAlwaysRemovesTheFile) {
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::none());
  EXPECT_FALSE(std::filesystem::exists(file));

  write(file, "\n\n  " + tokenA + "  \n\n");
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::imported());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(cred::read(store), tokenA);

  write(file, "hello");
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::rejected("malformed"));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(cred::read(store), tokenA);

  write(file, tokenB);
  cred::TokenStore raising = [](const std::string&) { return std::optional<std::string>("keychain(-34)"); };
  EXPECT_EQ(cred::importBootstrap(file, raising), cred::BootstrapResult::rejected("keychain(-34)"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(BootstrapTest, OnlyTheOwnersOwnPlainFileIsRead) {
  auto target = folder / "elsewhere";
  write(target, tokenB);
  std::filesystem::create_symlink(target, file);
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::rejected(std::string(cred::notOwnerOnly)));
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_TRUE(std::filesystem::exists(target));  // the link's target is untouched
  EXPECT_FALSE(cred::isStored(store));

  write(file, tokenB, 0644);
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::rejected(std::string(cred::notOwnerOnly)));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(cred::isStored(store));

  // A pipe with no writer: refused at once, never waited on.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::rejected(std::string(cred::notOwnerOnly)));
  EXPECT_FALSE(std::filesystem::exists(file));

  write(file, tokenB + std::string(5000, '\n'));
  EXPECT_EQ(cred::importBootstrap(file, store), cred::BootstrapResult::rejected(std::string(cred::tooLarge)));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(cred::isStored(store));
}

}  // namespace
}  // namespace corvane
