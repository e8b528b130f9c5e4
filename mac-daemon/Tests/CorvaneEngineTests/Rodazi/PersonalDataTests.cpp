// The calendars and reminders store and permission priming, on the stand-in
// Mac in virtual time: the access dialog and its wait, the listings' order and
// limits, names of calendars, new items, and the permissions an app needs.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <unistd.h>

#include <filesystem>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "platform/sim/SimEventStore.h"
#include "platform/sim/SimMac.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using platform::EntityType;
using platform::EventAuthorization;
namespace asio = boost::asio;

constexpr std::string_view kZone = "UTC";

HostClock::WallTime at(const char* iso) { return *IsoDate::parse(iso); }

template <class T>
struct Pending {
  std::shared_ptr<std::optional<T>> out = std::make_shared<std::optional<T>>();
  bool done() const { return out->has_value(); }
  const T& value() const { return **out; }
};

template <class T>
Pending<T> start(asio::io_context& ctx, asio::awaitable<T> task) {
  Pending<T> p;
  asio::co_spawn(
      ctx, [task = std::move(task), out = p.out]() mutable -> asio::awaitable<void> { out->emplace(co_await std::move(task)); },
      asio::detached);
  return p;
}

struct PersonalDataTest : ::testing::Test {
  asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<platform::sim::SimEventStore> events = mac->eventStore();
  std::shared_ptr<EventKitStore> store = std::make_shared<EventKitStore>(ctx, mac->platform().eventStore, std::string(kZone));

  void load(const std::string& eventStoreScene) {
    auto scene = boost::json::parse(R"({"eventStore": )" + eventStoreScene + "}");
    ASSERT_EQ(mac->loadScene(scene), std::nullopt);
  }
  PersonalResult perform(const std::string& request) {
    auto decoded = PersonalRequest::decode(jr::parseObject(request).value(), kZone);
    EXPECT_TRUE(decoded) << request;
    auto p = start(ctx, store->perform(*decoded));
    driver.runUntilIdle();
    EXPECT_TRUE(p.done());
    return p.done() ? p.value() : PersonalResult::failure("never answered");
  }
  std::size_t journaled(const std::string& kind) const { return mac->journal(kind).size(); }
  void allowAll() {
    events->setAuthorization(EntityType::event, EventAuthorization::fullAccess);
    events->setAuthorization(EntityType::reminder, EventAuthorization::fullAccess);
  }
};

const char* kReminders = R"({"domain":"reminders","action":"list"})";

TEST_F(PersonalDataTest, AnUnansweredDialogIsWaitedOnOnceAndNeverAskedTwice) {
  load(R"({"access": {"reminders": "notDetermined"}, "dialog": {"reminders": "open"}})");
  const std::string asking =
      "macOS is asking the owner on the Mac to let Wendrel Host use Reminders; once they answer that dialog, ask again.";
  auto t0 = HostClock::now();
  EXPECT_EQ(perform(kReminders), PersonalResult::failure(asking));
  EXPECT_EQ(HostClock::now() - t0, EventKitStore::promptWait);
  EXPECT_TRUE(events->dialogOpen(EntityType::reminder));

  // A second request waits on the same dialog; the owner allows 5 s into its wait, and it goes on.
  auto t1 = HostClock::now();
  auto second = start(ctx, store->perform(PersonalRequest{PersonalRequest::Reminders{}}));
  driver.runFor(5s);
  EXPECT_FALSE(second.done());
  EXPECT_TRUE(events->answerAccess(EntityType::reminder, true));
  driver.runUntilIdle();
  ASSERT_TRUE(second.done());
  EXPECT_TRUE(std::holds_alternative<PersonalResult::Reminders>(second.value().value));
  EXPECT_EQ(HostClock::now() - t1, 5s);
  EXPECT_EQ(journaled("eventStore.accessRequest"), 1u);
  EXPECT_EQ(journaled("eventStore.dialog"), 1u);

  // Allowed now: no request, no wait.
  auto t2 = HostClock::now();
  EXPECT_TRUE(std::holds_alternative<PersonalResult::Reminders>(perform(kReminders).value));
  EXPECT_EQ(HostClock::now(), t2);
  EXPECT_EQ(journaled("eventStore.accessRequest"), 1u);
}

