#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "CorvaneCore/Async.h"

namespace corvane {

namespace asio = boost::asio;
using platform::EntityType;

namespace {

struct Binding {
  EntityType entity;
  std::string_view noun;
};

Binding bindingOf(const PersonalRequest& request) {
  switch (request.value.index()) {
    case 0: case 1: case 2: case 7:  // events, create event, delete event, calendars
      return {EntityType::event, "Calendars"};
    default:
      return {EntityType::reminder, "Reminders"};
  }
}

icu::UnicodeString folded(const std::string& text) {
  auto u = icu::UnicodeString::fromUTF8(text);
  u.foldCase();
  return u;
}

// The work of one request on the calendar store's thread, handed back to the caller's executor.
template <class T>
asio::awaitable<T> onQueueOf(SerialQueue& queue, std::function<T()> work) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [&queue, work = std::move(work)](auto handler) mutable {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        queue.post([h, work = std::move(work)] {
          T result = work();
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, result = std::move(result)]() mutable { std::move(*h)(std::move(result)); });
        });
      },
      asio::use_awaitable);
}

asio::awaitable<std::optional<std::vector<platform::Reminder>>> fetched(
    platform::EventStore& store, std::optional<std::vector<std::string>> calendarIds) {
  using Answer = std::optional<std::vector<platform::Reminder>>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(Answer)>(
      [&store, calendarIds = std::move(calendarIds)](auto handler) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        store.fetchReminders(calendarIds, [h](Answer answer) {
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, answer = std::move(answer)]() mutable { std::move(*h)(std::move(answer)); });
        });
      },
      asio::use_awaitable);
}

// One wait for the first of two answers; the later one is ignored.
struct OneShot {
  std::mutex lock;
  bool settled = false;
  std::optional<bool> answer;
  std::function<void()> resume;

  void settle(std::optional<bool> value) {
    std::function<void()> wake;
    {
      std::lock_guard guard(lock);
      if (settled) return;
      settled = true;
      answer = value;
      wake = std::move(resume);
    }
    if (wake) wake();
  }
};

asio::awaitable<void> settled(std::shared_ptr<OneShot> shot) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [shot](auto handler) {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto ex = asio::get_associated_executor(*h);
        auto wake = [h, ex] { asio::post(ex, [h] { std::move(*h)(); }); };
        {
          std::lock_guard guard(shot->lock);
          if (!shot->settled) {
            shot->resume = std::move(wake);
            return;
          }
        }
        wake();
      },
      asio::use_awaitable);
}

}  // namespace

// The owner's answer to one access request, heard by every caller that waits on it.
struct EventKitStore::AccessJob {
  std::mutex lock;
  std::optional<bool> granted;
  std::vector<std::function<void(bool)>> listeners;

  void finish(bool value) {
    std::vector<std::function<void(bool)>> told;
    {
      std::lock_guard guard(lock);
      granted = value;
      told.swap(listeners);
    }
    for (auto& fn : told) fn(value);
  }
  void listen(std::function<void(bool)> fn) {
    std::optional<bool> now;
    {
      std::lock_guard guard(lock);
      if (!granted) {
        listeners.push_back(std::move(fn));
        return;
      }
      now = granted;
    }
    fn(*now);
  }
};

EventKitStore::EventKitStore(asio::io_context& ctx, std::shared_ptr<platform::EventStore> store,
                             std::optional<std::string> timeZone)
    : store_(std::move(store)),
      timeZone_(std::move(timeZone)),
      queue_(std::make_unique<SerialQueue>(ctx, std::string(queueLabel), queuePriority)),
      inFlight_(std::make_shared<InFlight>()) {}

EventKitStore::~EventKitStore() = default;

std::string EventKitStore::zone() const { return timeZone_ ? *timeZone_ : PersonalDates::currentTimeZone(); }

std::string EventKitStore::askingText(std::string_view noun) {
  return "macOS is asking the owner on the Mac to let Wendrel Host use " + std::string(noun) +
         "; once they answer that dialog, ask again.";
}

