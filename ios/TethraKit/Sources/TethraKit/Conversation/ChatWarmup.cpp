#include "TethraKit/Conversation/ChatWarmup.h"

#include "TethraKit/Conversation/AgentImageDecoder.h"
#include "TethraKit/Conversation/MarkdownCache.h"

namespace tethra::ChatWarmup {

void prepare(const std::vector<AgentLine>& lines, const boost::asio::any_io_executor& main) {
  prepare(lines, main, AgentImageDecoder::shared(), MarkdownCache::shared());
}

void prepare(const std::vector<AgentLine>& lines, const boost::asio::any_io_executor& main, AgentImageDecoder& pictures,
             MarkdownCache& markdown) {
  pictures.prepare(lines, main);
  std::vector<std::string> texts;
  for (const auto& l : lines)
    if (l.role == AgentLine::Role::rodazi) texts.push_back(l.text);
  markdown.prepare(texts, main);
}

}  // namespace tethra::ChatWarmup
