#pragma once
// The engine's road to the Mac's coding-session worker: one request at a time
// per caller, answered by id, and the worker's live events.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <variant>

#include "CorvaneCore/Agent/RidirirWire.h"

namespace corvane {

// Why a worker request failed; `reason` is the sentence that reaches the device.
struct RidirirRunnerError {
  enum class Case { failed, notInstalled, exited, timedOut };
  Case which = Case::failed;
  std::string text;  // `failed`: the worker's own words

  static RidirirRunnerError failed(std::string text) { return {Case::failed, std::move(text)}; }
  static RidirirRunnerError notInstalled() { return {Case::notInstalled, {}}; }
  static RidirirRunnerError exited() { return {Case::exited, {}}; }
  static RidirirRunnerError timedOut() { return {Case::timedOut, {}}; }

  std::string reason() const {
    switch (which) {
      case Case::failed: return text;
      case Case::notInstalled: return "Dravel Mirror is not installed on this Mac";
      case Case::exited: return "Dravel Mirror stopped on the Mac; try again";
      case Case::timedOut: return "Dravel Mirror took too long to answer";
    }
    return text;
  }
  bool operator==(const RidirirRunnerError&) const = default;
};

// A failure outside the runner's own cases (the worker could not be started): its description.
struct RidirirOtherError {
  std::string description;
  bool operator==(const RidirirOtherError&) const = default;
};

using RidirirAnswer = std::variant<RidirirPayload, RidirirRunnerError, RidirirOtherError>;

// The sentence a failed answer shows the device; empty for an answer.
inline std::string ridirirFailureReason(const RidirirAnswer& answer) {
  if (const auto* e = std::get_if<RidirirRunnerError>(&answer)) return e->reason();
  if (const auto* e = std::get_if<RidirirOtherError>(&answer)) return e->description;
  return {};
}

class RidirirRunning {
 public:
  virtual ~RidirirRunning() = default;
  // Sends one command and waits for its answer (or why there is none).
  virtual boost::asio::awaitable<RidirirAnswer> request(RidirirCommand command) = 0;
  // Where the worker's events go; called on the worker's output thread.
  virtual void setOnEvent(std::function<void(const RidirirPayload&)> listener) = 0;
  // Stops the worker; the next request starts it again.
  virtual void shutdown() = 0;
};

}  // namespace corvane