TEST_F(PersonalDataTest, RefusedAccessFailsAtOnce) {
  const std::string refused =
      "Wendrel Host is not allowed to use Calendars on this Mac; the owner grants it in System Settings \u203a "
      "Privacy & Security \u203a Calendars.";
  for (const char* status : {"denied", "restricted", "writeOnly"}) {
    load(std::string(R"({"access": {"events": ")") + status + R"("}})");
    auto t0 = HostClock::now();
    EXPECT_EQ(perform(R"({"domain":"calendar","action":"calendars"})"), PersonalResult::failure(refused)) << status;
    EXPECT_EQ(HostClock::now(), t0);
  }
  EXPECT_EQ(journaled("eventStore.accessRequest"), 0u);
  // Refused in the dialog: the same sentence.
  load(R"({"dialog": {"events": "deny"}})");
  EXPECT_EQ(perform(R"({"domain":"calendar","action":"calendars"})"), PersonalResult::failure(refused));
}

TEST_F(PersonalDataTest, ListingsKeepTheirOrderAndLimits) {
  load(R"({"calendars": [{"id": "w", "title": "Work", "default": true},
                         {"id": "l", "title": "Inbox", "type": "reminder", "default": true}]})");
  allowAll();
  auto base = at("2024-05-01T00:00:00Z");
  for (int i = 249; i >= 0; --i) {  // newest first in the store
    platform::CalendarEvent e;
    e.calendar = platform::EventCalendar{"w", "Work", true};
    e.title = "event " + std::to_string(i);
    e.start = base + std::chrono::minutes(i);
    e.end = *e.start + 30min;
    events->addEvent(e);
  }
  auto listed = perform(R"({"domain":"calendar","action":"events","from":"2024-05-01","to":"2024-05-02"})");
  const auto& items = std::get<PersonalResult::Events>(listed.value).items;
  ASSERT_EQ(items.size(), EventKitStore::maxEvents);
  EXPECT_EQ(items.front().title, "event 0");
  EXPECT_EQ(items.back().title, "event 199");

  platform::EventCalendar inbox{"l", "Inbox", true};
  for (int i = 0; i < 200; ++i) {  // undated, titles in falling order
    platform::Reminder r;
    r.calendar = inbox;
    r.title = "u" + std::to_string(1000 - i);
    events->addReminder(r);
  }
  for (int i = 0; i < 150; ++i) {  // dated, latest first
    platform::Reminder r;
    r.calendar = inbox;
    r.title = "d" + std::to_string(i);
    r.dueDateComponents = DateComponents{2024, 6, 1 + (149 - i) / 10, 9, 0};
    events->addReminder(r);
  }
  for (int i = 0; i < 20; ++i) {  // done, and due before every other
    platform::Reminder r;
    r.calendar = inbox;
    r.title = "done " + std::to_string(i);
    r.completed = true;
    r.dueDateComponents = DateComponents{2024, 1, 1, std::nullopt, std::nullopt};
    events->addReminder(r);
  }
  auto open = std::get<PersonalResult::Reminders>(perform(kReminders).value).items;
  ASSERT_EQ(open.size(), EventKitStore::maxReminders);
  for (std::size_t i = 1; i < 150; ++i) EXPECT_LE(*open[i - 1].due, *open[i].due);
  EXPECT_TRUE(open[149].due);
  EXPECT_FALSE(open[150].due);
  // Equal due dates are ordered by title; undated ones come last, by title.
  EXPECT_EQ(open[0].title, "d140");
  EXPECT_EQ(open[1].title, "d141");
  EXPECT_EQ(open[150].title, "u1000");  // plain text order, not numeric
  EXPECT_EQ(open[151].title, "u801");
  EXPECT_EQ(open[299].title, "u949");
  for (const auto& r : open) EXPECT_FALSE(r.completed);

  auto all = std::get<PersonalResult::Reminders>(
                 perform(R"({"domain":"reminders","action":"list","includeCompleted":true})").value)
                 .items;
  ASSERT_EQ(all.size(), EventKitStore::maxReminders);
  EXPECT_EQ(all[0].title, "done 0");
  EXPECT_TRUE(all[19].completed);
  EXPECT_FALSE(all[20].completed);
}

