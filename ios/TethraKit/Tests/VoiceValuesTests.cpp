#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <limits>

#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Voice/Enrollment.h"
#include "TethraKit/Voice/PillReturn.h"
#include "TethraKit/Voice/VoiceEmbedding.h"
#include "TethraKit/Voice/VoiceGrant.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "TethraKit/Voice/Voiceprint.h"
#include "VoiceTestKit.h"

using namespace tethra;
namespace json = boost::json;

TEST(VoiceGrant, DecodeAndAnswer) {
  auto good = json::parse(R"({"type":"voice_session","id":"A","clientSecret":"ek_1","expiresAt":1700000000,
    "model":"gpt-realtime","url":"wss://voice.example/v1/realtime"})").as_object();
  auto g = VoiceGrant::decode(good);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, (VoiceGrant{"ek_1", 1700000000, "gpt-realtime", "wss://voice.example/v1/realtime", ""}));
  EXPECT_EQ(std::get<VoiceGrant>(voiceGrantAnswer(good)), *g);

  struct Case {
    const char* name;
    const char* patch;  // members replacing the good ones
    VoiceGrantAnswer answer;
  } cases[] = {
      {"empty secret and no error", R"({"clientSecret":""})", VoiceGrantError::malformed()},
      {"empty secret and empty error", R"({"clientSecret":"","error":""})", VoiceGrantError::malformed()},
      {"no secret, an error", R"({"clientSecret":null,"error":"Voice is off"})", VoiceGrantError::refused("Voice is off")},
      {"fractional expiry", R"({"expiresAt":1.5})", VoiceGrantError::malformed()},
      {"text expiry", R"({"expiresAt":"1"})", VoiceGrantError::malformed()},
      {"empty model", R"({"model":""})", VoiceGrantError::malformed()},
      {"url not text", R"({"url":3})", VoiceGrantError::malformed()},
  };
  for (const auto& c : cases) {
    auto m = good;
    auto patch = json::parse(c.patch);
    for (const auto& [k, v] : patch.as_object()) {
      if (v.is_null()) m.erase(k);
      else m[k] = v;
    }
    EXPECT_EQ(voiceGrantAnswer(m), c.answer) << c.name;
  }
  auto voiced = good;
  voiced["voice"] = "marin";
  EXPECT_EQ(VoiceGrant::decode(voiced)->voice, "marin");
}

