#pragma once
// The host's door to the owner's calendars and reminders: it makes sure the
// host may use them (asking the owner once per kind, never waiting longer than
// `promptWait` for the answer), carries the request out on the Mac's calendar
// store, and turns every failure into a sentence for the owner.
//
// All calendar-store work of a request runs on the serial queue
// "vorn.personal-data", except fetching reminders, whose answer comes back on
// whatever thread the store uses. One access request per entity type is in
// flight at a time; every caller waits on it, and an unanswered dialog is left
// open (the next caller waits on the same one).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Rodazi/PersonalData/PersonalDataStore.h"
#include "platform/EventStore.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

// A calendar or list that a request names and the store does not have, or nothing to create into.
struct PersonalDataError {
  std::string text;
  bool operator==(const PersonalDataError&) const = default;
};

class EventKitStore final : public PersonalDataStore {
 public:
  static constexpr std::size_t maxEvents = 200;
  static constexpr std::size_t maxReminders = 300;
  static constexpr HostClock::duration promptWait = std::chrono::seconds(20);
  static constexpr std::string_view queueLabel = "vorn.personal-data";
  static constexpr QueuePriority queuePriority = QueuePriority::userInitiated;

  // `timeZone`: the zone dates are read and written in; none: the Mac's current one, at each use.
  EventKitStore(boost::asio::io_context& ctx, std::shared_ptr<platform::EventStore> store,
                std::optional<std::string> timeZone = std::nullopt);
  ~EventKitStore() override;
  EventKitStore(const EventKitStore&) = delete;
  EventKitStore& operator=(const EventKitStore&) = delete;

  boost::asio::awaitable<PersonalResult> perform(PersonalRequest request) override;
  // True (full access), false (refused), or nothing when the owner has not answered the system's
  // dialog within `promptWait`.
  boost::asio::awaitable<std::optional<bool>> authorize(platform::EntityType entity);

  // The sentences of the two access failures.
  static std::string askingText(std::string_view noun);
  static std::string refusedText(std::string_view noun);

 private:
  struct AccessJob;
  struct InFlight {
    std::mutex lock;
    std::map<platform::EntityType, std::shared_ptr<AccessJob>> jobs;
  };

  boost::asio::awaitable<PersonalResult> run(PersonalRequest request);
  boost::asio::awaitable<PersonalResult> reminders(PersonalRequest::Reminders request);
  PersonalResult onQueue(const PersonalRequest& request);
  std::vector<CalendarInfo> calendarInfos(platform::EntityType entity);
  std::variant<platform::EventCalendar, PersonalDataError> calendar(const std::optional<std::string>& name,
                                                                    platform::EntityType entity);
  EventInfo info(const platform::CalendarEvent& event) const;
  ReminderInfo info(const platform::Reminder& reminder) const;
  std::optional<HostClock::WallTime> dueDate(const platform::Reminder& reminder) const;
  std::string zone() const;

  const std::shared_ptr<platform::EventStore> store_;
  const std::optional<std::string> timeZone_;
  std::unique_ptr<SerialQueue> queue_;
  std::shared_ptr<InFlight> inFlight_;
};

}  // namespace corvane
