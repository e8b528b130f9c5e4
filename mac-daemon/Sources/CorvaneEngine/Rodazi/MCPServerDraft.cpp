#include "CorvaneEngine/Rodazi/MCPServerDraft.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/url/parse.hpp>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

// Tabs and the Unicode space separators; line breaks are not blanks here.
std::string_view draftTrimmed(std::string_view text) { return jr::trimmedBlanks(text); }

// Letters and numbers in the Unicode sense, "-" and "_", character by
// character: a mark belongs to the letter or number it accents, and a mark
// with none before it (or after "-" or "_") makes a character of its own that
// is neither.
bool draftNameAllowed(std::string_view name) {
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const auto n = static_cast<int32_t>(name.size());
  bool accentable = false;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
    const auto category = U_GET_GC_MASK(c);
    if (category & (U_GC_L_MASK | U_GC_N_MASK)) {
      accentable = true;
    } else if (category & U_GC_M_MASK) {
      if (!accentable) return false;
    } else if (c == '-' || c == '_') {
      accentable = false;
    } else {
      return false;
    }
  }
  return true;
}

bool draftAddress(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return false;
  std::string scheme(url->scheme());
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return (scheme == "https" || scheme == "http") && url->has_authority() && !url->encoded_host().empty();
}

MCPServerDraft::Validation draftIncomplete(std::string sentence) {
  return {MCPServerDraft::Validation::Case::incomplete, {}, std::move(sentence)};
}

}  // namespace

std::string_view MCPServerDraft::rawValue(Transport transport) {
  return transport == Transport::remote ? "remote" : "local";
}

std::string_view MCPServerDraft::title(Transport transport) {
  return transport == Transport::remote ? "Remote (URL, OAuth)" : "Local (command)";
}

MCPServerDraft::Validation MCPServerDraft::validate() const {
  const auto trimmedName = draftTrimmed(name);
  if (trimmedName.empty()) return draftIncomplete("Give the server a name.");
  if (!draftNameAllowed(trimmedName)) return draftIncomplete("The name may only use letters, digits, - and _.");
  const std::string serverName(trimmedName);
  if (transport == Transport::local) {
    const auto program = draftTrimmed(command);
    if (program.empty()) return draftIncomplete("Enter the command that starts the server.");
    std::vector<std::string> args{"rodazi-mcp", "add", serverName, "--command", std::string(program)};
    if (auto rest = split(arguments); !rest.empty()) {
      args.push_back("--args");
      args.insert(args.end(), rest.begin(), rest.end());
    }
    return {Validation::Case::ready, InstanceCommand::tool(std::move(args)), {}};
  }
  const auto address = draftTrimmed(url);
  if (!draftAddress(address)) return draftIncomplete("Enter the server's https:// address.");
  // Handed on as typed: the runtime gets the owner's own text, never a re-encoded one.
  return {Validation::Case::ready,
          InstanceCommand::tool({"rodazi-mcp", "connect", serverName, std::string(address)}),
          {}};
}

std::vector<std::string> MCPServerDraft::split(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool open = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        current += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      open = true;
    } else if (c == ' ' || c == '\t') {
      if (open) {
        out.push_back(std::move(current));
        current.clear();
        open = false;
      }
    } else {
      current += c;
      open = true;
    }
  }
  if (open) out.push_back(std::move(current));
  return out;
}

InstanceCommand MCPServerDraft::removeCommand(std::string_view name) {
  return InstanceCommand::tool({"rodazi-mcp", "remove", std::string(name)});
}

InstanceCommand MCPServerDraft::testCommand(std::string_view name) {
  return InstanceCommand::tool({"rodazi-mcp", "test", std::string(name)});
}

InstanceCommand MCPServerDraft::loginCommand(std::string_view name) {
  return InstanceCommand::tool({"rodazi-mcp", "login", std::string(name)});
}

std::string_view MCPStatus::rawValue(State state) {
  switch (state) {
    case State::up:
      return "up";
    case State::connecting:
      return "connecting";
    case State::down:
      return "down";
    case State::off:
      return "off";
    case State::unknown:
      return "unknown";
  }
  return "";
}

std::string_view MCPStatus::title(State state) {
  switch (state) {
    case State::up:
      return "Running";
    case State::connecting:
      return "Connecting";
    case State::down:
      return "Down";
    case State::off:
      return "Off";
    case State::unknown:
      return "Unknown";
  }
  return "";
}

std::optional<MCPStatus> MCPStatus::parse(std::string_view text) {
  auto top = jr::parseObject(text);
  if (!top) return std::nullopt;
  const auto* list = jr::arrayAt(*top, "servers");
  if (!list) return std::nullopt;
  MCPStatus status;
  if (auto problem = jr::text(*top, "problem")) status.problem = std::string(*problem);
  for (const auto& v : *list) {
    const auto* o = v.if_object();
    if (!o) return std::nullopt;
    auto name = jr::text(*o, "name");
    auto state = jr::text(*o, "state");
    if (!name || !state) return std::nullopt;
    Server server{std::string(*name), State::unknown, std::nullopt, std::nullopt};
    for (auto s : states)
      if (*state == rawValue(s)) server.state = s;
    if (auto reason = jr::text(*o, "reason")) server.reason = std::string(*reason);
    server.tools = jr::textList(*o, "tools");
    status.servers.push_back(std::move(server));
  }
  return status;
}

std::optional<MCPStatus> MCPStatus::load(const std::filesystem::path& file) {
  auto text = Files::read(file);
  if (!text) return std::nullopt;
  return parse(*text);
}

const MCPStatus::Server* MCPStatus::server(std::string_view named) const {
  for (const auto& s : servers)
    if (s.name == named) return &s;
  return nullptr;
}

}  // namespace corvane