std::string EventKitStore::refusedText(std::string_view noun) {
  return "Wendrel Host is not allowed to use " + std::string(noun) +
         " on this Mac; the owner grants it in System Settings \u203a Privacy & Security \u203a " + std::string(noun) +
         ".";
}

asio::awaitable<PersonalResult> EventKitStore::perform(PersonalRequest request) {
  const auto binding = bindingOf(request);
  auto allowed = co_await authorize(binding.entity);
  if (!allowed) co_return PersonalResult::failure(askingText(binding.noun));
  if (!*allowed) co_return PersonalResult::failure(refusedText(binding.noun));
  auto result = co_await run(std::move(request));
  co_return result;
}

asio::awaitable<std::optional<bool>> EventKitStore::authorize(EntityType entity) {
  if (!store_) co_return false;
  switch (store_->authorizationStatus(entity)) {
    case platform::EventAuthorization::fullAccess:
      co_return true;
    case platform::EventAuthorization::restricted:
    case platform::EventAuthorization::denied:
    case platform::EventAuthorization::writeOnly:
      co_return false;
    case platform::EventAuthorization::notDetermined:
      break;
  }
  std::shared_ptr<AccessJob> job;
  bool fresh = false;
  {
    std::lock_guard guard(inFlight_->lock);
    auto& slot = inFlight_->jobs[entity];
    if (!slot) {
      slot = std::make_shared<AccessJob>();
      fresh = true;
    }
    job = slot;
  }
  if (fresh) {
    // The job lives on its own: the dialog stays open past any caller's wait.
    std::weak_ptr<InFlight> book = inFlight_;
    store_->requestFullAccess(entity, [book, job, entity](bool granted, std::optional<platform::PlatformError> error) {
      if (auto flights = book.lock()) {
        std::lock_guard guard(flights->lock);
        auto it = flights->jobs.find(entity);
        if (it != flights->jobs.end() && it->second == job) flights->jobs.erase(it);
      }
      job->finish(granted && !error);
    });
  }
  auto shot = std::make_shared<OneShot>();
  auto ex = co_await asio::this_coro::executor;
  auto limit = schedule(ex, promptWait, [shot] { shot->settle(std::nullopt); });
  job->listen([shot](bool granted) { shot->settle(granted); });
  co_await settled(shot);
  limit.cancel();
  std::lock_guard guard(shot->lock);
  co_return shot->answer;
}

asio::awaitable<PersonalResult> EventKitStore::run(PersonalRequest request) {
  if (const auto* r = std::get_if<PersonalRequest::Reminders>(&request.value)) {
    auto result = co_await reminders(std::move(*r));
    co_return result;
  }
  std::function<PersonalResult()> work = [this, request = std::move(request)] { return onQueue(request); };
  auto result = co_await onQueueOf<PersonalResult>(*queue_, std::move(work));
  co_return result;
}

asio::awaitable<PersonalResult> EventKitStore::reminders(PersonalRequest::Reminders request) {
  using Ids = std::optional<std::vector<std::string>>;
  using Resolved = std::variant<Ids, PersonalDataError>;
  std::function<Resolved()> resolve = [this, list = request.list]() -> Resolved {
    if (!list) return Ids{};
    auto found = calendar(list, EntityType::reminder);
    if (auto* error = std::get_if<PersonalDataError>(&found)) return *error;
    return Ids{std::vector<std::string>{std::get<platform::EventCalendar>(found).identifier}};
  };
  auto resolved = co_await onQueueOf<Resolved>(*queue_, std::move(resolve));
  if (auto* error = std::get_if<PersonalDataError>(&resolved)) co_return PersonalResult::failure(error->text);
  auto answer = co_await fetched(*store_, std::get<Ids>(resolved));
  std::vector<platform::Reminder> kept;
  for (auto& r : answer.value_or(std::vector<platform::Reminder>{}))
    if (request.includeCompleted || !r.completed) kept.push_back(std::move(r));
  // Dated reminders first by due date, undated ones last; equal dates by plain title order.
  const auto never = HostClock::WallTime::max();
  std::vector<std::pair<HostClock::WallTime, std::size_t>> keys;
  keys.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keys.emplace_back(dueDate(kept[i]).value_or(never), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return kept[a.second].title.value_or("") < kept[b.second].title.value_or("");
  });
  PersonalResult::Reminders out;
  for (std::size_t i = 0; i < keys.size() && i < maxReminders; ++i) out.items.push_back(info(kept[keys[i].second]));
  co_return PersonalResult{std::move(out)};
}

