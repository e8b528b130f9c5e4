#include "KestrinCharacter/CharacterEngine/Types.h"

#include <boost/json.hpp>

#include <stdexcept>

namespace kestrin {

namespace json = boost::json;

namespace {

// Strict keyed reading: every read names its key, and the first failure ends
// the whole record. Numbers accept integers; Booleans only true and false.
class KeyedReader {
 public:
  KeyedReader(const json::object& o, std::string path) : o_(o), path_(std::move(path)) {}

  std::string pathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }
  // The value under `key`, or the error for a missing key or a null value.
  const json::value* required(std::string_view key, std::optional<DecodeError>& err) const {
    if (err) return nullptr;
    auto it = o_.find(key);
    if (it == o_.end()) {
      err = DecodeError{DecodeError::Kind::keyNotFound, pathOf(key)};
      return nullptr;
    }
    if (it->value().is_null()) {
      err = DecodeError{DecodeError::Kind::valueNotFound, pathOf(key)};
      return nullptr;
    }
    return &it->value();
  }
  // The value under `key`, or nullptr when it is missing or null.
  const json::value* optional(std::string_view key) const {
    auto it = o_.find(key);
    if (it == o_.end() || it->value().is_null()) return nullptr;
    return &it->value();
  }
  const std::string& path() const { return path_; }

 private:
  const json::object& o_;
  std::string path_;
};

DecodeError mismatch(std::string path) { return DecodeError{DecodeError::Kind::typeMismatch, std::move(path)}; }

bool readValue(const json::value& v, const std::string& path, std::string& out, std::optional<DecodeError>& err) {
  if (!v.is_string()) {
    err = mismatch(path);
    return false;
  }
  out = std::string(v.get_string());
  return true;
}
bool readValue(const json::value& v, const std::string& path, double& out, std::optional<DecodeError>& err) {
  if (v.is_double()) out = v.get_double();
  else if (v.is_int64()) out = static_cast<double>(v.get_int64());
  else if (v.is_uint64()) out = static_cast<double>(v.get_uint64());
  else {
    err = mismatch(path);
    return false;
  }
  return true;
}
bool readValue(const json::value& v, const std::string& path, bool& out, std::optional<DecodeError>& err) {
  if (!v.is_bool()) {
    err = mismatch(path);
    return false;
  }
  out = v.get_bool();
  return true;
}
bool readValue(const json::value& v, const std::string& path, ShapeArgs& out, std::optional<DecodeError>& err);
bool readValue(const json::value& v, const std::string& path, EyeLayout& out, std::optional<DecodeError>& err);
bool readValue(const json::value& v, const std::string& path, GlideSpec& out, std::optional<DecodeError>& err);
bool readValue(const json::value& v, const std::string& path, XYZ& out, std::optional<DecodeError>& err);

template <class T>
bool readValue(const json::value& v, const std::string& path, std::map<std::string, T>& out,
               std::optional<DecodeError>& err) {
  if (!v.is_object()) {
    err = mismatch(path);
    return false;
  }
  std::map<std::string, T> m;
  for (const auto& kv : v.get_object()) {
    std::string inner = path + "." + std::string(kv.key());
    if (kv.value().is_null()) {
      err = DecodeError{DecodeError::Kind::valueNotFound, inner};
      return false;
    }
    T item{};
    if (!readValue(kv.value(), inner, item, err)) return false;
    m.emplace(std::string(kv.key()), std::move(item));
  }
  out = std::move(m);
  return true;
}

template <class T>
void readKey(const KeyedReader& r, std::string_view key, T& out, std::optional<DecodeError>& err) {
  if (const json::value* v = r.required(key, err)) readValue(*v, r.pathOf(key), out, err);
}
template <class T>
void readOptionalKey(const KeyedReader& r, std::string_view key, std::optional<T>& out,
                     std::optional<DecodeError>& err) {
  if (err) return;
  const json::value* v = r.optional(key);
  if (!v) return;
  T item{};
  if (readValue(*v, r.pathOf(key), item, err)) out = std::move(item);
}

json::value writeValue(const std::string& s) { return json::value(s); }
json::value writeValue(double d) { return json::value(d); }
json::value writeValue(bool b) { return json::value(b); }
template <class T>
json::value writeValue(const std::map<std::string, T>& m) {
  json::object o;
  for (const auto& [k, v] : m) o[k] = writeValue(v);
  return o;
}

// The configuration's keys in their one order, for reading and writing alike.
template <class Config, class F>
void forEachConfigField(Config& c, F&& f) {
  f("characterId", c.characterId);
  f("eyeStyleId", c.eyeStyleId);
  f("motionId", c.motionId);
  f("topperId", c.topperId);
  f("size", c.size);
  f("stretchX", c.stretchX);
  f("stretchY", c.stretchY);
  f("depth", c.depth);
  f("perspective", c.perspective);
  f("turn", c.turn);
  f("tilt", c.tilt);
  f("lean", c.lean);
  f("bodyColor", c.bodyColor);
  f("lightColor", c.lightColor);
  f("shadowColor", c.shadowColor);
  f("shine", c.shine);
  f("shadow", c.shadow);
  f("lightX", c.lightX);
  f("lightY", c.lightY);
  f("lightSpread", c.lightSpread);
  f("gloss", c.gloss);
  f("rim", c.rim);
  f("rimColor", c.rimColor);
  f("eyeColor", c.eyeColor);
  f("irisColor", c.irisColor);
  f("pupilColor", c.pupilColor);
  f("glintColor", c.glintColor);
  f("eyeWidth", c.eyeWidth);
  f("eyeHeight", c.eyeHeight);
  f("eyeSpacing", c.eyeSpacing);
  f("eyeRaise", c.eyeRaise);
  f("eyeAngle", c.eyeAngle);
  f("irisSize", c.irisSize);
  f("pupilSize", c.pupilSize);
  f("glintSize", c.glintSize);
  f("eyeMorph", c.eyeMorph);
  f("speed", c.speed);
  f("motionAmount", c.motionAmount);
  f("blink", c.blink);
  f("blinkRate", c.blinkRate);
  f("flush", c.flush);
  f("glide", c.glide);
  f("surfaceId", c.surfaceId);
  f("flushColors", c.flushColors);
  f("motionParams", c.motionParams);
  f("topperSize", c.topperSize);
  f("topperSpread", c.topperSpread);
  f("topperHeight", c.topperHeight);
  f("topperAcross", c.topperAcross);
  f("topperLift", c.topperLift);
  f("topperTilt", c.topperTilt);
  f("topperDepth", c.topperDepth);
  f("topperColor", c.topperColor);
  f("textureId", c.textureId);
  f("textureColors", c.textureColors);
  f("textureWidth", c.textureWidth);
  f("textureOpacity", c.textureOpacity);
  f("textureDensity", c.textureDensity);
}

bool readValue(const json::value& v, const std::string& path, ShapeArgs& out, std::optional<DecodeError>& err) {
  if (!v.is_object()) {
    err = mismatch(path);
    return false;
  }
  KeyedReader r(v.get_object(), path);
  readKey(r, "a", out.a, err);
  readKey(r, "b", out.b, err);
  return !err;
}
bool readValue(const json::value& v, const std::string& path, EyeLayout& out, std::optional<DecodeError>& err) {
  if (!v.is_object()) {
    err = mismatch(path);
    return false;
  }
  KeyedReader r(v.get_object(), path);
  readKey(r, "w", out.w, err);
  readKey(r, "h", out.h, err);
  readKey(r, "sp", out.sp, err);
  readKey(r, "py", out.py, err);
  readKey(r, "aL", out.aL, err);
  readKey(r, "aR", out.aR, err);
  return !err;
}
bool readValue(const json::value& v, const std::string& path, GlideSpec& out, std::optional<DecodeError>& err) {
  if (!v.is_object()) {
    err = mismatch(path);
    return false;
  }
  KeyedReader r(v.get_object(), path);
  readKey(r, "travel", out.travel, err);
  readOptionalKey(r, "skirt", out.skirt, err);
  return !err;
}
bool readValue(const json::value& v, const std::string& path, XYZ& out, std::optional<DecodeError>& err) {
  if (!v.is_object()) {
    err = mismatch(path);
    return false;
  }
  KeyedReader r(v.get_object(), path);
  readKey(r, "x", out.x, err);
  readKey(r, "y", out.y, err);
  readKey(r, "z", out.z, err);
  return !err;
}

bool needsShapeArgs(const std::string& shape, const std::optional<ShapeArgs>& args) {
  return shape == "ellipse" && !args;
}

}  // namespace

std::string DecodeError::describe() const {
  std::string what;
  switch (kind) {
    case Kind::keyNotFound: what = "keyNotFound"; break;
    case Kind::valueNotFound: what = "valueNotFound"; break;
    case Kind::typeMismatch: what = "typeMismatch"; break;
    case Kind::invalidValue: what = "invalidValue"; break;
  }
  return what + " at " + (key.empty() ? std::string("(top level)") : key);
}

