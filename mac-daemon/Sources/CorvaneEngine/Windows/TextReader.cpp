#include "CorvaneEngine/Windows/TextReader.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#ifndef BOOL
#define VORN_TEXT_READER_OWN_BOOL
#endif
#include <tesseract/capi.h>
#include <tesseract/version.h>
// The C interface's own truth values, kept out of the files built with this one.
#ifdef VORN_TEXT_READER_OWN_BOOL
#undef BOOL
#undef TRUE
#undef FALSE
#undef VORN_TEXT_READER_OWN_BOOL
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "CorvaneCore/HostClock.h"

namespace corvane {

namespace text_reader_impl {

struct ModelTag {
  const char* model;
  const char* tag;
};
// Installed models by their BCP-47 tag, as the recogniser's callers name languages.
constexpr std::array<ModelTag, 18> kModelTags{{
    {"eng", "en-US"},   {"deu", "de-DE"},   {"fra", "fr-FR"}, {"spa", "es-ES"}, {"por", "pt-BR"},
    {"ita", "it-IT"},   {"nld", "nl-NL"},   {"jpn", "ja-JP"}, {"kor", "ko-KR"}, {"chi_sim", "zh-Hans"},
    {"chi_tra", "zh-Hant"}, {"rus", "ru-RU"}, {"ukr", "uk-UA"}, {"pol", "pl-PL"}, {"swe", "sv-SE"},
    {"tur", "tr-TR"},   {"ara", "ar-SA"},   {"vie", "vi-VN"},
}};

constexpr const char* kFallbackLanguage = "en-US";
constexpr int kSourceResolution = 96;

std::optional<std::string> tessdataDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    for (fs::path p : {fs::path(prefix), fs::path(prefix) / "tessdata"})
      if (fs::is_directory(p, ec)) return p.string();
  }
  for (const char* p : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                        "/usr/share/tessdata", "/usr/local/share/tessdata"})
    if (fs::is_directory(p, ec)) return std::string(p);
  return std::nullopt;
}

std::string modelList(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    auto model = TextReader::modelName(tag);
    if (!model) continue;
    if (!out.empty()) out += '+';
    out += *model;
  }
  return out.empty() ? std::string("eng") : out;
}

// The recogniser's library, opened on the first read: with what it brings
// along (leptonica, archive and network libraries) it is some twenty shared
// objects that a host which never reads text would map for nothing. Opened
// once and kept; nothing when the library is missing.
struct Recogniser {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIInit4) init = nullptr;
  decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPISetImage) setImage = nullptr;
  decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
  decltype(&TessBaseAPISetRectangle) setRectangle = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIGetIterator) iterator = nullptr;
  decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
  decltype(&TessResultIteratorGetPageIteratorConst) pageIterator = nullptr;
  decltype(&TessPageIteratorBoundingBox) boundingBox = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
  decltype(&TessDeleteText) deleteText = nullptr;
  decltype(&TessResultIteratorConfidence) confidence = nullptr;
  decltype(&TessResultIteratorNext) next = nullptr;
  // The recogniser's OpenMP runtime, when it was built with one. Its teams of
  // four read our pictures no faster than one thread does (109 ms against
  // 108 ms for a full-HD frame, bench_text_reader), while the three waiting
  // threads spin on their cores between steps: on a loaded Mac a single warm-up
  // read burnt four cores for seconds, taken from capture and encoding. So a
  // read runs on its own thread alone; the setting is kept per thread by some
  // runtimes, hence set by every reading thread before it reads.
  void (*setMaxActiveLevels)(int) = nullptr;

  void readOnThisThreadAlone() const {
    if (setMaxActiveLevels) setMaxActiveLevels(0);
  }

  static const Recogniser* loaded() {
    static const std::optional<Recogniser> recogniser = load();
    return recogniser ? &*recogniser : nullptr;
  }

 private:
  static std::optional<Recogniser> load() {
#define VORN_TEXT_STRINGIFY(x) #x
#define VORN_TEXT_SONAME(major) "libtesseract.so." VORN_TEXT_STRINGIFY(major)
    void* library = ::dlopen(VORN_TEXT_SONAME(TESSERACT_MAJOR_VERSION), RTLD_NOW | RTLD_LOCAL);
#undef VORN_TEXT_SONAME
#undef VORN_TEXT_STRINGIFY
    if (!library) return std::nullopt;
    Recogniser r;
    bool complete = true;
    auto bind = [library, &complete](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library, name));
      complete = complete && fn != nullptr;
    };
    bind(r.create, "TessBaseAPICreate");
    bind(r.destroy, "TessBaseAPIDelete");
    bind(r.init, "TessBaseAPIInit4");
    bind(r.setPageSegMode, "TessBaseAPISetPageSegMode");
    bind(r.clear, "TessBaseAPIClear");
    bind(r.setImage, "TessBaseAPISetImage");
    bind(r.setSourceResolution, "TessBaseAPISetSourceResolution");
    bind(r.setRectangle, "TessBaseAPISetRectangle");
    bind(r.recognize, "TessBaseAPIRecognize");
    bind(r.iterator, "TessBaseAPIGetIterator");
    bind(r.deleteIterator, "TessResultIteratorDelete");
    bind(r.pageIterator, "TessResultIteratorGetPageIteratorConst");
    bind(r.boundingBox, "TessPageIteratorBoundingBox");
    bind(r.text, "TessResultIteratorGetUTF8Text");
    bind(r.deleteText, "TessDeleteText");
    bind(r.confidence, "TessResultIteratorConfidence");
    bind(r.next, "TessResultIteratorNext");
    if (!complete) return std::nullopt;
    // Optional: found through the recogniser's own dependencies, absent when it has no OpenMP.
    r.setMaxActiveLevels = reinterpret_cast<void (*)(int)>(::dlsym(library, "omp_set_max_active_levels"));
    return r;
  }
};

