#include <gtest/gtest.h>

#include <set>

#include "CorvaneApp/NetworkInterfaces.h"
#include "CorvaneApp/TokenGenerator.h"
#include "CorvaneCore/Pairing/PairingLink.h"

using namespace corvane;

TEST(TokenGenerator, ThirtyTwoCharactersFromTheAlphabet) {
  std::set<std::string> seen;
  std::set<char> used;
  for (int i = 0; i < 200; ++i) {
    auto t = TokenGenerator::make();
    ASSERT_EQ(t.size(), 32u);
    ASSERT_EQ(t.rfind("corvane-", 0), 0u);
    for (char c : t.substr(8)) {
      ASSERT_NE(TokenGenerator::alphabet.find(c), std::string_view::npos) << c;
      used.insert(c);
    }
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 200u);
  // 4800 draws over 57 characters reach every one of them.
  EXPECT_EQ(used.size(), 57u);
}

TEST(NetworkInterfaces, TailscaleLanAndBonjour) {
  std::vector<NetworkInterfaces::Address> addrs = {
      {"lo0", "127.0.0.1"}, {"en0", "192.168.1.20"}, {"utun3", "100.101.102.103"}, {"en1", "169.254.3.4"}};
  EXPECT_EQ(NetworkInterfaces::tailscaleIPv4(addrs), "100.101.102.103");
  EXPECT_EQ(NetworkInterfaces::lanIPv4Addresses(addrs), (std::vector<std::string>{"192.168.1.20", "169.254.3.4"}));
  // Linux names the same interfaces its own ways; bridges, containers' links and tunnels stay out.
  std::vector<NetworkInterfaces::Address> linux = {
      {"lo", "127.0.0.1"},     {"eth0", "192.0.2.2"},     {"enp3s0", "10.0.0.7"}, {"wlp2s0", "192.168.4.9"},
      {"wlan0", "192.168.5.3"}, {"docker0", "172.17.0.1"}, {"virbr0", "192.168.122.1"}, {"tailscale0", "100.90.1.2"},
      {"veth1a2b", "10.200.0.1"}};
  EXPECT_EQ(NetworkInterfaces::lanIPv4Addresses(linux),
            (std::vector<std::string>{"192.0.2.2", "10.0.0.7", "192.168.4.9", "192.168.5.3"}));
  struct Case {
    const char* address;
    bool tailscale;
  } cases[] = {{"100.128.0.1", false}, {"100.64.0.1", true}, {"100.127.255.254", true}, {"100.63.0.1", false},
               {"10.0.0.1", false},    {"100.64.0", false},  {"100.64.0.1.5", false},   {"x.64.0.1", false}};
  for (const auto& c : cases) EXPECT_EQ(PairingAddresses::isTailscale(c.address), c.tailscale) << c.address;
  EXPECT_EQ(NetworkInterfaces::bonjourHostName("Studio"), "Studio.local");
  EXPECT_EQ(NetworkInterfaces::bonjourHostName(""), std::nullopt);
  // The real machine has at least its loopback address.
  bool loopback = false;
  for (const auto& a : NetworkInterfaces::ipv4Addresses()) loopback |= a.address == "127.0.0.1";
  EXPECT_TRUE(loopback);
}