TEST(VoiceGrant, SocketURL) {
  VoiceGrant g{"s", 1, "gpt-realtime", "", ""};
  struct Case {
    const char* url;
    std::optional<std::string> socket;
  } cases[] = {
      {"wss://voice.example/v1/realtime", "wss://voice.example/v1/realtime?model=gpt-realtime"},
      {"wss://voice.example/v1/realtime?a=1", "wss://voice.example/v1/realtime?a=1&model=gpt-realtime"},
      {"wss://voice.example/v1/realtime#live", "wss://voice.example/v1/realtime?model=gpt-realtime#live"},
      {"https://voice.example/v1/realtime", std::nullopt},
      {"ws://voice.example/", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    g.url = c.url;
    EXPECT_EQ(g.socketURL(), c.socket) << c.url;
  }
  g.url = "wss://v.example/x";
  g.model = "a b&c";
  EXPECT_EQ(g.socketURL(), "wss://v.example/x?model=a%20b%26c");
}

TEST(VoiceGrantError, Texts) {
  EXPECT_EQ(VoiceGrantError::refused("No.").text(), "No.");
  EXPECT_EQ(VoiceGrantError::notConnected().text(), "The Mac is not connected.");
  EXPECT_EQ(VoiceGrantError::timedOut().text(), "The Mac did not answer in time.");
  EXPECT_EQ(VoiceGrantError::malformed().text(), "The Mac sent a voice session the app could not read.");
}

TEST(VoiceGate, Verdicts) {
  EXPECT_EQ(VoiceVerdict::verdict(0.4f, 0.2), VoiceVerdict::owner(0.4f));
  EXPECT_EQ(VoiceVerdict::verdict(0.39f, 1.4), VoiceVerdict::needsWords(0.39f));
  EXPECT_EQ(VoiceVerdict::verdict(0.39f, 1.5), VoiceVerdict::other(0.39f));
}

TEST(VoiceGate, ANumberThatIsNotANumberNeverPassesAsTheOwner) {
  using K = VoiceVerdict::Kind;
  const float nanScore = std::numeric_limits<float>::quiet_NaN();
  const double nanSeconds = std::numeric_limits<double>::quiet_NaN();
  auto unscored = VoiceVerdict::verdict(nanScore, 0.5);
  EXPECT_EQ(unscored.kind, K::needsWords);
  EXPECT_TRUE(std::isnan(unscored.score));
  EXPECT_EQ(VoiceVerdict::verdict(nanScore, 2.0).kind, K::other);
  // A length that is not a number counts as a long turn.
  EXPECT_EQ(VoiceVerdict::verdict(0.2f, nanSeconds), VoiceVerdict::other(0.2f));
  EXPECT_EQ(VoiceVerdict::verdict(0.7f, nanSeconds), VoiceVerdict::owner(0.7f));
}

TEST(VoiceVector, CosineMeanAndLevel) {
  std::vector<float> a{1, 0}, b{0, 2}, c{3, 3};
  EXPECT_FLOAT_EQ(VoiceVector::cosine(a, a), 1);
  EXPECT_FLOAT_EQ(VoiceVector::cosine(a, b), 0);
  EXPECT_NEAR(VoiceVector::cosine(a, c), std::sqrt(0.5), 1e-6);
  EXPECT_EQ(VoiceVector::cosine(a, std::vector<float>{1, 0, 0}), 0);
  EXPECT_EQ(VoiceVector::cosine({}, {}), 0);
  EXPECT_EQ(VoiceVector::cosine(a, std::vector<float>{0, 0}), 0);
  EXPECT_TRUE(VoiceVector::mean({}).empty());
  auto m = VoiceVector::mean({{2, 0}, {0, 5, 9}});  // common length 2
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NEAR(m[0], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(m[1], std::sqrt(0.5), 1e-6);

  EXPECT_EQ(VoiceLevel::rms({}), 0);
  std::vector<float> half(100, 0.5f);
  EXPECT_FLOAT_EQ(VoiceLevel::rms(half), 0.5f);
  EXPECT_EQ(VoiceLevel::normalized(0), 0);
  EXPECT_FLOAT_EQ(VoiceLevel::normalized(1), 1);
  EXPECT_FLOAT_EQ(VoiceLevel::normalized(std::pow(10.0f, -50.0f / 20)), 0);
  EXPECT_NEAR(VoiceLevel::normalized(std::pow(10.0f, -25.0f / 20)), 0.5f, 1e-5);
  EXPECT_EQ(VoiceLevel::normalized(0.0001f), 0);
  EXPECT_EQ(VoiceLevel::normalized(4), 1);
}

TEST(Voiceprint, ItsDateReadsOnlyAsAWholeSecondInternetTime) {
  auto record = voicetest::print("p1", 0).json();
  corvane::HostClock::useVirtualTime();
  const auto now = corvane::HostClock::wallNow();
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"2026-01-05T09:30:00Z", 1767605400},
      {"2026-01-05T11:30:00+02:00", 1767605400},
      {"2026-01-05T09:30:00.250Z", std::nullopt},  // a fraction of a second: the moment of reading
      {"2026-01-05", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    record["created"] = text;
    auto read = Voiceprint::fromJson(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->created, seconds ? corvane::HostClock::WallTime(std::chrono::seconds(*seconds)) : now);
  }
  record.erase("created");
  EXPECT_EQ(Voiceprint::fromJson(record)->created, now);
  corvane::HostClock::useRealTime();
}

TEST(Voiceprint, RecordRoundTripAndLearning) {
  auto p = voicetest::print("p1", 0);
  p.device = "iPhone";
  auto record = p.json();
  EXPECT_EQ(record.at("model"), "wespeaker_v2@7eab74f3");
  EXPECT_EQ(record.at("learned"), 0);
  EXPECT_EQ(record.at("created"), "2026-01-02T03:04:05Z");
  EXPECT_FALSE(record.contains("account"));
  EXPECT_EQ(Voiceprint::fromJson(record), p);
  auto bad = record;
  bad["anchor"] = json::array{1, 2};
  EXPECT_FALSE(Voiceprint::fromJson(bad));
  bad = record;
  bad = record;
  bad["created"] = "yesterday";  // reads as the moment of reading
  corvane::HostClock::useVirtualTime();
  EXPECT_EQ(Voiceprint::fromJson(bad)->created, corvane::HostClock::wallNow());
  corvane::HostClock::useRealTime();
  bad = record;
  bad["current"] = json::array(256, 0.0);
  bad["current"].as_array()[1] = 1.0;  // at right angles to the anchor: drifted past the floor
  EXPECT_FALSE(Voiceprint::fromJson(bad));
  // Numbers are 32-bit floats: one past their range is no finite vector, and
  // numbers all too small for them leave a vector of zeros.
  for (const char* key : {"anchor", "current"}) {
    SCOPED_TRACE(key);
    bad = record;
    bad[key].as_array()[7] = 1e300;
    EXPECT_FALSE(Voiceprint::fromJson(bad)) << "beyond float range";
    bad = record;
    bad[key] = json::array(256, 0.0);
    bad[key].as_array()[0] = 1e-60;
    EXPECT_FALSE(Voiceprint::fromJson(bad)) << "zero as floats";
  }
  bad = record;
  bad["anchor"].as_array()[0] = 3.0;  // read back normalised
  EXPECT_EQ(Voiceprint::fromJson(bad)->anchor, voicetest::axis(0));

  auto same = voicetest::axis(0);
  auto learned = p.learning(same, 0.9f, 2.0);
  ASSERT_TRUE(learned);
  EXPECT_EQ(learned->learnedTurns, 1);
  EXPECT_EQ(learned->anchor, p.anchor);
  EXPECT_EQ(learned->id, p.id);
  auto nearby = voicetest::blend(0, 1, 0.3f);
  auto refined = p.learning(nearby, 0.9f, 2.0);
  ASSERT_TRUE(refined);
  EXPECT_NEAR(VoiceVector::cosine(refined->current, VoiceVector::normalised(std::vector<float>(
                                                         [&] {
                                                           std::vector<float> v(256);
                                                           for (int i = 0; i < 256; ++i) v[i] = 0.9f * p.current[i] + 0.1f * nearby[i];
                                                           return v;
                                                         }()))),
              1.0, 1e-6);

  struct Case {
    const char* name;
    std::vector<float> vector;
    float score;
    double seconds;
  } refusals[] = {
      {"score under 0.55", same, 0.5f, 2.0},
      {"under 1.5 s", same, 0.9f, 1.4},
      {"short vector", std::vector<float>(255, 1.0f), 0.9f, 2.0},
      {"all zeros", std::vector<float>(256, 0.0f), 0.9f, 2.0},
      {"not finite", [] { auto v = voicetest::axis(0); v[3] = NAN; return v; }(), 0.9f, 2.0},
  };
  for (const auto& c : refusals) EXPECT_FALSE(p.learning(c.vector, c.score, c.seconds)) << c.name;

  // Refining drifts away from the anchor until the floor stops it.
  auto drifting = p;
  auto away = voicetest::axis(1);
  int steps = 0;
  while (auto next = drifting.learning(away, 0.9f, 2.0)) {
    drifting = *next;
    ++steps;
    ASSERT_LT(steps, 100);
  }
  EXPECT_GT(steps, 0);
  EXPECT_GE(VoiceVector::cosine(drifting.current, drifting.anchor), VoiceGate::anchorFloor);
}

TEST(Voiceprint, EnrollingFromFourUsableVectors) {
  const auto at = *corvane::IsoDate::parse("2026-01-05T09:30:00Z");
  const std::vector<std::vector<float>> four = {voicetest::axis(0), voicetest::blend(0, 1, 0.2f),
                                                voicetest::blend(0, 2, 0.2f), voicetest::blend(0, 3, 0.2f)};
  auto p = Voiceprint::enrolling(four, "new", at);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, "new");
  EXPECT_EQ(p->anchor, VoiceVector::mean(four));
  EXPECT_EQ(p->current, p->anchor);
  EXPECT_EQ(p->learnedTurns, 0);
  EXPECT_EQ(p->created, at);
  EXPECT_FALSE(p->device);
  EXPECT_FALSE(p->account);

  auto with = [&](auto edit) {
    auto vs = four;
    edit(vs);
    return vs;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<float>> vectors;
  } refused[] = {
      {"three", with([](auto& vs) { vs.pop_back(); })},
      {"five", with([](auto& vs) { vs.push_back(voicetest::axis(4)); })},
      {"an all-zero one", with([](auto& vs) { vs[2] = std::vector<float>(256, 0.0f); })},
      {"a short one", with([](auto& vs) { vs[1].pop_back(); })},
      {"an infinite value", with([](auto& vs) { vs[3][7] = INFINITY; })},
      // Opposite pairs cancel: the mean is all zeros.
      {"no direction", {voicetest::axis(0), voicetest::axis(1), [] {
                          auto v = voicetest::axis(0);
                          v[0] = -1;
                          return v;
                        }(),
                        [] {
                          auto v = voicetest::axis(1);
                          v[1] = -1;
                          return v;
                        }()}},
  };
  for (const auto& c : refused) EXPECT_FALSE(Voiceprint::enrolling(c.vectors, "x", at)) << c.name;
}

