#pragma once
// A viewer's calendar or reminder request ("personal" message), and the date rules it is read with.
// Texts without a zone are read in the Mac's time zone, named here by its IANA id.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CorvaneCore/HostClock.h"

namespace corvane {

// The calendar fields of a moment as a calendar reads them in one time zone: a
// reminder's due date is kept this way, with the time of day only when it has one.
struct DateComponents {
  int32_t year = 0;
  int32_t month = 0;  // 1 to 12
  int32_t day = 0;
  std::optional<int32_t> hour;
  std::optional<int32_t> minute;
  bool operator==(const DateComponents&) const = default;
};

namespace PersonalDates {
inline constexpr int64_t defaultEventMinutes = 60;

// The instant a date or date-time text names: an internet date-time with its zone (with or without
// a fraction of seconds), else a local date with an optional local time in `timeZone`.
std::optional<HostClock::WallTime> parse(std::string_view text, std::string_view timeZone);
// The end of a range: the instant itself for a text with a time, else the start of the next day.
std::optional<HostClock::WallTime> parseRangeEnd(std::string_view text, std::string_view timeZone);
// An event without an end: one hour after the start, or for an all-day event the start of the
// following day.
HostClock::WallTime defaultEnd(HostClock::WallTime start, bool allDay, std::string_view timeZone);
// The instant as an internet date-time in `timeZone`: whole seconds, then "Z" where the offset is
// zero, else a "+HH:MM" offset.
std::string string(HostClock::WallTime instant, std::string_view timeZone);
// The instant the components name in `timeZone` (a missing time of day is midnight); nothing when
// they form no date there.
std::optional<HostClock::WallTime> date(const DateComponents& components, std::string_view timeZone);
// The Mac's current time zone id, read anew at each call.
std::string currentTimeZone();
}  // namespace PersonalDates

struct EventDraft {
  std::optional<std::string> calendar;
  std::string title;
  HostClock::WallTime start;
  HostClock::WallTime end;  // always later than start
  bool allDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  bool operator==(const EventDraft&) const = default;
};

struct ReminderDraft {
  std::optional<std::string> list;
  std::string title;
  std::optional<HostClock::WallTime> due;
  std::optional<std::string> notes;
  bool dueHasTime = false;

  // The calendar fields of `due` in `timeZone`: year, month and day, and the hour and minute when
  // the due text named a time; never seconds. Nothing without a due date.
  std::optional<DateComponents> dueComponents(std::string_view timeZone) const;

  bool operator==(const ReminderDraft&) const = default;
};

struct PersonalRequest {
  struct Events {
    HostClock::WallTime from;
    HostClock::WallTime to;
    std::optional<std::string> calendar;
    bool operator==(const Events&) const = default;
  };
  struct CreateEvent {
    EventDraft draft;
    bool operator==(const CreateEvent&) const = default;
  };
  struct DeleteEvent {
    std::string id;
    bool operator==(const DeleteEvent&) const = default;
  };
  struct Reminders {
    std::optional<std::string> list;
    bool includeCompleted = false;
    bool operator==(const Reminders&) const = default;
  };
  struct CreateReminder {
    ReminderDraft draft;
    bool operator==(const CreateReminder&) const = default;
  };
  struct CompleteReminder {
    std::string id;
    bool operator==(const CompleteReminder&) const = default;
  };
  struct DeleteReminder {
    std::string id;
    bool operator==(const DeleteReminder&) const = default;
  };
  struct Calendars {
    bool operator==(const Calendars&) const = default;
  };
  struct ReminderLists {
    bool operator==(const ReminderLists&) const = default;
  };

  std::variant<Events, CreateEvent, DeleteEvent, Reminders, CreateReminder, CompleteReminder, DeleteReminder,
               Calendars, ReminderLists>
      value;

  // Reads "domain", "action" and the request's keys; dates without a zone in the Mac's time zone.
  static std::optional<PersonalRequest> decode(const boost::json::object& message);
  static std::optional<PersonalRequest> decode(const boost::json::object& message, std::string_view timeZone);
  // The short English label for log lines ("events", "create event", ...).
  std::string_view label() const;

  bool operator==(const PersonalRequest&) const = default;
};

}  // namespace corvane