PersonalResult EventKitStore::onQueue(const PersonalRequest& request) {
  using R = PersonalRequest;
  auto& store = *store_;
  auto failed = [](const PersonalDataError& e) { return PersonalResult::failure(e.text); };
  if (std::holds_alternative<R::Calendars>(request.value))
    return {PersonalResult::Calendars{calendarInfos(EntityType::event)}};
  if (std::holds_alternative<R::ReminderLists>(request.value))
    return {PersonalResult::ReminderLists{calendarInfos(EntityType::reminder)}};
  if (const auto* r = std::get_if<R::Events>(&request.value)) {
    std::optional<std::vector<std::string>> ids;
    if (r->calendar) {
      auto found = calendar(r->calendar, EntityType::event);
      if (auto* e = std::get_if<PersonalDataError>(&found)) return failed(*e);
      ids = std::vector<std::string>{std::get<platform::EventCalendar>(found).identifier};
    }
    auto events = store.events(r->from, r->to, ids);
    // An event without both dates cannot be placed in a listing; it is left out.
    std::erase_if(events, [](const platform::CalendarEvent& e) { return !e.start || !e.end; });
    std::stable_sort(events.begin(), events.end(),
                     [](const platform::CalendarEvent& a, const platform::CalendarEvent& b) { return *a.start < *b.start; });
    PersonalResult::Events out;
    for (std::size_t i = 0; i < events.size() && i < maxEvents; ++i) out.items.push_back(info(events[i]));
    return {std::move(out)};
  }
  if (const auto* r = std::get_if<R::CreateEvent>(&request.value)) {
    const auto& d = r->draft;
    auto found = calendar(d.calendar, EntityType::event);
    if (auto* e = std::get_if<PersonalDataError>(&found)) return failed(*e);
    platform::CalendarEvent event;
    event.calendar = std::get<platform::EventCalendar>(found);
    event.title = d.title;
    event.start = d.start;
    event.end = d.end;
    event.allDay = d.allDay;
    event.location = d.location;
    event.notes = d.notes;
    auto saved = store.saveEvent(event);
    if (!saved) return PersonalResult::failure(saved.error().description);
    return {PersonalResult::Event{info(saved.value())}};
  }
  if (const auto* r = std::get_if<R::DeleteEvent>(&request.value)) {
    if (!store.event(r->id)) return PersonalResult::failure("no event with id " + r->id);
    if (auto error = store.removeEvent(r->id)) return PersonalResult::failure(error->description);
    return {PersonalResult::Removed{r->id}};
  }
  if (const auto* r = std::get_if<R::CreateReminder>(&request.value)) {
    const auto& d = r->draft;
    auto found = calendar(d.list, EntityType::reminder);
    if (auto* e = std::get_if<PersonalDataError>(&found)) return failed(*e);
    platform::Reminder reminder;
    reminder.calendar = std::get<platform::EventCalendar>(found);
    reminder.title = d.title;
    reminder.notes = d.notes;
    reminder.dueDateComponents = d.dueComponents(zone());
    // Only a due time of day rings; a date-only reminder has no alarm.
    if (d.due && d.dueHasTime) reminder.alarms.push_back(*d.due);
    auto saved = store.saveReminder(reminder);
    if (!saved) return PersonalResult::failure(saved.error().description);
    return {PersonalResult::Reminder{info(saved.value())}};
  }
  const std::string& id = std::holds_alternative<R::CompleteReminder>(request.value)
                              ? std::get<R::CompleteReminder>(request.value).id
                              : std::get<R::DeleteReminder>(request.value).id;
  auto reminder = store.reminder(id);
  if (!reminder) return PersonalResult::failure("no reminder with id " + id);
  if (std::holds_alternative<R::DeleteReminder>(request.value)) {
    if (auto error = store.removeReminder(id)) return PersonalResult::failure(error->description);
    return {PersonalResult::Removed{id}};
  }
  reminder->completed = true;
  auto saved = store.saveReminder(*reminder);
  if (!saved) return PersonalResult::failure(saved.error().description);
  return {PersonalResult::Reminder{info(saved.value())}};
}