TEST(Voiceprint, ScoreMatchesAndOwnership) {
  auto p = voicetest::print("p", 0);
  EXPECT_FLOAT_EQ(p.score(voicetest::scoring(0, 1, 0.7f)), 0.7f);
  EXPECT_EQ(p.score(std::vector<float>(255, 1.0f)), 0.0f);

  auto other = voicetest::print("q", 0);
  other.anchor = voicetest::scoring(0, 1, 0.4f);
  EXPECT_TRUE(p.matches(other));
  other.anchor = voicetest::scoring(0, 1, 0.39f);
  EXPECT_FALSE(p.matches(other));

  std::string longAccount(70, 'a');
  auto owned = p.owned(longAccount);
  EXPECT_EQ(owned.account, longAccount);  // not cut
  owned.account.reset();
  EXPECT_EQ(owned, p);

  // Learning's bounds are inclusive: 0.55 and 1.5 s refine, just under them does not.
  auto near = voicetest::blend(0, 1, 0.1f);
  EXPECT_TRUE(p.learning(near, 0.55f, 1.5));
  EXPECT_FALSE(p.learning(near, 0.549f, 1.5));
  EXPECT_FALSE(p.learning(near, 0.55f, 1.49));

  // A print of another account is never sent, even to a Mac that has one.
  EXPECT_FALSE(VoiceAccount::outgoing(p.owned("acct-a"), "acct-b"));
}