// Initialised engines kept for reuse; a read takes one and gives it back.
class EnginePool {
 public:
  struct Deleter {
    void operator()(TessBaseAPI* engine) const {
      if (const auto* r = Recogniser::loaded()) r->destroy(engine);
    }
  };
  using Engine = std::unique_ptr<TessBaseAPI, Deleter>;

  static EnginePool& shared() {
    static EnginePool pool;
    return pool;
  }
  Engine take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto engine = std::move(idle_.back());
        idle_.pop_back();
        return engine;
      }
    }
    return make();
  }
  void giveBack(Engine engine) {
    Recogniser::loaded()->clear(engine.get());
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(engine));
  }

 private:
  static Engine make() {
    const auto* r = Recogniser::loaded();
    const auto dir = tessdataDir();
    if (!r || !dir) return nullptr;
    Engine engine(r->create());
    if (!engine) return nullptr;
    // The dictionaries are what corrects words toward a language: off.
    std::string names[] = {"load_system_dawg", "load_freq_dawg", "debug_file"};
    std::string values[] = {"0", "0", "/dev/null"};
    char* nameList[] = {names[0].data(), names[1].data(), names[2].data()};
    char* valueList[] = {values[0].data(), values[1].data(), values[2].data()};
    const auto models = modelList(TextReader::languages());
    if (r->init(engine.get(), dir->c_str(), models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, nameList, valueList,
                std::size(nameList), 0) != 0)
      return nullptr;
    r->setPageSegMode(engine.get(), tesseract::PSM_AUTO);
    return engine;
  }
  std::mutex mutex_;
  std::vector<Engine> idle_;
};

