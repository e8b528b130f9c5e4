#pragma once
// The character engine's records: the configuration and the spec with their
// JSON forms, the catalogue records (eye styles, motions, surfaces, toppers)
// and the small values that flow through every frame.
#include <boost/json/fwd.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrin {

// Why a JSON record could not be read. `key` is the coding path of the value
// that failed, its keys joined with "." ("eyes.aR"); empty for the top level.
struct DecodeError {
  enum class Kind {
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required value is null
    typeMismatch,   // the value has another JSON type
    invalidValue,   // the value is well-typed but the record refuses it
  };
  Kind kind = Kind::keyNotFound;
  std::string key;

  // "typeMismatch at eyes.aR: expected a number", for logs and tests.
  std::string describe() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// A decoded record or the error of the first key that failed.
template <class T>
class Decoded {
 public:
  Decoded(T value) : v_(std::move(value)) {}
  Decoded(DecodeError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const DecodeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, DecodeError> v_;
};

// ---------------------------------------------------------------------------
// Configuration: how one character looks and moves. Fields in the order of
// decoding and encoding; the ten with a default may be left out in code, but
// every key is required in JSON.
struct CharacterConfig {
  std::string characterId;
  std::string eyeStyleId;
  std::string motionId;
  std::string topperId;
  double size = 0;
  double stretchX = 0;
  double stretchY = 0;
  double depth = 0;
  double perspective = 0;
  double turn = 0;
  double tilt = 0;
  double lean = 0;
  std::string bodyColor;
  std::string lightColor;
  std::string shadowColor;
  double shine = 0;
  double shadow = 0;
  double lightX = 0;
  double lightY = 0;
  double lightSpread = 0;
  double gloss = 0;
  double rim = 0;
  std::string rimColor;
  std::string eyeColor;
  std::string irisColor;
  std::string pupilColor;
  std::string glintColor;
  double eyeWidth = 0;
  double eyeHeight = 0;
  double eyeSpacing = 0;
  double eyeRaise = 0;
  double eyeAngle = 0;
  double irisSize = 0;
  double pupilSize = 0;
  double glintSize = 0;
  bool eyeMorph = false;
  double speed = 0;
  double motionAmount = 0;
  bool blink = false;
  double blinkRate = 0;
  bool flush = true;
  bool glide = true;
  std::string surfaceId = "solid";
  std::map<std::string, std::string> flushColors;
  std::map<std::string, std::map<std::string, double>> motionParams;
  double topperSize = 0;
  double topperSpread = 0;
  double topperHeight = 0;
  double topperAcross = 0;
  double topperLift = 0;
  double topperTilt = 0;
  double topperDepth = 0;
  std::string topperColor;
  std::string textureId = "none";
  std::map<std::string, std::string> textureColors;
  double textureWidth = 1;
  double textureOpacity = 1;
  double textureDensity = 1;

  static constexpr std::size_t fieldCount = 58;

  // Reads the 58 keys in field order; stops at the first that is missing,
  // null or of the wrong JSON type. Numbers may be integers; Booleans only the
  // literals true and false. Other keys are ignored.
  static Decoded<CharacterConfig> decode(const boost::json::value& v);
  // All 58 keys; empty maps as empty objects, empty texts as "".
  boost::json::object encode() const;

  // A tuning number of the motion `motionId` ("dwell", "hopHeight", ...):
  // 1 when the motion has no entry or its entry lacks the key.
  double motionParam(std::string_view motionId, std::string_view key) const;

  friend bool operator==(const CharacterConfig&, const CharacterConfig&) = default;
};

// ---------------------------------------------------------------------------
// Spec: the fixed design of one character.
struct ShapeArgs {
  double a = 0;
  double b = 0;
  friend bool operator==(const ShapeArgs&, const ShapeArgs&) = default;
};

struct EyeLayout {
  double w = 0;
  double h = 0;
  double sp = 0;
  double py = 0;
  double aL = 0;
  double aR = 0;
  friend bool operator==(const EyeLayout&, const EyeLayout&) = default;
};

struct GlideSpec {
  double travel = 0;
  std::optional<bool> skirt;
  friend bool operator==(const GlideSpec&, const GlideSpec&) = default;
};

struct XYZ {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const XYZ&, const XYZ&) = default;
};

struct CharacterSpec {
  std::string id;
  std::string name;
  std::string shape;
  std::optional<ShapeArgs> shapeArgs;
  std::string body;
  std::string eye;
  double erX = 0;
  double erY = 0;
  double erZ = 0;
  EyeLayout eyes;
  std::optional<std::string> surface;
  std::optional<GlideSpec> glide;
  std::optional<bool> texture;

