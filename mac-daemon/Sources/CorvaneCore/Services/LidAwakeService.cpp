#include "CorvaneCore/Services/LidAwakeService.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <system_error>

#include "CorvaneCore/Files.h"

namespace corvane {

LidAwakeService::LidAwakeService(LidAwakeSystem system, std::function<void(const std::string&)> log)
    : system_(std::move(system)), log_(std::move(log)) {}

LidAwakeService::State LidAwakeService::state() const {
  std::lock_guard lock(serial_);
  return state_;
}

LidAwakeService::Answer LidAwakeService::hold() {
  std::lock_guard lock(serial_);
  auto verdict = LidAwake::verdict(system_.power(), state_.holding);
  if (verdict.release) {
    restoreLocked(logText(*verdict.release));
    return {false, std::string(raw(*verdict.release))};
  }
  if (state_.unrestored) {
    // Sleep is still disabled: resume without running the tool.
    state_.holding = true;
    state_.unrestored = false;
    log_("trava de tampa retomada antes de o sono voltar");
  } else if (!state_.holding) {
    if (auto refused = startLocked()) return {false, std::string(raw(*refused))};
  }
  state_.renewedAt = system_.now();
  return {true, std::nullopt};
}

std::optional<LidRelease> LidAwakeService::startLocked() {
  auto listing = system_.pmset({"-g"});
  if (listing.status != 0 || listing.output.empty()) {
    log_("pmset não leu o ajuste atual · trava recusada");
    return LidRelease::refused;
  }
  const bool previous = LidAwake::sleepDisabled(listing.output);
  // Without a marker a crash would leave sleep disabled with nothing to give it
  // back, so a marker that cannot be written refuses the hold.
  boost::json::object marker{{"previous", previous}};
  if (auto error = Files::writeAtomically(system_.marker, boost::json::serialize(marker))) {
    log_("marcador da trava não gravado (" + *error + ") · trava recusada");
    return LidRelease::refused;
  }
  std::vector<std::string> args(LidAwake::holdArguments.begin(), LidAwake::holdArguments.end());
  if (system_.pmset(args).status != 0) {
    deleteMarker();
    log_("pmset recusou desligar o sono");
    return LidRelease::refused;
  }
  state_.holding = true;
  state_.previous = previous;
  log_(previous ? "trava de tampa ligada (antes: já desligado)" : "trava de tampa ligada (antes: normal)");
  return std::nullopt;
}

void LidAwakeService::restoreLocked(const std::string& why) {
  if (!state_.holding && !state_.unrestored) return;
  state_.holding = false;
  bool done = true;
  if (auto args = LidAwake::restoreArguments(state_.previous)) done = system_.pmset(*args).status == 0;
  if (done) {
    state_.unrestored = false;
    deleteMarker();
    log_("trava de tampa solta: " + why);
  } else {
    state_.unrestored = true;
    log_("pmset recusou devolver o sono (" + why + ") · nova tentativa em 15 s");
  }
}

void LidAwakeService::deleteMarker() {
  std::error_code ignored;
  std::filesystem::remove(system_.marker, ignored);
}

void LidAwakeService::release(const std::string& why) {
  std::lock_guard lock(serial_);
  restoreLocked(why);
}

void LidAwakeService::hostGone() {
  std::lock_guard lock(serial_);
  if (state_.holding) log_("o host desconectou · a trava segue até 120 s sem renovação");
}

void LidAwakeService::watch() {
  std::lock_guard lock(serial_);
  if (state_.unrestored) {
    restoreLocked("nova tentativa");
    return;
  }
  if (!state_.holding) return;
  if (LidAwake::leaseExpired(state_.renewedAt, system_.now())) {
    restoreLocked("o host parou de renovar");
    return;
  }
  auto reading = system_.power();
  std::optional<LidRelease> reason;
  if (reading.thermal == LidThermal::serious || reading.thermal == LidThermal::critical) {
    reason = LidRelease::hot;
  } else if (reading.onBattery) {
    if (!reading.percent) {
      reason = LidRelease::unknownCharge;
    } else if (*reading.percent <= LidAwake::keepMinimum) {
      reason = LidRelease::battery;
    }
  }
  if (reason) restoreLocked(logText(*reason));
}

bool LidAwakeService::terminate(int attempts, const std::function<void()>& pause) {
  const int tries = std::max(attempts, 1);
  for (int attempt = 1; attempt <= tries; ++attempt) {
    {
      std::lock_guard lock(serial_);
      restoreLocked("o ajudante vai sair");
      if (!state_.holding && !state_.unrestored) return true;
    }
    if (attempt < tries && pause) pause();
  }
  log_("o sono não voltou antes de o ajudante sair · o marcador fica para a próxima partida");
  return false;
}

void LidAwakeService::restoreIfLeftOn() {
  std::lock_guard lock(serial_);
  auto text = Files::read(system_.marker, 4096);
  if (!text) return;
  boost::system::error_code ec;
  auto value = boost::json::parse(*text, ec);
  if (ec || !value.is_object()) return;
  const auto& object = value.get_object();
  for (const auto& entry : object) {
    if (!entry.value().is_bool()) return;
  }
  auto it = object.find("previous");
  if (it == object.end()) return;
  state_.previous = it->value().get_bool();
  state_.unrestored = true;
  restoreLocked("deixada ligada na partida anterior");
}

}  // namespace corvane
