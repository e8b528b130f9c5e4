// The tunnel identity key and the owner's voiceprint over the in-memory store:
// made once and kept, a damaged item reported and left alone, store failures
// carried out with their status.
#include <gtest/gtest.h>

#include <limits>

#include "platform/HostIdentityStore.h"
#include "platform/HostUnlockSecret.h"
#include "platform/OwnerVoiceprintKeychain.h"

namespace platform {
namespace {

using IdentityFailure = HostIdentityStore::Failure::Kind;
using Op = MemorySecretStore::Op;

HostIdentityStore::Key keyOf(const HostIdentityStore::Result& r) {
  EXPECT_TRUE(std::holds_alternative<HostIdentityStore::Key>(r));
  return std::holds_alternative<HostIdentityStore::Key>(r) ? std::get<HostIdentityStore::Key>(r)
                                                           : HostIdentityStore::Key{};
}

TEST(HostIdentityStore, MakesTheKeyOnceAndGivesTheSameBytesAfterARestart) {
  auto store = std::make_shared<MemorySecretStore>();
  const auto first = keyOf(HostIdentityStore(store).loadOrCreate());
  EXPECT_NE(first, HostIdentityStore::Key{});
  auto held = store->secret(HostIdentityStore::service, HostIdentityStore::account);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, std::string(first.begin(), first.end()));

  // A new process: a new store object over the same items, and a random
  // source that would give other bytes.
  HostIdentityStore again(store, [](std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), uint8_t{7});
    return int32_t{0};
  });
  EXPECT_EQ(keyOf(again.loadOrCreate()), first);
  EXPECT_EQ(store->calls(Op::write), 1);
}

TEST(HostIdentityStore, FailuresAreReportedAndNothingIsReplaced) {
  struct Row {
    std::string what;
    std::function<void(MemorySecretStore&)> prepare;
    SecureRandom random;
    HostIdentityStore::Failure failure;
    std::optional<std::string> itemAfter;
  };
  const std::string sixteen(16, 'x');
  const std::vector<Row> rows{
      {"a 16-byte item", [&](MemorySecretStore& s) { s.write(HostIdentityStore::service, HostIdentityStore::account, sixteen); },
       nullptr, {IdentityFailure::malformed, 0}, sixteen},
      {"an empty item", [](MemorySecretStore& s) { s.write(HostIdentityStore::service, HostIdentityStore::account, ""); },
       nullptr, {IdentityFailure::malformed, 0}, ""},
      {"the lookup fails", [](MemorySecretStore& s) { s.failNext(Op::read, -25293); }, nullptr,
       {IdentityFailure::keychain, -25293}, std::nullopt},
      {"the add fails", [](MemorySecretStore& s) { s.failNext(Op::write, SecretStore::ioError); }, nullptr,
       {IdentityFailure::keychain, SecretStore::ioError}, std::nullopt},
      {"the random source fails", [](MemorySecretStore&) {}, [](std::span<uint8_t>) { return int32_t{-108}; },
       {IdentityFailure::keychain, -108}, std::nullopt},
  };
  for (const auto& r : rows) {
    auto store = std::make_shared<MemorySecretStore>();
    r.prepare(*store);
    const int writesBefore = store->calls(Op::write);
    auto result = HostIdentityStore(store, r.random).loadOrCreate();
    ASSERT_TRUE(std::holds_alternative<HostIdentityStore::Failure>(result)) << r.what;
    EXPECT_EQ(std::get<HostIdentityStore::Failure>(result), r.failure) << r.what;
    EXPECT_EQ(store->secret(HostIdentityStore::service, HostIdentityStore::account), r.itemAfter) << r.what;
    if (r.failure.kind == IdentityFailure::malformed) EXPECT_EQ(store->calls(Op::write), writesBefore) << r.what;
  }
  EXPECT_EQ((HostIdentityStore::Failure{IdentityFailure::keychain, -25293}).description(), "keychain(-25293)");
  EXPECT_EQ((HostIdentityStore::Failure{IdentityFailure::malformed, 0}).description(), "malformed");
}

