// The account check through PAM, over service files of the test's own: a
// stack that checks the password it is handed, one that never asks for it,
// and one that refuses everything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/PamAccountPassword.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Kind = AccountPasswordCheck::Kind;

class PamAccountPasswordTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("vorn-pam-" + std::to_string(::getpid()));

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The checker reads the password from its input, as the module hands it over.
    auto script = dir / "check.sh";
    write(script, "#!/bin/sh\npw=$(tr -d '\\000')\n[ \"$pw\" = \"right one\" ]\n");
    fs::permissions(script, fs::perms::owner_all);
    // Shaped as the system's common stack: the checker, else a refusal.
    write(dir / "checks", "auth [success=1 default=ignore] pam_exec.so quiet expose_authtok " + script.string() +
                              "\nauth requisite pam_deny.so\nauth required pam_permit.so\n");
    write(dir / "permits", "auth required pam_permit.so\n");
    write(dir / "denies", "auth required pam_deny.so\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  AccountPasswordCheck check(const std::string& service, std::string_view password) {
    PamAccountPassword pam(PamAccountPassword::currentUser().value_or("root"), service, dir);
    return pam.check(password);
  }
};

TEST_F(PamAccountPasswordTest, AnswersTheStacksPrompt) {
  struct Row {
    std::string service, password;
    Kind kind;
  };
  const std::vector<Row> rows{
      {"checks", "right one", Kind::accepted},
      {"checks", "wrong one", Kind::wrongPassword},
      {"checks", "right one ", Kind::wrongPassword},
      {"checks", "", Kind::wrongPassword},
      {"denies", "right one", Kind::wrongPassword},
      // A stack that lets anyone in without asking proves nothing.
      {"permits", "anything", Kind::unavailable},
  };
  for (const auto& r : rows) EXPECT_EQ(check(r.service, r.password).kind, r.kind) << r.service << " " << r.password;
}

TEST_F(PamAccountPasswordTest, AMissingStackIsReportedNotAccepted) {
  auto c = check("nowhere", "right one");
  EXPECT_NE(c.kind, Kind::accepted);
  if (c.kind == Kind::unavailable) {
    EXPECT_FALSE(c.message.empty());
    EXPECT_EQ(c.message.find("right one"), std::string::npos);
  }
}

TEST(PamAccountPassword, TheSystemCheckIsForThisProcessesUser) {
  auto user = PamAccountPassword::currentUser();
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->empty());
  EXPECT_NE(systemAccountPassword(), nullptr);
}

}  // namespace
}  // namespace platform
