#include "platform/sim/SimEventStore.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace platform::sim {

namespace json = boost::json;
namespace jr = corvane::jr;
using corvane::HostClock;

namespace {

const char* typeName(EntityType t) { return t == EntityType::event ? "events" : "reminders"; }

std::optional<EventAuthorization> statusNamed(std::string_view s) {
  if (s == "notDetermined") return EventAuthorization::notDetermined;
  if (s == "restricted") return EventAuthorization::restricted;
  if (s == "denied") return EventAuthorization::denied;
  if (s == "fullAccess") return EventAuthorization::fullAccess;
  if (s == "writeOnly") return EventAuthorization::writeOnly;
  return std::nullopt;
}

struct Malformed {
  std::string reason;
};

std::optional<std::string> text(const json::object& o, std::string_view key) {
  auto t = jr::text(o, key);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::optional<HostClock::WallTime> when(const json::object& o, std::string_view key) {
  auto t = jr::text(o, key);
  if (!t) return std::nullopt;
  auto at = corvane::IsoDate::parse(*t);
  if (!at) throw Malformed{"'" + std::string(key) + "' is not an ISO 8601 date: " + std::string(*t)};
  return at;
}

}  // namespace

std::shared_ptr<SimEventStore> SimEventStore::make(boost::asio::io_context& ctx, Note note) {
  auto store = std::shared_ptr<SimEventStore>(new SimEventStore(ctx, std::move(note)));
  store->load(nullptr);
  return store;
}

void SimEventStore::post(std::vector<std::function<void()>> jobs) {
  for (auto& job : jobs) boost::asio::post(ctx_, std::move(job));
}

std::optional<std::string> SimEventStore::load(const json::object* scene) {
  Kind events, reminders;
  std::vector<CalendarEvent> eventItems;
  std::vector<Reminder> reminderItems;
  std::optional<std::string> refusal;
  try {
    if (scene == nullptr) {
      events.calendars.push_back({"sim-calendar", "Calendar", true});
      events.defaultId = "sim-calendar";
      reminders.calendars.push_back({"sim-reminders", "Reminders", true});
      reminders.defaultId = "sim-reminders";
    } else {
      if (const auto* access = jr::objectAt(*scene, "access"))
        for (auto type : {EntityType::event, EntityType::reminder}) {
          auto s = jr::text(*access, typeName(type));
          if (!s) continue;
          auto status = statusNamed(*s);
          if (!status) throw Malformed{"unknown access status: " + std::string(*s)};
          (type == EntityType::event ? events : reminders).status = *status;
        }
      if (const auto* dialog = jr::objectAt(*scene, "dialog"))
        for (auto type : {EntityType::event, EntityType::reminder}) {
          auto a = jr::text(*dialog, typeName(type));
          if (!a) continue;
          auto& k = type == EntityType::event ? events : reminders;
          if (*a == "allow")
            k.dialogAnswer = true;
          else if (*a == "deny")
            k.dialogAnswer = false;
          else if (*a == "open")
            k.dialogAnswer = std::nullopt;
          else
            throw Malformed{"unknown dialog answer: " + std::string(*a)};
        }
      if (const auto* list = jr::arrayAt(*scene, "calendars"))
        for (const auto& v : *list) {
          const auto* o = v.if_object();
          auto id = o ? text(*o, "id") : std::nullopt;
          if (!id) throw Malformed{"a calendar needs an 'id'"};
          auto type = text(*o, "type").value_or("event");
          if (type != "event" && type != "reminder") throw Malformed{"unknown calendar type: " + type};
          auto& k = type == "event" ? events : reminders;
          k.calendars.push_back({*id, text(*o, "title").value_or(""), jr::flag(*o, "writable").value_or(true)});
          if (jr::flag(*o, "default").value_or(false)) k.defaultId = *id;
        }
      auto calendarOf = [](const Kind& k, const std::optional<std::string>& id) -> std::optional<EventCalendar> {
        for (const auto& c : k.calendars)
          if (id && c.identifier == *id) return c;
        if (id) throw Malformed{"no calendar with id " + *id};
        return std::nullopt;
      };
      if (const auto* list = jr::arrayAt(*scene, "events"))
        for (const auto& v : *list) {
          const auto* o = v.if_object();
          if (!o) throw Malformed{"an event is not an object"};
          CalendarEvent e;
          e.identifier = text(*o, "id");
          e.calendar = calendarOf(events, text(*o, "calendar"));
          e.title = text(*o, "title");
          e.start = when(*o, "start");
          e.end = when(*o, "end");
          e.allDay = jr::flag(*o, "allDay").value_or(false);
          e.location = text(*o, "location");
          e.notes = text(*o, "notes");
          eventItems.push_back(std::move(e));
        }
      if (const auto* list = jr::arrayAt(*scene, "reminders"))
        for (const auto& v : *list) {
          const auto* o = v.if_object();
          if (!o) throw Malformed{"a reminder is not an object"};
          Reminder r;
          r.identifier = text(*o, "id").value_or("");
          r.calendar = calendarOf(reminders, text(*o, "list"));
          r.title = text(*o, "title");
          if (const auto* due = jr::objectAt(*o, "due")) {
            corvane::DateComponents c;
            c.year = static_cast<int32_t>(jr::integer(*due, "year").value_or(0));
            c.month = static_cast<int32_t>(jr::integer(*due, "month").value_or(0));
            c.day = static_cast<int32_t>(jr::integer(*due, "day").value_or(0));
            if (auto h = jr::integer(*due, "hour")) c.hour = static_cast<int32_t>(*h);
            if (auto m = jr::integer(*due, "minute")) c.minute = static_cast<int32_t>(*m);
            r.dueDateComponents = c;
          }
          r.completed = jr::flag(*o, "completed").value_or(false);
          r.notes = text(*o, "notes");
          reminderItems.push_back(std::move(r));
        }
      refusal = text(*scene, "refuseSaves");
    }
  } catch (const Malformed& m) {
    return "eventStore: " + m.reason;
  }
  {
    std::lock_guard l(mutex_);
    // Requests waiting on a dialog of the old model never hear back, as when the system goes away.
    events_ = std::move(events);
    reminders_ = std::move(reminders);
    eventItems_ = std::move(eventItems);
    reminderItems_ = std::move(reminderItems);
    refusal_ = std::move(refusal);
    for (auto& e : eventItems_)
      if (!e.identifier) e.identifier = "sim-item-" + std::to_string(nextId_++);
    for (auto& r : reminderItems_)
      if (r.identifier.empty()) r.identifier = "sim-item-" + std::to_string(nextId_++);
  }
  return std::nullopt;
}

void SimEventStore::setAuthorization(EntityType type, EventAuthorization status) {
  std::lock_guard l(mutex_);
  kind(type).status = status;
}

void SimEventStore::setDialogAnswer(EntityType type, std::optional<bool> allow) {
  std::lock_guard l(mutex_);
  kind(type).dialogAnswer = allow;
}

std::vector<std::function<void()>> SimEventStore::answerLocked(EntityType type, bool allow) {
  auto& k = kind(type);
  k.dialogOpen = false;
  k.status = allow ? EventAuthorization::fullAccess : EventAuthorization::denied;
  note_("eventStore.answer", {{"type", typeName(type)}, {"allow", allow}});
  std::vector<std::function<void()>> jobs;
  for (auto& done : k.waiting) jobs.push_back([done = std::move(done), allow] { done(allow, std::nullopt); });
  k.waiting.clear();
  return jobs;
}

bool SimEventStore::answerAccess(EntityType type, bool allow) {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard l(mutex_);
    if (!kind(type).dialogOpen) return false;
    jobs = answerLocked(type, allow);
  }
  post(std::move(jobs));
  return true;
}

