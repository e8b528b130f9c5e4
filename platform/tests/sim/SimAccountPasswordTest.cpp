// The stand-in Mac's account check agrees with its lock screen.
#include "SimFixture.h"

namespace platform::sim::testing {

TEST_F(SimFixture, AccountCheckUsesTheLoginPassword) {
  auto account = mac->accountPassword();
  // No password set: nothing is accepted, the empty text included.
  EXPECT_EQ(account->check("").kind, AccountPasswordCheck::Kind::wrongPassword);
  EXPECT_EQ(account->check("anything").kind, AccountPasswordCheck::Kind::wrongPassword);

  mac->setLoginPassword("correct horse");
  EXPECT_EQ(account->check("correct horse").kind, AccountPasswordCheck::Kind::accepted);
  EXPECT_EQ(account->check("correct hors").kind, AccountPasswordCheck::Kind::wrongPassword);
  EXPECT_EQ(account->check("correct horse ").kind, AccountPasswordCheck::Kind::wrongPassword);

  // The same check is handed out with the other facilities.
  ASSERT_TRUE(p.accountPassword);
  EXPECT_EQ(p.accountPassword->check("correct horse").kind, AccountPasswordCheck::Kind::accepted);
  EXPECT_EQ(p.accountPassword->check("wrong").kind, AccountPasswordCheck::Kind::wrongPassword);

  // Checking types nothing anywhere.
  EXPECT_TRUE(mac->journal("event").empty());

  std::weak_ptr<SimMac> weak = mac;
  mac.reset();
  p = {};
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(account->check("correct horse").kind, AccountPasswordCheck::Kind::unavailable);
}

}  // namespace platform::sim::testing
