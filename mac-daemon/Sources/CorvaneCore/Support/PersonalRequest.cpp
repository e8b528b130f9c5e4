#include "CorvaneCore/Support/PersonalRequest.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

namespace {

using WallTime = HostClock::WallTime;

// Instants the host's clock type cannot hold (beyond about ±292 years around 1970) are no date,
// as with every other date the wire carries.
std::optional<WallTime> fromUDate(UDate ms) {
  constexpr double limit = 9.2e12;  // milliseconds, inside the nanosecond range of WallTime
  if (!(ms > -limit && ms < limit)) return std::nullopt;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double, std::milli>(ms)));
}

UDate toUDate(WallTime t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

std::unique_ptr<icu::Calendar> calendarIn(std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
  auto cal = std::make_unique<icu::GregorianCalendar>(zone, status);  // takes the zone
  if (U_FAILURE(status)) return nullptr;
  cal->setLenient(false);
  return cal;
}

// The instant of a wall-clock time in `timeZone`; nothing when the fields name no date there
// (30 February, month 13, a second past 59). A time the zone's clocks skip, as when summer time
// begins (at midnight in some zones), is the instant the clocks show it later by the gap, as the
// calendar's own arithmetic reads it: a day still has a start when its midnight is skipped.
std::optional<WallTime> wallInstant(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                    int64_t second, std::string_view timeZone) {
  for (int64_t v : {year, month, day, second})
    if (v < -1'000'000 || v > 1'000'000) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  auto cal = calendarIn(timeZone);
  if (!cal) return std::nullopt;
  const auto y = static_cast<int32_t>(year), m = static_cast<int32_t>(month - 1), d = static_cast<int32_t>(day);
  // The strict calendar judges the date at noon, which no change of clocks skips.
  UErrorCode status = U_ZERO_ERROR;
  cal->clear();
  cal->set(y, m, d, 12, 0, 0);
  cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  cal->setLenient(true);
  cal->clear();
  cal->set(y, m, d, static_cast<int32_t>(hour), static_cast<int32_t>(minute), static_cast<int32_t>(second));
  UDate ms = cal->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(ms);
}

// White space other than line breaks (spaces, tabs and the like) at both ends.
std::string_view trimBlanks(std::string_view s) { return jr::trimmedBlanks(s); }

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Decimal integers of the pieces: an optional sign and ASCII digits; other pieces are skipped.
std::vector<int64_t> integers(const std::vector<std::string_view>& pieces) {
  std::vector<int64_t> out;
  for (auto p : pieces) {
    // One sign at most: "+-5" is no integer.
    if (!p.empty() && p.front() == '+') {
      p.remove_prefix(1);
      if (!p.empty() && p.front() == '-') continue;
    }
    int64_t n = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size()) continue;
    out.push_back(n);
  }
  return out;
}

// An internet date-time: ISO 8601 with "Z" or an offset, with or without a colon in the offset.
std::optional<WallTime> internetDateTime(std::string_view text) {
  std::string t(text);
  if (t.size() > 6) {
    std::size_t colon = t.size() - 3;
    char sign = t[t.size() - 6];
    if (t[colon] == ':' && (sign == '+' || sign == '-')) t.erase(colon, 1);
  }
  return IsoDate::parse(t);
}

}  // namespace

namespace PersonalDates {

std::optional<WallTime> parse(std::string_view raw, std::string_view timeZone) {
  auto text = trimBlanks(raw);
  if (auto t = internetDateTime(text)) return t;
  std::string_view datePart, timePart;
  {
    auto t = text.find('T');
    std::vector<std::string_view> halves;
    if (t == std::string_view::npos) {
      if (!text.empty()) halves.push_back(text);
    } else {
      if (t > 0) halves.push_back(text.substr(0, t));
      if (t + 1 < text.size()) halves.push_back(text.substr(t + 1));
    }
    if (halves.empty()) return std::nullopt;
    datePart = halves[0];
    if (halves.size() > 1) timePart = halves[1];
  }
  auto date = integers(split(datePart, '-'));
  if (date.size() != 3) return std::nullopt;
  int64_t hour = 0, minute = 0, second = 0;
  if (!timePart.empty()) {
    auto time = integers(split(timePart, ':'));
    if (time.size() < 2 || time[0] < 0 || time[0] > 23 || time[1] < 0 || time[1] > 59) return std::nullopt;
    hour = time[0];
    minute = time[1];
    if (time.size() > 2) second = time[2];
  }
  return wallInstant(date[0], date[1], date[2], hour, minute, second, timeZone);
}

std::optional<WallTime> parseRangeEnd(std::string_view text, std::string_view timeZone) {
  auto instant = parse(text, timeZone);
  if (!instant) return std::nullopt;
  if (trimBlanks(text).find('T') != std::string_view::npos) return instant;
  auto cal = calendarIn(timeZone);
  if (!cal) return instant;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toUDate(*instant), status);
  cal->add(UCAL_DATE, 1, status);
  UDate ms = cal->getTime(status);
  if (U_FAILURE(status)) return instant;
  return fromUDate(ms).value_or(*instant);
}