bool SimEventStore::dialogOpen(EntityType type) const {
  std::lock_guard l(mutex_);
  return kind(type).dialogOpen;
}

void SimEventStore::refuseSaves(std::optional<std::string> description) {
  std::lock_guard l(mutex_);
  refusal_ = std::move(description);
}

void SimEventStore::addCalendar(EntityType type, EventCalendar calendar, bool isDefault) {
  std::lock_guard l(mutex_);
  if (isDefault) kind(type).defaultId = calendar.identifier;
  kind(type).calendars.push_back(std::move(calendar));
}

std::string SimEventStore::addEvent(CalendarEvent event) {
  std::lock_guard l(mutex_);
  if (!event.identifier) event.identifier = "sim-item-" + std::to_string(nextId_++);
  eventItems_.push_back(event);
  return *event.identifier;
}

std::string SimEventStore::addReminder(Reminder reminder) {
  std::lock_guard l(mutex_);
  if (reminder.identifier.empty()) reminder.identifier = "sim-item-" + std::to_string(nextId_++);
  reminderItems_.push_back(reminder);
  return reminder.identifier;
}

std::vector<CalendarEvent> SimEventStore::allEvents() const {
  std::lock_guard l(mutex_);
  return eventItems_;
}

std::vector<Reminder> SimEventStore::allReminders() const {
  std::lock_guard l(mutex_);
  return reminderItems_;
}