TEST_F(PersonalDataTest, CalendarsAreFoundByNameThenByContainment) {
  load(R"({"calendars": [{"id": "s", "title": "Work Shared"}, {"id": "w", "title": "Work"},
                         {"id": "h", "title": "Home", "default": true}, {"id": "a", "title": "alpha", "writable": false}],
           "events": [{"calendar": "s", "title": "Shared standup", "start": "2024-05-01T09:00:00Z", "end": "2024-05-01T09:15:00Z"},
                      {"calendar": "w", "title": "Review", "start": "2024-05-01T10:00:00Z", "end": "2024-05-01T11:00:00Z", "location": ""}]})");
  allowAll();
  auto titles = [&](const std::string& name) {
    auto r = perform(R"({"domain":"calendar","action":"events","from":"2024-05-01","to":"2024-05-01","calendar":")" +
                     name + R"("})");
    std::vector<std::string> out;
    if (auto* e = std::get_if<PersonalResult::Events>(&r.value))
      for (const auto& item : e->items) out.push_back(item.title);
    else
      out.push_back(std::get<PersonalResult::Failure>(r.value).message);
    return out;
  };
  EXPECT_EQ(titles("work"), std::vector<std::string>{"Review"});
  EXPECT_EQ(titles("shared"), std::vector<std::string>{"Shared standup"});
  EXPECT_EQ(titles("gym"), std::vector<std::string>{"no calendar named gym; the names are: Work Shared, Work, Home, alpha"});

  // An empty location is no location.
  auto review = std::get<PersonalResult::Events>(
                    perform(R"({"domain":"calendar","action":"events","from":"2024-05-01","to":"2024-05-02"})").value)
                    .items.back();
  EXPECT_EQ(review.location, std::nullopt);

  auto listed = std::get<PersonalResult::Calendars>(perform(R"({"domain":"calendar","action":"calendars"})").value).items;
  std::vector<std::string> order;
  for (const auto& c : listed) order.push_back(c.title);
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Home", "Work", "Work Shared"}));
  EXPECT_FALSE(listed[0].writable);
  EXPECT_TRUE(listed[1].isDefault);
  EXPECT_FALSE(listed[2].isDefault);

  EXPECT_EQ(perform(R"({"domain":"reminders","action":"list","list":"chores"})"),
            PersonalResult::failure("no list named chores; the names are: "));
}

