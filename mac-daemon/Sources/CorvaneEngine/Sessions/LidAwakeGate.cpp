#include "CorvaneEngine/Sessions/LidAwakeGate.h"

namespace corvane {

template <class F>
LidAwakeGate::Change LidAwakeGate::changing(F&& set) {
  return state_.with([&](State& s) {
    const State before = s;
    set(s);
    Change change;
    change.snapshotChanged = before.snapshot() != s.snapshot();
    if (before.wanted() != s.wanted()) change.holdChange = s.wanted();
    return change;
  });
}

LidAwakeGate::Change LidAwakeGate::setDevices(int64_t count) {
  return changing([&](State& s) { s.devices = count; });
}

LidAwakeGate::Change LidAwakeGate::setSupported(bool supported) {
  return changing([&](State& s) { s.supported = supported; });
}

LidAwakeGate::Change LidAwakeGate::setOption(bool on) {
  return changing([&](State& s) { s.option = on; });
}

LidAwakeGate::Change LidAwakeGate::setStatus(LidHelperStatus helper, bool active, std::optional<std::string> reason) {
  return changing([&](State& s) {
    s.helper = helper;
    s.active = active;
    s.reason = std::move(reason);
  });
}

bool LidAwakeGate::supported() const {
  return state_.read([](const State& s) { return s.supported; });
}

bool LidAwakeGate::option() const {
  return state_.read([](const State& s) { return s.option; });
}

LidAwakeState LidAwakeGate::snapshot() const {
  return state_.read([](const State& s) { return s.snapshot(); });
}

}  // namespace corvane