// ---------------------------------------------------------------------------

Decoded<CharacterConfig> CharacterConfig::decode(const json::value& v) {
  if (!v.is_object()) return mismatch("");
  KeyedReader r(v.get_object(), "");
  CharacterConfig c;
  std::optional<DecodeError> err;
  forEachConfigField(c, [&](std::string_view key, auto& field) { readKey(r, key, field, err); });
  if (err) return *err;
  return c;
}

json::object CharacterConfig::encode() const {
  json::object o;
  forEachConfigField(*this, [&](std::string_view key, const auto& field) { o[key] = writeValue(field); });
  return o;
}

double CharacterConfig::motionParam(std::string_view motion, std::string_view key) const {
  auto m = motionParams.find(std::string(motion));
  if (m == motionParams.end()) return 1;
  auto k = m->second.find(std::string(key));
  return k == m->second.end() ? 1 : k->second;
}

// ---------------------------------------------------------------------------

CharacterSpec::CharacterSpec(std::string id, std::string name, std::string shape, std::optional<ShapeArgs> shapeArgs,
                             std::string body, std::string eye, double er, EyeLayout eyes,
                             std::optional<std::string> surface, std::optional<GlideSpec> glide,
                             std::optional<bool> texture)
    : CharacterSpec(std::move(id), std::move(name), std::move(shape), shapeArgs, std::move(body), std::move(eye), er,
                    er, er, eyes, std::move(surface), glide, texture) {}

CharacterSpec::CharacterSpec(std::string id, std::string name, std::string shape, std::optional<ShapeArgs> shapeArgs,
                             std::string body, std::string eye, double erX, double erY, double erZ, EyeLayout eyes,
                             std::optional<std::string> surface, std::optional<GlideSpec> glide,
                             std::optional<bool> texture)
    : id(std::move(id)),
      name(std::move(name)),
      shape(std::move(shape)),
      shapeArgs(shapeArgs),
      body(std::move(body)),
      eye(std::move(eye)),
      erX(erX),
      erY(erY),
      erZ(erZ),
      eyes(eyes),
      surface(std::move(surface)),
      glide(glide),
      texture(texture) {
  if (needsShapeArgs(this->shape, this->shapeArgs))
    throw std::invalid_argument("a character of shape \"ellipse\" needs shapeArgs");
}

Decoded<CharacterSpec> CharacterSpec::decode(const json::value& v) {
  if (!v.is_object()) return mismatch("");
  KeyedReader r(v.get_object(), "");
  std::optional<DecodeError> err;
  std::string id, name, shape, body, eye;
  std::optional<ShapeArgs> shapeArgs;
  EyeLayout eyes;
  std::optional<std::string> surface;
  std::optional<GlideSpec> glide;
  std::optional<bool> texture;
  readKey(r, "id", id, err);
  readKey(r, "name", name, err);
  readKey(r, "shape", shape, err);
  readOptionalKey(r, "shapeArgs", shapeArgs, err);
  readKey(r, "body", body, err);
  readKey(r, "eye", eye, err);
  readKey(r, "eyes", eyes, err);
  readOptionalKey(r, "surface", surface, err);
  readOptionalKey(r, "glide", glide, err);
  readOptionalKey(r, "texture", texture, err);
  if (err) return *err;

  // "er": one number first; when that fails, the object form, whose error stands.
  XYZ er;
  std::optional<DecodeError> numberErr;
  double single = 0;
  readKey(r, "er", single, numberErr);
  if (!numberErr) {
    er = XYZ{single, single, single};
  } else {
    readKey(r, "er", er, err);
    if (err) return *err;
  }
  if (needsShapeArgs(shape, shapeArgs)) return DecodeError{DecodeError::Kind::invalidValue, "shapeArgs"};
  return CharacterSpec(std::move(id), std::move(name), std::move(shape), shapeArgs, std::move(body), std::move(eye),
                       er.x, er.y, er.z, eyes, std::move(surface), glide, texture);
}

json::object CharacterSpec::encode() const {
  json::object o;
  o["id"] = id;
  o["name"] = name;
  o["shape"] = shape;
  if (shapeArgs) o["shapeArgs"] = json::object{{"a", shapeArgs->a}, {"b", shapeArgs->b}};
  o["body"] = body;
  o["eye"] = eye;
  o["eyes"] = json::object{{"w", eyes.w},   {"h", eyes.h},   {"sp", eyes.sp},
                           {"py", eyes.py}, {"aL", eyes.aL}, {"aR", eyes.aR}};
  if (surface) o["surface"] = *surface;
  if (glide) {
    json::object g{{"travel", glide->travel}};
    if (glide->skirt) g["skirt"] = *glide->skirt;
    o["glide"] = std::move(g);
  }
  if (texture) o["texture"] = *texture;
  o["er"] = json::object{{"x", erX}, {"y", erY}, {"z", erZ}};
  return o;
}