TEST(Voiceprint, BytesAndMacLine) {
  auto p = voicetest::print("p", 0, "2026-01-05T12:00:00Z");
  p.account = "acct";
  auto bytes = p.data();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(Voiceprint::fromData(*bytes), p);
  for (std::string bad : {"", "not json", "[1,2]", "{\"id\":\"p\"}"}) EXPECT_FALSE(Voiceprint::fromData(bad)) << bad;
  auto broken = p;
  broken.anchor[3] = NAN;
  EXPECT_FALSE(broken.data());

  // Noon UTC is the 5th in every zone a test machine is set to.
  EXPECT_EQ(Voiceprint::macLine(p, "en_US"), "Voice recorded on your iPhone \u00b7 Jan 5, 2026 \u00b7 works on this Mac");
  p.device = "Ana's iPad";
  EXPECT_EQ(Voiceprint::macLine(p, "en_US"), "Voice recorded on Ana's iPad \u00b7 Jan 5, 2026 \u00b7 works on this Mac");
  EXPECT_EQ(Voiceprint::macLine(std::nullopt, "en_US"),
            "Voice not recorded \u00b7 record it in the Rodazi app on your iPhone");
}

TEST(MemoryVoiceprintStore, KeepsOneStateBehindItsLock) {
  MemoryVoiceprintStore store;
  EXPECT_FALSE(store.load());
  auto p = voicetest::print("p", 0);
  EXPECT_TRUE(store.save(p));
  EXPECT_TRUE(store.save(p));
  store.setClearedId("old");
  auto state = store.state();
  EXPECT_EQ(state.print, p);
  EXPECT_EQ(state.saves, 2);
  EXPECT_EQ(state.cleared, "old");
  store.erase();
  store.setClearedId(std::nullopt);
  EXPECT_FALSE(store.load());
  EXPECT_FALSE(store.clearedId());
  EXPECT_EQ(store.state().saves, 2);
}

