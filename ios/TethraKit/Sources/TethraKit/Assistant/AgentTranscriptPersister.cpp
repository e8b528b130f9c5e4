// The transcript's file, written and read away from the main thread, and the
// list of past conversations.
#include "TethraKit/Assistant/AgentTranscript.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace json = boost::json;

namespace agent_transcript_detail {
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace agent_transcript_detail

void AgentTranscriptPersister::load(std::function<void(AgentTranscript)> done) const {
  KitBackground::post([store = store_, done = std::move(done)] {
    auto text = agent_transcript_detail::readWhole(store.url);
    if (!text && store.fallback) text = agent_transcript_detail::readWhole(*store.fallback);
    AgentTranscript transcript;
    if (text) {
      boost::system::error_code ec;
      auto parsed = json::parse(*text, ec);
      if (!ec && parsed.is_object())
        if (auto saved = AgentTranscript::fromJson(parsed.get_object())) transcript = std::move(*saved);
    }
    done(std::move(transcript));
  });
}

void AgentTranscriptPersister::save(const AgentTranscript& transcript) const {
  std::string text = json::serialize(transcript.json());
  std::string aside = store_.url + ".part";
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool whole = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  if (!whole || std::rename(aside.c_str(), store_.url.c_str()) != 0) {
    ::unlink(aside.c_str());
    ViewerLog::log("agente · conversa não gravada");
  }
}

bool ConversationHistory::apply(const json::object& m) {
  auto type = hm::textAt(m, "type").value_or("");
  if (type == "agent_conversations") {
    if (auto error = hm::textAt(m, "error")) {
      failure = std::move(*error);
    } else {
      const auto* items = hm::arrayAt(m, "conversations");
      if (!items) return false;
      list = *items;
      shownQuery = hm::textAt(m, "query");
      note = hm::textAt(m, "note");
      isLoaded = true;
      failure.reset();
    }
  } else if (type == "agent_conversation") {
    auto id = hm::textAt(m, "id");
    if (!id) return false;
    const auto* lines = hm::arrayAt(m, "lines");
    chats[*id] = lines ? *lines : json::array{};
    opened = std::move(*id);
  } else if (type == "agent_conversations_changed") {
    if (auto ids = hm::textsAt(m, "ids"))
      for (const auto& id : *ids) chats.erase(id);
  } else {
    return false;
  }
  ++changes;
  return true;
}

}  // namespace tethra
