// The push environment read from a package's provisioning profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VornTurnActivity/PushEnvironment.h"

namespace PE = tethra::PushEnvironment;

namespace pushenvtest {

// A signed container's bytes around a property list with these entitlements.
std::string profile(const std::string& entitlements) {
  return std::string("\x30\x82\x01\x02signed-head", 15) +
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
         "<key>Name</key><string>Team</string><key>Entitlements</key>" +
         entitlements + "</dict></plist>\n\x01\x02signature-tail";
}

std::string_view of(const std::string& bytes) {
  return PE::fromProfile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void write(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace pushenvtest

TEST(PushEnvironment, TheProfilesEntitlementNamesTheEnvironment) {
  using pushenvtest::of;
  using pushenvtest::profile;
  struct Row {
    std::string bytes;
    std::string_view environment;
  };
  const std::vector<Row> rows = {
      {profile("<dict><key>aps-environment</key><string>development</string></dict>"), PE::sandbox},
      {profile("<dict><key>aps-environment</key><string>production</string></dict>"), PE::production},
      {profile("<dict><key>aps-environment</key><string>Development</string></dict>"), PE::production},
      {profile("<dict><key>aps-environment</key><true/><key>com.apple.developer.aps-environment</key>"
               "<string>development</string></dict>"),
       PE::sandbox},
      {profile("<dict><key>com.apple.developer.aps-environment</key><string>development</string></dict>"), PE::sandbox},
      {profile("<dict><key>other</key><string>development</string></dict>"), PE::production},
      {profile("<string>development</string>"), PE::production},  // entitlements not a dictionary
      {profile("<dict><key>aps-environment</key><string>development</string>"), PE::production},  // does not parse
      {"no list here </plist>", PE::production},
      {"<?xml version=\"1.0\"?><plist><dict>", PE::production},  // no end of the list
      {"<?xml version=\"1.0\"?><plist><array/></plist>", PE::production},
      {"", PE::production},
  };
  for (const auto& row : rows) EXPECT_EQ(of(row.bytes), row.environment) << row.bytes;
}

TEST(PushEnvironment, ABundleIsJudgedByItsFirstReadableProfile) {
  const auto root = std::filesystem::path(::testing::TempDir()) / "push-environment-bundles";
  std::filesystem::remove_all(root);
  const auto sandboxProfile =
      pushenvtest::profile("<dict><key>aps-environment</key><string>development</string></dict>");
  const auto productionProfile =
      pushenvtest::profile("<dict><key>aps-environment</key><string>production</string></dict>");
  pushenvtest::write(root / "device.app" / "embedded.mobileprovision", sandboxProfile);
  pushenvtest::write(root / "mac.app" / "Contents" / "embedded.provisionprofile", sandboxProfile);
  pushenvtest::write(root / "both.app" / "embedded.mobileprovision", productionProfile);
  pushenvtest::write(root / "both.app" / "Contents" / "embedded.provisionprofile", sandboxProfile);
  std::filesystem::create_directories(root / "bare.app");
  EXPECT_EQ(PE::of(root / "device.app"), PE::sandbox);
  EXPECT_EQ(PE::of(root / "mac.app"), PE::sandbox);
  EXPECT_EQ(PE::of(root / "both.app"), PE::production);
  EXPECT_EQ(PE::of(root / "bare.app"), PE::production);
  EXPECT_EQ(PE::of(root / "missing.app"), PE::production);
  std::filesystem::remove_all(root);
}

TEST(PushEnvironment, AProgramOutsideAPackageIsJudgedByItsOwnFolder) {
  // The test program runs from the build folder, beside no provisioning profile.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(PE::mainBundle(), self.parent_path());
  EXPECT_EQ(PE::current(), PE::production);
}