WallTime defaultEnd(WallTime start, bool allDay, std::string_view timeZone) {
  // At the very end of the clock's range there is no later instant: the end equals the start, and
  // the request that asked for it is refused.
  if (start.time_since_epoch() > WallTime::duration::max() - std::chrono::hours(48)) return start;
  if (!allDay) return start + std::chrono::minutes(defaultEventMinutes);
  auto cal = calendarIn(timeZone);
  UErrorCode status = U_ZERO_ERROR;
  if (cal) {
    // Lenient, so that a day whose midnight the clocks skip starts when they resume.
    cal->setLenient(true);
    cal->setTime(toUDate(start), status);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    cal->add(UCAL_DATE, 1, status);
    UDate ms = cal->getTime(status);
    if (U_SUCCESS(status)) {
      if (auto end = fromUDate(ms)) return *end;
    }
  }
  return start + std::chrono::seconds(86'400);
}

std::string string(WallTime instant, std::string_view timeZone) {
  using namespace std::chrono;
  auto whole = floor<seconds>(instant);
  int32_t offsetMs = 0;
  {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
    int32_t raw = 0, dst = 0;
    zone->getOffset(toUDate(whole), false, raw, dst, status);
    if (U_SUCCESS(status)) offsetMs = raw + dst;
  }
  int64_t offsetMinutes = offsetMs / 60'000;
  int64_t local = whole.time_since_epoch().count() + offsetMinutes * 60;
  int64_t days = local >= 0 ? local / 86'400 : -((-local + 86'399) / 86'400);
  int64_t secs = local - days * 86'400;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  IsoDate::civilFromDays(days, y, m, d);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                        static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                        static_cast<long long>(secs % 60));
  std::string out(buf, static_cast<std::size_t>(n));
  if (offsetMinutes == 0) return out + "Z";
  int64_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  n = std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", offsetMinutes < 0 ? '-' : '+', static_cast<long long>(a / 60),
                    static_cast<long long>(a % 60));
  return out + std::string(buf, static_cast<std::size_t>(n));
}

std::optional<WallTime> date(const DateComponents& c, std::string_view timeZone) {
  return wallInstant(c.year, c.month, c.day, c.hour.value_or(0), c.minute.value_or(0), 0, timeZone);
}

std::string currentTimeZone() {
  // Asked afresh each time: the Mac may have moved to another zone since the host started, and
  // ICU's default zone is the one it found first.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (!zone) zone.reset(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

}  // namespace PersonalDates

std::optional<DateComponents> ReminderDraft::dueComponents(std::string_view timeZone) const {
  if (!due) return std::nullopt;
  auto cal = calendarIn(timeZone);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(toUDate(*due), status);
  DateComponents c;
  c.year = cal->get(UCAL_EXTENDED_YEAR, status);
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  if (dueHasTime) {
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  return c;
}

namespace {

// Trimmed text; empty after trimming counts as absent.
std::optional<std::string> text(const boost::json::object& o, std::string_view key) {
  auto t = jr::text(o, key);
  if (!t) return std::nullopt;
  auto trimmed = records::trimmed(*t);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool boolean(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v != nullptr && v->is_bool() && v->get_bool();
}

}  // namespace

std::optional<PersonalRequest> PersonalRequest::decode(const boost::json::object& message) {
  return decode(message, PersonalDates::currentTimeZone());
}

std::optional<PersonalRequest> PersonalRequest::decode(const boost::json::object& o, std::string_view zone) {
  auto domain = jr::text(o, "domain");
  auto action = jr::text(o, "action");
  if (!domain || !action) return std::nullopt;
  const auto& a = *action;
  if (*domain == "calendar") {
    if (a == "calendars") return PersonalRequest{Calendars{}};
    if (a == "events") {
      auto fromText = text(o, "from");
      auto toText = text(o, "to");
      if (!fromText || !toText) return std::nullopt;
      auto from = PersonalDates::parse(*fromText, zone);
      auto to = PersonalDates::parseRangeEnd(*toText, zone);
      if (!from || !to || *to <= *from) return std::nullopt;
      return PersonalRequest{Events{*from, *to, text(o, "calendar")}};
    }
    if (a == "create") {
      auto title = text(o, "title");
      auto startText = text(o, "start");
      if (!title || !startText) return std::nullopt;
      auto start = PersonalDates::parse(*startText, zone);
      if (!start) return std::nullopt;
      bool allDay = boolean(o, "allDay");
      std::optional<WallTime> end;
      if (auto endText = text(o, "end")) end = PersonalDates::parse(*endText, zone);
      if (!end) end = PersonalDates::defaultEnd(*start, allDay, zone);
      if (*end <= *start) return std::nullopt;
      return PersonalRequest{CreateEvent{EventDraft{text(o, "calendar"), std::move(*title), *start, *end, allDay,
                                                    text(o, "location"), text(o, "notes")}}};
    }
    if (a == "delete") {
      auto id = text(o, "id");
      if (!id) return std::nullopt;
      return PersonalRequest{DeleteEvent{std::move(*id)}};
    }
    return std::nullopt;
  }
  if (*domain == "reminders") {
    if (a == "lists") return PersonalRequest{ReminderLists{}};
    if (a == "list") return PersonalRequest{Reminders{text(o, "list"), boolean(o, "includeCompleted")}};
    if (a == "create") {
      auto title = text(o, "title");
      if (!title) return std::nullopt;
      ReminderDraft d{text(o, "list"), std::move(*title), std::nullopt, text(o, "notes"), false};
      if (auto due = text(o, "due")) {
        d.due = PersonalDates::parse(*due, zone);
        d.dueHasTime = due->find('T') != std::string::npos;
      }
      return PersonalRequest{CreateReminder{std::move(d)}};
    }
    if (a == "complete" || a == "delete") {
      auto id = text(o, "id");
      if (!id) return std::nullopt;
      if (a == "complete") return PersonalRequest{CompleteReminder{std::move(*id)}};
      return PersonalRequest{DeleteReminder{std::move(*id)}};
    }
  }
  return std::nullopt;
}

std::string_view PersonalRequest::label() const {
  static constexpr std::string_view labels[] = {"events",    "create event",      "delete event",
                                                "reminders", "create reminder",   "complete reminder",
                                                "delete reminder", "calendars",   "reminder lists"};
  return labels[value.index()];
}

}  // namespace corvane
