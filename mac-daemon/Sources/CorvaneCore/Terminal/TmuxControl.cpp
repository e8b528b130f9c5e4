#include "CorvaneCore/Terminal/TmuxControl.h"

#include <algorithm>

#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Terminal/TerminalPaneState.h"
#include "CorvaneCore/Terminal/TerminalText.h"

namespace corvane {
namespace {

std::vector<std::string> tmuxSplit(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto at = text.find(sep, start);
    if (at == std::string_view::npos) at = text.size();
    if (at > start) out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

std::vector<std::string> tmuxFields(std::string_view bytes) { return tmuxSplit(TerminalText::repaired(bytes), ' '); }

// The `index`th blank-separated field of raw bytes. Repairing UTF-8 first would change no
// field that can read as a number, so numbers are read from the bytes as they are.
std::optional<std::string_view> tmuxRawField(std::string_view bytes, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0;; ++i) {
    at = bytes.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    auto end = bytes.find(' ', at);
    if (end == std::string_view::npos) end = bytes.size();
    if (i == index) return bytes.substr(at, end - at);
    at = end;
  }
}

std::optional<int64_t> tmuxCommandNumber(std::string_view rest) {
  auto f = tmuxRawField(rest, 1);
  if (!f) return std::nullopt;
  return TerminalText::decimal(*f);
}

std::optional<int64_t> tmuxPrefixed(const std::string& field, char lead) {
  if (field.empty() || field.front() != lead) return std::nullopt;
  return TerminalText::decimal(std::string_view(field).substr(1));
}

std::optional<int64_t> tmuxPane(std::string_view rest) {
  auto f = tmuxRawField(rest, 0);
  if (!f || f->empty() || f->front() != '%') return std::nullopt;
  return TerminalText::decimal(f->substr(1));
}

std::optional<TmuxControlEvent> tmuxOutput(std::string_view rest, bool extended) {
  auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pane = tmuxPane(rest.substr(0, space));
  if (!pane) return std::nullopt;
  auto payload = rest.substr(space + 1);
  if (extended) {
    auto sep = payload.find(" : ");
    if (sep == std::string_view::npos) return std::nullopt;
    payload = payload.substr(sep + 3);
  }
  return TmuxControlEvent{TmuxControlEvent::Output{*pane, TmuxControlReader::unescape(payload)}};
}

std::optional<TmuxControlEvent> tmuxLayout(std::string_view rest) {
  auto f = tmuxFields(rest);
  if (f.size() < 2) return std::nullopt;
  auto window = tmuxPrefixed(f[0], '@');
  if (!window) return std::nullopt;
  auto pieces = tmuxSplit(f[1], ',');
  if (pieces.size() < 2) return std::nullopt;
  auto dims = tmuxSplit(pieces[1], 'x');
  if (dims.size() != 2) return std::nullopt;
  auto cols = TerminalText::decimal(dims[0]);
  auto rows = TerminalText::decimal(dims[1]);
  if (!cols || !rows) return std::nullopt;
  return TmuxControlEvent{TmuxControlEvent::Layout{*window, *cols, *rows}};
}

std::optional<TmuxControlEvent> tmuxSessionChanged(std::string_view rest) {
  auto f = tmuxFields(rest);
  if (f.size() < 2) return std::nullopt;
  auto id = tmuxPrefixed(f[0], '$');
  if (!id) return std::nullopt;
  std::string name;
  for (std::size_t i = 1; i < f.size(); ++i) {
    if (i > 1) name += ' ';
    name += f[i];
  }
  return TmuxControlEvent{TmuxControlEvent::SessionChanged{*id, std::move(name)}};
}

struct TmuxSplitLine {
  std::string word;
  std::string_view rest;
};

std::optional<TmuxSplitLine> tmuxSplitLine(std::string_view line) {
  if (line.empty() || line.front() != '%') return std::nullopt;
  auto space = line.find(' ');
  auto word = line.substr(0, space);
  auto rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  // Words are compared with ASCII names; only a word with other bytes needs repairing.
  bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return TmuxSplitLine{ascii ? std::string(word) : TerminalText::repaired(word), rest};
}

}  // namespace

std::vector<TmuxControlEvent> TmuxControlReader::feed(std::string_view bytes) {
  std::vector<TmuxControlEvent> out;
  if (overflowed_) return out;
  std::size_t start = 0;
  if (!pending_.empty()) {
    auto nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      pending_.append(bytes);
      if (pending_.size() > maxPending) {
        overflowed_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
      }
      return out;
    }
    pending_.append(bytes.substr(0, nl));
    std::string line = std::move(pending_);
    pending_.clear();
    readLine(line, out);
    start = nl + 1;
  }
  while (!overflowed_) {
    auto nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) break;
    readLine(bytes.substr(start, nl - start), out);
    start = nl + 1;
  }
  if (overflowed_) return out;
  if (start < bytes.size()) {
    if (bytes.size() - start > maxPending) {
      overflowed_ = true;
      return out;
    }
    pending_.assign(bytes.substr(start));
  }
  return out;
}

