#pragma once
// What the Mac's calendars and reminders hold, as plain records, and the answer to a viewer's
// personal request ("personal" message).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

// One calendar of events or one reminder list.
struct CalendarInfo {
  std::string id;
  std::string title;
  bool writable = false;
  bool isDefault = false;  // the default calendar (or list) for new items

  // Keyed by the field names; instants as ISO 8601 text.
  static std::optional<CalendarInfo> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const CalendarInfo&) const = default;
};

struct EventInfo {
  std::string id;
  std::string calendar;  // the title of the calendar that holds it
  std::string title;
  HostClock::WallTime start;
  HostClock::WallTime end;
  bool allDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;

  static std::optional<EventInfo> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const EventInfo&) const = default;
};

struct ReminderInfo {
  std::string id;
  std::string list;  // the title of the list that holds it
  std::string title;
  std::optional<HostClock::WallTime> due;
  bool completed = false;
  std::optional<std::string> notes;

  static std::optional<ReminderInfo> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const ReminderInfo&) const = default;
};

struct PersonalResult {
  struct Calendars {
    std::vector<CalendarInfo> items;
    bool operator==(const Calendars&) const = default;
  };
  struct Events {
    std::vector<EventInfo> items;
    bool operator==(const Events&) const = default;
  };
  struct ReminderLists {
    std::vector<CalendarInfo> items;
    bool operator==(const ReminderLists&) const = default;
  };
  struct Reminders {
    std::vector<ReminderInfo> items;
    bool operator==(const Reminders&) const = default;
  };
  struct Event {
    EventInfo item;
    bool operator==(const Event&) const = default;
  };
  struct Reminder {
    ReminderInfo item;
    bool operator==(const Reminder&) const = default;
  };
  struct Removed {
    std::string id;
    bool operator==(const Removed&) const = default;
  };
  struct Failure {
    std::string message;  // a short English sentence for the owner
    bool operator==(const Failure&) const = default;
  };

  std::variant<Calendars, Events, ReminderLists, Reminders, Event, Reminder, Removed, Failure> value;

  static PersonalResult failure(std::string message) { return {Failure{std::move(message)}}; }

  // The answer object without its "type" and "id" (the envelope adds them); instants written in
  // the Mac's current time zone, or in `timeZone`.
  boost::json::object json() const;
  boost::json::object json(std::string_view timeZone) const;
  static boost::json::object eventJSON(const EventInfo& event, std::string_view timeZone);
  static boost::json::object reminderJSON(const ReminderInfo& reminder, std::string_view timeZone);

  bool operator==(const PersonalResult&) const = default;
};

}  // namespace corvane