TEST_F(PersonalDataTest, NewItemsAndTheirFailures) {
  load(R"({"calendars": [{"id": "ro", "title": "Holidays", "writable": false},
                         {"id": "l", "title": "Inbox", "type": "reminder", "default": true}]})");
  allowAll();
  // Nothing accepts new events: no default calendar and no writable one.
  EXPECT_EQ(perform(R"({"domain":"calendar","action":"create","title":"Lunch","start":"2024-05-01T12:00"})"),
            PersonalResult::failure("no calendar accepts new events"));
  // Named, a read-only calendar is taken and the store's own text comes back.
  EXPECT_EQ(perform(R"({"domain":"calendar","action":"create","title":"Lunch","start":"2024-05-01T12:00","calendar":"holidays"})"),
            PersonalResult::failure("That calendar may not be modified."));

  auto dateOnly = perform(R"({"domain":"reminders","action":"create","title":"Milk","due":"2024-05-01"})");
  auto timed = perform(R"({"domain":"reminders","action":"create","title":"Call","due":"2024-05-01T09:30","notes":"dentist"})");
  auto saved = events->allReminders();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].dueDateComponents, (DateComponents{2024, 5, 1, std::nullopt, std::nullopt}));
  EXPECT_TRUE(saved[0].alarms.empty());
  EXPECT_EQ(saved[1].dueDateComponents, (DateComponents{2024, 5, 1, 9, 30}));
  EXPECT_EQ(saved[1].alarms, std::vector<HostClock::WallTime>{at("2024-05-01T09:30:00Z")});
  const auto& milk = std::get<PersonalResult::Reminder>(dateOnly.value).item;
  EXPECT_EQ(milk.due, at("2024-05-01T00:00:00Z"));
  EXPECT_EQ(milk.list, "Inbox");
  EXPECT_EQ(std::get<PersonalResult::Reminder>(timed.value).item.notes, "dentist");

  // Unknown ids are answers, not errors; an event's id is no reminder's.
  EXPECT_EQ(perform(R"({"domain":"calendar","action":"delete","id":"nope"})"),
            PersonalResult::failure("no event with id nope"));
  auto eventId = events->addEvent({std::nullopt, platform::EventCalendar{"ro", "Holidays", false}, "Fair",
                                   at("2024-05-02T10:00:00Z"), at("2024-05-02T11:00:00Z"), false, std::nullopt,
                                   std::nullopt});
  EXPECT_EQ(perform(R"({"domain":"reminders","action":"complete","id":")" + eventId + R"("})"),
            PersonalResult::failure("no reminder with id " + eventId));
  EXPECT_EQ(perform(R"({"domain":"reminders","action":"delete","id":"gone"})"),
            PersonalResult::failure("no reminder with id gone"));

  auto milkId = milk.id;
  auto done = perform(R"({"domain":"reminders","action":"complete","id":")" + milkId + R"("})");
  EXPECT_TRUE(std::get<PersonalResult::Reminder>(done.value).item.completed);

  // A refused save keeps the store's text and changes nothing.
  events->refuseSaves("The calendar store is busy.");
  EXPECT_EQ(perform(R"({"domain":"reminders","action":"delete","id":")" + milkId + R"("})"),
            PersonalResult::failure("The calendar store is busy."));
  EXPECT_EQ(perform(R"({"domain":"reminders","action":"create","title":"Bread"})"),
            PersonalResult::failure("The calendar store is busy."));
  EXPECT_EQ(events->allReminders().size(), 2u);
  events->refuseSaves(std::nullopt);
  EXPECT_EQ(perform(R"({"domain":"reminders","action":"delete","id":")" + milkId + R"("})"),
            (PersonalResult{PersonalResult::Removed{milkId}}));
  EXPECT_EQ(events->allReminders().size(), 1u);
}

// A new item without a calendar or list named goes to the default one for new items, else to
// the first that takes new items in the store's order.
TEST_F(PersonalDataTest, UnnamedNewItemsGoToTheDefaultElseTheFirstWritable) {
  struct Case {
    const char* what;
    const char* calendars;
    const char* event;     // the calendar a new event lands in
    const char* reminder;  // the list a new reminder lands in
  };
  const Case cases[] = {
      {"defaults listed last",
       R"([{"id": "ro", "title": "Holidays", "writable": false}, {"id": "w", "title": "Work"},
           {"id": "h", "title": "Home", "default": true},
           {"id": "a", "title": "Errands", "type": "reminder"},
           {"id": "i", "title": "Inbox", "type": "reminder", "default": true}])",
       "Home", "Inbox"},
      {"no defaults",
       R"([{"id": "ro", "title": "Holidays", "writable": false}, {"id": "w", "title": "Work"},
           {"id": "h", "title": "Home"},
           {"id": "s", "title": "Shared", "type": "reminder", "writable": false},
           {"id": "a", "title": "Errands", "type": "reminder"}])",
       "Work", "Errands"},
  };
  for (const auto& c : cases) {
    load(std::string(R"({"calendars": )") + c.calendars + "}");
    allowAll();
    auto event = perform(R"({"domain":"calendar","action":"create","title":"Lunch","start":"2024-05-01T12:00"})");
    ASSERT_TRUE(std::holds_alternative<PersonalResult::Event>(event.value)) << c.what;
    EXPECT_EQ(std::get<PersonalResult::Event>(event.value).item.calendar, c.event) << c.what;
    auto reminder = perform(R"({"domain":"reminders","action":"create","title":"Milk"})");
    ASSERT_TRUE(std::holds_alternative<PersonalResult::Reminder>(reminder.value)) << c.what;
    EXPECT_EQ(std::get<PersonalResult::Reminder>(reminder.value).item.list, c.reminder) << c.what;
  }
  load(R"({"calendars": [{"id": "s", "title": "Shared", "type": "reminder", "writable": false}]})");
  allowAll();
  EXPECT_EQ(perform(R"({"domain":"reminders","action":"create","title":"Milk"})"),
            PersonalResult::failure("no list accepts new reminders"));
}

