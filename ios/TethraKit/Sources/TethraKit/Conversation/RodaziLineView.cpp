#include "TethraKit/Conversation/RodaziLineView.h"

#include <algorithm>
#include <chrono>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Assistant/ArchivedChat.h"
#include "TethraKit/Assistant/WhiteSpace.h"
#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Conversation/AgentImageBubble.h"
#include "TethraKit/StepPhrase.h"

namespace tethra {

namespace line_view_detail {

corvane::HostClock::duration secondsOf(double s) {
  return std::chrono::duration_cast<corvane::HostClock::duration>(std::chrono::duration<double>(s));
}

// Every line after the first indented by `indent`.
std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

std::string withoutTrailingBreak(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::optional<std::size_t> pictureBytes(const AgentLine& line) {
  if (!line.image) return std::nullopt;
  return line.image->size();
}

}  // namespace line_view_detail

// ---- Entrance

double Entrance::delay(int64_t order) { return double(std::clamp<int64_t>(order, 0, staggerCap)) * stagger; }

void Entrance::update(int64_t tick, int64_t order, time_point now) {
  order_ = order;
  if (tick == tick_) return;
  tick_ = tick;
  // Hidden at once; the reveal is a spring that starts after the row's delay.
  // A newer tick before an older reveal finished simply starts over.
  revealAt_ = now + line_view_detail::secondsOf(delay(order));
}

double Entrance::progress(time_point now) const {
  if (!revealAt_) return 1;
  if (now < *revealAt_) return 0;
  return reveal().progress(corvane::HostClock::seconds(now - *revealAt_));
}

double Entrance::opacity(time_point now) const { return std::clamp(progress(now), 0.0, 1.0); }

bool Entrance::animating(time_point now) const {
  return revealAt_ && !reveal().finished(corvane::HostClock::seconds(now - *revealAt_));
}

// ---- TranscriptMotion

TranscriptMotion::Pose TranscriptMotion::inserting(double progress, double height) {
  const double clamped = std::clamp(progress, 0.0, 1.0);
  return {clamped, (1 - progress) * std::max(0.0, height), insertScale + (1 - insertScale) * progress};
}

TranscriptMotion::Pose TranscriptMotion::removing(double progress) {
  return {1 - std::clamp(progress, 0.0, 1.0), 0, 1};
}

TranscriptMotion::Pose TranscriptMotion::entering(const Entrance& entrance, corvane::HostClock::time_point now) {
  return {entrance.opacity(now), entrance.offset(now), 1};
}

TranscriptMotion::Pose TranscriptMotion::combined(const Pose& a, const Pose& b) {
  return {a.opacity * b.opacity, a.offset + b.offset, a.scale * b.scale};
}

// ---- ThoughtRow

std::string ThoughtRow::preview(std::string_view text) {
  const auto pieces = WhiteSpace::lines(text);
  if (pieces.empty()) return {};
  const auto first = pieces.front();
  const auto b = first.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(first.substr(b, first.find_last_not_of(" \t") - b + 1));
}

ThoughtRow::ThoughtRow(AgentLine line, const StreamedText* streamed, bool open)
    : line_(std::move(line)), streamed_(streamed), open_(open) {
  turn_.set(effectiveOpen() ? 1.0 : 0.0);
}

void ThoughtRow::update(AgentLine line, const StreamedText* streamed, bool open, time_point now) {
  line_ = std::move(line);
  streamed_ = streamed;
  if (open == open_) return;
  open_ = open;
  toggled_.reset();
  follow(now);
}

void ThoughtRow::tap(time_point now) {
  toggled_ = !effectiveOpen();
  follow(now);
}

void ThoughtRow::follow(time_point now) {
  const double target = effectiveOpen() ? 1.0 : 0.0;
  if (turn_.target() != target) turn_.animate(target, foldMotion(), now);
}

std::string ThoughtRow::source() const {
  if (streamed_)
    if (const auto* text = streamed_->text(line_.id)) return *text;
  return line_.text;
}

MarkdownCache::Parsed ThoughtRow::body(MarkdownCache& markdown) const {
  if (bodyVerbatim()) return std::make_shared<const MarkdownText>(MarkdownText::verbatim(source()));
  return markdown.rendered(line_.text);
}

std::string ThoughtRow::plainText(MarkdownCache& markdown) const {
  if (!effectiveOpen()) {
    auto out = "\u25B8 " + std::string(title);
    if (auto p = headerPreview(); !p.empty()) out += "  " + p;
    return out;
  }
  return "\u25BE " + std::string(title) + "\n  " + line_view_detail::indented(body(markdown)->plain(), "  ");
}

// ---- RodaziLineView

std::string_view RodaziLineView::name(Look look) {
  switch (look) {
    case Look::user:
      return "user";
    case Look::reply:
      return "reply";
    case Look::thought:
      return "thought";
    case Look::step:
      return "step";
    case Look::image:
      return "image";
    case Look::question:
      return "question";
    case Look::error:
      return "error";
    case Look::notice:
      return "notice";
    case Look::card:
      return "card";
    case Look::archivedCard:
      return "archivedCard";
  }
  return "";
}

RodaziLineView::Look RodaziLineView::look() const {
  switch (line.role) {
    case AgentLine::Role::user:
      return Look::user;
    case AgentLine::Role::rodazi:
      return line.isThought ? Look::thought : Look::reply;
    case AgentLine::Role::step:
      return Look::step;
    case AgentLine::Role::image:
      return Look::image;
    case AgentLine::Role::question:
      return Look::question;
    case AgentLine::Role::error:
      return Look::error;
    case AgentLine::Role::notice:
      return Look::notice;
    case AgentLine::Role::card:
      return client ? Look::card : Look::archivedCard;
  }
  return Look::notice;
}

RodaziLineView::Reply RodaziLineView::reply(MarkdownCache& markdown) const {
  Reply r;
  r.count = int64_t(corvane::jr::graphemeCount(line.text));
  if (streamed) {
    r.kind = Reply::Kind::streaming;
    const auto* text = streamed->text(line.id);
    r.text = text ? *text : line.text;
    return r;
  }
  if (settled && line.role == AgentLine::Role::rodazi) {
    r.kind = Reply::Kind::markdown;
    r.markdown = markdown.rendered(line.text);
    return r;
  }
  r.kind = Reply::Kind::verbatim;
  r.text = line.text;
  return r;
}

std::string RodaziLineView::stepPhrase() const { return StepPhrase::phrase(line.text); }

std::string RodaziLineView::plainText(MarkdownCache& markdown, AgentImageDecoder& pictures) const {
  switch (look()) {
    case Look::user:
      return "\u203A " + line_view_detail::indented(line.text, "  ");
    case Look::reply: {
      const auto r = reply(markdown);
      return r.kind == Reply::Kind::markdown ? r.markdown->plain() : r.text;
    }
    case Look::thought:
      return ThoughtRow(line, streamed, thoughtOpen).plainText(markdown);
    case Look::step:
      return "\u2022 " + stepPhrase();
    case Look::image:
      return AgentImageBubble::of(line, pictures).plainText();
    case Look::question:
      return question().plainText();
    case Look::error:
      return "\u26A0 " + line.text;
    case Look::notice:
      return "\u2014 " + line.text + " \u2014";
    case Look::card:
      return line_view_detail::withoutTrailingBreak(AgentCardRules::plainText(line));
    case Look::archivedCard:
      switch (ArchivedChat::cardLook(line.card)) {
        case ArchivedChat::CardLook::content:
          return line_view_detail::withoutTrailingBreak(AgentCardRules::plainText(line));
        case ArchivedChat::CardLook::fileMetadata: {
          const auto& card = *line.card;
          std::string out = "[" + std::string(AgentCard::noun(card.kind)) + "] " + card.displayName();
          if (auto size = card.sizeText()) out += "\nsize: " + *size;
          return out + "\n" + std::string(ArchivedChat::fileNote);
        }
        case ArchivedChat::CardLook::missing:
          return "[" + AgentCardRules::missingLabel(line) + "]";
      }
  }
  return line.text;
}

bool operator==(const RodaziLineView& a, const RodaziLineView& b) {
  const auto& x = a.line;
  const auto& y = b.line;
  return x.id == y.id && x.role == y.role && x.text == y.text && x.answer == y.answer && x.isThought == y.isThought &&
         x.options == y.options && x.questionId == y.questionId &&
         line_view_detail::pictureBytes(x) == line_view_detail::pictureBytes(y) && a.thoughtOpen == b.thoughtOpen &&
         a.questionOpen == b.questionOpen && a.settled == b.settled && a.isLiveCard == b.isLiveCard &&
         a.ledger == b.ledger && a.streamed == b.streamed && x.card == y.card && a.client == b.client;
}

}  // namespace tethra