std::string trimmedLine(const char* raw) {
  std::string s = raw ? raw : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

// One UTF-8 code point at `i`; advances `i`. Malformed bytes read as U+FFFD.
char32_t nextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

std::optional<std::string> fontPath() {
  std::error_code ec;
  for (const char* p : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"})
    if (std::filesystem::is_regular_file(p, ec)) return std::string(p);
  return std::nullopt;
}

}  // namespace text_reader_impl

using namespace text_reader_impl;

// --- languages ---

std::optional<std::string> TextReader::bcp47(const std::string& localeName) {
  std::string s = localeName.substr(0, localeName.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

std::vector<std::string> TextReader::preferredLanguages(
    const std::function<std::optional<std::string>(const char*)>& env) {
  std::vector<std::string> out;
  if (auto list = env("LANGUAGE"); list && !list->empty()) {
    size_t start = 0;
    while (start <= list->size()) {
      const auto end = std::min(list->find(':', start), list->size());
      if (auto tag = bcp47(list->substr(start, end - start))) out.push_back(*tag);
      start = end + 1;
    }
    if (!out.empty()) return out;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (!value || value->empty()) continue;
    if (auto tag = bcp47(*value)) out.push_back(*tag);
    break;
  }
  return out;
}

std::optional<std::string> TextReader::modelName(const std::string& tag) {
  for (const auto& m : kModelTags)
    if (tag == m.tag) return std::string(m.model);
  return std::nullopt;
}

std::vector<std::string> TextReader::supportedLanguages() {
  std::vector<std::string> out;
  const auto dir = tessdataDir();
  if (!dir) return out;
  std::error_code ec;
  for (const auto& m : kModelTags)
    if (std::filesystem::is_regular_file(std::filesystem::path(*dir) / (std::string(m.model) + ".traineddata"), ec))
      out.emplace_back(m.tag);
  return out;
}

std::vector<std::string> TextReader::chooseLanguages(const std::vector<std::string>& preferred,
                                                     const std::vector<std::string>& supported) {
  std::vector<std::string> candidates;
  for (size_t i = 0; i < preferred.size() && i < 2; ++i) candidates.push_back(preferred[i]);
  candidates.emplace_back(kFallbackLanguage);
  std::vector<std::string> kept;
  for (const auto& c : candidates) {
    if (std::find(supported.begin(), supported.end(), c) == supported.end()) continue;
    if (std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
    kept.push_back(c);
  }
  if (kept.empty()) kept.emplace_back(kFallbackLanguage);
  return kept;
}

const std::vector<std::string>& TextReader::languages() {
  static const std::vector<std::string> chosen = [] {
    auto supported = supportedLanguages();
    if (supported.empty()) supported = {kFallbackLanguage};
    const auto preferred = preferredLanguages([](const char* name) -> std::optional<std::string> {
      const char* v = std::getenv(name);
      return v ? std::optional<std::string>(v) : std::nullopt;
    });
    return chooseLanguages(preferred, supported);
  }();
  return chosen;
}

// --- placing ---

TextReader::BottomLeftRect TextReader::regionOfInterest(const AXFrame& region) {
  return {region.x, 1 - region.y - region.height, region.width, region.height};
}

AXFrame TextReader::placed(const BottomLeftRect& roi, const BottomLeftRect& box) {
  return {roi.x + box.x * roi.width, 1 - (roi.y + (box.y + box.height) * roi.height), box.width * roi.width,
          box.height * roi.height};
}

// --- pictures ---

std::vector<uint8_t> TextReader::grey(const platform::PixelBuffer& frame) {
  std::vector<uint8_t> out(static_cast<size_t>(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* src = frame.row(y);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * frame.width;
    for (int x = 0; x < frame.width; ++x, src += 4)
      // Rec. 601 weights in fixed point: B, G, R.
      dst[x] = static_cast<uint8_t>((src[0] * 29u + src[1] * 150u + src[2] * 77u) >> 8);
  }
  return out;
}

std::optional<platform::PixelBuffer> TextReader::drawText(const std::string& text, int width, int height,
                                                          int pixelSize, int baselineX, int baselineY) {
  if (width <= 0 || height <= 0 || pixelSize <= 0) return std::nullopt;
  const auto path = fontPath();
  if (!path) return std::nullopt;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> libraryHolder(library, &FT_Done_FreeType);
  FT_Face face = nullptr;
  if (FT_New_Face(library, path->c_str(), 0, &face) != 0) return std::nullopt;
  std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> faceHolder(face, &FT_Done_Face);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return std::nullopt;

  platform::PixelBuffer out;
  out.width = width;
  out.height = height;
  out.bytesPerRow = width * 4;
  out.bytes.assign(static_cast<size_t>(out.bytesPerRow) * height, 0xFF);  // white, opaque

  const int baselineTop = height - baselineY;  // from the bottom-left corner
  long penX = baselineX;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const long y = baselineTop - g->bitmap_top + static_cast<long>(row);
      if (y < 0 || y >= height) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const long x = penX + g->bitmap_left + static_cast<long>(col);
        if (x < 0 || x >= width) continue;
        const uint8_t coverage = bm.buffer[row * bm.pitch + col];
        uint8_t* p = out.row(static_cast<int>(y)) + x * 4;
        const uint8_t ink = static_cast<uint8_t>(std::min<int>(p[0], 255 - coverage));
        p[0] = p[1] = p[2] = ink;
      }
    }
    penX += g->advance.x >> 6;
  }
  return out;
}

std::optional<platform::PixelBuffer> TextReader::samplePicture() { return drawText("Vorn 24", 320, 80, 36, 20, 24); }

// --- reading ---

std::optional<std::vector<AXTextItem>> TextReader::read(const platform::PixelBuffer& frame,
                                                        std::optional<AXFrame> region) {
  if (frame.width <= 0 || frame.height <= 0 || frame.planar || frame.bytesPerRow < frame.width * 4 ||
      frame.bytes.size() < static_cast<size_t>(frame.bytesPerRow) * frame.height)
    return std::nullopt;

  // The region in pixels, inside the picture; the recogniser's roi follows
  // the pixels actually read so the placing arithmetic stays exact.
  int left = 0, top = 0, w = frame.width, h = frame.height;
  if (region) {
    const auto& r = *region;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
      return std::nullopt;
    const int x0 = std::clamp(static_cast<int>(std::lround(r.x * frame.width)), 0, frame.width);
    const int y0 = std::clamp(static_cast<int>(std::lround(r.y * frame.height)), 0, frame.height);
    const int x1 = std::clamp(static_cast<int>(std::lround((r.x + r.width) * frame.width)), 0, frame.width);
    const int y1 = std::clamp(static_cast<int>(std::lround((r.y + r.height) * frame.height)), 0, frame.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    left = x0, top = y0, w = x1 - x0, h = y1 - y0;
  }
  const AXFrame pixelRegion{double(left) / frame.width, double(top) / frame.height, double(w) / frame.width,
                            double(h) / frame.height};
  const auto roi = regionOfInterest(pixelRegion);

  auto& pool = EnginePool::shared();
  auto engine = pool.take();
  if (!engine) return std::nullopt;
  const auto* r = Recogniser::loaded();
  const auto pixels = grey(frame);
  r->setImage(engine.get(), pixels.data(), frame.width, frame.height, 1, frame.width);
  r->setSourceResolution(engine.get(), kSourceResolution);
  if (region) r->setRectangle(engine.get(), left, top, w, h);
  r->readOnThisThreadAlone();
  if (r->recognize(engine.get(), nullptr) != 0) {
    pool.giveBack(std::move(engine));
    return std::nullopt;
  }

  std::vector<AXTextItem> items;
  // A picture without text gives lines without words: no text, nothing kept.
  std::unique_ptr<TessResultIterator, decltype(r->deleteIterator)> it(r->iterator(engine.get()), r->deleteIterator);
  if (it) {
    do {
      std::unique_ptr<char, decltype(r->deleteText)> raw(r->text(it.get(), tesseract::RIL_TEXTLINE), r->deleteText);
      const auto text = trimmedLine(raw.get());
      if (text.empty()) continue;  // an observation without a candidate
      int bl = 0, bt = 0, br = 0, bb = 0;
      if (!r->boundingBox(r->pageIterator(it.get()), tesseract::RIL_TEXTLINE, &bl, &bt, &br, &bb)) continue;
      const BottomLeftRect box{double(bl - left) / w, double(top + h - bb) / h, double(br - bl) / w,
                               double(bb - bt) / h};
      const double confidence = std::clamp(r->confidence(it.get(), tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
      items.push_back({text, placed(roi, box), confidence});
    } while (r->next(it.get(), tesseract::RIL_TEXTLINE));
  }
  it.reset();
  pool.giveBack(std::move(engine));
  return items;
}

int64_t TextReader::warmUp() {
  const auto began = HostClock::now();
  const auto picture = samplePicture();
  if (!picture) return 0;
  (void)read(*picture);
  return std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - began).count();
}

}  // namespace corvane