EventAuthorization SimEventStore::authorizationStatus(EntityType type) {
  std::lock_guard l(mutex_);
  return kind(type).status;
}

void SimEventStore::requestFullAccess(EntityType type, std::function<void(bool, std::optional<PlatformError>)> done) {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard l(mutex_);
    auto& k = kind(type);
    note_("eventStore.accessRequest", {{"type", typeName(type)}});
    if (k.status != EventAuthorization::notDetermined) {
      bool granted = k.status == EventAuthorization::fullAccess;
      jobs.push_back([done = std::move(done), granted] { done(granted, std::nullopt); });
    } else {
      k.waiting.push_back(std::move(done));
      if (!k.dialogOpen) {
        k.dialogOpen = true;
        note_("eventStore.dialog", {{"type", typeName(type)}});
      }
      if (k.dialogAnswer) jobs = answerLocked(type, *k.dialogAnswer);
    }
  }
  post(std::move(jobs));
}

std::vector<EventCalendar> SimEventStore::calendars(EntityType type) {
  std::lock_guard l(mutex_);
  return kind(type).calendars;
}

std::optional<EventCalendar> SimEventStore::calendarLocked(EntityType type, const std::string& id) const {
  for (const auto& c : kind(type).calendars)
    if (c.identifier == id) return c;
  return std::nullopt;
}

std::optional<EventCalendar> SimEventStore::defaultCalendar(EntityType type) {
  std::lock_guard l(mutex_);
  const auto& id = kind(type).defaultId;
  return id ? calendarLocked(type, *id) : std::nullopt;
}

std::vector<CalendarEvent> SimEventStore::events(HostClock::WallTime start, HostClock::WallTime end,
                                                 const std::optional<std::vector<std::string>>& calendarIds) {
  std::lock_guard l(mutex_);
  std::vector<CalendarEvent> out;
  for (const auto& e : eventItems_) {
    if (!e.start || !e.end || !(*e.start < end && *e.end > start)) continue;
    if (calendarIds && (!e.calendar || std::find(calendarIds->begin(), calendarIds->end(), e.calendar->identifier) ==
                                           calendarIds->end()))
      continue;
    out.push_back(e);
  }
  return out;
}

std::optional<CalendarEvent> SimEventStore::event(const std::string& identifier) {
  std::lock_guard l(mutex_);
  for (const auto& e : eventItems_)
    if (e.identifier == identifier) return e;
  return std::nullopt;
}

