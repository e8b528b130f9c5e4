#include "TethraKit/Conversation/AppearingText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

int64_t RevealLedger::shown(int64_t lineId) const {
  auto it = shown_.find(lineId);
  return it == shown_.end() ? 0 : it->second;
}

void RevealLedger::mark(int64_t lineId, int64_t upTo) {
  auto& v = shown_[lineId];
  v = std::max(v, upTo);
}

GlyphFade GlyphFade::of(double revealed, int64_t total, int64_t glyphs) {
  GlyphFade f;
  f.glyphs = std::max<int64_t>(glyphs, 0);
  f.progress = total < 1 ? 1.0 : std::clamp(revealed / double(total), 0.0, 1.0);
  f.head = f.progress * (double(f.glyphs) + window);
  return f;
}

double GlyphFade::fade(int64_t i) const { return std::clamp((head - double(i)) / window, 0.0, 1.0); }

GlyphFade::Span GlyphFade::span(int64_t first, int64_t last) const {
  if (fade(last) >= 1) return Span::whole;
  if (fade(first) <= 0) return Span::hidden;
  return Span::partial;
}

std::string GlyphFade::plainText() const {
  int64_t whole = 0, fading = 0;
  for (int64_t i = 0; i < glyphs; ++i) {
    const double f = fade(i);
    if (f >= 1) ++whole;
    else if (f > 0) ++fading;
  }
  return fmt::format("N={} head={:.1f}: {} whole, {} fading, {} hidden", glyphs, head, whole, fading,
                     glyphs - whole - fading);
}

AppearingText::AppearingText(int64_t lineId, int64_t offset, WallTime lineAt, std::shared_ptr<RevealLedger> ledger)
    : lineId_(lineId), offset_(offset), ledger_(std::move(ledger)), plain_(lineAt < ledger_->born()) {}

void AppearingText::update(std::string text, time_point now) {
  const auto count = int64_t(corvane::jr::graphemeCount(text));
  text_ = std::move(text);
  const bool changed = count != count_;
  count_ = count;
  if (plain_) return;
  if (!appeared_) {
    appeared_ = true;
    // What this line already revealed elsewhere shows at once.
    revealed_.set(double(std::max<int64_t>(0, ledger_->shown(lineId_) - offset_)));
    reveal(count_, now);
  } else if (changed) {
    reveal(count_, now);
  }
}

void AppearingText::reveal(int64_t upTo, time_point now) {
  if (double(upTo) > revealed_.target()) {
    revealed_.animate(double(upTo), unveil(), now);
    ledger_->mark(lineId_, upTo + offset_);
  } else {
    revealed_.set(double(upTo));
  }
}

GlyphFade AppearingText::fade(time_point now, int64_t glyphs) const {
  return GlyphFade::of(revealed(now), count_, glyphs);
}

std::string AppearingText::plainText(time_point now) const {
  if (plain_) return fmt::format("line {}: {} shown whole", lineId_, count_);
  return fmt::format("line {}: {:.1f} of {} revealed", lineId_, revealed(now), count_);
}

StreamingParagraphs::Split StreamingParagraphs::split(std::string_view text) {
  Split out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find("\n\n", start);
    if (at == std::string_view::npos) break;
    out.finished.emplace_back(text.substr(start, at - start));
    start = at + 2;
  }
  out.growing = std::string(text.substr(start));
  out.offset = int64_t(corvane::jr::graphemeCount(text)) - int64_t(corvane::jr::graphemeCount(out.growing));
  return out;
}

double StreamingParagraphs::spacing(double ascender, double descender, double leading, double scale) {
  const double glyphHeight = ascender + descender;
  return (glyphHeight + leading) - std::ceil(scale * glyphHeight) / scale;
}

StreamingParagraphs::StreamingParagraphs(int64_t lineId, WallTime lineAt, std::shared_ptr<RevealLedger> ledger)
    : growing_(lineId, 0, lineAt, std::move(ledger)) {}

void StreamingParagraphs::update(std::string_view text, time_point now) {
  split_ = split(text);
  growing_.setOffset(split_.offset);
  growing_.update(split_.growing, now);
}

std::string StreamingParagraphs::plainText(time_point now) const {
  std::string out;
  for (const auto& p : split_.finished) out += p + "\n";
  out += "[" + growing_.plainText(now) + "] " + split_.growing;
  return out;
}

}  // namespace tethra