// ---------------------------------------------------------------- permission priming

TEST(PermissionPriming, PlansAndTexts) {
  using K = PermissionKind;
  struct Case {
    const char* bundleId;
    std::vector<K> want;
  } cases[] = {
      {"com.apple.iCal", {K::calendars, K::automation}},
      {"com.apple.reminders", {K::reminders, K::automation}},
      {"com.apple.MobileSMS", {K::fullDiskAccess, K::automation}},
      {"com.apple.ical", {K::automation}},
      {"", {K::automation}},
      {"com.example.Other", {K::automation}},
  };
  for (const auto& c : cases) EXPECT_EQ(PermissionPriming::plan(c.bundleId), c.want) << c.bundleId;

  struct Status {
    int32_t code;
    PermissionOutcome want;
  } statuses[] = {
      {0, PermissionOutcome::granted()},
      {-1743, PermissionOutcome::denied()},
      {-600, PermissionOutcome::unavailable("the app is not running, so macOS cannot ask yet")},
      {-1744, PermissionOutcome::unavailable("macOS answered -1744")},
      {7, PermissionOutcome::unavailable("macOS answered 7")},
  };
  for (const auto& s : statuses) EXPECT_EQ(AutomationConsent::outcome(s.code), s.want) << s.code;
  EXPECT_EQ(PermissionOutcome::denied().text(), "denied (System Settings \u203a Privacy & Security)");
  EXPECT_NE(PermissionOutcome::unavailable("a"), PermissionOutcome::unavailable("b"));

  EXPECT_EQ(PermissionPriming::describe({}), "");
  EXPECT_EQ(PermissionPriming::describe({{K::automation, PermissionOutcome::pending()}}),
            "Automation: waiting for your answer");
  for (auto kind : PermissionKinds::allCases) EXPECT_EQ(PermissionKinds::from(PermissionKinds::rawValue(kind)), kind);
  EXPECT_EQ(PermissionKinds::from("Calendars"), std::nullopt);
}

struct PrimingTest : PersonalDataTest {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("priming-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<SystemPermissionAuthority> authority;

  void SetUp() override {
    auto scene = boost::json::parse(R"({
      "displays": [{"id": 1, "name": "Display", "main": true, "modes": [{"points": [1440, 900], "current": true}]}],
      "apps": [
        {"bundleId": "com.apple.MobileSMS", "name": "Messages", "path": "/System/Applications/Messages.app", "launchDelay": 2},
        {"bundleId": "com.example.Notes", "name": "Notes", "path": "/Applications/Notes.app", "running": {"pid": 700}},
        {"bundleId": "com.apple.iCal", "name": "Calendar", "path": "/System/Applications/Calendar.app", "running": {"pid": 701}}],
      "eventStore": {"access": {"events": "fullAccess"}},
      "privacy": {"automation": {"com.example.Notes": "denied"}, "automationDialog": {"com.apple.iCal": "open"}}})");
    mac->setStateFolder(folder.string());
    ASSERT_EQ(mac->loadScene(scene), std::nullopt);
    FullDiskAccess::setProbe(mac->fullDiskAccessProbe());
    authority = std::make_unique<SystemPermissionAuthority>(store, nullptr, mac->platform().workspace,
                                                            mac->platform().appleEvents);
  }
  void TearDown() override {
    FullDiskAccess::setProbe(FullDiskAccess::defaultProbe);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::vector<PermissionReport> prime(const std::string& bundleId) {
    auto p = start(ctx, PermissionPriming::prime(bundleId, *authority));
    driver.runUntilIdle();
    EXPECT_TRUE(p.done());
    return p.done() ? p.value() : std::vector<PermissionReport>{};
  }
  bool running(const std::string& bundleId) { return mac->pidOf(bundleId).has_value(); }
};

TEST_F(PrimingTest, MessagesWithoutFullDiskAccessOpensSettingsThenAsksAutomationHidden) {
  EXPECT_FALSE(FullDiskAccess::isGranted());
  auto reports = prime("com.apple.MobileSMS");
  EXPECT_EQ(reports, (std::vector<PermissionReport>{{PermissionKind::fullDiskAccess, PermissionOutcome::inSettings()},
                                                    {PermissionKind::automation, PermissionOutcome::granted()}}));
  EXPECT_EQ(PermissionPriming::describe(reports),
            "Full Disk Access: turn on Wendrel Host in the list System Settings just opened (use + if it isn't "
            "there), then choose Quit & Reopen \u00b7 Automation: allowed");
  auto opened = mac->journal("workspace.openURL");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].detail.at("url").as_string(),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
  auto launched = mac->journal("workspace.launch");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].detail.at("activates"), false);
  EXPECT_EQ(launched[0].detail.at("hides"), true);
  EXPECT_EQ(launched[0].detail.at("addsToRecentItems"), false);
  EXPECT_EQ(mac->journal("automation.question").size(), 1u);
  EXPECT_FALSE(running("com.apple.MobileSMS"));  // opened to be asked, then quit

  // With access granted the probe file exists, and nothing opens.
  mac->setFullDiskAccess(true);
  EXPECT_TRUE(FullDiskAccess::isGranted());
  EXPECT_EQ(prime("com.apple.MobileSMS").front(), (PermissionReport{PermissionKind::fullDiskAccess, PermissionOutcome::granted()}));
  EXPECT_EQ(mac->journal("workspace.openURL").size(), 1u);
  mac->setFullDiskAccess(false);
  EXPECT_FALSE(FullDiskAccess::isGranted());
}

