#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

#include "RodaziMac/HostLink.h"

namespace rodazi {
namespace {

struct LinkCase {
  const char* name;
  std::string text;
  bool usable;
};

TEST(HostLink, DecodesOnlyAStrictLink) {
  const LinkCase cases[] = {
      {"empty input", "", false},
      {"not json", "port=4820", false},
      {"not an object", "[1,2]", false},
      {"empty token", R"({"token":"","port":4820,"hostPid":77})", false},
      {"token not text", R"({"token":5,"port":4820,"hostPid":77})", false},
      {"no token", R"({"port":4820,"hostPid":77})", false},
      {"port as text", R"({"token":"t","port":"4820","hostPid":77})", false},
      {"port with a fraction", R"({"token":"t","port":4820.5,"hostPid":77})", false},
      {"port beyond int64", R"({"token":"t","port":9223372036854775808,"hostPid":77})", false},
      {"no port", R"({"token":"t","hostPid":77})", false},
      {"hostPid 2^31", R"({"token":"t","port":4820,"hostPid":2147483648})", false},
      {"hostPid below int32", R"({"token":"t","port":4820,"hostPid":-2147483649})", false},
      {"no hostPid", R"({"token":"t","port":4820})", false},
      {"fingerprint not text", R"({"token":"t","port":4820,"hostPid":77,"fingerprint":3})", false},
      {"no fingerprint", R"({"token":"t","port":4820,"hostPid":77})", true},
      {"null fingerprint", R"({"token":"t","port":4820,"hostPid":77,"fingerprint":null})", true},
      {"extra keys", R"({"token":"t","port":4820,"hostPid":77,"fingerprint":"AB:CD","mode":"x","n":[1]})", true},
      {"hostPid at int32's top", R"({"token":"t","port":4820,"hostPid":2147483647})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostLink::decode(c.text).has_value(), c.usable);
  }
}

TEST(HostLink, KeepsEveryField) {
  auto link = HostLink::decode(R"({"token":"secret-1","port":4820,"hostPid":4242,"fingerprint":"AB:CD"})");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->token, "secret-1");
  EXPECT_EQ(link->port, 4820);
  EXPECT_EQ(link->hostPid, 4242);
  EXPECT_EQ(link->fingerprint, "AB:CD");
  auto bare = HostLink::decode(R"({"token":"t","port":1,"hostPid":2,"fingerprint":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->fingerprint);
}

// The link arrives in pieces and counts only once the writer closes the pipe.
TEST(HostLink, ReadsUntilTheWriterCloses) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([w = fds[1]] {
    std::string a = R"({"token":"t","port":48)", b = R"(20,"hostPid":9})";
    EXPECT_EQ(::write(w, a.data(), a.size()), static_cast<ssize_t>(a.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(w, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    ::close(w);
  });
  auto link = HostLink::read(fds[0]);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->port, 4820);
  EXPECT_EQ(link->hostPid, 9);
}

}  // namespace
}  // namespace rodazi
