#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KestrinCharacter/CharacterEngine/Eyes.h"
#include "KestrinCharacter/CharacterEngine/Expressions.h"
#include "KestrinCharacter/CharacterEngine/Registry.h"

namespace kestrin {
namespace {

TEST(CharacterRegistryTest, FourEyeStylesPlainFirst) {
  const auto& styles = EYE_STYLES();
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0]->id, "plain");
  EXPECT_EQ(styles[0]->label, "Plain");
  EXPECT_EQ(EYE_STYLE_BY_ID().size(), 4u);
  for (const auto& s : styles) EXPECT_EQ(EYE_STYLE_BY_ID().at(s->id), s);  // the same objects
  EXPECT_EQ(EYE_STYLE_BY_ID().count(""), 0u);
  EXPECT_EQ(EYE_STYLE_BY_ID().count("sparkly"), 0u);

  const auto& visor = *EYE_STYLE_BY_ID().at("visorSlit");
  EXPECT_EQ(visor.label, "Visor slit");
  EXPECT_EQ(visor.sclera, "bar");
  EXPECT_EQ(visor.scale, 1.5);
  EXPECT_EQ(visor.sy, 0.38);
  EXPECT_EQ(visor.spacing, 1.22);
  EXPECT_EQ(visor.pr, 0.24);
  EXPECT_FALSE(visor.sx || visor.cap || visor.px || visor.ir || visor.gl || visor.R);
  EXPECT_FALSE(visor.mono || visor.three);

  const auto& venom = *EYE_STYLE_BY_ID().at("venom");
  EXPECT_EQ(venom.scale, 1.7);
  EXPECT_EQ(venom.sy, 1.15);
  EXPECT_EQ(venom.spacing, 2.3);
  EXPECT_EQ(venom.cap, 2.6);
  // Every shape a style names is in the eye catalogue.
  for (const auto& s : styles) {
    if (s->sclera) {
      EXPECT_EQ(EYEUNIT().count(*s->sclera), 1u) << s->id;
    }
    if (s->R && s->R->sclera) {
      EXPECT_EQ(EYEUNIT().count(*s->R->sclera), 1u) << s->id;
    }
  }
}

TEST(CharacterRegistryTest, RightEyesDifferOnlyInTheirShape) {
  for (const auto& s : EYE_STYLES()) {
    auto right = s->rightEye();
    EXPECT_EQ(right, s->rightEye()) << s->id;  // merged once, on the first request
    if (!s->R) {
      EXPECT_EQ(right, s) << s->id;
      continue;
    }
    EyeStyleSpec expected = *right;
    expected.sclera = s->sclera;
    auto sameFields = [](const EyeStyleSpec& a, const EyeStyleSpec& b) {
      return a.id == b.id && a.label == b.label && a.sclera == b.sclera && a.scale == b.scale && a.sx == b.sx &&
             a.sy == b.sy && a.spacing == b.spacing && a.cap == b.cap && a.pr == b.pr && a.px == b.px &&
             a.py == b.py && a.mono == b.mono && a.three == b.three && a.ir == b.ir && a.gl == b.gl;
    };
    EXPECT_TRUE(sameFields(expected, *s)) << s->id;
  }
  EXPECT_EQ(EYE_STYLE_BY_ID().at("scowl")->rightEye()->sclera, "lidR");
  EXPECT_EQ(EYE_STYLE_BY_ID().at("venom")->rightEye()->sclera, "venomR");
}

TEST(CharacterRegistryTest, FirstUseFromManyThreadsBuildsOnce) {
  std::vector<const void*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = i % 2 ? static_cast<const void*>(&MOTION_BY_ID()) : &EYE_STYLE_BY_ID(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]);
}

// The motion catalogue as a designer writes it; the rows are read back into
// this form and compared.
const char* const motionTable = R"("idle" | "Idle" | "slowDrift" | absent | "microSaccades" | false | false | –
"listening" | "Listening" | "slowDrift" | absent | "microSaccades" | false | false | –
"thinking" | "Thinking" | "slowDrift" | absent | "microSaccades" | false | false | –
"excited" | "Excited" | "shake" | absent | "none" | false | false | –
"happy" | "Happy" | "slowDrift" | 0.7 | "none" | false | false | –
"sad" | "Sad" | "slowDrift" | 0.7 | "none" | false | false | –
"angry" | "Angry" | "shake" | 0.45 | "none" | false | false | mode "face", color "#E0393E", hi "#F06A4F", lo "#8E1F1B", tauMs 950
"surprised" | "Surprised" | "none" | absent | "none" | false | false | –
"confused" | "Confused" | "slowDrift" | 0.8 | "microSaccades" | false | false | –
"curious" | "Curious" | "slowDrift" | 0.8 | "microSaccades" | false | false | –
"shy" | "Shy" | "slowDrift" | 0.6 | "none" | false | false | mode "cheeks", color "#F2A9C4", hi absent, lo absent, tauMs 650
"wink" | "Winking" | "slowDrift" | 0.8 | "microSaccades" | false | true | –
"squint" | "Squint" | "slowDrift" | 0.6 | "microSaccades" | false | false | –
"sideEye" | "Side-eye" | "slowDrift" | 0.6 | "none" | false | false | –
"alert" | "Alert" | "shake" | 0.3 | "microSaccades" | false | false | –
"scan" | "Scan" | "shake" | 0.28 | "microSaccades" | false | false | –
"lookAround" | "Look around" | "slowDrift" | 0.7 | "microSaccades" | false | false | –
"peek" | "Peeking" | "slowDrift" | 0.7 | "none" | false | false | –
"nod" | "Nod yes" | "none" | absent | "none" | false | false | –
"shakeNo" | "Shake no" | "none" | absent | "none" | false | false | –
"bored" | "Bored" | "slowDrift" | 1.1 | "none" | false | false | –
"sleepy" | "Sleepy" | "slowDrift" | 1.3 | "none" | false | false | –
"yawn" | "Yawn" | "slowDrift" | 1.1 | "none" | false | false | –
"sleep" | "Sleeping" | "slowDrift" | 1.4 | "none" | false | false | –
"meditate" | "Meditate" | "slowDrift" | 1.2 | "none" | false | false | –
"bounce" | "Bouncing" | "none" | absent | "none" | true | false | –
"dance" | "Dancing" | "none" | absent | "none" | false | false | –
"spin" | "Spin" | "shake" | 0.2 | "none" | false | false | –
"tumble" | "Tumble" | "none" | absent | "none" | false | false | –
"dizzy" | "Dizzy" | "slowDrift" | 1 | "none" | false | false | –)";
const char* const blinkTable = R"("idle" | true | 2600 | 3400 | 6200 | 280 | false
"listening" | true | 3200 | 4800 | 7200 | 240 | false
"thinking" | true | 2100 | 2800 | 5000 | 260 | false
"excited" | true | 1200 | 1800 | 3600 | 220 | false
"happy" | true | 1800 | 2600 | 4400 | 200 | false
"sad" | true | 2200 | 3400 | 5600 | 360 | false
"angry" | true | 1600 | 2400 | 4200 | 160 | false
"surprised" | true | 2600 | 3600 | 5600 | 160 | false
"confused" | true | 1900 | 2600 | 4600 | 240 | false
"curious" | true | 1700 | 2400 | 4200 | 220 | false
"shy" | true | 2200 | 3000 | 5200 | 260 | false
"wink" | true | 1600 | 2200 | 4200 | 260 | false
"squint" | true | 2400 | 3200 | 5000 | 200 | false
"sideEye" | true | 2200 | 3000 | 5200 | 240 | false
"alert" | true | 1400 | 2000 | 3400 | 150 | false
"scan" | true | 1300 | 1500 | 2800 | 170 | true
"lookAround" | true | 1800 | 2600 | 4400 | 240 | false
"peek" | true | 2400 | 3200 | 5600 | 260 | false
"nod" | true | 2000 | 2800 | 4600 | 220 | false
"shakeNo" | true | 2000 | 2800 | 4600 | 220 | false
"bored" | true | 2600 | 3400 | 5400 | 380 | false
"sleepy" | true | 1800 | 2400 | 3800 | 620 | false
"yawn" | true | 2400 | 3000 | 4600 | 420 | false
"sleep" | false | 0 | 0 | 0 | 0 | false
"meditate" | true | 2000 | 2600 | 4200 | 700 | false
"bounce" | true | 2000 | 3000 | 5200 | 240 | false
"dance" | true | 1600 | 2200 | 4000 | 200 | false
"spin" | true | 1400 | 2200 | 4200 | 220 | false
"tumble" | true | 1500 | 2400 | 4200 | 200 | false
"dizzy" | true | 2600 | 3400 | 5600 | 240 | false)";
const char* const stepTable = R"("idle" | 1. "neutral" 500 smooth 5200 · 2. "glanceRight" 500 smooth 3600 · 3. "neutral" 500 smooth 5200 · 4. "glanceLeft" 500 smooth 3600
"listening" | 1. "attentive" 420 smooth 3200 · 2. "tiltCurious" 520 smooth 2800 (eye "flower") · 3. "attentive" 420 smooth 3200
"thinking" | 1. "lookUp" 600 smooth 3600 (eye "gem") · 2. "glanceLeft" 600 smooth 2600 (eye "gem") · 3. "lookUp" 600 smooth 3600 (eye "gem") · 4. "neutral" 600 smooth 2200
"excited" | 1. "squintHappy" 220 snappy 900 · 2. "widePop" 280 spring 1000 (eye "star") · 3. "wide" 300 smooth 700 (eye "star") · 4. "squintHappy" 240 snappy 900
"happy" | 1. "squintHappy" 260 snappy 1500 · 2. "wide" 420 spring 1200 (eye "heart") · 3. "squintHappy" 300 snappy 1500
"sad" | 1. "sad" 700 smooth 2400 · 2. "sadLower" 900 smooth 2400
"angry" | 1. "angry" 240 snappy 1400 (flush 0.55) · 2. "angryHard" 240 snappy 2100 (flush 1) · 3. "neutral" 1300 smooth 2100 (flush 0)
"surprised" | 1. "surprised" 130 snappy 1100 (eye "diamond") · 2. "neutral" 420 smooth 1300 · 3. "surprised" 130 snappy 900 (eye "diamond") · 4. "perk" 360 smooth 1200
"confused" | 1. "confused" 420 smooth 1700 · 2. "confusedFlip" 560 smooth 1700
"curious" | 1. "tiltCurious" 380 smooth 1500 · 2. "perk" 300 snappy 1000 (eye "sparkle") · 3. "tiltCuriousR" 380 smooth 1500
"shy" | 1. "neutral" 500 smooth 2400 (flush 0.12) · 2. "shyAway" 700 smooth 3000 (flush 1) · 3. "shyPeek" 500 smooth 1800 (flush 0.55)
"wink" | 1. "neutral" 400 smooth 2200 · 2. "tiltLeft" 320 smooth 1400 · 3. "neutral" 400 smooth 2200 · 4. "tiltRight" 320 smooth 1400
"squint" | 1. "narrowSquint" 420 smooth 2200 · 2. "neutral" 420 smooth 1000
"sideEye" | 1. "sideEye" 620 smooth 2300 (eye "lens") · 2. "neutral" 460 smooth 1100 · 3. "sideEyeL" 620 smooth 2300 (eye "lens")
"alert" | 1. "perk" 160 snappy 1200 · 2. "scanRight" 180 snappy 520 · 3. "scanLeft" 180 snappy 520 · 4. "perk" 180 snappy 800
"scan" | 1. "scanRight" 150 snappy 560 · 2. "scanLeft" 150 snappy 560 · 3. "scanUp" 140 snappy 400 · 4. "neutral" 170 snappy 820
"lookAround" | 1. "lookUp" 560 smooth 1100 · 2. "glanceRight" 520 smooth 1000 · 3. "lookDown" 520 smooth 1000 · 4. "glanceLeft" 520 smooth 1000
"peek" | 1. "neutral" 500 smooth 2000 · 2. "peekRight" 650 smooth 2600 · 3. "neutral" 500 smooth 1600 · 4. "peekLeft" 650 smooth 2600
"nod" | 1. "nodDown" 190 snappy 90 · 2. "nodUp" 210 snappy 130 · 3. "nodDown" 190 snappy 90 · 4. "neutral" 300 smooth 1300
"shakeNo" | 1. "shakeL" 180 snappy 70 · 2. "shakeR" 180 snappy 70 · 3. "shakeL" 180 snappy 70 · 4. "neutral" 280 smooth 1200
"bored" | 1. "drowsy" 800 smooth 2200 · 2. "boredSide" 900 smooth 2600 · 3. "drowsy" 800 smooth 1800
"sleepy" | 1. "drowsy" 1200 smooth 2000 · 2. "narrowSquint" 900 smooth 900 · 3. "drowsy" 1100 smooth 2400
"yawn" | 1. "drowsy" 600 smooth 900 · 2. "yawnWide" 380 snappy 1000 · 3. "drowsy" 700 smooth 1500
"sleep" | 1. "sleep" 1500 smooth 4600 · 2. "sleepDrift" 1500 smooth 5000
"meditate" | 1. "drowsy" 1400 smooth 2200 · 2. "drowsyLeft" 1800 smooth 2600 · 3. "drowsy" 1400 smooth 2200 · 4. "drowsyRight" 1800 smooth 2600
"bounce" | 1. "neutral" 400 smooth 1100 · 2. "turnRight" 520 smooth 900 · 3. "perk" 260 snappy 900 · 4. "turnLeft" 520 smooth 900
"dance" | 1. "rollLeft" 260 snappy 380 · 2. "rollRight" 260 snappy 380 · 3. "rollLeft" 260 snappy 380 · 4. "squintHappy" 220 snappy 700
"spin" | 1. "neutral" 300 smooth 1600 · 2. "perk" 220 snappy 420 · 3. "neutral" 1100 smooth 300 (spin 1→360) · 4. "widePop" 260 spring 900 (eye "star")
"tumble" | 1. "neutral" 300 smooth 800 · 2. "perk" 200 snappy 300 · 3. "neutral" 1250 smooth 260 (spin 0→360) · 4. "squintHappy" 260 snappy 900
"dizzy" | 1. "neutral" 400 smooth 1800 · 2. "neutral" 1300 smooth 200 (spin 12→360, 13→-360) · 3. "wobble" 420 smooth 1500 (eye "cross"))";

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}
std::string quoted(const std::string& s) { return "\"" + s + "\""; }
std::string flag(bool b) { return b ? "true" : "false"; }

std::string headerOf(const MotionSpec& m) {
  std::string line = quoted(m.id) + " | " + quoted(m.name) + " | " + quoted(m.bodyMotion) + " | " +
                     (m.motionScale ? num(*m.motionScale) : "absent") + " | " + quoted(m.eyeMotion) + " | " +
                     flag(m.hop) + " | " + flag(m.wink) + " | ";
  if (!m.flush) return line + "–";
  const FlushSpec& f = *m.flush;
  return line + "mode " + quoted(f.mode) + ", color " + quoted(f.color) + ", hi " + (f.hi ? quoted(*f.hi) : "absent") +
         ", lo " + (f.lo ? quoted(*f.lo) : "absent") + ", tauMs " + num(f.tauMs);
}

std::string blinkOf(const MotionSpec& m) {
  const BlinkSpec& b = m.blink;
  return quoted(m.id) + " | " + flag(b.enabled) + " | " + num(b.initialDelayMs) + " | " + num(b.minIntervalMs) +
         " | " + num(b.maxIntervalMs) + " | " + num(b.durationMs) + " | " + flag(b.double_);
}

std::string stepsOf(const MotionSpec& m) {
  std::string line = quoted(m.id) + " | ";
  for (std::size_t i = 0; i < m.steps().size(); ++i) {
    const Step& s = m.steps()[i];
    if (i) line += " · ";
    line += std::to_string(i + 1) + ". " + quoted(s.expressionId) + " " + num(s.transitionMs) + " " + s.transition +
            " " + num(s.holdMs);
    std::vector<std::string> extras;
    if (s.eyeShape) extras.push_back("eye " + quoted(*s.eyeShape));
    if (s.spin) {
      std::string spin = "spin ";
      bool first = true;
      for (auto [index, degrees] : *s.spin) {
        spin += (first ? "" : ", ") + std::to_string(index) + "→" + num(degrees);
        first = false;
      }
      extras.push_back(spin);
    }
    if (s.flush) extras.push_back("flush " + num(*s.flush));
    if (!extras.empty()) {
      line += " (";
      for (std::size_t k = 0; k < extras.size(); ++k) line += (k ? "; " : "") + extras[k];
      line += ")";
    }
  }
  return line;
}