void TmuxControlReader::readLine(std::string_view line, std::vector<TmuxControlEvent>& out) {
  auto split = tmuxSplitLine(line);
  if (block_) {
    if (split && (split->word == "%end" || split->word == "%error") &&
        tmuxCommandNumber(split->rest) == block_->command) {
      out.push_back(TmuxControlEvent{TmuxControlEvent::Reply{block_->command, split->word == "%end",
                                                             std::move(block_->lines)}});
      block_.reset();
      return;
    }
    block_->bytes += line.size() + 1;
    if (block_->bytes > maxReply) {
      overflowed_ = true;
      block_.reset();
      return;
    }
    block_->lines.emplace_back(line);
    return;
  }
  auto notice = [&] { out.push_back(TmuxControlEvent{TmuxControlEvent::Notice{std::string(line)}}); };
  if (!split) return notice();
  const auto& w = split->word;
  if (w == "%output" || w == "%extended-output") {
    if (auto e = tmuxOutput(split->rest, w == "%extended-output")) out.push_back(std::move(*e));
    return;
  }
  if (w == "%begin") {
    auto n = tmuxCommandNumber(split->rest);
    if (!n) return notice();
    block_ = Block{*n, {}, 0};
    out.push_back(TmuxControlEvent{TmuxControlEvent::Begin{*n}});
    return;
  }
  if (w == "%pause" || w == "%continue") {
    auto pane = tmuxPane(split->rest);
    if (!pane) return notice();
    if (w == "%pause") {
      out.push_back(TmuxControlEvent{TmuxControlEvent::Pause{*pane}});
    } else {
      out.push_back(TmuxControlEvent{TmuxControlEvent::Resumed{*pane}});
    }
    return;
  }
  if (w == "%layout-change") {
    auto e = tmuxLayout(split->rest);
    if (!e) return notice();
    out.push_back(std::move(*e));
    return;
  }
  if (w == "%session-changed") {
    auto e = tmuxSessionChanged(split->rest);
    if (!e) return notice();
    out.push_back(std::move(*e));
    return;
  }
  if (w == "%exit") {
    std::optional<std::string> reason;
    if (!split->rest.empty()) reason = TerminalText::repaired(split->rest);
    out.push_back(TmuxControlEvent{TmuxControlEvent::Exit{std::move(reason)}});
    return;
  }
  notice();
}

std::string TmuxControlReader::unescape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    auto slash = bytes.find('\\', i);
    if (slash == std::string_view::npos) {
      out.append(bytes.substr(i));
      break;
    }
    out.append(bytes.substr(i, slash - i));
    i = slash;
    if (i + 3 < n) {
      auto a = bytes[i + 1], b = bytes[i + 2], c = bytes[i + 3];
      auto octal = [](char ch) { return ch >= '0' && ch <= '7'; };
      if (octal(a) && octal(b) && octal(c)) {
        int v = (a - '0') * 64 + (b - '0') * 8 + (c - '0');
        if (v <= 255) {
          out += static_cast<char>(v);
          i += 4;
          continue;
        }
      }
    }
    out += '\\';
    ++i;
  }
  return out;
}

std::string TmuxTarget::text() const {
  if (const auto* p = std::get_if<Pane>(&value)) return "%" + std::to_string(p->id);
  if (const auto* s = std::get_if<Session>(&value)) return "'=" + s->name.text() + "'";
  return "'=" + std::get<SessionPane>(value).name.text() + ":'";
}

