#include "CorvaneEngine/Rodazi/LocalJudge.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "CorvaneCore/JsonRead.h"
#include "platform/LanguageModel.h"

namespace corvane {
namespace local_judge {

using Generated = std::variant<platform::GeneratedContent, platform::PlatformError>;

constexpr std::string_view instructionsHead =
    "You route requests that a user sends to Rodazi, an assistant that drives a Mac. Requests may be in Portuguese "
    "or English.\n"
    "Pick the single recipe or tool that does the whole request in one call. Use \"window\" for anything no recipe "
    "covers (clicking, deleting, replying, apps without a recipe). Use \"conversation\" when there is nothing to do "
    "on the Mac.\n"
    "\"destructive\" is true when the request deletes, sends something to someone, empties, moves or overwrites the "
    "user's data.\n"
    "\"needsWindow\" is true only when the app's window must be opened and used step by step.\n"
    "\"difficulty\" is 1 for a one-step request, 10 for a long multi-step task in a window.\n"
    "Options:\n";

constexpr std::string_view instructionsTail =
    "\n"
    "Examples of the reasoning:\n"
    "- \"delete the note X\" / \"empty the trash\": no recipe deletes, so route=window, destructive=true.\n"
    "- \"reply to Maria's email saying ok\": no recipe replies, so route=window, destructive=true (it sends).\n"
    "- \"send a message to Jo\u00e3o\": a sending recipe if there is one, destructive=true (it sends to someone).\n"
    "- \"remind me to pay the bill on Friday\": a reminder, not an event \u2192 reminders.\n"
    "- \"what time is the dentist?\": an event \u2192 calendar.\n"
    "- \"play music on Spotify\", \"click save\": no recipe \u2192 window, destructive=false.\n"
    "- \"send me a screenshot of X\": screenshot, destructive=false (it only shows).\n"
    "- \"show me the note X\" means bring it to the front; \"read me the note X\" means its text.";

platform::GenerationOptions greedy() { return platform::GenerationOptions{true, std::nullopt, std::nullopt}; }

// One answer of the session, resumed on the asking coroutine's executor.
boost::asio::awaitable<Generated> respond(std::shared_ptr<platform::LanguageModelSession> session, std::string prompt,
                                          platform::GenerationSchema schema) {
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Generated)>(
      [session, prompt = std::move(prompt), schema = std::move(schema)](auto handler) mutable {
        auto ex = boost::asio::get_associated_executor(handler);
        // The platform's completion must be copyable; the handler is not.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        session->respond(std::move(prompt), std::move(schema), true, greedy(),
                         [ex, held](platform::Result<platform::GeneratedContent> r) {
                           Generated g;
                           if (r.ok())
                             g = std::move(r.value());
                           else
                             g = r.error();
                           boost::asio::post(ex,
                                             [held, g = std::move(g)]() mutable { std::move (*held)(std::move(g)); });
                         });
      },
      boost::asio::use_awaitable);
}

int64_t elapsedMs(HostClock::time_point start) {
  return static_cast<int64_t>(std::chrono::duration<double, std::milli>(HostClock::now() - start).count());
}

}  // namespace local_judge

LocalJudge::LocalJudge(std::shared_ptr<platform::LanguageModel> model) : model_(std::move(model)) {}

std::shared_ptr<LocalJudge> LocalJudge::ifAvailable(std::shared_ptr<platform::LanguageModel> model) {
  if (unavailabilityOf(model.get())) return nullptr;
  return std::make_shared<LocalJudge>(std::move(model));
}

std::optional<std::string> LocalJudge::unavailabilityOf(const platform::LanguageModel* model) {
  if (!model) return std::string("deviceNotEligible");
  return model->unavailableReason();
}

std::optional<std::string> LocalJudge::unavailability() const {
  if (auto reason = unavailabilityOf(model_.get())) return "local model " + *reason;
  return std::nullopt;
}

std::string LocalJudge::instructions(const std::vector<JudgeOption>& options) {
  std::string out(local_judge::instructionsHead);
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i) out += '\n';
    out += "- " + options[i].key + ": " + options[i].description;
  }
  out += local_judge::instructionsTail;
  return out;
}

std::string LocalJudge::judgePrompt(std::string_view text) { return "Request: \"" + std::string(text) + "\"\nDecide."; }

std::string LocalJudge::noulPrompt(std::string_view state, std::string_view question) {
  return "Window listing:\n" + jr::graphemePrefix(state, maxStateCharacters) + "\n\nQuestion: " + std::string(question);
}

boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> LocalJudge::judge(std::string text,
                                                                     std::vector<JudgeOption> options) {
  using Kind = platform::GenerationProperty::Kind;
  if (auto reason = unavailabilityOf(model_.get())) co_return JudgeError::localNotReady(*reason);
  auto start = HostClock::now();
  platform::GenerationSchema schema{"Verdict", {}};
  platform::GenerationProperty route{"route", Kind::choice, "Route", {}, std::nullopt};
  for (const auto& o : options) route.choices.push_back(o.key);
  schema.properties.push_back(std::move(route));
  schema.properties.push_back({"destructive", Kind::boolean});
  schema.properties.push_back({"needsWindow", Kind::boolean});
  schema.properties.push_back({"difficulty", Kind::integer, {}, {}, std::pair<int64_t, int64_t>{1, 10}});
  auto session = model_->makeSession(instructions(options));
  auto generated = co_await local_judge::respond(session, judgePrompt(text), std::move(schema));
  if (auto* e = std::get_if<platform::PlatformError>(&generated)) co_return JudgeError::localModel(e->description);
  const auto& content = std::get<platform::GeneratedContent>(generated);
  auto picked = content.text("route");
  if (!picked) co_return JudgeError::localModel(picked.error().description);
  auto destructive = content.flag("destructive");
  if (!destructive) co_return JudgeError::localModel(destructive.error().description);
  auto needsWindow = content.flag("needsWindow");
  if (!needsWindow) co_return JudgeError::localModel(needsWindow.error().description);
  auto difficulty = content.integer("difficulty");
  if (!difficulty) co_return JudgeError::localModel(difficulty.error().description);
  JudgeVerdict v;
  bool offered =
      std::any_of(options.begin(), options.end(), [&](const JudgeOption& o) { return o.key == picked.value(); });
  v.route = offered ? picked.value() : std::string("window");
  v.destructive = destructive.value();
  v.needsWindow = needsWindow.value();
  v.difficulty = std::clamp<int64_t>(difficulty.value(), 1, 10);
  v.milliseconds = local_judge::elapsedMs(start);
  v.source = std::string(source);
  co_return v;
}

boost::asio::awaitable<JudgeOutcome<NoulAnswer>> LocalJudge::noul(std::string state, std::string question) {
  using Kind = platform::GenerationProperty::Kind;
  if (auto reason = unavailabilityOf(model_.get())) co_return JudgeError::localNotReady(*reason);
  platform::GenerationSchema schema{"Answer", {{"answer", Kind::boolean}}};
  auto session = model_->makeSession(std::string(noulInstructions));
  auto generated = co_await local_judge::respond(session, noulPrompt(state, question), std::move(schema));
  if (auto* e = std::get_if<platform::PlatformError>(&generated)) co_return JudgeError::localModel(e->description);
  auto answer = std::get<platform::GeneratedContent>(generated).flag("answer");
  if (!answer) co_return JudgeError::localModel(answer.error().description);
  co_return NoulAnswer{answer.value(), std::nullopt};
}

}  // namespace corvane