  // The shape "ellipse" cannot be drawn without its half-axes, so a spec of
  // that shape without `shapeArgs` is refused here (std::invalid_argument)
  // and when decoded, rather than drawn as something else.
  CharacterSpec(std::string id, std::string name, std::string shape, std::optional<ShapeArgs> shapeArgs,
                std::string body, std::string eye, double er, EyeLayout eyes,
                std::optional<std::string> surface = std::nullopt, std::optional<GlideSpec> glide = std::nullopt,
                std::optional<bool> texture = std::nullopt);
  CharacterSpec(std::string id, std::string name, std::string shape, std::optional<ShapeArgs> shapeArgs,
                std::string body, std::string eye, double erX, double erY, double erZ, EyeLayout eyes,
                std::optional<std::string> surface = std::nullopt, std::optional<GlideSpec> glide = std::nullopt,
                std::optional<bool> texture = std::nullopt);

  // Keys in the order "id", "name", "shape", "shapeArgs", "body", "eye",
  // "eyes", "surface", "glide", "texture", "er". "er" is one number for all
  // three radii or an object {"x", "y", "z"}; when both forms fail, the
  // object form's error is the one reported. Optional keys that are absent
  // or null stay absent.
  static Decoded<CharacterSpec> decode(const boost::json::value& v);
  // Optional keys only when present; "er" always as {"x", "y", "z"}.
  boost::json::object encode() const;

  friend bool operator==(const CharacterSpec&, const CharacterSpec&) = default;
};

// ---------------------------------------------------------------------------
// Catalogue records.

// An eye style. Rows are built once and then not changed, except for the
// merged right eye, which the first `rightEye()` request fills.
class EyeStyleSpec : public std::enable_shared_from_this<EyeStyleSpec> {
 public:
  std::string id;
  std::string label;
  std::optional<std::string> sclera;
  std::optional<double> scale;
  std::optional<double> sx;
  std::optional<double> sy;
  std::optional<double> tilt;
  std::optional<double> rot;
  std::optional<double> spacing;
  std::optional<double> cap;
  std::optional<double> ox;
  std::optional<double> oy;
  std::optional<std::string> scleraFill;
  std::optional<double> ir;
  std::optional<std::string> ish;
  std::optional<double> isx;
  std::optional<double> isy;
  std::optional<double> ix;
  std::optional<double> iy;
  std::optional<std::string> irisFill;
  std::optional<double> pr;
  std::optional<std::string> pupShape;
  std::optional<double> psx;
  std::optional<double> psy;
  std::optional<double> px;
  std::optional<double> py;
  std::optional<std::string> pupilFill;
  std::optional<double> gl;
  std::optional<double> glx;
  std::optional<double> gly;
  std::optional<std::string> glintFill;
  bool mono = false;
  bool three = false;
  std::shared_ptr<const EyeStyleSpec> R;

  // The style of the right eye: the style itself when it has no `R` (a copy
  // when it is not held by a shared_ptr); otherwise the style merged with `R`,
  // built on the first request and kept, so later changes to the style or to
  // `R` do not reach it. The first request writes the cache without a lock:
  // a style is asked for its right eye from one thread at a time.
  std::shared_ptr<const EyeStyleSpec> rightEye() const;
  bool hasMergedRight() const { return merged_ != nullptr; }

 private:
  EyeStyleSpec mergedWithRight() const;
  mutable std::shared_ptr<const EyeStyleSpec> merged_;
};

struct Step {
  std::string expressionId;
  double transitionMs = 0;
  std::string transition;
  double holdMs = 0;
  std::optional<std::string> eyeShape;
  // Per Pose angle index (0, 1, 2, 12, 13): degrees added to the step's start.
  std::optional<std::map<int, double>> spin;
  std::optional<double> flush;

  Step(std::string expressionId, double transitionMs, std::string transition, double holdMs,
       std::optional<std::string> eyeShape = std::nullopt, std::optional<std::map<int, double>> spin = std::nullopt,
       std::optional<double> flush = std::nullopt)
      : expressionId(std::move(expressionId)),
        transitionMs(transitionMs),
        transition(std::move(transition)),
        holdMs(holdMs),
        eyeShape(std::move(eyeShape)),
        spin(std::move(spin)),
        flush(flush) {}
  friend bool operator==(const Step&, const Step&) = default;
};

struct FlushSpec {
  std::string mode;
  std::string color;
  std::optional<std::string> hi;
  std::optional<std::string> lo;
  double tauMs = 0;
  friend bool operator==(const FlushSpec&, const FlushSpec&) = default;
};

struct BlinkSpec {
  bool enabled = false;
  double initialDelayMs = 0;
  double minIntervalMs = 0;
  double maxIntervalMs = 0;
  double durationMs = 0;
  bool double_ = false;  // `double`: every blink is followed by a second one
  friend bool operator==(const BlinkSpec&, const BlinkSpec&) = default;
};

// A motion. Playback takes the step index modulo the step count, so a motion
// without steps is refused when it is made (std::invalid_argument) and its
// steps cannot be changed afterwards.
class MotionSpec {
 public:
  std::string id;
  std::string name;
  std::string bodyMotion;
  std::optional<double> motionScale;
  std::string eyeMotion;
  bool hop = false;
  bool wink = false;
  std::optional<FlushSpec> flush;
  BlinkSpec blink;

