#include "CorvaneCore/Support/PersonalResult.h"

#include <type_traits>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/PersonalRequest.h"

namespace corvane {

namespace {

using boost::json::array;
using boost::json::object;

void putOptional(object& o, std::string_view key, const std::optional<std::string>& text) {
  if (text) o[key] = *text;
}

std::optional<std::string> optionalText(const object& o, std::string_view key) {
  auto t = jr::text(o, key);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::optional<HostClock::WallTime> instant(const object& o, std::string_view key) {
  auto t = jr::text(o, key);
  return t ? IsoDate::parse(*t) : std::nullopt;
}

object calendarJSON(const CalendarInfo& c) {
  return object{{"id", c.id}, {"title", c.title}, {"writable", c.writable}, {"default", c.isDefault}};
}

template <class T, class F>
array each(const std::vector<T>& items, F&& f) {
  array a;
  a.reserve(items.size());
  for (const auto& item : items) a.emplace_back(f(item));
  return a;
}

}  // namespace

std::optional<CalendarInfo> CalendarInfo::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  auto id = jr::text(*o, "id");
  auto title = jr::text(*o, "title");
  auto writable = jr::flag(*o, "writable");
  auto isDefault = jr::flag(*o, "isDefault");
  if (!id || !title || !writable || !isDefault) return std::nullopt;
  return CalendarInfo{std::string(*id), std::string(*title), *writable, *isDefault};
}

object CalendarInfo::json() const {
  return object{{"id", id}, {"title", title}, {"writable", writable}, {"isDefault", isDefault}};
}

std::optional<EventInfo> EventInfo::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  auto id = jr::text(*o, "id");
  auto calendar = jr::text(*o, "calendar");
  auto title = jr::text(*o, "title");
  auto start = instant(*o, "start");
  auto end = instant(*o, "end");
  auto allDay = jr::flag(*o, "allDay");
  if (!id || !calendar || !title || !start || !end || !allDay) return std::nullopt;
  return EventInfo{std::string(*id),    std::string(*calendar),        std::string(*title),
                   *start,              *end,                          *allDay,
                   optionalText(*o, "location"), optionalText(*o, "notes")};
}

object EventInfo::json() const {
  object o{{"id", id},
           {"calendar", calendar},
           {"title", title},
           {"start", IsoDate::formatMillis(start)},
           {"end", IsoDate::formatMillis(end)},
           {"allDay", allDay}};
  putOptional(o, "location", location);
  putOptional(o, "notes", notes);
  return o;
}

std::optional<ReminderInfo> ReminderInfo::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  auto id = jr::text(*o, "id");
  auto list = jr::text(*o, "list");
  auto title = jr::text(*o, "title");
  auto completed = jr::flag(*o, "completed");
  if (!id || !list || !title || !completed) return std::nullopt;
  return ReminderInfo{std::string(*id), std::string(*list), std::string(*title), instant(*o, "due"), *completed,
                      optionalText(*o, "notes")};
}

object ReminderInfo::json() const {
  object o{{"id", id}, {"list", list}, {"title", title}, {"completed", completed}};
  if (due) o["due"] = IsoDate::formatMillis(*due);
  putOptional(o, "notes", notes);
  return o;
}

object PersonalResult::eventJSON(const EventInfo& e, std::string_view zone) {
  object o{{"id", e.id},
           {"calendar", e.calendar},
           {"title", e.title},
           {"start", PersonalDates::string(e.start, zone)},
           {"end", PersonalDates::string(e.end, zone)},
           {"allDay", e.allDay}};
  putOptional(o, "location", e.location);
  putOptional(o, "notes", e.notes);
  return o;
}

object PersonalResult::reminderJSON(const ReminderInfo& r, std::string_view zone) {
  object o{{"id", r.id}, {"list", r.list}, {"title", r.title}, {"completed", r.completed}};
  if (r.due) o["due"] = PersonalDates::string(*r.due, zone);
  putOptional(o, "notes", r.notes);
  return o;
}

object PersonalResult::json() const { return json(PersonalDates::currentTimeZone()); }

object PersonalResult::json(std::string_view zone) const {
  auto ok = [](std::string_view kind) { return object{{"ok", true}, {"kind", kind}}; };
  auto event = [zone](const EventInfo& e) { return eventJSON(e, zone); };
  auto reminder = [zone](const ReminderInfo& r) { return reminderJSON(r, zone); };
  return std::visit(
      [&](const auto& r) -> object {
        using T = std::decay_t<decltype(r)>;
        object o;
        if constexpr (std::is_same_v<T, Calendars>) {
          o = ok("calendars");
          o["items"] = each(r.items, calendarJSON);
        } else if constexpr (std::is_same_v<T, Events>) {
          o = ok("events");
          o["items"] = each(r.items, event);
        } else if constexpr (std::is_same_v<T, ReminderLists>) {
          o = ok("lists");
          o["items"] = each(r.items, calendarJSON);
        } else if constexpr (std::is_same_v<T, Reminders>) {
          o = ok("reminders");
          o["items"] = each(r.items, reminder);
        } else if constexpr (std::is_same_v<T, Event>) {
          o = ok("event");
          o["item"] = event(r.item);
        } else if constexpr (std::is_same_v<T, Reminder>) {
          o = ok("reminder");
          o["item"] = reminder(r.item);
        } else if constexpr (std::is_same_v<T, Removed>) {
          o = ok("removed");
          o["id"] = r.id;
        } else {
          o = object{{"ok", false}, {"error", r.message}};
        }
        return o;
      },
      value);
}

}  // namespace corvane
