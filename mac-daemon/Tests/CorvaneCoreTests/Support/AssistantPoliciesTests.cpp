// The assistant's small owner rules: the spoken-answer hold, the voiceprint
// decisions and overview line, the away note and the onboarding status.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

#include "CorvaneCore/Support/AgentAwayNote.h"
#include "CorvaneCore/Support/OnboardingRodazi.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneCore/Support/VoiceAnswerHold.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Out = VoiceAnswerHold::Output;
using Island = VoiceAnswerHold::Island;
using Push = VoiceAnswerHold::Push;

IslandEvent ev(AgentEventKind kind, std::optional<std::string> text) { return {kind, std::move(text), "ref-1", true}; }
IslandEvent replyEv(std::optional<std::string> text) { return ev(AgentEventKind::reply, std::move(text)); }
IslandEvent withText(IslandEvent e, std::string text) {
  e.text = std::move(text);
  return e;
}

const HostClock::time_point t0 = HostClock::time_point{} + 1000s;

TEST(VoiceAnswerHold, Steps) {
  auto step = ev(AgentEventKind::step, "Looking");
  auto done = ev(AgentEventKind::done, std::nullopt);
  {  // Nothing held: an event goes out at once; flush, spoken and expire give nothing.
    VoiceAnswerHold h;
    EXPECT_EQ(h.later(step), (std::vector<Out>{Island{step}}));
    EXPECT_TRUE(h.flush().empty());
    EXPECT_TRUE(h.spoken("hello there").empty());
    EXPECT_TRUE(h.expire(t0 + 1h).empty());
    EXPECT_EQ(h, VoiceAnswerHold{});
  }
  {  // Spoken words with a push: the reply with exactly the words, the push, then what waited.
    VoiceAnswerHold h;
    EXPECT_TRUE(h.reply(replyEv("The long written answer"), true, t0).empty());
    EXPECT_TRUE(h.later(step).empty());
    EXPECT_TRUE(h.later(done).empty());
    EXPECT_TRUE(h.spoken(" \n\t").empty());
    EXPECT_TRUE(h.isHolding());
    EXPECT_EQ(h.spoken("  Table booked\n "),
              (std::vector<Out>{Island{replyEv("Table booked")}, Push{"Table booked"}, Island{step}, Island{done}}));
    EXPECT_FALSE(h.isHolding());
    EXPECT_TRUE(h.expire(t0 + 6s).empty());
  }
  {  // The deadline: 5.9 s gives nothing, 6 s releases with the reply's own text.
    VoiceAnswerHold h;
    h.reply(replyEv("Written"), false, t0);
    EXPECT_TRUE(h.expire(t0 + 5900ms).empty());
    EXPECT_EQ(h.expire(t0 + 6s), (std::vector<Out>{Island{replyEv("Written")}}));
    EXPECT_EQ(h, VoiceAnswerHold{});
  }
  {  // A second reply releases the first (pushed, with what waited) and holds anew.
    VoiceAnswerHold h;
    h.reply(replyEv("First"), true, t0);
    h.later(step);
    EXPECT_EQ(h.reply(replyEv("Second"), false, t0 + 4s),
              (std::vector<Out>{Island{replyEv("First")}, Push{"First"}, Island{step}}));
    EXPECT_EQ(h.heldReply, replyEv("Second"));
    EXPECT_FALSE(h.pushes);
    EXPECT_TRUE(h.held.empty());
    EXPECT_EQ(h.deadline, t0 + 10s);
    EXPECT_TRUE(h.expire(t0 + 9s).empty());
  }
  {  // A reply without text comes out empty, its push too, by flush or by expiry.
    VoiceAnswerHold h;
    h.reply(replyEv(std::nullopt), true, t0);
    EXPECT_EQ(h.flush(), (std::vector<Out>{Island{withText(replyEv(std::nullopt), "")}, Push{""}}));
    h.reply(replyEv(std::nullopt), true, t0);
    EXPECT_EQ(h.expire(t0 + 7s), (std::vector<Out>{Island{withText(replyEv(std::nullopt), "")}, Push{""}}));
  }
}

OwnerVoiceprint print(std::string id, std::string created) {
  OwnerVoiceprint p;
  p.id = std::move(id);
  p.anchor.assign(OwnerVoiceprint::dimension, 0.5);
  p.current.assign(OwnerVoiceprint::dimension, 0.25);
  p.created = std::move(created);
  return p;
}

