#pragma once
// The Mac's calendar store: the owner's calendars and events, reminder lists
// and reminders, and the owner's grant of access to each kind, in EventKit's
// vocabulary. Nothing here caches: every call reads the store afresh.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Support/PersonalRequest.h"
#include "platform/Result.h"

namespace platform {

enum class EntityType { event, reminder };

// The system's answer for one entity type, remembered by the system.
enum class EventAuthorization { notDetermined, restricted, denied, fullAccess, writeOnly };

struct EventCalendar {
  std::string identifier;
  std::string title;
  bool allowsContentModifications = true;
  bool operator==(const EventCalendar&) const = default;
};

struct CalendarEvent {
  std::optional<std::string> identifier;  // none until it is saved
  std::optional<EventCalendar> calendar;
  std::optional<std::string> title;
  std::optional<corvane::HostClock::WallTime> start;
  std::optional<corvane::HostClock::WallTime> end;
  bool allDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  bool operator==(const CalendarEvent&) const = default;
};

struct Reminder {
  std::string identifier;  // the calendar item's; empty until it is saved
  std::optional<EventCalendar> calendar;
  std::optional<std::string> title;
  std::optional<corvane::DateComponents> dueDateComponents;
  bool completed = false;
  std::optional<std::string> notes;
  std::vector<corvane::HostClock::WallTime> alarms;  // absolute alarm dates
  bool operator==(const Reminder&) const = default;
};

class EventStore {
 public:
  virtual ~EventStore() = default;

  virtual EventAuthorization authorizationStatus(EntityType type) = 0;
  // Asks the owner for full access to the entity type (the system shows its
  // dialog when the owner never answered). The completion runs once, when the
  // owner answers, which may be never; an error counts as a refusal.
  virtual void requestFullAccess(EntityType type,
                                 std::function<void(bool granted, std::optional<PlatformError>)> done) = 0;

  // Every calendar of the type, in the store's order.
  virtual std::vector<EventCalendar> calendars(EntityType type) = 0;
  // The calendar new events (or the list new reminders) go to; may be none.
  virtual std::optional<EventCalendar> defaultCalendar(EntityType type) = 0;

  // Events that overlap [start, end) in the given calendars (none: all), in the store's order.
  virtual std::vector<CalendarEvent> events(corvane::HostClock::WallTime start, corvane::HostClock::WallTime end,
                                            const std::optional<std::vector<std::string>>& calendarIds) = 0;
  virtual std::optional<CalendarEvent> event(const std::string& identifier) = 0;
  // Saves (creating when it has no identifier) and commits; answers the saved event.
  virtual Result<CalendarEvent> saveEvent(const CalendarEvent& event) = 0;
  virtual std::optional<PlatformError> removeEvent(const std::string& identifier) = 0;

  // The reminders of the given lists (none: all). The completion may run on
  // any thread; a missing result means none could be read.
  virtual void fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                              std::function<void(std::optional<std::vector<Reminder>>)> done) = 0;
  // The calendar item with this identifier when it is a reminder.
  virtual std::optional<Reminder> reminder(const std::string& identifier) = 0;
  virtual Result<Reminder> saveReminder(const Reminder& reminder) = 0;
  virtual std::optional<PlatformError> removeReminder(const std::string& identifier) = 0;
};

}  // namespace platform