corvane::OwnerVoiceprint print(std::string id) {
  corvane::OwnerVoiceprint p;
  p.id = std::move(id);
  p.anchor.assign(corvane::OwnerVoiceprint::dimension, 0.25);
  p.current.assign(corvane::OwnerVoiceprint::dimension, -0.5);
  p.learned = 3;
  p.created = "2026-12-01T10:00:00Z";
  p.device = "phone";
  return p;
}

struct Voiceprints {
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<UserDefaults> defaults = makeMemoryDefaults();
  OwnerVoiceprintKeychain keychain{store, defaults};
};

TEST(OwnerVoiceprintKeychain, KeepsThePrintAsJsonBytesAndReplacesItInPlace) {
  Voiceprints v;
  EXPECT_EQ(v.keychain.load(), std::nullopt);
  ASSERT_TRUE(v.keychain.save(print("first")));
  EXPECT_EQ(v.keychain.load(), print("first"));
  auto bytes = v.store->secret(OwnerVoiceprintKeychain::service, OwnerVoiceprintKeychain::account);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(OwnerVoiceprintKeychain::fromData(*bytes), print("first"));

  ASSERT_TRUE(v.keychain.save(print("second")));
  EXPECT_EQ(OwnerVoiceprintKeychain(v.store, v.defaults).load(), print("second"));

  v.keychain.remove();
  EXPECT_EQ(v.keychain.load(), std::nullopt);
  v.keychain.remove();  // nothing left: no harm

  v.store->failNext(Op::write, SecretStore::ioError);
  EXPECT_FALSE(v.keychain.save(print("third")));

  // A print that cannot be written as JSON is not saved, and the stored one stays.
  ASSERT_TRUE(v.keychain.save(print("fourth")));
  auto broken = print("fifth");
  broken.current[7] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(v.keychain.save(broken));
  EXPECT_EQ(v.keychain.load(), print("fourth"));
}

TEST(OwnerVoiceprintKeychain, AnItemThatIsNotAPrintLoadsAsNone) {
  for (std::string_view bytes : {"", "not json", "[1,2]", R"({"id":"x"})"}) {
    Voiceprints v;
    v.store->write(OwnerVoiceprintKeychain::service, OwnerVoiceprintKeychain::account, bytes);
    EXPECT_EQ(v.keychain.load(), std::nullopt) << bytes;
  }
}

TEST(OwnerVoiceprintKeychain, ErasedIdLivesInUserDefaultsAndNoneRemovesTheKey) {
  Voiceprints v;
  EXPECT_EQ(v.keychain.erasedId(), std::nullopt);
  v.keychain.setErasedId("print-7");
  EXPECT_EQ(v.keychain.erasedId(), "print-7");
  EXPECT_EQ(v.defaults->text(OwnerVoiceprintKeychain::erasedIdKey), "print-7");
  v.keychain.setErasedId(std::nullopt);
  EXPECT_EQ(v.keychain.erasedId(), std::nullopt);
  EXPECT_FALSE(v.defaults->dictionary().contains(std::string(OwnerVoiceprintKeychain::erasedIdKey)));
}

// The password an earlier host kept under the old service goes when a new one
// is kept and when the password is cleared; a wrong password leaves it.
TEST(HostUnlockSecret, TheEarlierItemGoesWithAStoreOrAClear) {
  auto store = std::make_shared<MemorySecretStore>();
  auto account = std::make_shared<MemoryAccountPassword>(std::string("right"));
  HostUnlockSecret secret(store, account);
  ASSERT_EQ(store->write(HostUnlockSecret::earlierService, HostUnlockSecret::account, "old"), SecretStore::success);

  ASSERT_TRUE(secret.store("wrong"));
  EXPECT_TRUE(store->contains(HostUnlockSecret::earlierService, HostUnlockSecret::account));
  EXPECT_EQ(secret.store("right"), std::nullopt);
  EXPECT_FALSE(store->contains(HostUnlockSecret::earlierService, HostUnlockSecret::account));
  EXPECT_EQ(secret.read(), std::optional<std::string>("right"));

  ASSERT_EQ(store->write(HostUnlockSecret::earlierService, HostUnlockSecret::account, "old"), SecretStore::success);
  EXPECT_EQ(secret.clear(), std::nullopt);
  EXPECT_FALSE(store->contains(HostUnlockSecret::earlierService, HostUnlockSecret::account));
  EXPECT_FALSE(secret.isStored());
}

}  // namespace
}  // namespace platform
