#pragma once
// The stand-in Mac's calendar store: calendars and reminder lists, events,
// reminders with due components and alarms, the owner's access per entity
// type with the system's access dialog, and saves the store refuses.
//
// The access dialog: a request while the type is not determined shows the
// dialog (journaled "eventStore.dialog") unless it is open already; every
// request is journaled "eventStore.accessRequest". How the owner answers is
// the scene's ("dialog": "allow", "deny" or "open") or the test's
// (answerAccess); an open dialog keeps its requests waiting. Answers are
// remembered as the type's status. Completions run on the io_context.
//
// Scene (the key "eventStore" of a SimMac scene; absent: one calendar
// "Calendar", one list "Reminders", access not determined, dialogs allowed):
//   "access": {"events": s, "reminders": s}, s one of "notDetermined",
//             "restricted", "denied", "fullAccess", "writeOnly"
//   "dialog": {"events": a, "reminders": a}, a one of "allow", "deny", "open"
//   "calendars": [{"id", "title", "type": "event"|"reminder", "writable", "default"}]
//   "events": [{"id", "calendar" (an id), "title", "start", "end" (ISO 8601),
//               "allDay", "location", "notes"}]
//   "reminders": [{"id", "list" (an id), "title", "due": {"year", "month",
//                  "day", "hour", "minute"}, "completed", "notes"}]
//   "refuseSaves": a text: every save and removal fails with it
#include <boost/json/object.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventStore.h"

namespace boost::asio {
class io_context;
}

namespace platform::sim {

class SimEventStore : public EventStore, public std::enable_shared_from_this<SimEventStore> {
 public:
  using Note = std::function<void(std::string kind, boost::json::object detail)>;
  static std::shared_ptr<SimEventStore> make(boost::asio::io_context& ctx, Note note);

  // Replaces the store with the scene's (see above); an English reason when it is malformed.
  std::optional<std::string> load(const boost::json::object* scene);

  // ---- the owner and the system ----
  void setAuthorization(EntityType type, EventAuthorization status);
  // How the owner answers the next dialogs: true allow, false deny, none leave them open.
  void setDialogAnswer(EntityType type, std::optional<bool> allow);
  // The owner answers the open dialog; false when none is open.
  bool answerAccess(EntityType type, bool allow);
  bool dialogOpen(EntityType type) const;
  // Every save and removal fails with this text (none: they succeed again).
  void refuseSaves(std::optional<std::string> description);

  // ---- contents ----
  void addCalendar(EntityType type, EventCalendar calendar, bool isDefault = false);
  std::string addEvent(CalendarEvent event);  // its identifier (made when it has none)
  std::string addReminder(Reminder reminder);
  std::vector<CalendarEvent> allEvents() const;
  std::vector<Reminder> allReminders() const;

  // ===== EventStore =====
  EventAuthorization authorizationStatus(EntityType type) override;
  void requestFullAccess(EntityType type, std::function<void(bool, std::optional<PlatformError>)> done) override;
  std::vector<EventCalendar> calendars(EntityType type) override;
  std::optional<EventCalendar> defaultCalendar(EntityType type) override;
  std::vector<CalendarEvent> events(corvane::HostClock::WallTime start, corvane::HostClock::WallTime end,
                                    const std::optional<std::vector<std::string>>& calendarIds) override;
  std::optional<CalendarEvent> event(const std::string& identifier) override;
  Result<CalendarEvent> saveEvent(const CalendarEvent& event) override;
  std::optional<PlatformError> removeEvent(const std::string& identifier) override;
  void fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                      std::function<void(std::optional<std::vector<Reminder>>)> done) override;
  std::optional<Reminder> reminder(const std::string& identifier) override;
  Result<Reminder> saveReminder(const Reminder& reminder) override;
  std::optional<PlatformError> removeReminder(const std::string& identifier) override;

 private:
  SimEventStore(boost::asio::io_context& ctx, Note note) : ctx_(ctx), note_(std::move(note)) {}

  struct Kind {
    EventAuthorization status = EventAuthorization::notDetermined;
    std::optional<bool> dialogAnswer = true;
    bool dialogOpen = false;
    std::vector<std::function<void(bool, std::optional<PlatformError>)>> waiting;
    std::vector<EventCalendar> calendars;
    std::optional<std::string> defaultId;
  };
  Kind& kind(EntityType type) { return type == EntityType::event ? events_ : reminders_; }
  const Kind& kind(EntityType type) const { return type == EntityType::event ? events_ : reminders_; }
  std::optional<EventCalendar> calendarLocked(EntityType type, const std::string& id) const;
  std::optional<PlatformError> refusalLocked(const std::string& what) const;
  std::vector<std::function<void()>> answerLocked(EntityType type, bool allow);
  void post(std::vector<std::function<void()>> jobs);

  boost::asio::io_context& ctx_;
  const Note note_;
  mutable std::mutex mutex_;
  Kind events_;
  Kind reminders_;
  std::vector<CalendarEvent> eventItems_;
  std::vector<Reminder> reminderItems_;
  std::optional<std::string> refusal_;
  int64_t nextId_ = 1;
};

}  // namespace platform::sim
