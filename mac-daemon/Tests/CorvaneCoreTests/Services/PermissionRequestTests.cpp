#include <gtest/gtest.h>

#include "CorvaneCore/Services/PermissionPane.h"

using namespace corvane;

TEST(PermissionRequest, QuestionTrimsButNeverShortens) {
  const std::string opening = "Rodazi needs Full Disk Access";
  const std::string ending =
      ". Open System Settings on the Mac? Turn on Wendrel Host there (use + if it isn't listed), then choose Quit & "
      "Reopen.";
  EXPECT_EQ(PermissionRequest::question("  read your Mail folder \n"), opening + " to read your Mail folder" + ending);
  EXPECT_EQ(PermissionRequest::question(" \n\t \r\n"), opening + ending);
  EXPECT_EQ(PermissionRequest::question(""), opening + ending);
  EXPECT_EQ(PermissionRequest::question("a\nb"), opening + " to a\nb" + ending);  // inner breaks stay
  // Unicode's blanks and breaks: no-break space, next line, line and paragraph separators, ideographic space.
  EXPECT_EQ(PermissionRequest::question("\u00A0\u2028 read Mail\u0085\u2029\u3000"), opening + " to read Mail" + ending);
  EXPECT_EQ(PermissionRequest::question("\u00A0\u2028"), opening + ending);
  const std::string longWhy(300, 'x');
  EXPECT_EQ(PermissionRequest::question(longWhy), opening + " to " + longWhy + ending);
}

TEST(PermissionRequest, ConstantsAndStates) {
  EXPECT_EQ(PermissionRequest::options(), (std::vector<std::string>{"Open System Settings", "Not now"}));
  EXPECT_EQ(PermissionRequest::fullDiskAccess, "full_disk_access");
  EXPECT_EQ(PermissionRequest::longestWhy, 120u);
  EXPECT_EQ(PermissionRequest::questionPrefix, "permission-");
  using S = PermissionRequest::State;
  for (auto s : {S::granted, S::opened, S::declined}) {
    EXPECT_EQ(PermissionRequest::stateFrom(PermissionRequest::rawValue(s)), s);
  }
  EXPECT_EQ(PermissionRequest::rawValue(S::opened), "opened");
  EXPECT_EQ(PermissionRequest::stateFrom("Opened"), std::nullopt);
  EXPECT_EQ(PermissionRequest::stateFrom(""), std::nullopt);
  EXPECT_EQ(PermissionPanes::from("Privacy_Microphone"), PermissionPane::microphone);
  EXPECT_EQ(PermissionPanes::from("privacy_microphone"), std::nullopt);
}
