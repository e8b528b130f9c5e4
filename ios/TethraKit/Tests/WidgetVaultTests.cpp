// The widget vault over an in-memory keychain: each item's stored form, the
// readings of missing and damaged items, and a failed add that leaves no item.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "VornTurnActivity/WidgetVault.h"

namespace widgetvaulttest {

using namespace tethra;
using Op = platform::MemorySecretStore::Op;

struct WidgetVaultFixture : ::testing::Test {
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();
  void SetUp() override { WidgetVault::install(store); }
  void TearDown() override { WidgetVault::install(nullptr); }
  std::optional<std::string> item(std::string_view account) { return store->secret(WidgetVault::service, account); }
  void put(std::string_view account, std::string_view bytes) { store->write(WidgetVault::service, account, bytes); }
};

}  // namespace widgetvaulttest

using namespace widgetvaulttest;

TEST_F(WidgetVaultFixture, AFreshKeychainReadsAsEmptyAndEachItemKeepsItsStoredForm) {
  EXPECT_FALSE(WidgetVault::credential());
  EXPECT_FALSE(WidgetVault::pushToken());
  EXPECT_TRUE(WidgetVault::macs().empty());
  EXPECT_TRUE(WidgetVault::quickApps().empty());
  EXPECT_FALSE(WidgetVault::needsRenewal());

  const WidgetCredential credential{"vorn_w1", "https://cloud.example/base/"};
  WidgetVault::setCredential(credential);
  EXPECT_EQ(WidgetVault::credential(), credential);
  EXPECT_EQ(item("credential"), R"({"token":"vorn_w1","cloud":"https://cloud.example/base/"})");
  WidgetVault::setCredential(std::nullopt);
  EXPECT_FALSE(WidgetVault::credential());
  EXPECT_FALSE(store->contains(WidgetVault::service, "credential"));

  WidgetVault::setNeedsRenewal(true);
  EXPECT_EQ(item("renew"), std::string(1, '\x01'));
  EXPECT_TRUE(WidgetVault::needsRenewal());
  WidgetVault::setNeedsRenewal(false);
  EXPECT_FALSE(store->contains(WidgetVault::service, "renew"));

  WidgetVault::setMacs({});
  EXPECT_EQ(item("macs"), "[]");  // kept as the empty array, not removed
  WidgetVault::setPushToken("");
  EXPECT_EQ(WidgetVault::pushToken(), std::optional<std::string>(""));
  WidgetVault::setPushToken("abc");
  EXPECT_EQ(item("push-token"), "abc");
}

TEST_F(WidgetVaultFixture, DamagedOrOddItemsReadAsAbsentOrAsTheyStand) {
  struct Row {
    const char* bytes;
    bool readable;
  };
  for (const Row& row : {Row{R"({"token":"t","cloud":"https://c.example"})", true},
                         Row{R"({"token":"t","cloud":"not a url"})", false},
                         Row{R"({"cloud":"https://c.example"})", false},
                         Row{R"({"token":5,"cloud":"https://c.example"})", false},
                         Row{"not json", false}}) {
    put("credential", row.bytes);
    EXPECT_EQ(WidgetVault::credential().has_value(), row.readable) << row.bytes;
  }
  // Any bytes of "renew", none too, raise the flag.
  for (std::string bytes : {std::string("1"), std::string(), std::string("\x00\x02", 2)}) {
    put("renew", bytes);
    EXPECT_TRUE(WidgetVault::needsRenewal());
  }
  put("push-token", "ab\xff" "cd");
  EXPECT_EQ(WidgetVault::pushToken(), std::optional<std::string>("ab\xEF\xBF\xBD" "cd"));
  put("macs", R"(["a",3])");
  EXPECT_TRUE(WidgetVault::macs().empty());
  put("quick-apps", R"([{"bundleId":"b","name":"n"}])");  // "mac" missing
  EXPECT_TRUE(WidgetVault::quickApps().empty());
  put("quick-apps", R"([{"bundleId":"b","name":"n","mac":"m","icon":null}])");
  EXPECT_EQ(WidgetVault::quickApps(), (std::vector<QuickApp>{{"b", "n", "m", std::nullopt}}));
}

TEST_F(WidgetVaultFixture, QuickAppsKeepTheirIconsAndAreNotTrimmedToTheLimit) {
  std::vector<QuickApp> apps;
  for (int i = 0; i < 10; ++i)
    apps.push_back({"com.example.app" + std::to_string(i), "App " + std::to_string(i), "Studio",
                    i % 2 ? std::optional<std::vector<uint8_t>>({0, 1, 2, uint8_t(i)}) : std::nullopt});
  WidgetVault::setQuickApps(apps);
  EXPECT_EQ(WidgetVault::quickApps(), apps);
  EXPECT_EQ(WidgetVault::quickAppsLimit, 7u);
  const auto stored = *item("quick-apps");
  EXPECT_NE(stored.find(R"({"bundleId":"com.example.app0","name":"App 0","mac":"Studio"})"), std::string::npos);
  EXPECT_NE(stored.find(R"("icon":"AAECAQ==")"), std::string::npos) << stored;
}

TEST_F(WidgetVaultFixture, RememberingAMacAddsItTrimmedOnceAndCaseSensitively) {
  EXPECT_EQ(WidgetVault::remember("  Studio\n"), (std::vector<std::string>{"Studio"}));
  const int writes = store->calls(Op::write);
  EXPECT_EQ(WidgetVault::remember("Studio"), (std::vector<std::string>{"Studio"}));
  EXPECT_EQ(WidgetVault::remember(" \n "), (std::vector<std::string>{"Studio"}));
  EXPECT_EQ(store->calls(Op::write), writes);  // neither wrote
  EXPECT_EQ(WidgetVault::remember("studio"), (std::vector<std::string>{"Studio", "studio"}));
  EXPECT_EQ(WidgetVault::macs(), (std::vector<std::string>{"Studio", "studio"}));
}

TEST_F(WidgetVaultFixture, AFailedAddLeavesNoItemSoAReadBackSeesTheFailure) {
  // Each item holds a value; the add after the delete fails; the old value is gone with it.
  struct Case {
    const char* item;
    std::function<void()> fill;
    std::function<void()> replace;
    std::function<bool()> readsEmpty;
  };
  const std::vector<Case> cases = {
      {"credential", [] { WidgetVault::setCredential(WidgetCredential{"vorn_kept", "https://cloud.example"}); },
       [] { WidgetVault::setCredential(WidgetCredential{"vorn_new", "https://cloud.example"}); },
       [] { return !WidgetVault::credential(); }},
      {"macs", [] { WidgetVault::setMacs({"Studio"}); }, [] { WidgetVault::setMacs({"Studio", "Air"}); },
       [] { return WidgetVault::macs().empty(); }},
      {"quick-apps", [] { WidgetVault::setQuickApps({{"com.a", "A", "Studio", std::nullopt}}); },
       [] { WidgetVault::setQuickApps({}); }, [] { return WidgetVault::quickApps().empty(); }},
      {"push-token", [] { WidgetVault::setPushToken("old"); }, [] { WidgetVault::setPushToken("new"); },
       [] { return !WidgetVault::pushToken(); }},
      {"macs", [] { WidgetVault::setMacs({"Studio"}); }, [] { WidgetVault::remember("Air"); },
       [] { return WidgetVault::macs().empty(); }},
  };
  for (const auto& c : cases) {
    c.fill();
    ASSERT_TRUE(store->contains(WidgetVault::service, c.item)) << c.item;
    store->failNext(Op::write, platform::SecretStore::ioError);
    c.replace();
    EXPECT_FALSE(store->contains(WidgetVault::service, c.item)) << c.item;
    EXPECT_TRUE(c.readsEmpty()) << c.item;
  }
  // A delete that fails leaves the item as it was: the raised flag stays until a removal succeeds.
  WidgetVault::setNeedsRenewal(true);
  store->failNext(Op::remove, platform::SecretStore::ioError);
  WidgetVault::setNeedsRenewal(false);
  EXPECT_TRUE(WidgetVault::needsRenewal());
}
