#pragma once
// A question the assistant asks the owner: the question, then exactly one of
// the answer given, the options as buttons (the first tinted), a hint to
// type or say the answer, or a note that it went unanswered. A tapped option
// answers on the Mac. Keeps no state of its own. Main strand.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Assistant/AgentLine.h"

namespace tethra {

class MirrorClient;

class AgentQuestionCard {
 public:
  enum class Form { answered, options, hint, notAnswered };
  struct Option {
    std::string text;
    bool tinted = false;  // the owner's tint, on the first option
    friend bool operator==(const Option&, const Option&) = default;
  };
  static constexpr std::string_view answeredPrefix = "You answered: ";
  static constexpr std::string_view hintText = "Type or say your answer.";
  static constexpr std::string_view notAnsweredText = "Not answered";
  static constexpr std::string_view symbol = "questionmark.circle";

  AgentQuestionCard(AgentLine line, bool isOpen, std::function<void(std::string)> onOption)
      : line_(std::move(line)), isOpen_(isOpen), onOption_(std::move(onOption)) {}

  // The answer wins over everything else, whatever `isOpen` says.
  Form form() const;
  const std::string& question() const { return line_.text; }
  // The line under the question; empty for the options form.
  std::string note() const;
  std::vector<Option> options() const;
  // A tap on an option.
  void choose(const std::string& option) const;
  // "? Which one?" and the form's line: "(Yes) (No)", the note.
  std::string plainText() const;

  // The conversation view's wiring: answers the line's question (an empty id
  // when it has none) through the client.
  static std::function<void(std::string)> answering(std::weak_ptr<MirrorClient> client, const AgentLine& line);

 private:
  AgentLine line_;
  bool isOpen_;
  std::function<void(std::string)> onOption_;
};

}  // namespace tethra
