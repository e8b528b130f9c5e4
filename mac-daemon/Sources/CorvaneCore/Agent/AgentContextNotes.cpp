#include "CorvaneCore/Agent/AgentContextNotes.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

constexpr std::string_view notePrefix =
    "[Context only, not a request \u2014 do not answer this note, answer only the message after it. ";

std::string timeOfDay(HostClock::WallTime at, const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  const double millis =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
  if (!format) return {};
  if (zone) format->adoptTimeZone(zone.release());
  icu::UnicodeString text;
  format->format(millis, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string takeoverNote(const AgentTakeoverNote& n, const std::string& time) {
  std::string out(notePrefix);
  out += "At ";
  out += time;
  out += " the user took control of ";
  if (n.apps.empty()) {
    out += "the window you were working in";
  } else {
    out += "the window of ";
    for (std::size_t i = 0; i < n.apps.size(); ++i) {
      if (i > 0) out += ", ";
      out += n.apps[i];
    }
  }
  out += " and you stopped controlling it at that moment. It is theirs now: do not act in it unless they ask, "
         "and look before assuming anything about it.]";
  return out;
}

}  // namespace

AgentWindowNote::AgentWindowNote(std::string app, std::string title, int64_t windowId, bool isHers)
    : app(std::move(app)), title(jr::graphemePrefix(title, titleLimit)), windowId(windowId), isHers(isHers) {}

std::string AgentWindowNote::note() const {
  std::string out(notePrefix);
  out += "When the user sent this message they were looking, on their device, at the ";
  out += app;
  out += " window";
  if (!title.empty() && title != app) out += " \"" + title + "\"";
  out += " (window " + std::to_string(windowId) + ")";
  if (isHers) {
    out += ", which is already yours: when the message is about it (\"this\", \"here\", \"this file\"), it means "
           "that window.]";
  } else {
    out += ". If the message is about that window (\"this\", \"here\", \"this file\"), take it with vorn_open, "
           "target \"" +
           app + "\" and window " + std::to_string(windowId) +
           ": it becomes yours and leaves their hands. If the message is about something else, ignore this note.]";
  }
  return out;
}

std::string AgentWindowNote::prefixing(std::string_view text) const { return note() + "\n\n" + std::string(text); }

std::string AgentTakeoverNote::note() const {
  return takeoverNote(*this, timeOfDay(at, icu::Locale::getDefault(),
                                       std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault())));
}

std::string AgentTakeoverNote::note(std::string_view locale, std::string_view timeZone) const {
  const auto zoneId = icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())));
  return takeoverNote(*this, timeOfDay(at, icu::Locale(std::string(locale).c_str()),
                                       std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(zoneId))));
}

std::string AgentTakeoverNote::prefixing(std::string_view text) const { return note() + "\n\n" + std::string(text); }

}  // namespace corvane
