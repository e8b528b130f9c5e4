#pragma once
// Test support for everything that calls outside HTTPS services: a loopback
// HTTPS server with a certificate authority made at run time, whose answers
// are scripted per method and path and which records every request; and a
// scripted session that answers callers in virtual time without a socket.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Net/HttpsSession.h"

namespace corvane::test {

struct StandInReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // When not empty, the body goes out chunked in these pieces (no announced length).
  std::vector<std::string> pieces{};
  std::chrono::milliseconds delay{0};  // real time before the answer
  bool silent = false;  // reads the request and never answers
};

struct StandInRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

class HttpsStandIn {
 public:
  HttpsStandIn();
  ~HttpsStandIn();
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  // Answers `method` on `target` (path with its query, or the path alone to
  // take any query) with `reply`, every time until scripted again. Anything
  // unscripted is answered 404 with an empty body.
  void answer(const std::string& method, const std::string& target, StandInReply reply);

  // "https://localhost:<port>"; the certificate also names 127.0.0.1.
  std::string url() const;
  unsigned short port() const;
  // The authority that issued the server's certificate, as PEM and as a file
  // (owned by the stand-in, removed with it).
  const std::string& authorityPem() const;
  const std::filesystem::path& authorityFile() const;

  std::vector<StandInRequest> requests() const;

  // While set, new connections are accepted and never spoken to, not even the
  // TLS handshake.
  void neverSpeak(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A session that never opens a socket: each request is recorded and answered
// by the next scripted step, in virtual time. A step without an answer is a
// server that never speaks: the request fails with a time-out once its idle
// time has passed on HostClock.
class ScriptedHttpsSession final : public HttpsSession {
 public:
  struct Step {
    std::optional<HttpsResult> answer;  // nothing: silence until the time-out
    HostClock::duration after{0};        // virtual time before the answer
  };

  void push(Step step);
  void push(int status, std::string body = {});
  std::vector<HttpsRequest> requests() const;

  boost::asio::awaitable<HttpsResult> send(HttpsRequest request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  std::vector<HttpsRequest> requests_;
};

}  // namespace corvane::test
