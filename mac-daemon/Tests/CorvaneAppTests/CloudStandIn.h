#pragma once
// The cloud service as the host's relays and account watch meet it in tests:
// the HTTPS stand-in (a test authority's certificate, answers scripted per
// path) reached through a real HTTPS session, under a virtual clock that moves
// only when a test says so. Requests travel over real sockets, so the
// application's queue runs in real time until the stand-in has answered.
#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "Support/HttpsStandIn.h"
#include "TempHome.h"

namespace cloud_stand_in {

inline constexpr const char* accountToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
inline constexpr const char* pushReply = R"({"devices":2,"sent":1,"unregistered":1,"failed":0})";

struct CloudStandInTest : VirtualTimeHome {
  corvane::test::HttpsStandIn cloud;
  std::shared_ptr<corvane::HttpsSession> session =
      std::make_shared<corvane::HttpsClient>(corvane::HttpsClient::Options{false, cloud.authorityFile(), {}});
  std::optional<std::string> token = std::string(accountToken);
  mutable std::mutex linesMutex;
  std::vector<std::string> lines;

  corvane::CloudAccess access() {
    corvane::CloudAccess a;
    a.token = [this] { return token; };
    a.baseURL = [this] { return cloud.url(); };
    a.session = session;
    return a;
  }
  std::function<void(const std::string&)> log() {
    return [this](const std::string& line) {
      std::lock_guard guard(linesMutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> logLines() const {
    std::lock_guard guard(linesMutex);
    return lines;
  }
  bool logged(const std::string& text) const {
    auto all = logLines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  int64_t count(const std::string& text) const {
    auto all = logLines();
    return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l == text; });
  }

  // Requests the stand-in received for this method and path (query ignored).
  std::vector<corvane::test::StandInRequest> sent(const std::string& method, const std::string& path) const {
    std::vector<corvane::test::StandInRequest> out;
    for (auto& r : cloud.requests())
      if (r.method == method && r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
    return out;
  }
  static boost::json::object body(const corvane::test::StandInRequest& r) { return boost::json::parse(r.body).as_object(); }

  // Runs the queue in real time, the virtual clock standing still, until `done` holds.
  bool settle(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      ctx.restart();
      ctx.run_for(std::chrono::milliseconds(5));
    }
    ctx.restart();
    ctx.poll();
    return done();
  }
  // Lets requests already on their way reach the stand-in and be answered.
  void drain() {
    const auto quietFor = std::chrono::milliseconds(150);
    auto seen = cloud.requests().size();
    auto quietSince = std::chrono::steady_clock::now();
    const auto giveUp = quietSince + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
      ctx.restart();
      ctx.run_for(std::chrono::milliseconds(5));
      const auto now = cloud.requests().size();
      if (now != seen) {
        seen = now;
        quietSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quietSince > quietFor) {
        break;
      }
    }
    ctx.restart();
    ctx.poll();
  }
};

}  // namespace cloud_stand_in
