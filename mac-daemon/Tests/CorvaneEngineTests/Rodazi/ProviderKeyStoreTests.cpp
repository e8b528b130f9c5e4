// The judge providers and their keys over the in-memory secret store: the
// shape check, masking, a refused write and clearing.
#include <gtest/gtest.h>

#include "CorvaneEngine/Rodazi/ProviderKeyStore.h"

namespace corvane {
namespace {

using platform::MemorySecretStore;
using KeyFailure = ProviderKeyStore::Failure;

struct KeyStoreFixture {
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  ProviderKeyStore keys{secrets};
};

TEST(JudgeProvider, IdsLabelsAndHelp) {
  ASSERT_EQ(JudgeProviders::allCases.size(), 3u);
  const struct {
    JudgeProvider provider;
    const char* id;
    const char* label;
  } rows[] = {
      {JudgeProvider::typesafe, "typesafe", "TypeSafe (Jev)"},
      {JudgeProvider::openrouter, "openrouter", "OpenRouter"},
      {JudgeProvider::vercel, "vercel", "Vercel AI Gateway"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(JudgeProviders::allCases[i], rows[i].provider);
    EXPECT_EQ(JudgeProviders::id(rows[i].provider), rows[i].id);
    EXPECT_EQ(JudgeProviders::label(rows[i].provider), rows[i].label);
  }
  OutsideServices services;
  services.judge = "https://jev.example.com/api";
  EXPECT_EQ(JudgeProviders::help(JudgeProvider::typesafe, services),
            "The judge beside Rodazi: calibrated decisions in milliseconds. From jev.example.com; used by the host "
            "directly.");
  // Without a judge named by the package, its placeholder address is not shown to the owner.
  for (const char* placeholder : {"https://judge.vorn.invalid", "https://invalid/x"}) {
    services.judge = placeholder;
    const auto help = JudgeProviders::help(JudgeProvider::typesafe, services);
    EXPECT_EQ(help.find("invalid"), std::string::npos) << help;
    EXPECT_EQ(help, "The judge beside Rodazi: calibrated decisions in milliseconds. Used by the host directly.");
  }
  EXPECT_EQ(JudgeProviders::help(JudgeProvider::openrouter),
            "Serves Jev too (beta). Kept for when TypeSafe's own key is not at hand.");
  EXPECT_EQ(JudgeProviders::help(JudgeProvider::vercel),
            "Serves Jev through the AI Gateway. Kept for when TypeSafe's own key is not at hand.");
}

TEST(ProviderKeyStore, ShapeOfAKey) {
  const struct {
    std::string text;
    std::optional<std::string> stored;  // nothing: malformed
  } rows[] = {
      {"  abcdefghijklmnop  ", "abcdefghijklmnop"},
      {"\tabcdefghijklmnop\r\n", "abcdefghijklmnop"},
      {"abcdefghijklmno", std::nullopt},                       // 15
      {"abcdefghij klmnopqrs", std::nullopt},                  // an inner space
      {"abcdefghij\nklmnopqrs", std::nullopt},                 // an inner line break
      {"abcdefghij\xC2\xA0klmnopqrs", std::nullopt},           // an inner no-break space
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "abcdefg",
       std::nullopt},  // 15 characters in 23 bytes
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    KeyStoreFixture f;
    auto failure = f.keys.store(r.text, JudgeProvider::openrouter);
    if (r.stored) {
      EXPECT_FALSE(failure) << r.text;
      EXPECT_EQ(f.secrets->secret(ProviderKeyStore::service, "openrouter"), r.stored) << r.text;
      EXPECT_TRUE(f.keys.isStored(JudgeProvider::openrouter));
      EXPECT_EQ(f.keys.key(JudgeProvider::openrouter), r.stored);
    } else {
      EXPECT_EQ(failure, KeyFailure{KeyFailure::Kind::malformed}) << r.text;
      EXPECT_EQ(f.secrets->calls(MemorySecretStore::Op::write), 0) << r.text;
    }
  }
}

TEST(ProviderKeyStore, ReplacingAndARefusedWrite) {
  KeyStoreFixture f;
  ASSERT_FALSE(f.keys.store("first-key-0123456789", JudgeProvider::typesafe));
  ASSERT_FALSE(f.keys.store("second-key-0123456789", JudgeProvider::typesafe));
  EXPECT_EQ(f.secrets->accounts(ProviderKeyStore::service), std::vector<std::string>{"typesafe"});
  EXPECT_EQ(f.keys.key(JudgeProvider::typesafe), "second-key-0123456789");
  // A malformed key leaves the stored one; so does a write the store refuses.
  EXPECT_EQ(f.keys.store("short", JudgeProvider::typesafe), KeyFailure{KeyFailure::Kind::malformed});
  f.secrets->failNext(MemorySecretStore::Op::write, platform::SecretStore::ioError);
  EXPECT_EQ(f.keys.store("third-key-0123456789", JudgeProvider::typesafe),
            (KeyFailure{KeyFailure::Kind::keychain, platform::SecretStore::ioError}));
  EXPECT_EQ(f.keys.key(JudgeProvider::typesafe), "second-key-0123456789");
  // Other providers are apart.
  EXPECT_FALSE(f.keys.isStored(JudgeProvider::vercel));
  EXPECT_FALSE(f.keys.key(JudgeProvider::vercel));
}

TEST(ProviderKeyStore, Masks) {
  const struct {
    std::string key;
    std::string mask;
  } rows[] = {
      {"", ""},
      {"abcdefgh", "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"},
      {"abcdefghi", "abcd\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2" "fghi"},
      {"sk-or-v1-0123456789abcdef", "sk-o\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2" "cdef"},
      // Characters, not bytes: four accented letters are kept whole at each end.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x\xC3\xA0\xC3\xA0\xC3\xA0\xC3\xA0",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xC3\xA0\xC3\xA0\xC3\xA0\xC3\xA0"},
  };
  for (const auto& r : rows) EXPECT_EQ(ProviderKeyStore::masked(r.key), r.mask) << r.key;

  KeyStoreFixture f;
  EXPECT_EQ(f.keys.masked(JudgeProvider::vercel), std::nullopt);
  // Put there by another tool, not through `store`.
  f.secrets->write(ProviderKeyStore::service, "vercel", "abcdefgh");
  EXPECT_EQ(f.keys.masked(JudgeProvider::vercel), ProviderKeyStore::masked("abcdefgh"));
}

TEST(ProviderKeyStore, ClearingAndUnreadableKeys) {
  KeyStoreFixture f;
  f.keys.clear(JudgeProvider::openrouter);  // nothing there: nothing happens
  EXPECT_EQ(f.secrets->calls(MemorySecretStore::Op::remove), 1);
  ASSERT_FALSE(f.keys.store("abcdefghijklmnopq", JudgeProvider::openrouter));
  f.keys.clear(JudgeProvider::openrouter);
  EXPECT_FALSE(f.keys.isStored(JudgeProvider::openrouter));
  EXPECT_TRUE(f.secrets->accounts(ProviderKeyStore::service).empty());
  // A read the store fails counts as no key; bytes that are not UTF-8 read as text.
  ASSERT_FALSE(f.keys.store("abcdefghijklmnopq", JudgeProvider::typesafe));
  f.secrets->failNext(MemorySecretStore::Op::read, platform::SecretStore::ioError);
  EXPECT_FALSE(f.keys.isStored(JudgeProvider::typesafe));
  f.secrets->write(ProviderKeyStore::service, "typesafe", "key\xff");
  EXPECT_EQ(f.keys.key(JudgeProvider::typesafe), "key\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane
