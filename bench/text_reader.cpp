// TextReader.read on a full-HD BGRA frame against bare Tesseract reading the
// same grey picture with an engine initialised the same way and kept warm.
// Target: the reader costs at most 1.1x the bare recogniser.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

#include "CorvaneEngine/Windows/TextReader.h"

using corvane::TextReader;

namespace {

// A 1920×1080 white frame with a few lines of text in it.
const platform::PixelBuffer& benchFrame() {
  static const platform::PixelBuffer frame = [] {
    platform::PixelBuffer f;
    f.width = 1920;
    f.height = 1080;
    f.bytesPerRow = 1920 * 4;
    f.bytes.assign(size_t(f.bytesPerRow) * f.height, 0xFF);
    const char* lines[] = {"Quarterly report: revenue and costs", "Open the settings to change the theme",
                           "Meeting notes 14 March, room 3", "Send the invoice before Friday"};
    int y = 80;
    for (const char* text : lines) {
      auto line = TextReader::drawText(text, 900, 60, 30, 10, 16);
      if (!line) continue;
      for (int row = 0; row < line->height; ++row)
        std::copy(line->row(row), line->row(row) + line->width * 4, f.row(y + row) + 120 * 4);
      y += 220;
    }
    return f;
  }();
  return frame;
}

void BM_TextReaderRead(benchmark::State& state) {
  const auto& frame = benchFrame();
  (void)TextReader::read(frame);  // warm engine
  for (auto _ : state) {
    auto items = TextReader::read(frame);
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_TextReaderRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BareTesseract(benchmark::State& state) {
  const auto& frame = benchFrame();
  const auto grey = TextReader::grey(frame);
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
  const std::vector<std::string> values{"0", "0", "/dev/null"};
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    state.SkipWithError("no eng model");
    return;
  }
  api->SetPageSegMode(tesseract::PSM_AUTO);  // the reader's segmentation
  auto once = [&] {
    api->SetImage(grey.data(), frame.width, frame.height, 1, frame.width);
    api->SetSourceResolution(96);
    api->Recognize(nullptr);
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
      do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int l, t, r, b;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
        benchmark::DoNotOptimize(it->Confidence(tesseract::RIL_TEXTLINE));
        benchmark::DoNotOptimize(text.get());
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
  };
  once();  // warm
  for (auto _ : state) once();
}
BENCHMARK(BM_BareTesseract)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
