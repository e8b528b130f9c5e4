#pragma once
// A tmux server and control clients in memory: sessions as records, control clients that
// record every line sent and let the test deliver tmux's events and the client's end.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneEngine/Terminal/TerminalAppWindow.h"
#include "CorvaneEngine/Terminal/TmuxServer.h"

namespace corvane::test {

struct FakeControl final : TmuxControlling {
  TerminalSessionName session;
  std::function<void(TmuxControlEvent)> onEvent;
  std::function<void()> onEnd;
  std::vector<std::string> lines;
  bool started = false;
  bool closed = false;

  void start(std::function<void(TmuxControlEvent)> e, std::function<void()> end) override {
    started = true;
    onEvent = std::move(e);
    onEnd = std::move(end);
  }
  void send(std::string_view line) override { lines.emplace_back(line); }
  void close() override { closed = true; }

  void emit(TmuxControlEvent event) {
    if (onEvent) onEvent(std::move(event));
  }
  void reply(std::vector<std::string> replyLines = {}, bool ok = true) {
    emit({TmuxControlEvent::Reply{0, ok, std::move(replyLines)}});
  }
  void output(std::string bytes, int64_t pane = 3) { emit({TmuxControlEvent::Output{pane, std::move(bytes)}}); }
  void end() {
    if (onEnd) onEnd();
  }
};

struct FakeTmux final : TmuxRunning {
  std::vector<TmuxSessionRecord> records;
  std::vector<std::shared_ptr<FakeControl>> controls;
  std::vector<std::string> calls;
  bool createFails = false;
  bool controlFails = false;
  std::optional<std::string> identity = std::string("server-1");

  std::optional<std::string> serverIdentity() override { return identity; }
  int listings = 0;
  std::function<void()> onListing;  // runs at each listing, e.g. to make it slow
  std::vector<TmuxSessionRecord> sessions() override {
    ++listings;
    if (onListing) onListing();
    return records;
  }
  bool newSession(TerminalSessionName name, TerminalSize size, std::string_view cwd, std::string_view token,
                  std::string_view device, std::string* failure = nullptr) override {
    calls.push_back("new " + name.text() + " " + std::string(cwd) + " " + std::string(token) + " " +
                    std::string(device) + " " + std::to_string(size.cols) + "x" + std::to_string(size.rows));
    if (createFails) {
      if (failure) *failure = "o tmux saiu com o código 1 · no space left";
      return false;
    }
    TmuxSessionRecord r;
    r.name = name;
    r.token = std::string(token);
    r.device = std::string(device);
    r.title = "zsh";
    r.cwd = std::string(cwd);
    r.cols = size.cols;
    r.rows = size.rows;
    records.push_back(r);
    return true;
  }
  void killSession(TerminalSessionName name) override {
    calls.push_back("kill " + name.text());
    std::erase_if(records, [&](const TmuxSessionRecord& r) { return r.name == name; });
  }
  void killServer() override {
    calls.push_back("killServer");
    records.clear();
  }
  std::shared_ptr<TmuxControlling> control(TerminalSessionName name) override {
    if (controlFails) return nullptr;
    auto c = std::make_shared<FakeControl>();
    c->session = name;
    controls.push_back(c);
    return c;
  }

  // The pane's terminal, when the test gives one: each look waits until the test answers it.
  std::optional<std::string> tty;
  std::mutex lookLock;
  std::condition_variable lookChanged;
  int looksAsked = 0;
  std::optional<bool> lookAnswer;  // taken by the waiting look
  std::optional<std::string> paneTty(TerminalSessionName) override { return tty; }
  std::optional<bool> holdsInput(const std::string&) override {
    std::unique_lock l(lookLock);
    ++looksAsked;
    lookChanged.notify_all();
    lookChanged.wait(l, [&] { return lookAnswer.has_value(); });
    return *std::exchange(lookAnswer, std::nullopt);
  }
  // Answers the look under way (the next one, when none waits yet).
  void answerLook(bool holds) {
    std::lock_guard l(lookLock);
    lookAnswer = holds;
    lookChanged.notify_all();
  }
  // Waits (in real time, a look runs on a thread of its own) until `n` looks were asked.
  bool waitForLooks(int n) {
    std::unique_lock l(lookLock);
    return lookChanged.wait_for(l, std::chrono::seconds(10), [&] { return looksAsked >= n; });
  }

  // A listed session made without the service.
  void add(uint32_t number, std::string token = "t", std::string device = "d", int64_t normalClients = 0) {
    TmuxSessionRecord r;
    r.name = *TerminalSessionName::make(number);
    r.token = std::move(token);
    r.device = std::move(device);
    r.title = "zsh";
    r.cwd = "/";
    r.cols = 80;
    r.rows = 24;
    r.normalClients = normalClients;
    records.push_back(r);
  }
};

struct FakeWindow final : TerminalWindowOpening {
  std::vector<TerminalSessionName> opened;
  std::optional<std::string> failWith;
  void open(TerminalSessionName session, std::function<void(std::string)> failure) override {
    opened.push_back(session);
    if (failWith && failure) failure(*failWith);
  }
};

}  // namespace corvane::test