namespace TmuxCommand {

std::vector<std::string> sendKeys(const TmuxTarget& target, std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::vector<std::string> out;
  const std::string head = "send-keys -t " + target.text() + " -H";
  for (std::size_t at = 0; at < bytes.size(); at += inputChunk) {
    auto part = bytes.substr(at, inputChunk);
    std::string cmd;
    cmd.reserve(head.size() + part.size() * 3);
    cmd += head;
    for (unsigned char c : part) {
      cmd += ' ';
      cmd += digits[c >> 4];
      cmd += digits[c & 0xF];
    }
    out.push_back(std::move(cmd));
  }
  return out;
}

std::vector<std::string> paste(const TmuxTarget& target, std::string_view buffer, std::string_view bytes,
                               std::size_t piece) {
  std::vector<std::string> out;
  if (piece == 0) piece = inputChunk;
  const std::string name = "-b '" + std::string(buffer) + "'";
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const auto part = bytes.substr(at, piece);
    std::string cmd = at == 0 ? "set-buffer " + name + " -- \"" : "set-buffer -a " + name + " -- \"";
    cmd.reserve(cmd.size() + part.size() * 2 + 1);
    for (unsigned char c : part) {
      // Printable ASCII stands for itself but for the quote, the backslash and the two that
      // expand inside double quotes ($ and a leading ~); every other byte is escaped, so text
      // that is not UTF-8 reaches the pane as sent.
      const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '$' && c != '~';
      if (plain) {
        cmd += char(c);
      } else {
        cmd += '\\';
        cmd += char('0' + ((c >> 6) & 7));
        cmd += char('0' + ((c >> 3) & 7));
        cmd += char('0' + (c & 7));
      }
    }
    cmd += '"';
    out.push_back(std::move(cmd));
  }
  if (!out.empty()) out.push_back("paste-buffer -d -p -r " + name + " -t " + target.text());
  return out;
}

std::string size(TerminalSize s) {
  return "refresh-client -C " + std::to_string(s.cols) + "x" + std::to_string(s.rows);
}

std::string pause(int64_t pane) { return "refresh-client -A '%" + std::to_string(pane) + ":pause'"; }

std::string resume(int64_t pane) { return "refresh-client -A '%" + std::to_string(pane) + ":continue'"; }

std::string leaveCopyMode(const TmuxTarget& target) { return "copy-mode -q -t " + target.text(); }

std::string markLatest(TerminalSessionName session) { return "switch-client -t '=" + session.text() + "'"; }

std::string snapshot(const TmuxTarget& target, std::optional<int64_t> history, std::optional<int64_t> resuming) {
  std::string t = target.text();
  std::string out;
  if (resuming) out += resume(*resuming) + " ; ";
  out += "display-message -p -t " + t + " '" + TerminalPaneState::format() + "'";
  out += " ; capture-pane -p -e -J";
  if (history) out += " -S -" + std::to_string(*history);
  out += " -t " + t;
  out += " ; capture-pane -a -p -e -J -t " + t;
  return out;
}

std::string literalArgument(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.back() == ';') {
    out.pop_back();
    out += "\\;";
  }
  return out;
}

std::string storedDevice(std::string_view device) {
  return Hex::encode(std::span(reinterpret_cast<const uint8_t*>(device.data()), device.size()));
}

std::optional<std::string> deviceFromStored(std::string_view stored) {
  if (stored.empty() || stored.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  auto bytes = Hex::decode(stored);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> newSessionArguments(TerminalSessionName session, TerminalSize size, std::string_view cwd,
                                             std::string_view token, std::string_view device) {
  // tmux expands formats in the start folder; "##" is a literal "#".
  std::string folder;
  folder.reserve(cwd.size());
  for (char c : cwd) {
    folder += c;
    if (c == '#') folder += '#';
  }
  std::string name = session.text();
  std::string optionTarget = "=" + name + ":";
  return {"new-session", "-d", "-s", name, "-x", std::to_string(size.cols), "-y", std::to_string(size.rows),
          "-c", literalArgument(folder), ";", "set-option", "-t", optionTarget, "@vorn_token",
          literalArgument(token), ";", "set-option", "-t", optionTarget, "@vorn_device", storedDevice(device)};
}

}  // namespace TmuxCommand
}  // namespace corvane
