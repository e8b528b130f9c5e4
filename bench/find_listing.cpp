// One 5,000-entry folder answer as the device takes it: parsed, read into a
// page and applied by the browser store (changed dates, home, selection,
// entries), against a bare Boost.JSON parse of the same bytes. Target: the
// store's whole road takes at most twice the bare parse.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <memory>
#include <string>

#include "TethraKit/Files/FindStore.h"
#include "platform/UserDefaults.h"

namespace {

namespace json = boost::json;
using namespace tethra;

const std::string& listingText() {
  static const std::string text = [] {
    json::array items;
    for (int i = 0; i < 5000; ++i) {
      const auto name = "Report " + std::to_string(i) + ".pdf";
      items.push_back(json::object{{"name", name},
                                   {"path", "/Users/owner/Documents/" + name},
                                   {"kind", "file"},
                                   {"type", "com.adobe.pdf"},
                                   {"kindName", "PDF document"},
                                   {"size", 1000 + i},
                                   {"modified", "2024-05-01T12:34:56.250Z"},
                                   {"created", 1714566896.5},
                                   {"iconKey", "com.adobe.pdf"},
                                   {"hasThumbnail", true}});
    }
    return json::serialize(json::object{{"type", "folder"},
                                        {"id", "folder-1-1"},
                                        {"ok", true},
                                        {"path", "/Users/owner/Documents"},
                                        {"name", "Documents"},
                                        {"parent", "/Users/owner"},
                                        {"writable", true},
                                        {"total", 5000},
                                        {"page", 0},
                                        {"pages", 1},
                                        {"items", std::move(items)}});
  }();
  return text;
}

// A client that reads the answer text the moment the store asks.
class AnsweringClient final : public FindClient {
 public:
  std::optional<FindChange> change;
  Downloads none;
  const std::optional<FindChange>& folderChanged() const override { return change; }
  const Downloads& downloads() const override { return none; }
  std::optional<bool> macIsDark() const override { return std::nullopt; }
  Asked<FindPage> requestFolder(std::string, FindSort, int64_t, std::optional<std::string>) override {
    auto parsed = json::parse(listingText());
    co_return FindPage::reply(parsed.as_object());
  }
  Asked<FindPage> browseFolder(std::string path, FindSort sort, int64_t page, std::optional<std::string> filter) override {
    return requestFolder(std::move(path), sort, page, std::move(filter));
  }
  void closeFolder() override {}
  Asked<Images> requestThumbnails(std::vector<std::string>) override { co_return Images{}; }
  Asked<std::optional<FindItem>> requestItemInfo(std::string) override { co_return FindError::malformed(); }
  Asked<std::optional<std::string>> fileOp(FindOperation) override { co_return FindError::malformed(); }
  Asked<int64_t> copyFilesOnMac(std::vector<std::string>) override { co_return FindError::malformed(); }
  Asked<std::string> putFile(std::string, std::string, std::string, Progress) override { co_return FindError::malformed(); }
  KitImage icon(const std::string&) override { return nullptr; }
  void emptyTrash() override {}
  Asked<std::monostate> eject(std::string) override { co_return FindError::malformed(); }
};

}  // namespace

static void BM_FindListing_BareParse(benchmark::State& st) {
  const auto& text = listingText();
  for (auto _ : st) {
    auto parsed = json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_FindListing_BareParse)->Unit(benchmark::kMillisecond);

static void BM_FindListing_ReadOnly(benchmark::State& st) {
  const auto& text = listingText();
  for (auto _ : st) {
    auto parsed = json::parse(text);
    auto page = FindPage::reply(parsed.as_object());
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_FindListing_ReadOnly)->Unit(benchmark::kMillisecond);

static void BM_FindListing_ReadAndApply(benchmark::State& st) {
  boost::asio::io_context main;
  auto store = FindStore::make(main.get_executor(), std::make_shared<AnsweringClient>(), "~/Documents",
                               FindSort::standard(), FindTiming::standard(), platform::makeMemoryDefaults());
  for (auto _ : st) {
    boost::asio::co_spawn(main, store->reload(1), boost::asio::detached);
    main.restart();
    main.run();
    if (store->items.get().size() != 5000) st.SkipWithError("the listing did not apply");
  }
}
BENCHMARK(BM_FindListing_ReadAndApply)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
