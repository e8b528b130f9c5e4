// Both forms of the link on this machine, briefly, with an echo on the host's
// side: bytes cross unchanged and in order, the round trip carries the
// profile's delay, and nothing the link made outlives it. The namespaces form
// is skipped where the machine refuses namespaces or TUN (in CI that fails).
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ShapedLink/ShapedLink.h"
#include "../../../mac-daemon/Tests/RealSystem.h"

using namespace shaped;
using namespace std::chrono_literals;

namespace {

// Entries of a folder whose names start with `prefix`.
std::vector<std::string> formsEntries(const char* folder, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder)) {
    while (auto* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

// An echo on every interface, for one connection.
class FormsEcho {
 public:
  FormsEcho() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[65536];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) ::send(fd, buf, std::size_t(n), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  ~FormsEcho() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace

class ShapedLinkForms : public ::testing::TestWithParam<const char*> {};

TEST_P(ShapedLinkForms, BytesCrossInOrderWithTheProfilesDelayAndNothingIsLeftBehind) {
  const std::string form = GetParam();
  const std::string ours = "vsl-" + std::to_string(::getpid()) + "-";
  const std::string ourDevices = "vs" + std::to_string(::getpid()) + "x";
  LinkProfile profile{"test", 10'000'000, 40ms, 0.0, 100ms};
  {
    std::string why;
    auto link = ShapedLink::open(profile, why, form);
    if (!link) SKIP_UNLESS_CI("namespaces or TUN refused here: " + why);
    EXPECT_EQ(link->losesPackets(), form == "netns") << link->form();
    FormsEcho echo;
    const int fd = link->connect(echo.port());
    ASSERT_GE(fd, 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // 200 kB of counting bytes, echoed whole and in order, plus one timed round trip.
    std::vector<uint8_t> sent(200'000);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 7 + i / 251);
    std::thread writer([&] { ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL); });
    std::vector<uint8_t> got(sent.size());
    std::size_t have = 0;
    while (have < got.size()) {
      const ssize_t n = ::recv(fd, got.data() + have, got.size() - have, 0);
      if (n <= 0) break;
      have += std::size_t(n);
    }
    writer.join();
    ASSERT_EQ(have, sent.size());
    EXPECT_TRUE(got == sent);
    const auto t0 = std::chrono::steady_clock::now();
    char ping = 'p';
    ASSERT_EQ(::send(fd, &ping, 1, MSG_NOSIGNAL), 1);
    ASSERT_EQ(::recv(fd, &ping, 1, 0), 1);
    const auto rtt = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(rtt, 40ms);
    EXPECT_LT(rtt, 2s);
    ::close(fd);
  }
  EXPECT_TRUE(formsEntries("/run/netns", ours).empty());
  EXPECT_TRUE(formsEntries("/sys/class/net", ourDevices).empty());
}

INSTANTIATE_TEST_SUITE_P(BothForms, ShapedLinkForms, ::testing::Values("netns", "relay"));
