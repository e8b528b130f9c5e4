#pragma once
// Fills the markdown and picture caches for a transcript ahead of drawing:
// the conversation view calls it with all lines when it is first shown and
// whenever the number of lines changes. Main strand; returns at once.
#include <boost/asio/any_io_executor.hpp>

#include <vector>

#include "TethraKit/Assistant/AgentLine.h"

namespace tethra {

class AgentImageDecoder;
class MarkdownCache;

namespace ChatWarmup {
// The pictures of the latest lines, then the text of every assistant line
// (replies and thoughts alike), into the process's caches.
void prepare(const std::vector<AgentLine>& lines, const boost::asio::any_io_executor& main);
void prepare(const std::vector<AgentLine>& lines, const boost::asio::any_io_executor& main, AgentImageDecoder& pictures,
             MarkdownCache& markdown);
}  // namespace ChatWarmup

}  // namespace tethra
