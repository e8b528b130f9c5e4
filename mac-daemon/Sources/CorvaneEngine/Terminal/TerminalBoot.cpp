#include "CorvaneEngine/Terminal/TerminalBoot.h"

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Terminal/TerminalService.h"

namespace corvane {

TerminalBoot::TerminalBoot(boost::asio::io_context& context, bool isAvailable, std::function<Service()> make)
    : isAvailable_(isAvailable),
      make_(std::move(make)),
      queue_(std::make_unique<SerialQueue>(context, "corvane.terminal.boot")) {}

TerminalBoot::~TerminalBoot() = default;

std::shared_ptr<TerminalBoot> TerminalBoot::make(boost::asio::io_context& context, bool isAvailable,
                                                 std::function<Service()> make) {
  return std::shared_ptr<TerminalBoot>(new TerminalBoot(context, isAvailable, std::move(make)));
}

void TerminalBoot::post(std::function<void()> job) {
  queue_->post([keep = shared_from_this(), job = std::move(job)] { job(); });
}

void TerminalBoot::setLog(std::function<void(const std::string&)> log) {
  logger_.set(log);
  if (auto service = current_.get()) service->setLog(std::move(log));
}

void TerminalBoot::prepare(std::function<void(Service)> done) {
  post([this, done = std::move(done)] {
    failed_.set(false);
    auto service = ready();
    if (done) done(service);
  });
}

void TerminalBoot::withService(std::function<void(TerminalService&)> body) {
  post([this, body = std::move(body)] {
    if (auto service = ready()) body(*service);
  });
}

void TerminalBoot::ifReady(std::function<void(TerminalService&)> body) {
  post([this, body = std::move(body)] {
    if (auto service = current_.get()) body(*service);
  });
}

void TerminalBoot::startSweeps() {
  post([this] {
    sweeps_.set(true);
    if (auto service = current_.get()) service->startSweeping(sweepInterval);
  });
}

TerminalBoot::Service TerminalBoot::ready() {
  if (auto service = current_.get()) return service;
  if (!isAvailable_ || failed_.get()) return nullptr;
  auto log = logger_.get();
  auto service = make_ ? make_() : nullptr;
  if (!service) {
    failed_.set(true);
    if (log) log("terminal · o tmux não ficou pronto · desligado até ligarem de novo");
    return nullptr;
  }
  if (log) service->setLog(log);
  if (sweeps_.get()) service->startSweeping(sweepInterval);
  current_.set(service);
  if (log) log("terminal · tmux pronto");
  return service;
}

}  // namespace corvane