// ---------------------------------------------------------------------------

EyeStyleSpec EyeStyleSpec::mergedWithRight() const {
  EyeStyleSpec m;
  m.id = id;
  m.label = label;
  m.sclera = sclera;
  m.scale = scale;
  m.sx = sx;
  m.sy = sy;
  m.tilt = tilt;
  m.rot = rot;
  m.spacing = spacing;
  m.cap = cap;
  m.ox = ox;
  m.oy = oy;
  m.scleraFill = scleraFill;
  m.ir = ir;
  m.ish = ish;
  m.isx = isx;
  m.isy = isy;
  m.ix = ix;
  m.iy = iy;
  m.irisFill = irisFill;
  m.pr = pr;
  m.pupShape = pupShape;
  m.psx = psx;
  m.psy = psy;
  m.px = px;
  m.py = py;
  m.pupilFill = pupilFill;
  m.gl = gl;
  m.glx = glx;
  m.gly = gly;
  m.glintFill = glintFill;
  m.mono = mono;
  m.three = three;
  if (!R) return m;
  const EyeStyleSpec& r = *R;
  auto take = [](auto& dst, const auto& src) {
    if (src) dst = src;
  };
  take(m.sclera, r.sclera);
  take(m.scale, r.scale);
  take(m.sx, r.sx);
  take(m.sy, r.sy);
  take(m.tilt, r.tilt);
  take(m.rot, r.rot);
  take(m.spacing, r.spacing);
  take(m.cap, r.cap);
  take(m.ox, r.ox);
  take(m.oy, r.oy);
  take(m.scleraFill, r.scleraFill);
  take(m.ir, r.ir);
  take(m.ish, r.ish);
  take(m.isx, r.isx);
  take(m.isy, r.isy);
  take(m.ix, r.ix);
  take(m.iy, r.iy);
  take(m.irisFill, r.irisFill);
  take(m.pr, r.pr);
  take(m.pupShape, r.pupShape);
  take(m.psx, r.psx);
  take(m.psy, r.psy);
  take(m.px, r.px);
  take(m.py, r.py);
  take(m.pupilFill, r.pupilFill);
  take(m.gl, r.gl);
  take(m.glx, r.glx);
  take(m.gly, r.gly);
  take(m.glintFill, r.glintFill);
  return m;
}

std::shared_ptr<const EyeStyleSpec> EyeStyleSpec::rightEye() const {
  if (merged_) return merged_;
  if (!R) {
    if (auto self = weak_from_this().lock()) return self;
    return std::make_shared<const EyeStyleSpec>(mergedWithRight());
  }
  merged_ = std::make_shared<const EyeStyleSpec>(mergedWithRight());
  return merged_;
}

// ---------------------------------------------------------------------------

MotionSpec::MotionSpec(std::string id, std::string name, std::string bodyMotion, std::string eyeMotion,
                       std::vector<Step> steps, BlinkSpec blink)
    : id(std::move(id)),
      name(std::move(name)),
      bodyMotion(std::move(bodyMotion)),
      eyeMotion(std::move(eyeMotion)),
      blink(blink),
      steps_(std::move(steps)) {
  if (steps_.empty()) throw std::invalid_argument("motion \"" + this->id + "\" has no steps");
}

// ---------------------------------------------------------------------------

namespace {
constexpr std::array<double Pose::*, Pose::count> poseFields = {
    &Pose::headX,          &Pose::headY,          &Pose::headZ,         &Pose::widthLeft,      &Pose::widthRight,
    &Pose::heightLeft,     &Pose::heightRight,    &Pose::spacing,       &Pose::positionXLeft,  &Pose::positionXRight,
    &Pose::positionYLeft,  &Pose::positionYRight, &Pose::leftAngle,     &Pose::rightAngle,     &Pose::perspective};
}

double& Pose::operator[](std::size_t i) {
  if (i >= count) throw std::out_of_range("pose index out of range");
  return this->*poseFields[i];
}
double Pose::operator[](std::size_t i) const {
  if (i >= count) throw std::out_of_range("pose index out of range");
  return this->*poseFields[i];
}

}  // namespace kestrin