TEST_F(PrimingTest, RunningAppsAreLeftAloneAndMissingOnesReported) {
  EXPECT_EQ(prime("com.example.Notes"),
            (std::vector<PermissionReport>{{PermissionKind::automation, PermissionOutcome::denied()}}));
  EXPECT_TRUE(running("com.example.Notes"));
  EXPECT_TRUE(mac->journal("workspace.launch").empty());
  EXPECT_TRUE(mac->journal("quit").empty());

  EXPECT_EQ(prime("com.example.Missing"),
            (std::vector<PermissionReport>{{PermissionKind::automation, PermissionOutcome::unavailable("not installed")}}));
}

TEST_F(PrimingTest, TheAutomationQuestionWaitsForTheOwnerWithoutHoldingTheHost) {
  auto p = start(ctx, PermissionPriming::prime("com.apple.iCal", *authority));
  driver.runUntilIdle();
  ASSERT_FALSE(p.done());
  EXPECT_TRUE(mac->automationQuestionOpen("com.apple.iCal"));
  // Other work goes on meanwhile.
  EXPECT_TRUE(std::holds_alternative<PersonalResult::Calendars>(perform(R"({"domain":"calendar","action":"calendars"})").value));
  EXPECT_TRUE(mac->answerAutomation("com.apple.iCal", false));
  driver.runUntilIdle();
  ASSERT_TRUE(p.done());
  EXPECT_EQ(p.value(), (std::vector<PermissionReport>{{PermissionKind::calendars, PermissionOutcome::granted()},
                                                      {PermissionKind::automation, PermissionOutcome::denied()}}));
  EXPECT_TRUE(running("com.apple.iCal"));
}

TEST_F(PrimingTest, AnAppThatCannotBeOpenedIsReportedWithTheSystemsReason) {
  mac->inject("workspace.launch", platform::sim::Fault{-10810, "The application could not be launched."});
  EXPECT_EQ(prime("com.apple.MobileSMS").back(),
            (PermissionReport{PermissionKind::automation,
                              PermissionOutcome::unavailable(
                                  "could not open the app to ask: The application could not be launched.")}));
  EXPECT_TRUE(mac->journal("automation.question").empty());
  EXPECT_TRUE(mac->journal("automation.determine").empty());
  EXPECT_FALSE(running("com.apple.MobileSMS"));
}

}  // namespace
}  // namespace corvane
