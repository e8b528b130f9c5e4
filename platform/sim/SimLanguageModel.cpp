#include "platform/sim/SimLanguageModel.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

namespace platform::sim {

class SimModelSession final : public LanguageModelSession {
 public:
  SimModelSession(std::shared_ptr<SimLanguageModel> model, std::string instructions)
      : model_(std::move(model)), instructions_(std::move(instructions)) {}
  void respond(std::string prompt, GenerationSchema schema, bool includeSchemaInPrompt, GenerationOptions options,
               Completion<GeneratedContent> done) override {
    model_->respond({instructions_, std::move(prompt), std::move(schema), includeSchemaInPrompt, options},
                    std::move(done));
  }

 private:
  std::shared_ptr<SimLanguageModel> model_;
  std::string instructions_;
};

namespace sim_language_model {

GeneratedContent defaultContent(const GenerationSchema& schema) {
  GeneratedContent c;
  for (const auto& p : schema.properties) {
    switch (p.kind) {
      case GenerationProperty::Kind::choice:
        c.properties[p.name] = p.choices.empty() ? std::string() : p.choices.front();
        break;
      case GenerationProperty::Kind::boolean:
        c.properties[p.name] = false;
        break;
      case GenerationProperty::Kind::integer:
        c.properties[p.name] = p.range ? p.range->first : int64_t{0};
        break;
    }
  }
  return c;
}

}  // namespace sim_language_model

std::shared_ptr<SimLanguageModel> SimLanguageModel::make(boost::asio::io_context& ctx) {
  return std::shared_ptr<SimLanguageModel>(new SimLanguageModel(ctx));
}

std::optional<std::string> SimLanguageModel::unavailableReason() const {
  std::lock_guard l(mutex_);
  return reason_;
}

std::shared_ptr<LanguageModelSession> SimLanguageModel::makeSession(std::string instructions) {
  return std::make_shared<SimModelSession>(shared_from_this(), std::move(instructions));
}

void SimLanguageModel::setAvailable() {
  std::lock_guard l(mutex_);
  reason_.reset();
}

void SimLanguageModel::setUnavailable(std::string reason) {
  std::lock_guard l(mutex_);
  reason_ = std::move(reason);
}

void SimLanguageModel::queueAnswer(GeneratedContent content) {
  std::lock_guard l(mutex_);
  answers_.emplace_back(std::move(content));
}

void SimLanguageModel::queueFailure(PlatformError error) {
  std::lock_guard l(mutex_);
  answers_.emplace_back(std::move(error));
}

std::vector<SimLanguageModel::Request> SimLanguageModel::requests() const {
  std::lock_guard l(mutex_);
  return requests_;
}

void SimLanguageModel::reset() {
  std::lock_guard l(mutex_);
  reason_ = std::string(defaultReason);
  answers_.clear();
  requests_.clear();
}

void SimLanguageModel::respond(Request request, Completion<GeneratedContent> done) {
  std::variant<GeneratedContent, PlatformError> answer;
  {
    std::lock_guard l(mutex_);
    if (reason_) {
      answer = PlatformError{"FoundationModels.LanguageModelSession.GenerationError", 3,
                             "The on-device model is unavailable (" + *reason_ + ")."};
    } else if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    } else {
      answer = sim_language_model::defaultContent(request.schema);
    }
    requests_.push_back(std::move(request));
  }
  boost::asio::post(ctx_, [done = std::move(done), answer = std::move(answer)]() mutable {
    if (auto* c = std::get_if<GeneratedContent>(&answer))
      done(std::move(*c));
    else
      done(std::get<PlatformError>(std::move(answer)));
  });
}

std::optional<std::string> SimLanguageModel::load(const boost::json::object* scene) {
  reset();
  if (!scene) return std::nullopt;
  if (auto* a = scene->if_contains("available")) {
    if (!a->is_bool()) return std::string("languageModel: \"available\" must be true or false");
    if (a->get_bool()) setAvailable();
  }
  if (auto* r = scene->if_contains("reason")) {
    if (!r->is_string()) return std::string("languageModel: \"reason\" must be text");
    std::lock_guard l(mutex_);
    if (reason_) reason_ = std::string(r->get_string());
  }
  if (auto* list = scene->if_contains("answers")) {
    if (!list->is_array()) return std::string("languageModel: \"answers\" must be a list");
    for (const auto& item : list->get_array()) {
      if (!item.is_object()) return std::string("languageModel: each answer must be an object");
      GeneratedContent c;
      for (const auto& kv : item.get_object()) {
        const auto& v = kv.value();
        std::string key(kv.key());
        if (v.is_string())
          c.properties[key] = std::string(v.get_string());
        else if (v.is_bool())
          c.properties[key] = v.get_bool();
        else if (v.is_int64())
          c.properties[key] = v.get_int64();
        else
          return "languageModel: the answer's \"" + key + "\" must be text, a Boolean or an integer";
      }
      queueAnswer(std::move(c));
    }
  }
  return std::nullopt;
}

}  // namespace platform::sim
