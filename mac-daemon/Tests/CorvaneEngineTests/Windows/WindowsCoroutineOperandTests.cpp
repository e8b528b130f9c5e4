// The compiler this project builds with (g++ 12) destroys a lambda written in
// the operand of a co_await twice. A lambda that copies something with a
// destructor (a weak or shared pointer, a string, a function) then releases it
// once too often: the glide of the window deliverer freed its own control
// block that way. This check reads the sources and names every such lambda;
// reference captures are harmless and allowed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace windows_coroutine_operands {

// The text from just after a `co_await` to the `;` that ends its statement.
std::string awaitedOperand(const std::string& text, std::size_t from) {
  int parens = 0, braces = 0;
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') ++parens;
    if (c == ')' || c == ']') --parens;
    if (c == '{') ++braces;
    if (c == '}') --braces;
    if (parens < 0 || (c == ';' && parens <= 0 && braces <= 0)) break;
  }
  return text.substr(from, i - from);
}

bool copiesSomething(const std::string& captures) {
  std::stringstream items(captures);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto first = item.find_first_not_of(" \t\n");
    if (first == std::string::npos) continue;
    item = item.substr(first, item.find_last_not_of(" \t\n") - first + 1);
    if (item == "this" || item[0] == '&') continue;
    return true;
  }
  return false;
}

std::vector<std::string> offenders(const std::filesystem::path& root) {
  static const std::regex lambda(R"([(,=]\s*\[([^\]\[]*)\]\s*(\([^)]*\))?\s*(mutable\s*)?(->\s*[\w:<>, ]+)?\s*\{)");
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = text.find("co_await"); at != std::string::npos; at = text.find("co_await", at + 8)) {
      const auto lineStart = text.rfind('\n', at);
      const auto before = text.substr(lineStart == std::string::npos ? 0 : lineStart, at - lineStart);
      if (before.find("//") != std::string::npos) continue;  // a comment
      const auto operand = awaitedOperand(text, at + 8);
      for (std::sregex_iterator m(operand.begin(), operand.end(), lambda), end; m != end; ++m) {
        if (!copiesSomething((*m)[1].str())) continue;
        const auto line = std::count(text.begin(), text.begin() + long(at), '\n') + 1;
        out.push_back(entry.path().string() + ":" + std::to_string(line));
      }
    }
  }
  return out;
}

}  // namespace windows_coroutine_operands

TEST(CoroutineOperands, NoLambdaCopyingAValueIsWrittenInsideACoAwait) {
  const char* env = std::getenv("VORN_SOURCE_DIR");
  const std::filesystem::path root = env ? env : VORN_SOURCE_DIR;
  using windows_coroutine_operands::copiesSomething;
  // The rule itself, on the captures it must tell apart.
  EXPECT_TRUE(copiesSomething("weak"));
  EXPECT_TRUE(copiesSomething("&, name = std::string()"));
  EXPECT_TRUE(copiesSomething("="));
  EXPECT_FALSE(copiesSomething("&"));
  EXPECT_FALSE(copiesSomething("this, &out"));
  EXPECT_FALSE(copiesSomething(""));
  for (const char* dir : {"mac-daemon", "platform", "tests"}) {
    const auto found = windows_coroutine_operands::offenders(root / dir);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  }
}
