#include <gtest/gtest.h>

#include <cstdlib>

#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneCore/Support/PersonalRequest.h"
#include "CorvaneCore/Support/PersonalResult.h"
#include "../JsonTestObjects.h"

using namespace corvane;

namespace {
constexpr std::string_view kZone = "Europe/Berlin";  // UTC+2 in May
using test::obj;
std::string iso(std::optional<HostClock::WallTime> t) { return t ? IsoDate::format(*t) : "none"; }
std::string parse(std::string_view text) { return iso(PersonalDates::parse(text, kZone)); }
}  // namespace

TEST(PersonalDates, ParseTable) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"2024-05-01", "2024-04-30T22:00:00Z"},
      {"2024-5-1", "2024-04-30T22:00:00Z"},
      {"2024-05-01T09:30", "2024-05-01T07:30:00Z"},
      {"2024-05-01T09:30:15", "2024-05-01T07:30:15Z"},
      {"2024-05-01T09:30:00", "2024-05-01T07:30:00Z"},
      {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z"},
      {" 2024-05-01T09:30:00+02:00\t", "2024-05-01T07:30:00Z"},
      // Space separators are blanks (a no-break space, an ideographic space); line breaks are not.
      {"\u00A02024-05-01\u3000", "2024-04-30T22:00:00Z"},
      {"\u20032024-05-01T09:30\u00A0", "2024-05-01T07:30:00Z"},
      {"\v2024-05-01", "none"},
      {"2024-05-01\u2028", "none"},
      {"2024-05-01T09:30:45.5", "2024-05-01T07:30:00Z"},
      // A piece takes one sign at most; one that does not read is skipped.
      {"2024-05-01T09:30:+15", "2024-05-01T07:30:15Z"},
      {"2024-05-01T09:30:+-5", "2024-05-01T07:30:00Z"},
      {"2024-05-01T09:30:-+5", "2024-05-01T07:30:00Z"},
      {"2024-05-01T+-1:09:30", "2024-05-01T07:30:00Z"},
      {"2024-05-01 09:30", "none"},
      {"2024-05-01T24:00", "none"},
      {"2024-05-01T09:60", "none"},
      {"2024-05-01T09", "none"},
      {"2024-02-30", "none"},
      {"2024-13-01", "none"},
      {"", "none"},
      {"T", "none"},
      {"4048-05-01", "none"},  // beyond the instants the host's clock can hold
      {"4048-05-01T10:00:00Z", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
  EXPECT_EQ(iso(PersonalDates::parseRangeEnd("2024-05-03", kZone)), "2024-05-03T22:00:00Z");
  EXPECT_EQ(iso(PersonalDates::parseRangeEnd("2024-05-03T18:00", kZone)), "2024-05-03T16:00:00Z");
  auto start = *PersonalDates::parse("2024-05-01T10:15", kZone);
  EXPECT_EQ(iso(PersonalDates::defaultEnd(start, false, kZone)), "2024-05-01T09:15:00Z");
  EXPECT_EQ(iso(PersonalDates::defaultEnd(start, true, kZone)), "2024-05-01T22:00:00Z");
}

TEST(PersonalRequest, DecodeRules) {
  auto req = [](const std::string& s) { return PersonalRequest::decode(obj(s), kZone); };
  auto events = req(R"({"domain":"calendar","action":"events","from":"2024-05-01","to":"2024-05-01"})");
  ASSERT_TRUE(events);
  const auto& e = std::get<PersonalRequest::Events>(events->value);
  EXPECT_EQ(iso(e.from), "2024-04-30T22:00:00Z");
  EXPECT_EQ(iso(e.to), "2024-05-01T22:00:00Z");
  EXPECT_FALSE(req(R"({"domain":"calendar","action":"events","from":"2024-05-01T10:00","to":"2024-05-01T10:00"})"));
  auto allDay = req(R"({"domain":"calendar","action":"create","title":"Off","start":"2024-05-01","allDay":true})");
  EXPECT_EQ(iso(std::get<PersonalRequest::CreateEvent>(allDay->value).draft.end), "2024-05-01T22:00:00Z");
  EXPECT_FALSE(req(R"({"domain":"calendar","action":"create","title":"Off","start":"2024-05-01","end":"2024-05-01","allDay":true})"));
  EXPECT_TRUE(req(R"({"domain":"calendar","action":"create","title":"Off","start":"2024-05-01","end":"2024-05-02","allDay":true})"));
  auto badEnd = req(R"({"domain":"calendar","action":"create","title":"T","start":"2024-05-01T10:00","end":"soon"})");
  EXPECT_EQ(iso(std::get<PersonalRequest::CreateEvent>(badEnd->value).draft.end), "2024-05-01T09:00:00Z");
  auto due = req(R"({"domain":"reminders","action":"create","title":" Milk ","due":"2024-05-01T09:00"})");
  const auto& d = std::get<PersonalRequest::CreateReminder>(due->value).draft;
  EXPECT_EQ(d.title, "Milk");
  EXPECT_TRUE(d.dueHasTime);
  EXPECT_EQ(iso(d.due), "2024-05-01T07:00:00Z");
  EXPECT_FALSE(std::get<PersonalRequest::CreateReminder>(req(R"({"domain":"reminders","action":"create","title":"M","due":"2024-05-01"})")->value).draft.dueHasTime);
  EXPECT_FALSE(req(R"({"domain":"reminders","action":"delete","id":"  "})"));
  EXPECT_EQ(req(R"({"domain":"reminders","action":"complete","id":"r1"})")->label(), "complete reminder");
}

TEST(VoiceprintCommand, DecodeRules) {
  auto print = [](const std::string& extra) {
    std::string vec = "[";
    for (int i = 0; i < 256; ++i) vec += (i ? ",0.25" : "0.25");
    vec += "]";
    return R"({"action":"set","print":{"id":"v","model":"wespeaker_v2@7eab74f3","anchor":)" + vec + R"(,"current":)" + vec + extra + "}}";
  };
  auto set = VoiceprintCommand::decode(obj(print(R"(,"learned":3.5,"created":")" + std::string(50, 'c') + R"(","device":"")")));
  ASSERT_TRUE(set);
  const auto& p = std::get<VoiceprintCommand::Set>(set->value).print;
  EXPECT_EQ(p.learned, 0);
  EXPECT_EQ(p.created.size(), 40u);
  EXPECT_FALSE(p.device);
  EXPECT_EQ(OwnerVoiceprint::decode(p.json()), p);
  EXPECT_TRUE(VoiceprintCommand::decode(obj(R"({"action":"clear","id":"v"})")));
  EXPECT_FALSE(VoiceprintCommand::decode(obj(R"({"action":"clear","id":""})")));
  EXPECT_FALSE(VoiceprintCommand::decode(obj(R"({"action":"set","print":"x"})")));
}

TEST(PersonalDates, StringAndComponents) {
  auto at = *IsoDate::parse("2024-05-01T09:15:00Z");
  EXPECT_EQ(PersonalDates::string(at, kZone), "2024-05-01T11:15:00+02:00");
  EXPECT_EQ(PersonalDates::string(at, "UTC"), "2024-05-01T09:15:00Z");
  EXPECT_EQ(PersonalDates::string(at + std::chrono::milliseconds(750), "America/St_Johns"), "2024-05-01T06:45:00-02:30");
  EXPECT_EQ(PersonalDates::string(*IsoDate::parse("1969-12-31T23:59:59Z") + std::chrono::milliseconds(500), "UTC"),
            "1969-12-31T23:59:59Z");

  // Due at 14:05:30 local: the time of day only when the due text named one, never seconds.
  ReminderDraft draft{std::nullopt, "Call", PersonalDates::parse("2024-05-01T14:05:30", kZone), std::nullopt, true};
  EXPECT_EQ(draft.dueComponents(kZone), (DateComponents{2024, 5, 1, 14, 5}));
  EXPECT_EQ(draft.dueComponents("UTC"), (DateComponents{2024, 5, 1, 12, 5}));
  draft.dueHasTime = false;
  EXPECT_EQ(draft.dueComponents(kZone), (DateComponents{2024, 5, 1, std::nullopt, std::nullopt}));
  draft.due.reset();
  draft.dueHasTime = true;
  EXPECT_EQ(draft.dueComponents(kZone), std::nullopt);

  EXPECT_EQ(iso(PersonalDates::date({2024, 5, 1, 14, 5}, kZone)), "2024-05-01T12:05:00Z");
  EXPECT_EQ(iso(PersonalDates::date({2024, 5, 1, std::nullopt, std::nullopt}, kZone)), "2024-04-30T22:00:00Z");
  EXPECT_EQ(iso(PersonalDates::date({2024, 2, 30, std::nullopt, std::nullopt}, kZone)), "none");
}

// In Santiago summer time began on 8 September 2024 at midnight, which the clocks skipped to 01:00
// (from UTC-4 to UTC-3): that day still has a start, and a time in the gap is read later by the gap.
TEST(PersonalDates, ADayWhoseMidnightIsSkippedStillStarts) {
  constexpr std::string_view santiago = "America/Santiago";
  struct Case {
    const char* what;
    std::optional<HostClock::WallTime> got;
    const char* want;
  } cases[] = {
      {"the day itself", PersonalDates::parse("2024-09-08", santiago), "2024-09-08T04:00:00Z"},
      {"a time in the gap", PersonalDates::parse("2024-09-08T00:30", santiago), "2024-09-08T04:30:00Z"},
      {"the day before", PersonalDates::parse("2024-09-07", santiago), "2024-09-07T04:00:00Z"},
      {"a range ending the day before", PersonalDates::parseRangeEnd("2024-09-07", santiago), "2024-09-08T04:00:00Z"},
      {"a reminder due that day", PersonalDates::date({2024, 9, 8, std::nullopt, std::nullopt}, santiago),
       "2024-09-08T04:00:00Z"},
      {"an all-day event the day before",
       PersonalDates::defaultEnd(*PersonalDates::parse("2024-09-07T10:00", santiago), true, santiago),
       "2024-09-08T04:00:00Z"},
      {"an impossible day there too", PersonalDates::parse("2024-09-31", santiago), "none"},
      {"a second past 59", PersonalDates::parse("2024-09-08T10:00:60", santiago), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso(c.got), c.want) << c.what;
  EXPECT_EQ(PersonalDates::string(*PersonalDates::parse("2024-09-08", santiago), santiago), "2024-09-08T01:00:00-03:00");
}

// The Mac's zone is read at each call, so a host that keeps running follows the Mac to another zone.
TEST(PersonalDates, TheCurrentZoneIsReadAtEachCall) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const char* zone : {"America/Santiago", "Asia/Tokyo"}) {
    ::setenv("TZ", zone, 1);
    EXPECT_EQ(PersonalDates::currentTimeZone(), zone);
  }
  if (before) ::setenv("TZ", before->c_str(), 1);
  else ::unsetenv("TZ");
}

