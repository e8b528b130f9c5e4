// The device's internet path: the online rule over links, addresses and
// default routes, the watch over a scripted source, and the kernel reader.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "TethraKit/Connection/AccountValues.h"

namespace internet_path_tests {

using namespace tethra;
using K = PathNotice::Kind;

PathNotice link(int64_t index, bool up, bool loopback = false) { return {K::link, index, "if" + std::to_string(index), up, loopback, {}}; }
PathNotice address(int64_t index, std::string key = "a") { return {K::address, index, {}, false, false, std::move(key)}; }
PathNotice route(std::string key = "r") { return {K::defaultRoute, 0, {}, false, false, std::move(key)}; }

TEST(PathState, OnlineRule) {
  struct Case {
    const char* name;
    std::vector<PathNotice> notices;
    bool online;
  } cases[] = {
      {"nothing known", {}, false},
      {"up with an address and a route", {link(2, true), address(2), route()}, true},
      {"no default route", {link(2, true), address(2)}, false},
      {"route gone", {link(2, true), address(2), route(), {K::defaultRouteGone, 0, {}, false, false, "r"}}, false},
      {"one of two routes gone", {link(2, true), address(2), route("a"), route("b"), {K::defaultRouteGone, 0, {}, false, false, "a"}}, true},
      {"interface down", {link(2, false), address(2), route()}, false},
      {"loopback only", {link(1, true, true), address(1), route()}, false},
      {"no address", {link(2, true), route()}, false},
      {"address gone", {link(2, true), address(2), route(), {K::addressGone, 2, {}, false, false, "a"}}, false},
      {"address on another interface", {link(2, true), address(3), route()}, false},
      {"link gone", {link(2, true), address(2), route(), {K::linkGone, 2, {}, false, false, {}}}, false},
      {"goes down later", {link(2, true), address(2), route(), link(2, false)}, false},
  };
  for (const auto& c : cases) {
    PathState state;
    for (const auto& n : c.notices) state.apply(n);
    EXPECT_EQ(state.isOnline(), c.online) << c.name;
  }
}

TEST(InternetPath, FollowsEachReportOfItsSource) {
  boost::asio::io_context io;
  auto drain = [&] {
    io.restart();
    io.poll();
  };
  auto source = std::make_shared<ScriptedPathSource>();
  InternetPath path;
  path.watch(io, source);
  drain();
  EXPECT_TRUE(path.online()) << "online until the first report";
  source->report({link(2, true), address(2)});
  drain();
  EXPECT_FALSE(path.online());
  source->report({route()});
  drain();
  EXPECT_TRUE(path.online());
  EXPECT_EQ(path.reports(), 2u);
  // A second watch while one runs changes nothing.
  auto ignored = std::make_shared<ScriptedPathSource>();
  path.watch(io, ignored);
  ignored->report({link(2, false)});
  drain();
  EXPECT_TRUE(path.online());
  path.stop();
  source->report({link(2, false)});
  drain();
  EXPECT_TRUE(path.online()) << "a stopped watch keeps its last verdict";
}

TEST(InternetPath, KernelReaderReportsThisMachineOnce) {
  boost::asio::io_context io;
  InternetPath path;
  path.watch(io);
  for (int i = 0; i < 200 && path.reports() == 0; ++i) io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(path.reports(), 1u);
  io.restart();
  io.poll();
  EXPECT_EQ(path.reports(), 1u) << "the opening dumps make one report";
  const auto state = path.state();
  bool loopback = false;
  for (const auto& [index, l] : state.links) loopback = loopback || (l.loopback && l.name == "lo");
  EXPECT_TRUE(loopback);
  EXPECT_EQ(path.online(), state.isOnline());
  path.stop();
  io.restart();
  io.poll();
}

}  // namespace internet_path_tests
