#include "KestrinCharacter/CharacterEngine/Registry.h"

#include <optional>

namespace kestrin {

const std::vector<std::shared_ptr<const EyeStyleSpec>>& EYE_STYLES() {
  static const auto styles = [] {
    std::vector<std::shared_ptr<const EyeStyleSpec>> rows;
    auto plain = std::make_shared<EyeStyleSpec>();
    plain->id = "plain";
    plain->label = "Plain";
    rows.push_back(plain);

    auto visor = std::make_shared<EyeStyleSpec>();
    visor->id = "visorSlit";
    visor->label = "Visor slit";
    visor->sclera = "bar";
    visor->scale = 1.5;
    visor->sy = 0.38;
    visor->spacing = 1.22;
    visor->pr = 0.24;
    rows.push_back(visor);

    auto scowl = std::make_shared<EyeStyleSpec>();
    scowl->id = "scowl";
    scowl->label = "Scowl";
    scowl->sclera = "lidL";
    scowl->scale = 1.46;
    scowl->sy = 1.4;
    scowl->spacing = 0.86;
    scowl->pr = 0.22;
    scowl->px = 0.26;
    scowl->py = 0.28;
    auto scowlRight = std::make_shared<EyeStyleSpec>();
    scowlRight->sclera = "lidR";
    scowl->R = scowlRight;
    rows.push_back(scowl);

    auto venom = std::make_shared<EyeStyleSpec>();
    venom->id = "venom";
    venom->label = "Venom";
    venom->sclera = "venomL";
    venom->scale = 1.7;
    venom->sy = 1.15;
    venom->spacing = 2.3;
    venom->cap = 2.6;
    auto venomRight = std::make_shared<EyeStyleSpec>();
    venomRight->sclera = "venomR";
    venom->R = venomRight;
    rows.push_back(venom);
    return rows;
  }();
  return styles;
}

const std::map<std::string, std::shared_ptr<const EyeStyleSpec>, std::less<>>& EYE_STYLE_BY_ID() {
  static const auto byId = [] {
    std::map<std::string, std::shared_ptr<const EyeStyleSpec>, std::less<>> m;
    for (const auto& row : EYE_STYLES()) m[row->id] = row;
    return m;
  }();
  return byId;
}

namespace {

using Spin = std::map<int, double>;
constexpr std::nullopt_t noShape = std::nullopt;
constexpr std::nullopt_t noSpin = std::nullopt;

Step eyeStep(const char* expr, double transitionMs, const char* transition, double holdMs, const char* eye) {
  return Step(expr, transitionMs, transition, holdMs, std::string(eye));
}
Step flushStep(const char* expr, double transitionMs, const char* transition, double holdMs, double flush) {
  return Step(expr, transitionMs, transition, holdMs, noShape, noSpin, flush);
}
Step spinStep(const char* expr, double transitionMs, const char* transition, double holdMs, Spin spin) {
  return Step(expr, transitionMs, transition, holdMs, noShape, std::move(spin));
}

MotionSpec motionFrom(const char* id, const char* name, const char* body, std::optional<double> scale,
                      const char* eye, std::vector<Step> steps, BlinkSpec blink, bool hop = false, bool wink = false,
                      std::optional<FlushSpec> flush = std::nullopt) {
  MotionSpec m(id, name, body, eye, std::move(steps), blink);
  m.motionScale = scale;
  m.hop = hop;
  m.wink = wink;
  m.flush = std::move(flush);
  return m;
}

BlinkSpec blinks(double initial, double minInterval, double maxInterval, double duration, bool twice = false) {
  return BlinkSpec{true, initial, minInterval, maxInterval, duration, twice};
}

}  // namespace

const std::vector<MotionSpec>& MOTIONS() {
  static const auto motions = [] {
    const std::optional<double> unscaled;
    std::vector<MotionSpec> m;
    m.push_back(motionFrom("idle", "Idle", "slowDrift", unscaled, "microSaccades",
                            {Step("neutral", 500, "smooth", 5200), Step("glanceRight", 500, "smooth", 3600),
                             Step("neutral", 500, "smooth", 5200), Step("glanceLeft", 500, "smooth", 3600)},
                            blinks(2600, 3400, 6200, 280)));
    m.push_back(motionFrom("listening", "Listening", "slowDrift", unscaled, "microSaccades",
                            {Step("attentive", 420, "smooth", 3200), eyeStep("tiltCurious", 520, "smooth", 2800, "flower"),
                             Step("attentive", 420, "smooth", 3200)},
                            blinks(3200, 4800, 7200, 240)));
    m.push_back(motionFrom("thinking", "Thinking", "slowDrift", unscaled, "microSaccades",
                            {eyeStep("lookUp", 600, "smooth", 3600, "gem"), eyeStep("glanceLeft", 600, "smooth", 2600, "gem"),
                             eyeStep("lookUp", 600, "smooth", 3600, "gem"), Step("neutral", 600, "smooth", 2200)},
                            blinks(2100, 2800, 5000, 260)));
    m.push_back(motionFrom("excited", "Excited", "shake", unscaled, "none",
                            {Step("squintHappy", 220, "snappy", 900), eyeStep("widePop", 280, "spring", 1000, "star"),
                             eyeStep("wide", 300, "smooth", 700, "star"), Step("squintHappy", 240, "snappy", 900)},
                            blinks(1200, 1800, 3600, 220)));
    m.push_back(motionFrom("happy", "Happy", "slowDrift", 0.7, "none",
                            {Step("squintHappy", 260, "snappy", 1500), eyeStep("wide", 420, "spring", 1200, "heart"),
                             Step("squintHappy", 300, "snappy", 1500)},
                            blinks(1800, 2600, 4400, 200)));
    m.push_back(motionFrom("sad", "Sad", "slowDrift", 0.7, "none",
                            {Step("sad", 700, "smooth", 2400), Step("sadLower", 900, "smooth", 2400)},
                            blinks(2200, 3400, 5600, 360)));
    m.push_back(motionFrom("angry", "Angry", "shake", 0.45, "none",
                            {flushStep("angry", 240, "snappy", 1400, 0.55), flushStep("angryHard", 240, "snappy", 2100, 1),
                             flushStep("neutral", 1300, "smooth", 2100, 0)},
                            blinks(1600, 2400, 4200, 160), false, false,
                            FlushSpec{"face", "#E0393E", "#F06A4F", "#8E1F1B", 950}));
    m.push_back(motionFrom("surprised", "Surprised", "none", unscaled, "none",
                            {eyeStep("surprised", 130, "snappy", 1100, "diamond"), Step("neutral", 420, "smooth", 1300),
                             eyeStep("surprised", 130, "snappy", 900, "diamond"), Step("perk", 360, "smooth", 1200)},
                            blinks(2600, 3600, 5600, 160)));
    m.push_back(motionFrom("confused", "Confused", "slowDrift", 0.8, "microSaccades",
                            {Step("confused", 420, "smooth", 1700), Step("confusedFlip", 560, "smooth", 1700)},
                            blinks(1900, 2600, 4600, 240)));
    m.push_back(motionFrom("curious", "Curious", "slowDrift", 0.8, "microSaccades",
                            {Step("tiltCurious", 380, "smooth", 1500), eyeStep("perk", 300, "snappy", 1000, "sparkle"),
                             Step("tiltCuriousR", 380, "smooth", 1500)},
                            blinks(1700, 2400, 4200, 220)));
    m.push_back(motionFrom("shy", "Shy", "slowDrift", 0.6, "none",
                            {flushStep("neutral", 500, "smooth", 2400, 0.12), flushStep("shyAway", 700, "smooth", 3000, 1),
                             flushStep("shyPeek", 500, "smooth", 1800, 0.55)},
                            blinks(2200, 3000, 5200, 260), false, false,
                            FlushSpec{"cheeks", "#F2A9C4", std::nullopt, std::nullopt, 650}));
    m.push_back(motionFrom("wink", "Winking", "slowDrift", 0.8, "microSaccades",
                            {Step("neutral", 400, "smooth", 2200), Step("tiltLeft", 320, "smooth", 1400),
                             Step("neutral", 400, "smooth", 2200), Step("tiltRight", 320, "smooth", 1400)},
                            blinks(1600, 2200, 4200, 260), false, true));
    m.push_back(motionFrom("squint", "Squint", "slowDrift", 0.6, "microSaccades",
                            {Step("narrowSquint", 420, "smooth", 2200), Step("neutral", 420, "smooth", 1000)},
                            blinks(2400, 3200, 5000, 200)));
    m.push_back(motionFrom("sideEye", "Side-eye", "slowDrift", 0.6, "none",
                            {eyeStep("sideEye", 620, "smooth", 2300, "lens"), Step("neutral", 460, "smooth", 1100),
                             eyeStep("sideEyeL", 620, "smooth", 2300, "lens")},
                            blinks(2200, 3000, 5200, 240)));
    m.push_back(motionFrom("alert", "Alert", "shake", 0.3, "microSaccades",
                            {Step("perk", 160, "snappy", 1200), Step("scanRight", 180, "snappy", 520),
                             Step("scanLeft", 180, "snappy", 520), Step("perk", 180, "snappy", 800)},
                            blinks(1400, 2000, 3400, 150)));
    m.push_back(motionFrom("scan", "Scan", "shake", 0.28, "microSaccades",
                            {Step("scanRight", 150, "snappy", 560), Step("scanLeft", 150, "snappy", 560),
                             Step("scanUp", 140, "snappy", 400), Step("neutral", 170, "snappy", 820)},
                            blinks(1300, 1500, 2800, 170, true)));
    m.push_back(motionFrom("lookAround", "Look around", "slowDrift", 0.7, "microSaccades",
                            {Step("lookUp", 560, "smooth", 1100), Step("glanceRight", 520, "smooth", 1000),
                             Step("lookDown", 520, "smooth", 1000), Step("glanceLeft", 520, "smooth", 1000)},
                            blinks(1800, 2600, 4400, 240)));
    m.push_back(motionFrom("peek", "Peeking", "slowDrift", 0.7, "none",
                            {Step("neutral", 500, "smooth", 2000), Step("peekRight", 650, "smooth", 2600),
                             Step("neutral", 500, "smooth", 1600), Step("peekLeft", 650, "smooth", 2600)},
                            blinks(2400, 3200, 5600, 260)));
    m.push_back(motionFrom("nod", "Nod yes", "none", unscaled, "none",
                            {Step("nodDown", 190, "snappy", 90), Step("nodUp", 210, "snappy", 130),
                             Step("nodDown", 190, "snappy", 90), Step("neutral", 300, "smooth", 1300)},
                            blinks(2000, 2800, 4600, 220)));
    m.push_back(motionFrom("shakeNo", "Shake no", "none", unscaled, "none",
                            {Step("shakeL", 180, "snappy", 70), Step("shakeR", 180, "snappy", 70),
                             Step("shakeL", 180, "snappy", 70), Step("neutral", 280, "smooth", 1200)},
                            blinks(2000, 2800, 4600, 220)));
    m.push_back(motionFrom("bored", "Bored", "slowDrift", 1.1, "none",
                            {Step("drowsy", 800, "smooth", 2200), Step("boredSide", 900, "smooth", 2600),
                             Step("drowsy", 800, "smooth", 1800)},
                            blinks(2600, 3400, 5400, 380)));
    m.push_back(motionFrom("sleepy", "Sleepy", "slowDrift", 1.3, "none",
                            {Step("drowsy", 1200, "smooth", 2000), Step("narrowSquint", 900, "smooth", 900),
                             Step("drowsy", 1100, "smooth", 2400)},
                            blinks(1800, 2400, 3800, 620)));
    m.push_back(motionFrom("yawn", "Yawn", "slowDrift", 1.1, "none",
                            {Step("drowsy", 600, "smooth", 900), Step("yawnWide", 380, "snappy", 1000),
                             Step("drowsy", 700, "smooth", 1500)},
                            blinks(2400, 3000, 4600, 420)));
    m.push_back(motionFrom("sleep", "Sleeping", "slowDrift", 1.4, "none",
                            {Step("sleep", 1500, "smooth", 4600), Step("sleepDrift", 1500, "smooth", 5000)},
                            BlinkSpec{false, 0, 0, 0, 0, false}));
    m.push_back(motionFrom("meditate", "Meditate", "slowDrift", 1.2, "none",
                            {Step("drowsy", 1400, "smooth", 2200), Step("drowsyLeft", 1800, "smooth", 2600),
                             Step("drowsy", 1400, "smooth", 2200), Step("drowsyRight", 1800, "smooth", 2600)},
                            blinks(2000, 2600, 4200, 700)));
    m.push_back(motionFrom("bounce", "Bouncing", "none", unscaled, "none",
                            {Step("neutral", 400, "smooth", 1100), Step("turnRight", 520, "smooth", 900),
                             Step("perk", 260, "snappy", 900), Step("turnLeft", 520, "smooth", 900)},
                            blinks(2000, 3000, 5200, 240), true));
    m.push_back(motionFrom("dance", "Dancing", "none", unscaled, "none",
                            {Step("rollLeft", 260, "snappy", 380), Step("rollRight", 260, "snappy", 380),
                             Step("rollLeft", 260, "snappy", 380), Step("squintHappy", 220, "snappy", 700)},
                            blinks(1600, 2200, 4000, 200)));
    m.push_back(motionFrom("spin", "Spin", "shake", 0.2, "none",
                            {Step("neutral", 300, "smooth", 1600), Step("perk", 220, "snappy", 420),
                             spinStep("neutral", 1100, "smooth", 300, Spin{{1, 360}}),
                             eyeStep("widePop", 260, "spring", 900, "star")},
                            blinks(1400, 2200, 4200, 220)));
    m.push_back(motionFrom("tumble", "Tumble", "none", unscaled, "none",
                            {Step("neutral", 300, "smooth", 800), Step("perk", 200, "snappy", 300),
                             spinStep("neutral", 1250, "smooth", 260, Spin{{0, 360}}),
                             Step("squintHappy", 260, "snappy", 900)},
                            blinks(1500, 2400, 4200, 200)));
    m.push_back(motionFrom("dizzy", "Dizzy", "slowDrift", 1, "none",
                            {Step("neutral", 400, "smooth", 1800),
                             spinStep("neutral", 1300, "smooth", 200, Spin{{12, 360}, {13, -360}}),
                             eyeStep("wobble", 420, "smooth", 1500, "cross")},
                            blinks(2600, 3400, 5600, 240)));
    return m;
  }();
  return motions;
}

const std::map<std::string, const MotionSpec*, std::less<>>& MOTION_BY_ID() {
  static const auto byId = [] {
    std::map<std::string, const MotionSpec*, std::less<>> m;
    for (const MotionSpec& row : MOTIONS()) m[row.id] = &row;
    return m;
  }();
  return byId;
}

}  // namespace kestrin
