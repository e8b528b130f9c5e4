#pragma once
// What every request judge shares: the routes a judge may pick (the saved
// recipes first, then seven fixed routes), a judge's verdict on one request,
// the errors a judge answers with, and the judging interface itself. Judges
// rate requests beside the assistant; nothing here changes what it does.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneCore/Records/JudgeProtocol.h"

namespace corvane {

struct Recipe;

struct JudgeVerdict {
  std::string route;  // an offered key, or "window" for a route not offered
  std::optional<double> confidence;
  bool destructive = false;
  bool needsWindow = false;
  int64_t difficulty = 1;  // 1 to 10
  int64_t milliseconds = 0;
  std::string source;  // "jev", "local", or "jev+local"
  std::optional<double> destructiveProbability;
  std::optional<double> needsWindowProbability;

  // The fields the assistant's judge request answers with, for the turn `turn`.
  JudgeTurnInfo turnInfo(std::string turn) const;
  bool operator==(const JudgeVerdict&) const = default;
};

struct JudgeOption {
  std::string key;
  std::string description;
  bool operator==(const JudgeOption&) const = default;
};

struct JudgeOptions {
  static const std::vector<JudgeOption>& fixed();
  // One option per recipe (its name and description), in order, then the fixed
  // routes; repeated keys are kept for each judge to treat.
  static std::vector<JudgeOption> all(const std::vector<Recipe>& recipes);
};

// Why a judge gave no answer.
struct JudgeError {
  enum class Kind {
    http,           // the outside judge answered a status outside 2xx (0: not HTTP)
    malformed,      // the outside judge's answer could not be read ("no answers", "no route", "no answer")
    noKey,          // no outside judge key is stored
    transport,      // the request to the outside judge did not complete
    localNotReady,  // the on-device model is unavailable, for `text`
    localModel,     // the on-device model failed while generating
    unavailable,    // no judge to ask
  };
  Kind kind = Kind::unavailable;
  int status = 0;
  std::string text;
  HttpsError transportError{};

  static JudgeError http(int status) { return {Kind::http, status, {}, {}}; }
  static JudgeError malformed(std::string message) { return {Kind::malformed, 0, std::move(message), {}}; }
  static JudgeError noKey() { return {Kind::noKey, 0, {}, {}}; }
  static JudgeError transport(HttpsError e) { return {Kind::transport, 0, {}, std::move(e)}; }
  static JudgeError localNotReady(std::string reason) { return {Kind::localNotReady, 0, std::move(reason), {}}; }
  static JudgeError localModel(std::string description) { return {Kind::localModel, 0, std::move(description), {}}; }
  static JudgeError unavailable() { return {Kind::unavailable, 0, {}, {}}; }

  // One of the outside judge's own three failures.
  bool isJevFailure() const { return kind == Kind::http || kind == Kind::malformed || kind == Kind::noKey; }
  // A plain English sentence, for the assistant and for errors with no text of their own.
  std::string description() const;
  bool operator==(const JudgeError&) const = default;
};

struct NoulAnswer {
  bool answer = false;
  std::optional<double> confidence;
  bool operator==(const NoulAnswer&) const = default;
};

template <class T>
using JudgeOutcome = std::variant<T, JudgeError>;

// A request judge. Usable from many tasks at once; its operations answer a
// value or a `JudgeError`, never throw.
class Judging {
 public:
  virtual ~Judging() = default;
  // The kind's name: "jev", "local" or "composite".
  virtual std::string_view sourceName() const = 0;
  virtual boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> judge(std::string text,
                                                                   std::vector<JudgeOption> options) = 0;
  virtual boost::asio::awaitable<JudgeOutcome<NoulAnswer>> noul(std::string state, std::string question) = 0;
  // Why the judge cannot judge now; nothing when it can.
  virtual std::optional<std::string> unavailability() const { return std::nullopt; }
};

}  // namespace corvane
