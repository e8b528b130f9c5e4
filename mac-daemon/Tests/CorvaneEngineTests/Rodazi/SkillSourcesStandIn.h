#pragma once
// The HTTPS stand-in as every outside skill source at once: the registry and
// the public skills index on "localhost", the audit service on "127.0.0.1"
// (the certificate names both, so the two paced hosts differ).
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <string>

#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "Support/HttpsStandIn.h"

namespace corvane::test {

// The skill sources' settings pointed at the stand-in.
inline OutsideServices skillSourcesAt(const HttpsStandIn& standIn) {
  OutsideServices s;
  s.registry = standIn.url();
  s.skillsIndex = standIn.url();
  s.audit = "https://127.0.0.1:" + std::to_string(standIn.port());
  return s;
}

class SkillSourcesTest : public ::testing::Test {
 protected:
  HttpsStandIn standIn;
  std::shared_ptr<HttpsSession> session =
      std::make_shared<HttpsClient>(HttpsClient::Options{false, standIn.authorityFile(), {}});
  OutsideServices services = skillSourcesAt(standIn);

  // Runs one operation to its end in real time.
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
    io.run();
    return future.get();
  }
};

}  // namespace corvane::test
