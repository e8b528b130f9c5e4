#include "TethraKit/Conversation/AgentQuestionCard.h"

#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

AgentQuestionCard::Form AgentQuestionCard::form() const {
  if (line_.answer) return Form::answered;
  if (isOpen_ && !line_.options.empty()) return Form::options;
  if (isOpen_) return Form::hint;
  return Form::notAnswered;
}

std::string AgentQuestionCard::note() const {
  switch (form()) {
    case Form::answered: return std::string(answeredPrefix) + *line_.answer;
    case Form::hint: return std::string(hintText);
    case Form::notAnswered: return std::string(notAnsweredText);
    case Form::options: break;
  }
  return {};
}

std::vector<AgentQuestionCard::Option> AgentQuestionCard::options() const {
  std::vector<Option> out;
  if (form() != Form::options) return out;
  for (const auto& o : line_.options) out.push_back({o, o == line_.options.front()});
  return out;
}

void AgentQuestionCard::choose(const std::string& option) const {
  if (onOption_) onOption_(option);
}

std::string AgentQuestionCard::plainText() const {
  std::string out = "? " + line_.text + "\n";
  if (form() != Form::options) return out + note();
  bool first = true;
  for (const auto& o : options()) {
    if (!first) out += " ";
    first = false;
    out += (o.tinted ? "[" : "(") + o.text + (o.tinted ? "]" : ")");
  }
  return out;
}

std::function<void(std::string)> AgentQuestionCard::answering(std::weak_ptr<MirrorClient> client, const AgentLine& line) {
  return [client = std::move(client), id = line.questionId.value_or("")](std::string option) {
    if (auto c = client.lock()) c->answerAgent(id, option);
  };
}

}  // namespace tethra