std::optional<PlatformError> SimEventStore::refusalLocked(const std::string& what) const {
  if (refusal_) {
    note_("eventStore.refused", {{"what", what}, {"error", *refusal_}});
    return PlatformError{"EKErrorDomain", 1, *refusal_};
  }
  return std::nullopt;
}

Result<CalendarEvent> SimEventStore::saveEvent(const CalendarEvent& event) {
  std::lock_guard l(mutex_);
  if (auto refused = refusalLocked("saveEvent")) return *refused;
  if (!event.calendar) return PlatformError{"EKErrorDomain", 1, "No calendar has been set."};
  if (!event.calendar->allowsContentModifications)
    return PlatformError{"EKErrorDomain", 13, "That calendar may not be modified."};
  CalendarEvent saved = event;
  auto it = std::find_if(eventItems_.begin(), eventItems_.end(),
                         [&](const CalendarEvent& e) { return event.identifier && e.identifier == event.identifier; });
  if (it != eventItems_.end()) {
    *it = saved;
  } else {
    saved.identifier = "sim-item-" + std::to_string(nextId_++);
    eventItems_.push_back(saved);
  }
  note_("eventStore.saveEvent", {{"id", *saved.identifier}, {"title", saved.title.value_or("")}});
  return saved;
}

std::optional<PlatformError> SimEventStore::removeEvent(const std::string& identifier) {
  std::lock_guard l(mutex_);
  if (auto refused = refusalLocked("removeEvent")) return refused;
  std::erase_if(eventItems_, [&](const CalendarEvent& e) { return e.identifier == identifier; });
  note_("eventStore.removeEvent", {{"id", identifier}});
  return std::nullopt;
}

void SimEventStore::fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                                   std::function<void(std::optional<std::vector<Reminder>>)> done) {
  std::vector<Reminder> out;
  {
    std::lock_guard l(mutex_);
    for (const auto& r : reminderItems_) {
      if (calendarIds && (!r.calendar || std::find(calendarIds->begin(), calendarIds->end(),
                                                    r.calendar->identifier) == calendarIds->end()))
        continue;
      out.push_back(r);
    }
  }
  boost::asio::post(ctx_, [done = std::move(done), out = std::move(out)]() mutable { done(std::move(out)); });
}

std::optional<Reminder> SimEventStore::reminder(const std::string& identifier) {
  std::lock_guard l(mutex_);
  for (const auto& r : reminderItems_)
    if (r.identifier == identifier) return r;
  return std::nullopt;
}

Result<Reminder> SimEventStore::saveReminder(const Reminder& reminder) {
  std::lock_guard l(mutex_);
  if (auto refused = refusalLocked("saveReminder")) return *refused;
  if (!reminder.calendar) return PlatformError{"EKErrorDomain", 1, "No calendar has been set."};
  if (!reminder.calendar->allowsContentModifications)
    return PlatformError{"EKErrorDomain", 13, "That calendar may not be modified."};
  Reminder saved = reminder;
  auto it = std::find_if(reminderItems_.begin(), reminderItems_.end(), [&](const Reminder& r) {
    return !reminder.identifier.empty() && r.identifier == reminder.identifier;
  });
  if (it != reminderItems_.end()) {
    *it = saved;
  } else {
    saved.identifier = "sim-item-" + std::to_string(nextId_++);
    reminderItems_.push_back(saved);
  }
  note_("eventStore.saveReminder", {{"id", saved.identifier},
                                    {"title", saved.title.value_or("")},
                                    {"completed", saved.completed},
                                    {"alarms", static_cast<int64_t>(saved.alarms.size())}});
  return saved;
}

std::optional<PlatformError> SimEventStore::removeReminder(const std::string& identifier) {
  std::lock_guard l(mutex_);
  if (auto refused = refusalLocked("removeReminder")) return refused;
  std::erase_if(reminderItems_, [&](const Reminder& r) { return r.identifier == identifier; });
  note_("eventStore.removeReminder", {{"id", identifier}});
  return std::nullopt;
}

}  // namespace platform::sim