TEST(VoiceAccount, Outgoing) {
  auto p = voicetest::print("p", 0);
  auto mine = p;
  mine.account = "acct-1";
  EXPECT_FALSE(VoiceAccount::outgoing(std::nullopt, "acct-1"));
  EXPECT_FALSE(VoiceAccount::outgoing(p, std::nullopt));
  EXPECT_FALSE(VoiceAccount::outgoing(p, ""));
  EXPECT_EQ(VoiceAccount::outgoing(p, "acct-1"), mine);
  EXPECT_EQ(VoiceAccount::outgoing(mine, "acct-1"), mine);
  EXPECT_FALSE(VoiceAccount::outgoing(mine, "acct-2"));
}

TEST(SpokenRequest, Faithful) {
  struct Case {
    const char* request;
    std::optional<std::string> heard;
    std::string sent;
  } cases[] = {
      {"open mail", std::nullopt, "open mail"},
      {"open mail", "(couldn't make out the words)", "open mail"},
      {"anything", "Hello", "anything"},
      {"anything", "ok hello", "anything"},  // "ok" is too short: one word
      {"send the report to Hannah", "send the report to Anna", "send the report to Anna"},
      {"turn off the lights", "turn the lights off now", "turn off the lights"},
      {"play some jazz", "  what time is it in Tokyo \n", "what time is it in Tokyo"},
      {"Open the mail from Jose", "open the e-mail from José!", "Open the mail from Jose"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpokenRequest::faithful(c.request, c.heard), c.sent) << c.request;
}

TEST(VoiceCommands, CleaningCapitalisesTheFirstCharacterInFull) {
  const std::pair<const char*, const char*> cases[] = {
      {"ßo geht es", "SSo geht es"},          // a capital longer than its small letter
      {"\uFB01le it", "FIle it"},              // a ligature capitalised letter by letter
      {"e\u0301clair  now", "E\u0301clair now"},  // a decomposed accent stays on its letter
      {"\t 42 is the\n answer", "42 is the answer"},
      {"", ""},
  };
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(VoiceCommands::clean(text), cleaned) << text;
  EXPECT_EQ(VoiceCommands::interpret("ßo"), (VoiceCommand{VoiceCommand::Kind::say, "SSo"}));
}

TEST(VoiceCommands, Interpret) {
  struct Case {
    const char* heard;
    VoiceCommand command;
  } cases[] = {
      {"", {}},
      {" \n\t ", {}},
      {"stop", {VoiceCommand::Kind::stop, ""}},
      {"  Stop! ", {VoiceCommand::Kind::stop, ""}},
      {"...cancela.", {VoiceCommand::Kind::stop, ""}},
      {"PARA", {VoiceCommand::Kind::stop, ""}},
      {"stop it", {VoiceCommand::Kind::say, "Stop it"}},
      {"  open   the\n mail ", {VoiceCommand::Kind::say, "Open the mail"}},
      {"élan vital", {VoiceCommand::Kind::say, "Élan vital"}},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceCommands::interpret(c.heard), c.command) << c.heard;
}

TEST(VoiceWindowContext, NotesOnlyWhenChanged) {
  MirrorTab mail;
  mail.app = "Mail";
  mail.title = "Inbox";
  MirrorTab longTitle;
  longTitle.app = "Notes";
  longTitle.title = std::string(121, 'x');
  VoiceWindowContext c;
  const std::string mailNote =
      "The owner is now looking, on their phone, at the window \"Inbox\" of Mail on the Mac. You know its name, not what it shows.";
  EXPECT_EQ(c.next(&mail), mailNote);
  EXPECT_EQ(c.next(&mail), std::nullopt);
  EXPECT_EQ(c.next(nullptr), "The owner is not looking at any window of the Mac on their phone right now.");
  EXPECT_EQ(c.next(nullptr), std::nullopt);
  EXPECT_EQ(c.next(&mail), mailNote);
  EXPECT_NE(VoiceWindowContext::note(&longTitle).find("\"" + std::string(120, 'x') + "…\""), std::string::npos);
  longTitle.title = std::string(120, 'x');
  EXPECT_NE(VoiceWindowContext::note(&longTitle).find("\"" + std::string(120, 'x') + "\" of Notes"), std::string::npos);
}

TEST(SpokenRequest, WordsFoldCaseAndAccentsAndAWordSwapNeedsLongWordsOnBothSides) {
  using Words = std::set<std::string>;
  EXPECT_EQ(SpokenRequest::words("Open the e-mail from José!"), (Words{"open", "the", "mail", "from", "jose"}));
  const struct {
    const char* said;
    const char* sent;
    bool swaps;
  } cases[] = {
      {"send the report to Anna", "send the report to Hannah", true},
      {"turn the lights off now", "turn off the lights", false},  // "now" is too short to count
      {"open mail", "open mail inbox", false},                    // nothing heard is missing from the request
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpokenRequest::swapsAWord(SpokenRequest::words(c.said), SpokenRequest::words(c.sent)), c.swaps)
        << c.said << " / " << c.sent;
}

TEST(SpeechLanguage, Chosen) {
  auto defaults = platform::makeMemoryDefaults();
  KitDefaults::install(defaults);
  EXPECT_EQ(SpeechLanguage::chosen(), std::nullopt);
  defaults->set("rodazi.speechLocale", corvane::StoredValue(std::string("auto")));
  EXPECT_EQ(SpeechLanguage::chosen(), std::nullopt);
  defaults->set("rodazi.speechLocale", corvane::StoredValue(std::string("pt-BR")));
  EXPECT_EQ(SpeechLanguage::chosen(), "pt-BR");
  KitDefaults::install(nullptr);
}

TEST(PhraseProgress, Reading) {
  auto p = PhraseProgress::phrase("Open segundo email");
  EXPECT_EQ(p.keys, (std::vector<std::string>{"open", "segundo", "email"}));
  auto read = p.hearing("open 2nd e-mail");
  EXPECT_EQ(read.spoken, 3);
  EXPECT_EQ(read.matched, 3);
  // A revision that recognises less keeps what was reached.
  auto revised = read.hearing("open");
  EXPECT_EQ(revised.spoken, 3);
  EXPECT_EQ(revised.matched, 3);

  auto skip = PhraseProgress::phrase("the quick brown fox");
  EXPECT_EQ(skip.hearing("the brown").spoken, 3);  // a long heard word may skip one word
  auto shortWords = PhraseProgress::phrase("go to the shop");
  EXPECT_EQ(shortWords.hearing("to").spoken, 0);  // a short heard word only looks at the next one
  EXPECT_EQ(shortWords.hearing("the").spoken, 3);
  auto punct = PhraseProgress::phrase("hello — world");
  EXPECT_EQ(punct.keys[1], "");
  EXPECT_EQ(punct.hearing("hello world").spoken, 3);
  EXPECT_EQ(punct.hearing("hello world").matched, 2);

  EXPECT_TRUE(PhraseProgress::matches("extraordinary1", "extrbordinbry1"));  // 14 characters, two wrong
  EXPECT_TRUE(PhraseProgress::matches("mail", "mall"));
  EXPECT_FALSE(PhraseProgress::matches("fox", "fix"));
  EXPECT_TRUE(PhraseProgress::matches("tres", "three"));
  EXPECT_FALSE(PhraseProgress::matches("", ""));
  EXPECT_EQ(PhraseProgress::editDistance("", "abc"), 3);
  EXPECT_EQ(PhraseProgress::editDistance("kitten", "sitting"), 3);
  EXPECT_EQ(PhraseProgress::key("Ação-2!"), "acao2");
}

TEST(PhraseEndpoint, Table) {
  using S = PhraseEndpoint::State;
  auto run = [](std::vector<std::pair<float, double>> samples) {
    PhraseEndpoint e;
    for (auto [level, t] : samples) e = e.hearing(level, t);
    return e;
  };
  EXPECT_EQ(run({{0.1f, 1}, {0.1f, 7.9}}).state, S::waiting);
  EXPECT_EQ(run({{0.1f, 1}, {0.1f, 8}}).state, S::nothingHeard);
  auto late = run({{0.35f, 7.9}});
  EXPECT_EQ(late.state, S::speaking);
  EXPECT_EQ(late.spokeAt, 7.9);
  auto read = run({{0.5f, 1}, {0.3f, 2}, {0.1f, 2.5}, {0.1f, 3.0}, {0.1f, 3.5}});
  EXPECT_EQ(read.state, S::done);
  EXPECT_DOUBLE_EQ(read.spokenSeconds, 1.5);
  EXPECT_EQ(read.quietSince, 2.5);
  auto burst = run({{0.5f, 1}, {0.1f, 1.2}, {0.1f, 2.1}});
  EXPECT_EQ(burst.state, S::waiting);
  EXPECT_NEAR(burst.spokenSeconds, 0.2, 1e-9);
  EXPECT_FALSE(burst.spokeAt);
  auto endless = run({{0.5f, 1}, {0.5f, 11}, {0.5f, 12}});
  EXPECT_EQ(endless.state, S::done);
  EXPECT_DOUBLE_EQ(endless.spokenSeconds, 11);
  auto resumed = run({{0.5f, 1}, {0.1f, 1.5}, {0.3f, 2.0}});
  EXPECT_EQ(resumed.state, S::speaking);
  EXPECT_FALSE(resumed.quietSince);
  EXPECT_EQ(run({{0.5f, 1}, {0.1f, 2}, {0.1f, 3}, {0.9f, 4}}).state, S::done);  // done stays done
}

TEST(PhraseEndpoint, AReadingWithoutItsStartMeasuresNothingAtTheQuietButTheWholeTakeAtTheLimit) {
  using S = PhraseEndpoint::State;
  PhraseEndpoint unstarted{S::speaking, 0, std::nullopt, 1.0};
  auto quiet = unstarted.hearing(0.1f, 2.0);
  EXPECT_EQ(quiet.state, S::waiting);
  EXPECT_EQ(quiet.spokenSeconds, 0);
  auto limit = unstarted.hearing(0.5f, 12.0);
  EXPECT_EQ(limit.state, S::done);
  EXPECT_EQ(limit.spokenSeconds, 12.0);
}

TEST(EnrollmentCheck, Coherence) {
  EXPECT_EQ(EnrollmentCheck::coherence({{0.3f, 0.4f}}), std::vector<float>{1.0f});
  EXPECT_EQ(EnrollmentCheck::coherence({{0, 0}}), std::vector<float>{0.0f});
  auto c = EnrollmentCheck::coherence({{1, 0}, {0, 1}, {}});
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2], 0);
}

TEST(PillReturn, Phases) {
  using namespace std::chrono_literals;
  corvane::HostClock::time_point closed{10s};
  using P = PillReturn::Phase;
  EXPECT_EQ(PillReturn::phase(std::nullopt, closed), P::live);
  EXPECT_EQ(PillReturn::phase(closed, closed - 1s), P::hidden);
  EXPECT_EQ(PillReturn::phase(closed, closed + 599ms), P::hidden);
  EXPECT_EQ(PillReturn::phase(closed, closed + 600ms), P::deaf);
  EXPECT_DOUBLE_EQ(*PillReturn::nextChange(closed, closed + 600ms), 1.0);
  EXPECT_EQ(PillReturn::phase(closed, closed + 1600ms), P::live);
  EXPECT_EQ(PillReturn::nextChange(closed, closed + 1600ms), std::nullopt);
  EXPECT_DOUBLE_EQ(*PillReturn::nextChange(closed, closed + 100ms), 0.5);
}