  MotionSpec(std::string id, std::string name, std::string bodyMotion, std::string eyeMotion,
             std::vector<Step> steps, BlinkSpec blink);
  const std::vector<Step>& steps() const { return steps_; }
  friend bool operator==(const MotionSpec&, const MotionSpec&) = default;

 private:
  std::vector<Step> steps_;
};

struct SurfaceStop {
  double offset = 0;
  std::optional<std::string> color;
  double opacity = 0;
  friend bool operator==(const SurfaceStop&, const SurfaceStop&) = default;
};

struct SurfaceGlint {
  std::string id;
  double w = 0;
  double h = 0;
  double x = 0;
  double y = 0;
  double angle = 0;  // radians
  double opacity = 0;
  friend bool operator==(const SurfaceGlint&, const SurfaceGlint&) = default;
};

struct SurfaceSpec {
  std::string id;
  std::string label;
  std::optional<std::vector<SurfaceStop>> stops;
  std::optional<std::vector<SurfaceGlint>> glints;
  friend bool operator==(const SurfaceSpec&, const SurfaceSpec&) = default;
};

struct TopperLoop {
  std::vector<std::array<double, 3>> pts;
  bool hole = false;
  friend bool operator==(const TopperLoop&, const TopperLoop&) = default;
};

struct TopperSpec {
  std::string id;
  std::string label;
  std::vector<TopperLoop> loops;
  double thickness = 0;
  friend bool operator==(const TopperSpec&, const TopperSpec&) = default;
};

// ---------------------------------------------------------------------------
// Frame records.

// The 15 numbers of an expression, readable by index.
struct Pose {
  double headX = 0;
  double headY = 0;
  double headZ = 0;
  double widthLeft = 0;
  double widthRight = 0;
  double heightLeft = 0;
  double heightRight = 0;
  double spacing = 0;
  double positionXLeft = 0;
  double positionXRight = 0;
  double positionYLeft = 0;
  double positionYRight = 0;
  double leftAngle = 0;
  double rightAngle = 0;
  double perspective = 1;

  static constexpr std::size_t count = 15;
  static constexpr std::array<std::size_t, 5> angleIndices = {0, 1, 2, 12, 13};

  // Index 0-14 in field order; another index throws std::out_of_range.
  double& operator[](std::size_t i);
  double operator[](std::size_t i) const;
  friend bool operator==(const Pose&, const Pose&) = default;
};

// Polygons as a flat point list (x0, y0, x1, y1, ...) and the end of each
// sub-path (one past its last point).
struct Outline {
  std::vector<double> pts;
  std::vector<int> ends;
  bool isEmpty() const { return ends.empty(); }
  friend bool operator==(const Outline&, const Outline&) = default;
};

struct EyeGeom {
  Outline sclera;
  double op = 0;
  std::optional<Outline> iris;
  std::optional<Outline> pupil;
  std::optional<Outline> glint;
  double pop = 0;
  friend bool operator==(const EyeGeom&, const EyeGeom&) = default;
};

struct FrameTransform {
  double tx = 0;
  double ty = 0;
  double rot = 0;
  double sx = 1;
  double sy = 1;
  friend bool operator==(const FrameTransform&, const FrameTransform&) = default;
};

struct Overlay {
  std::string id;
  Outline o;
  std::string color;
  double opacity = 0;
  double blur = 0;
  friend bool operator==(const Overlay&, const Overlay&) = default;
};

struct TextureLayer {
  Outline o;
  bool closed = false;
  std::string fill;
  std::string stroke;
  double width = 0;
  double opacity = 0;
  friend bool operator==(const TextureLayer&, const TextureLayer&) = default;
};

struct Ramp {
  std::string light;
  std::string mid;
  std::string dark;
  friend bool operator==(const Ramp&, const Ramp&) = default;
};

struct Frame {
  Outline body;
  FrameTransform transform;
  std::optional<EyeGeom> eyeL;
  std::optional<EyeGeom> eyeR;
  std::optional<EyeGeom> eyeC;
  std::vector<Overlay> overlays;
  std::optional<Ramp> ramp;
  std::vector<TextureLayer> texture;
  friend bool operator==(const Frame&, const Frame&) = default;
};

struct DragState {
  double x = 0;
  double y = 0;
  bool active = false;
  friend bool operator==(const DragState&, const DragState&) = default;
};

struct RenderInput {
  CharacterConfig config;
  std::shared_ptr<const EyeStyleSpec> style;
  std::optional<TopperSpec> topper;
  DragState drag;
};

}  // namespace kestrin
