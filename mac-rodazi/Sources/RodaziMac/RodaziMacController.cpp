#include "RodaziMac/RodaziMacController.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/KitResources.h"
#include "TethraKit/Voice/VoiceValues.h"

namespace rodazi {

std::shared_ptr<RodaziMacController> RodaziMacController::make(boost::asio::io_context& main, HostLink link,
                                                               std::shared_ptr<LocalViewer> viewer,
                                                               Process process) {
  return std::shared_ptr<RodaziMacController>(
      new RodaziMacController(main, std::move(link), std::move(viewer), std::move(process)));
}

RodaziMacController::RodaziMacController(boost::asio::io_context& main, HostLink link,
                                         std::shared_ptr<LocalViewer> viewer, Process process)
    : main_(main), link_(std::move(link)), viewer_(std::move(viewer)), process_(std::move(process)) {}

void RodaziMacController::start() {
  auto bundle = tethra::KitResources::inApplication(process_.appPackage);
  if (!bundle) {
    end(missingResourcesLine, missingResourcesStatus);
    return;
  }
  // Every reader of the kit finds its files in the bundle this app carries.
  tethra::KitResources::useBundle(*bundle);
  // The owner's speech language is chosen in the host's assistant settings, which write it into this
  // app's own domain: it is read there, afresh at each use, so a choice made while the app runs holds.
  tethra::SpeechLanguage::readFrom(tethra::SpeechLanguage::hostWrittenDefaults);
  process_.log(std::string(logPrefix) + "partida (host " + std::to_string(link_.hostPid) + ")");
  if (process_.showPanel) process_.showPanel();
  connectOnce();
  std::weak_ptr<RodaziMacController> weak = weak_from_this();
  boost::asio::co_spawn(main_, keepConnected(weak), boost::asio::detached);
  boost::asio::co_spawn(main_, watchHost(weak), boost::asio::detached);
  observeVoiceMoves();
}

void RodaziMacController::connectOnce() {
  viewer_->connect({std::string(loopback)}, link_.port, link_.token, link_.fingerprint);
}

void RodaziMacController::end(std::string_view line, int status) {
  ended_ = true;
  process_.log(line);
  process_.exit(status);
}

boost::asio::awaitable<void> RodaziMacController::keepConnected(std::weak_ptr<RodaziMacController> weak) {
  for (;;) {
    co_await corvane::afterCountingSleep(tick);
    auto self = weak.lock();
    if (!self || self->ended_) co_return;
    // No back-off: a host that refuses the token is asked again at every tick.
    if (!self->viewer_->isConnected() && !self->viewer_->isConnecting()) self->connectOnce();
  }
}

boost::asio::awaitable<void> RodaziMacController::watchHost(std::weak_ptr<RodaziMacController> weak) {
  int32_t pid = 0;
  if (auto self = weak.lock()) pid = self->link_.hostPid;
  for (;;) {
    co_await corvane::afterCountingSleep(tick);
    auto self = weak.lock();
    if (!self || self->ended_) co_return;
    // A process started by hand with another's id ends too: only the host's own child stays.
    if (!self->process_.exists(pid) || self->process_.parentPid() != pid) {
      self->end(hostGoneLine, hostGoneStatus);
      co_return;
    }
  }
}

void RodaziMacController::observeVoiceMoves() {
  std::weak_ptr<RodaziMacController> weak = weak_from_this();
  viewer_->onVoiceMove = [weak](const tethra::VoiceMove& move) {
    auto self = weak.lock();
    if (self && self->process_.voiceMoved) self->process_.voiceMoved(move.device);
  };
}

}  // namespace rodazi