TEST(PersonalRequest, EqualityFollowsThePayload) {
  PersonalRequest::Events a{*IsoDate::parse("2024-05-01T00:00:00Z"), *IsoDate::parse("2024-05-02T00:00:00Z"), "Work"};
  auto b = a;
  EXPECT_EQ(PersonalRequest{a}, PersonalRequest{b});
  b.calendar.reset();
  EXPECT_NE(PersonalRequest{a}, PersonalRequest{b});
}

// The answer objects, each through the wire writer a device reads.
TEST(PersonalResult, AnswerObjects) {
  auto at = [](const char* t) { return *IsoDate::parse(t); };
  EventInfo bare{"e1", "Work", "Standup", at("2024-05-01T07:00:00Z"), at("2024-05-01T07:15:00Z"), false,
                 std::nullopt, std::nullopt};
  EventInfo full{"e2", "Home", "Dinner", at("2024-05-01T17:00:00Z"), at("2024-05-01T19:00:00Z"), true, "Porto", "bring wine"};
  ReminderInfo open{"r1", "Inbox", "Milk", std::nullopt, false, std::nullopt};
  ReminderInfo due{"r2", "Inbox", "Taxes", at("2024-05-03T16:00:00Z"), true, "form B"};
  CalendarInfo work{"c1", "Work", true, true};
  CalendarInfo shared{"c2", "Shared", false, false};
  struct Case {
    PersonalResult result;
    const char* want;
  } cases[] = {
      {{PersonalResult::Calendars{{work, shared}}},
       R"({"ok":true,"kind":"calendars","items":[{"id":"c1","title":"Work","writable":true,"default":true},{"id":"c2","title":"Shared","writable":false,"default":false}]})"},
      {{PersonalResult::Events{{bare, full}}},
       R"({"ok":true,"kind":"events","items":[{"id":"e1","calendar":"Work","title":"Standup","start":"2024-05-01T09:00:00+02:00","end":"2024-05-01T09:15:00+02:00","allDay":false},{"id":"e2","calendar":"Home","title":"Dinner","start":"2024-05-01T19:00:00+02:00","end":"2024-05-01T21:00:00+02:00","allDay":true,"location":"Porto","notes":"bring wine"}]})"},
      {{PersonalResult::ReminderLists{{}}}, R"({"ok":true,"kind":"lists","items":[]})"},
      {{PersonalResult::Reminders{{open, due}}},
       R"({"ok":true,"kind":"reminders","items":[{"id":"r1","list":"Inbox","title":"Milk","completed":false},{"id":"r2","list":"Inbox","title":"Taxes","completed":true,"due":"2024-05-03T18:00:00+02:00","notes":"form B"}]})"},
      {{PersonalResult::Event{bare}},
       R"({"ok":true,"kind":"event","item":{"id":"e1","calendar":"Work","title":"Standup","start":"2024-05-01T09:00:00+02:00","end":"2024-05-01T09:15:00+02:00","allDay":false}})"},
      {{PersonalResult::Reminder{open}}, R"({"ok":true,"kind":"reminder","item":{"id":"r1","list":"Inbox","title":"Milk","completed":false}})"},
      {{PersonalResult::Removed{"e9"}}, R"({"ok":true,"kind":"removed","id":"e9"})"},
      {PersonalResult::failure("no event with id e9"), R"({"ok":false,"error":"no event with id e9"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::wire(c.result.json(kZone)), obj(c.want)) << c.want;
}

TEST(PersonalResult, RecordsKeepTheirOwnKeyedJson) {
  auto at = [](const char* t) { return *IsoDate::parse(t); };
  EventInfo e{"e1", "Work", "Standup", at("2024-05-01T07:00:00Z"), at("2024-05-01T07:15:00Z"), false, std::nullopt, "n"};
  ReminderInfo r{"r1", "Inbox", "Milk", at("2024-05-03T16:00:00Z"), false, std::nullopt};
  CalendarInfo c{"c1", "Work", true, false};
  EXPECT_EQ(EventInfo::from(e.json()), e);
  EXPECT_EQ(ReminderInfo::from(r.json()), r);
  EXPECT_EQ(CalendarInfo::from(c.json()), c);
  EXPECT_TRUE(c.json().contains("isDefault"));
  EXPECT_FALSE(e.json().contains("location"));
  EXPECT_TRUE(r.json().contains("due"));
  EXPECT_FALSE(r.json().contains("notes"));
  EXPECT_FALSE(CalendarInfo::from(obj(R"({"id":"c","title":"t","writable":"yes","isDefault":false})")));
}
