#pragma once
// Reads the text shown in a captured picture with the on-device recogniser
// (Tesseract's LSTM engine, dictionaries off: no language correction). One
// item per text line, placed in fractions of the whole picture with the
// origin at its top-left corner, with the recogniser's confidence from 0 to 1.
// Initialised engines are kept and reused, one per read running at once.
// Reads block their thread; the engine runs them on its text-reading queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXElementInfo.h"
#include "CorvaneCore/Access/AXFrame.h"
#include "platform/ScreenCapture.h"

namespace corvane {

class TextReader {
 public:
  // A rectangle in fractions with the origin at the bottom-left corner, as
  // the recogniser places regions and boxes.
  struct BottomLeftRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const BottomLeftRect&) const = default;
  };

  // The recognised lines in reading order; nothing when recognition fails; an
  // empty list for a picture without text.
  static std::optional<std::vector<AXTextItem>> read(const platform::PixelBuffer& frame,
                                                     std::optional<AXFrame> region = std::nullopt);
  // Milliseconds one recognition of the built-in sample picture took; 0 when
  // the picture cannot be drawn.
  static int64_t warmUp();
  // The recognition languages, as BCP-47 tags, settled on first use.
  static const std::vector<std::string>& languages();

  // --- the pieces, for tests ---
  // The first two preferred languages that are supported, then "en-US"; each once.
  static std::vector<std::string> chooseLanguages(const std::vector<std::string>& preferred,
                                                  const std::vector<std::string>& supported);
  // The user's preferred languages from LANGUAGE, else LC_ALL, LC_MESSAGES, LANG, as BCP-47 tags.
  static std::vector<std::string> preferredLanguages(const std::function<std::optional<std::string>(const char*)>& env);
  // A locale or language name ("pt_BR.UTF-8", "de") as a BCP-47 tag; nothing for "C" and "POSIX".
  static std::optional<std::string> bcp47(const std::string& localeName);
  // The installed models named in BCP-47 ("eng" is "en-US"); models with no known tag are left out.
  static std::vector<std::string> supportedLanguages();
  // The model name of a tag ("en-US" → "eng").
  static std::optional<std::string> modelName(const std::string& tag);
  // The recogniser's region for a top-left region: (x, 1 − y − height, width, height).
  static BottomLeftRect regionOfInterest(const AXFrame& region);
  // An observation's box (fractions of the roi, bottom-left origin) in top-left fractions of the picture.
  static AXFrame placed(const BottomLeftRect& roi, const BottomLeftRect& box);
  // Black text drawn with Liberation Sans on white, BGRA; the baseline's
  // origin is given from the bottom-left corner. Nothing when the font or the
  // drawing cannot be had.
  static std::optional<platform::PixelBuffer> drawText(const std::string& text, int width, int height, int pixelSize,
                                                       int baselineX, int baselineY);
  // The warm-up picture: 320×80, "Vorn 24" at 36 px, baseline at (20, 24).
  static std::optional<platform::PixelBuffer> samplePicture();
  // BGRA to 8-bit luminance, one byte per pixel, rows packed.
  static std::vector<uint8_t> grey(const platform::PixelBuffer& frame);
};

}  // namespace corvane
