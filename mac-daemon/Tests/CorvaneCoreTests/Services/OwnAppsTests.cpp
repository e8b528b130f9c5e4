#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CorvaneCore/Services/OwnApps.h"

using namespace corvane;

TEST(OwnAppsIdentity, BundleHelperAndNameTests) {
  struct Row {
    std::optional<std::string> id;
    bool own, helper;
  };
  const Row rows[] = {
      {"com.qorm.vorn.host", true, false},         {"com.qorm.vorn", true, false},
      {"com.qorm.vorn.host.rodazi", false, true},  {"com.qorm.vorn.host.agent", false, true},
      {"com.qorm.vorn.hostx", false, false},       {"com.qorm.vorn.host.", false, true},
      {"COM.QORM.VORN.HOST", false, false},        {std::nullopt, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id.value_or("<none>"));
    EXPECT_EQ(OwnApps::isOwn(r.id), r.own);
    EXPECT_EQ(OwnApps::isOwnHelper(r.id), r.helper);
  }
  EXPECT_TRUE(OwnApps::isOwnHelper(std::string(OwnApps::macRodaziBundleId)));
  EXPECT_FALSE(OwnApps::isOwn(std::string(OwnApps::macRodaziBundleId)));

  EXPECT_TRUE(OwnApps::isOwnName(std::string("Wendrel Host")));
  EXPECT_FALSE(OwnApps::isOwnName(std::string("wendrel host")));
  EXPECT_FALSE(OwnApps::isOwnName(std::nullopt));
}

TEST(OwnAppsIdentity, AgentNamesAndHiddenOwners) {
  EXPECT_EQ(std::string(OwnApps::hostAgentLabel), "com.qorm.vorn.host.agent");
  EXPECT_EQ(std::string(OwnApps::hostAgentPlistName), std::string(OwnApps::hostAgentLabel) + ".plist");
  EXPECT_EQ(OwnApps::hiddenOwners().size(), 9u);
  for (const char* in : {"Dock", "Vorn", "Wendrel Host", "WindowManager"}) EXPECT_TRUE(OwnApps::hiddenOwners().count(in)) << in;
  for (const char* out : {"Finder", "loginwindow"}) EXPECT_FALSE(OwnApps::hiddenOwners().count(out)) << out;
}
