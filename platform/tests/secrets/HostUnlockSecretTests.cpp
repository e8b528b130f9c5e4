// The unlock password's keychain item: checked before it is kept, replaced
// without a gap, cleared until gone, and looked up without being read.
#include <gtest/gtest.h>

#include "platform/HostUnlockSecret.h"

namespace platform {
namespace {

using FailureKind = HostUnlockSecret::Failure::Kind;
using Op = MemorySecretStore::Op;

struct Keychain {
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<MemoryAccountPassword> account = std::make_shared<MemoryAccountPassword>("right one");
  HostUnlockSecret secret{store, account};
};

TEST(HostUnlockSecret, KeepsOnlyAPasswordTheAccountAccepts) {
  Keychain k;
  EXPECT_FALSE(k.secret.isStored());
  EXPECT_EQ(k.secret.read(), std::nullopt);

  auto wrong = k.secret.store("wrong one");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->kind, FailureKind::wrongPassword);
  EXPECT_FALSE(k.secret.isStored());
  EXPECT_EQ(k.store->calls(Op::write), 0);

  EXPECT_EQ(k.secret.store("right one"), std::nullopt);
  EXPECT_TRUE(k.secret.isStored());
  EXPECT_EQ(k.secret.read(), "right one");
  EXPECT_EQ(k.store->secret(HostUnlockSecret::service, HostUnlockSecret::account), "right one");
}

TEST(HostUnlockSecret, AFailedStoreLeavesThePasswordKeptBefore) {
  struct Row {
    std::string what;
    std::function<void(Keychain&)> fault;
    HostUnlockSecret::Failure failure;
  };
  const std::vector<Row> rows{
      {"wrong password", [](Keychain& k) { k.account->setPassword("newer"); },
       {FailureKind::wrongPassword, 0, {}}},
      {"directory unavailable", [](Keychain& k) { k.account->failNext("The directory did not answer."); },
       {FailureKind::directory, 0, "The directory did not answer."}},
      {"keychain refuses the write", [](Keychain& k) { k.store->failNext(Op::write, SecretStore::ioError); },
       {FailureKind::keychain, SecretStore::ioError, {}}},
  };
  for (const auto& r : rows) {
    Keychain k;
    ASSERT_EQ(k.secret.store("right one"), std::nullopt) << r.what;
    k.account->setPassword("other one");
    r.fault(k);
    auto failure = k.secret.store("other one");
    ASSERT_TRUE(failure) << r.what;
    EXPECT_EQ(*failure, r.failure) << r.what;
    EXPECT_EQ(k.secret.read(), "right one") << r.what;
  }
}

TEST(HostUnlockSecret, ANewPasswordReplacesTheOldOne) {
  Keychain k;
  ASSERT_EQ(k.secret.store("right one"), std::nullopt);
  k.account->setPassword("changed");
  ASSERT_EQ(k.secret.store("changed"), std::nullopt);
  EXPECT_EQ(k.secret.read(), "changed");
  EXPECT_EQ(k.store->accounts(HostUnlockSecret::service), std::vector<std::string>{"login"});
}

TEST(HostUnlockSecret, WithoutAnAccountCheckNothingIsKept) {
  auto store = std::make_shared<MemorySecretStore>();
  HostUnlockSecret secret(store, nullptr);
  auto failure = secret.store("anything");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, FailureKind::directory);
  EXPECT_FALSE(secret.isStored());
}

TEST(HostUnlockSecret, IsStoredNeverReadsTheSecret) {
  Keychain k;
  ASSERT_EQ(k.secret.store("right one"), std::nullopt);
  int reads = k.store->calls(Op::read);
  EXPECT_TRUE(k.secret.isStored());
  EXPECT_EQ(k.store->calls(Op::read), reads);
}

TEST(HostUnlockSecret, ClearRemovesTheItemOrReportsWhyNot) {
  {
    Keychain k;
    EXPECT_EQ(k.secret.clear(), std::nullopt);  // nothing there
    ASSERT_EQ(k.secret.store("right one"), std::nullopt);
    EXPECT_EQ(k.secret.clear(), std::nullopt);
    EXPECT_FALSE(k.secret.isStored());
  }
  {
    Keychain k;
    ASSERT_EQ(k.secret.store("right one"), std::nullopt);
    k.store->failNext(Op::remove, -25244);
    EXPECT_EQ(k.secret.clear(), -25244);
    EXPECT_TRUE(k.secret.isStored());
  }
  {
    // A copy that deleting cannot reach: eight deletions, then the report.
    Keychain k;
    ASSERT_EQ(k.secret.store("right one"), std::nullopt);
    k.store->keepItemsOnRemove(true);
    EXPECT_EQ(k.secret.clear(), SecretStore::success);
    EXPECT_EQ(k.store->calls(Op::remove), 8);
  }
}

}  // namespace
}  // namespace platform