std::vector<CalendarInfo> EventKitStore::calendarInfos(EntityType entity) {
  auto fallback = store_->defaultCalendar(entity);
  auto calendars = store_->calendars(entity);
  UErrorCode status = U_ZERO_ERROR;
  // A process without a language (the POSIX locale) sorts like the root language: the POSIX
  // tailoring would put every capital before every small letter.
  icu::Locale locale = icu::Locale::getDefault();
  if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_SUCCESS(status) && collator) {
    collator->setStrength(icu::Collator::SECONDARY);  // letter case does not count
    std::stable_sort(calendars.begin(), calendars.end(), [&](const auto& a, const auto& b) {
      UErrorCode s = U_ZERO_ERROR;
      return collator->compareUTF8(a.title, b.title, s) == UCOL_LESS;
    });
  }
  std::vector<CalendarInfo> out;
  out.reserve(calendars.size());
  for (const auto& c : calendars)
    out.push_back({c.identifier, c.title, c.allowsContentModifications,
                   fallback.has_value() && fallback->identifier == c.identifier});
  return out;
}

std::variant<platform::EventCalendar, PersonalDataError> EventKitStore::calendar(const std::optional<std::string>& name,
                                                                                 EntityType entity) {
  auto calendars = store_->calendars(entity);
  const bool events = entity == EntityType::event;
  if (!name) {
    if (auto fallback = store_->defaultCalendar(entity)) return *fallback;
    for (const auto& c : calendars)
      if (c.allowsContentModifications) return c;
    return PersonalDataError{events ? "no calendar accepts new events" : "no list accepts new reminders"};
  }
  const auto wanted = folded(*name);
  for (const auto& c : calendars)
    if (folded(c.title) == wanted) return c;
  for (const auto& c : calendars)
    if (folded(c.title).indexOf(wanted) >= 0) return c;
  std::string names;
  for (const auto& c : calendars) names += (names.empty() ? "" : ", ") + c.title;
  return PersonalDataError{"no " + std::string(events ? "calendar" : "list") + " named " + *name +
                           "; the names are: " + names};
}

std::optional<HostClock::WallTime> EventKitStore::dueDate(const platform::Reminder& reminder) const {
  if (!reminder.dueDateComponents) return std::nullopt;
  return PersonalDates::date(*reminder.dueDateComponents, zone());
}

EventInfo EventKitStore::info(const platform::CalendarEvent& e) const {
  auto present = [](const std::optional<std::string>& t) { return t && !t->empty() ? t : std::nullopt; };
  return EventInfo{e.identifier.value_or(""),
                   e.calendar ? e.calendar->title : std::string(),
                   e.title.value_or(""),
                   e.start.value_or(HostClock::WallTime{}),
                   e.end.value_or(HostClock::WallTime{}),
                   e.allDay,
                   present(e.location),
                   present(e.notes)};
}

ReminderInfo EventKitStore::info(const platform::Reminder& r) const {
  return ReminderInfo{r.identifier,
                      r.calendar ? r.calendar->title : std::string(),
                      r.title.value_or(""),
                      dueDate(r),
                      r.completed,
                      r.notes && !r.notes->empty() ? r.notes : std::nullopt};
}

}  // namespace corvane