std::vector<std::string> linesOf(const char* text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(CharacterRegistryTest, MotionsMatchTheirTables) {
  const auto& motions = MOTIONS();
  ASSERT_EQ(motions.size(), 30u);
  auto heads = linesOf(motionTable), blinks = linesOf(blinkTable), steps = linesOf(stepTable);
  ASSERT_EQ(heads.size(), 30u);
  ASSERT_EQ(blinks.size(), 30u);
  ASSERT_EQ(steps.size(), 30u);
  for (std::size_t i = 0; i < motions.size(); ++i) {
    EXPECT_EQ(headerOf(motions[i]), heads[i]);
    EXPECT_EQ(blinkOf(motions[i]), blinks[i]);
    EXPECT_EQ(stepsOf(motions[i]), steps[i]);
  }
}

TEST(CharacterRegistryTest, MotionLookupAndWhatRowsReferTo) {
  const auto& motions = MOTIONS();
  EXPECT_EQ(motions[0].id, "idle");
  EXPECT_EQ(MOTION_BY_ID().size(), 30u);
  for (const auto& m : motions) EXPECT_EQ(MOTION_BY_ID().at(m.id), &m);
  EXPECT_EQ(MOTION_BY_ID().count(""), 0u);
  EXPECT_EQ(MOTION_BY_ID().count("moonwalk"), 0u);

  // Every step names a known expression, eye shape and easing; spins only turn angle fields.
  auto expressions = buildExprs(Pose{});
  const std::set<std::string> easings = {"smooth", "snappy", "spring"};
  std::set<std::string> hopping, winking;
  for (const auto& m : motions) {
    EXPECT_GE(m.steps().size(), 2u) << m.id;
    EXPECT_LE(m.steps().size(), 4u) << m.id;
    if (m.hop) hopping.insert(m.id);
    if (m.wink) winking.insert(m.id);
    for (const Step& s : m.steps()) {
      EXPECT_EQ(expressions.count(s.expressionId), 1u) << m.id << " " << s.expressionId;
      EXPECT_EQ(easings.count(s.transition), 1u) << m.id;
      if (s.eyeShape) {
        EXPECT_EQ(EYEUNIT().count(*s.eyeShape), 1u) << m.id << " " << *s.eyeShape;
      }
      if (s.spin) {
        for (auto [index, degrees] : *s.spin) {
          EXPECT_NE(std::find(Pose::angleIndices.begin(), Pose::angleIndices.end(), index), Pose::angleIndices.end());
          EXPECT_EQ(std::abs(degrees), 360);
        }
      }
    }
  }
  EXPECT_EQ(hopping, std::set<std::string>{"bounce"});
  EXPECT_EQ(winking, std::set<std::string>{"wink"});
  EXPECT_FALSE(MOTION_BY_ID().at("sleep")->blink.enabled);
  EXPECT_TRUE(MOTION_BY_ID().at("scan")->blink.double_);
}

}  // namespace
}  // namespace kestrin