TEST(VoiceprintCommand, Decisions) {
  auto a = print("A", "2025-03-01T09:00:00Z");
  auto older = print("B", "2025-02-01T09:00:00Z");
  auto newer = print("B", "2025-04-01T09:00:00Z");
  auto undated = print("B", "");
  auto learnedMore = a;
  learnedMore.learned = 5;
  auto set = [](const OwnerVoiceprint& p) { return VoiceprintCommand{VoiceprintCommand::Set{p}}; };
  auto clear = [](std::string id) { return VoiceprintCommand{VoiceprintCommand::Clear{std::move(id)}}; };
  auto store = [](const OwnerVoiceprint& p) { return VoiceprintChange{VoiceprintChange::Store{p}}; };
  const VoiceprintChange refuse{VoiceprintChange::Refuse{}};
  const VoiceprintChange erase{VoiceprintChange::Erase{}};
  struct Case {
    const char* name;
    VoiceprintCommand command;
    std::optional<OwnerVoiceprint> stored;
    std::optional<std::string> erased;
    std::optional<VoiceprintChange> want;
  } cases[] = {
      {"older print of another id", set(older), a, std::nullopt, refuse},
      {"newer print", set(newer), a, std::nullopt, store(newer)},
      {"print without a date", set(undated), a, std::nullopt, store(undated)},
      {"the same print", set(a), a, std::nullopt, std::nullopt},
      {"the same print, learned more", set(learnedMore), a, std::nullopt, store(learnedMore)},
      {"first print", set(a), std::nullopt, std::nullopt, store(a)},
      {"erased id, stored", set(a), a, "A", refuse},
      {"erased id, none stored", set(a), std::nullopt, "A", refuse},
      {"older print after another was erased", set(older), a, "Z", refuse},
      {"clear the stored print", clear("A"), a, std::nullopt, erase},
      {"clear another print", clear("B"), a, std::nullopt, std::nullopt},
      {"clear with none stored", clear("A"), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.command.change(c.stored, c.erased), c.want) << c.name;
}

TEST(OwnerVoiceprint, DevicesDatesAndLines) {
  auto p = print("A", "2025-03-01T09:30:00Z");
  auto onPhone = p.with(std::string("iPhone"));
  EXPECT_EQ(onPhone.recorded(std::string("iPad")).device, "iPhone");
  EXPECT_EQ(p.recorded(std::string("iPad")).device, "iPad");
  EXPECT_EQ(p.recorded(std::string("")).device, std::nullopt);
  EXPECT_EQ(onPhone.with(std::nullopt).device, std::nullopt);
  EXPECT_EQ(p.with(std::string(70, 'x')).device->size(), 64u);

  EXPECT_TRUE(OwnerVoiceprint::date("2025-03-01T09:30:00.250Z"));
  EXPECT_TRUE(OwnerVoiceprint::date("2025-03-01T09:30:00+0100"));
  EXPECT_FALSE(OwnerVoiceprint::date("2025-03-01"));
  EXPECT_FALSE(print("B", "").isOlder(p));
  EXPECT_TRUE(print("B", "2025-03-01T10:00:00+0200").isOlder(p));

  auto work = p.with(std::string("Work iPhone"));
  EXPECT_EQ(OwnerVoiceprint::overviewLine(work, "en_US", "UTC"),
            "Recorded on Work iPhone \u00b7 Mar 1, 2025 \u00b7 works on this Mac");
  EXPECT_EQ(OwnerVoiceprint::overviewLine(print("B", "yesterday"), "en_US", "UTC"),
            "Recorded on your iPhone \u00b7 works on this Mac");
  EXPECT_EQ(OwnerVoiceprint::overviewLine(std::nullopt, "en_US", "UTC"),
            "Not recorded \u00b7 record it in the Rodazi app on your iPhone");
  EXPECT_EQ(OwnerVoiceprint::recordedDay("2025-03-01T23:30:00Z", "en_US", "Asia/Tokyo"), "Mar 2, 2025");
  {
    // Empty names stand for the Mac's own locale and zone, not ICU's root locale and GMT.
    const icu::Locale savedLocale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> savedZone(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    EXPECT_EQ(OwnerVoiceprint::recordedDay("2025-03-01T23:30:00Z", "", ""), "Mar 2, 2025");
    EXPECT_EQ(OwnerVoiceprint::overviewLine(work, "", ""),
              "Recorded on Work iPhone \u00b7 Mar 1, 2025 \u00b7 works on this Mac");
    icu::TimeZone::adoptDefault(savedZone.release());
    icu::Locale::setDefault(savedLocale, status);
  }

  auto bytes = work.data();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(OwnerVoiceprint::fromData(*bytes), work);
  EXPECT_FALSE(OwnerVoiceprint::fromData("[1,2]"));
  EXPECT_FALSE(OwnerVoiceprint::fromData("{not json"));
}

TEST(AgentAwayNote, PrefixesTheRequest) {
  EXPECT_EQ(AgentAwayNote::prefixing("Book a table"), std::string(AgentAwayNote::text) + "\n\nBook a table");
  EXPECT_EQ(AgentAwayNote::prefixing(""), std::string(AgentAwayNote::text) + "\n\n");
  EXPECT_NE(AgentAwayNote::text.find("not a request \u2014 do not answer"), std::string_view::npos);
  EXPECT_EQ(AgentStatusLine::tool, "vorn_status");
}

TEST(OnboardingRodazi, FirstFactThatApplies) {
  using O = OnboardingRodazi;
  struct Case {
    bool account, installing, installed, failed, relaunch;
    O want;
  } cases[] = {
      {false, true, true, true, true, O::needsAccount},
      {true, true, false, false, true, O::readyAfterWindows},
      {true, true, true, false, false, O::installing},
      {true, false, true, true, false, O::ready},
      {true, false, false, true, false, O::stopped},
      {true, false, false, false, false, O::waiting},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OnboardingRodazis::status(c.account, c.installing, c.installed, c.failed, c.relaunch), c.want);
}

}  // namespace
}  // namespace corvane
