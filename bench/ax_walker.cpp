// The accessibility walk of a generated 4,000-node window on the stand-in Mac,
// paired in the same run with a bare depth-first read of every node's role,
// frame and children through the platform, so that load from elsewhere on
// the machine falls on both alike. The ratio (walk / bare read) is printed;
// the goal is at most 1.5.
//
// The window is built as a busy app's: a toolbar of labelled buttons, a
// sidebar outline of 300 rows (a row, a cell, a text each) that shows about
// 30 of them, and a scrolled web page of some 110 sections of a heading and
// six paragraphs of texts and a link, about 40 screens tall.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>

#include "CorvaneEngine/Rodazi/AXWalker.h"
#include "CorvaneEngine/Rodazi/LiveAXNode.h"
#include "platform/sim/SimMac.h"

namespace {

using namespace corvane;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr platform::Pid kPid = 700;
const platform::Rect kBounds{100, 100, 1200, 800};

json::object element(const char* role, double x, double y, double w, double h) {
  return json::object{{"role", role}, {"frame", json::array{x, y, w, h}}};
}

// The window's elements; `nodes` counts on the nodes they make.
json::array busyWindow(int& nodes) {
  json::array out;
  auto toolbar = element("AXGroup", 0, 28, 1200, 40);
  json::array buttons;
  for (int i = 0; i < 12; ++i) {
    auto b = element("AXButton", 8 + i * 44, 32, 40, 32);
    b["description"] = "Tool " + std::to_string(i);
    auto label = element("AXStaticText", 8 + i * 44, 52, 40, 12);
    label["value"] = "T" + std::to_string(i);
    b["children"] = json::array{label};
    buttons.push_back(b);
    nodes += 2;
  }
  toolbar["children"] = buttons;
  out.push_back(toolbar);
  ++nodes;

  auto outline = element("AXOutline", 0, 70, 240, 730);
  json::array rows;
  for (int i = 0; i < 300; ++i) {
    const double y = 70 + i * 24;
    auto text = element("AXStaticText", 4, y, 232, 22);
    text["value"] = "Folder " + std::to_string(i);
    auto cell = element("AXCell", 0, y, 240, 24);
    cell["children"] = json::array{text};
    auto row = element("AXRow", 0, y, 240, 24);
    row["children"] = json::array{cell};
    rows.push_back(row);
    nodes += 3;
  }
  outline["children"] = rows;
  out.push_back(outline);
  ++nodes;

  auto scroll = element("AXScrollArea", 240, 70, 960, 730);
  nodes += 2;  // the scroll area and the web area
  // Sections of a heading and six paragraphs of four runs (the third a link),
  // twenty sections to an article, so that no container holds more than 80 children.
  json::array articles, sections;
  double y = 80, articleTop = y;
  const auto closeArticle = [&] {
    auto article = element("AXGroup", 250, articleTop, 940, y - articleTop);
    article["children"] = sections;
    articles.push_back(article);
    sections = json::array{};
    articleTop = y;
    ++nodes;
  };
  for (int s = 0; nodes < 3990; ++s) {
    const double top = y;
    json::array parts;
    auto heading = element("AXHeading", 260, y, 600, 28);
    heading["title"] = "Section " + std::to_string(s);
    parts.push_back(heading);
    nodes += 2;
    y += 32;
    for (int p = 0; p < 6; ++p) {
      auto paragraph = element("AXGroup", 260, y, 920, 40);
      json::array runs;
      for (int r = 0; r < 4; ++r) {
        const bool link = r == 2;
        auto run = element(link ? "AXLink" : "AXStaticText", 260 + r * 230, y + 2, 220, 18);
        run[link ? "title" : "value"] = (link ? "link " : "text ") + std::to_string(s) + "." + std::to_string(p);
        runs.push_back(run);
      }
      paragraph["children"] = runs;
      parts.push_back(paragraph);
      nodes += 5;
      y += 44;
    }
    auto section = element("AXGroup", 250, top, 940, y - top);
    section["children"] = parts;
    sections.push_back(section);
    if (sections.size() == 20) closeArticle();
  }
  if (!sections.empty()) closeArticle();
  auto web = element("AXWebArea", 240, 70, 960, y - 70);
  web["children"] = articles;
  scroll["children"] = json::array{web};
  out.push_back(scroll);
  return out;
}

struct Fixture {
  boost::asio::io_context ctx;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  platform::AXElement window{};
  int nodes = 1;  // the window

  Fixture() {
    json::object win{{"number", 1}, {"title", "Busy"}, {"titleBar", false}, {"key", true},
                     {"bounds", json::array{kBounds.x, kBounds.y, kBounds.width, kBounds.height}}};
    win["elements"] = busyWindow(nodes);
    json::object scene{
        {"displays", json::array{json::object{
                         {"id", 1}, {"main", true},
                         {"modes", json::array{json::object{{"points", json::array{1920, 1080}}, {"current", true}}}}}}},
        {"apps", json::array{json::object{{"bundleId", "com.test.Busy"},
                                          {"name", "Busy"},
                                          {"path", "/Applications/Busy.app"},
                                          {"running", json::object{{"pid", kPid}, {"frontmost", true}}},
                                          {"windows", json::array{win}}}}}};
    if (auto err = mac->loadScene(scene)) {
      std::fprintf(stderr, "scene: %s\n", err->c_str());
      std::abort();
    }
    const auto app = mac->applicationElement(kPid);
    window = std::get<std::vector<platform::AXElement>>(mac->copyAttributeValue(app, platform::AX::windows).value).at(0);
  }
};

// Role, frame and children of every node, depth first.
int64_t bareRead(platform::Accessibility& ax, const platform::AXElement& e) {
  int64_t count = 1;
  benchmark::DoNotOptimize(ax.copyAttributeValue(e, platform::AX::role));
  benchmark::DoNotOptimize(ax.copyAttributeValue(e, platform::AX::position));
  benchmark::DoNotOptimize(ax.copyAttributeValue(e, platform::AX::size));
  auto kids = ax.copyAttributeValue(e, platform::AX::children);
  if (const auto* list = std::get_if<std::vector<platform::AXElement>>(&kids.value))
    for (const auto& k : *list) count += bareRead(ax, k);
  return count;
}

double gRatio = 0;

void BM_WalkAgainstBareRead(benchmark::State& st) {
  Fixture f;
  Clock::duration walkTime{}, bareTime{};
  int64_t rounds = 0, read = 0;
  AXWalker::Output last;
  for (auto _ : st) {
    auto t0 = Clock::now();
    read = bareRead(*f.mac, f.window);
    auto t1 = Clock::now();
    last = AXWalker::walk(std::make_shared<const LiveAXNode>(f.mac, f.window), {}, kBounds, AXWalker::maxItems);
    benchmark::DoNotOptimize(last.items.data());
    auto t2 = Clock::now();
    bareTime += t1 - t0;
    walkTime += t2 - t1;
    ++rounds;
  }
  const double n = double(std::max<int64_t>(rounds, 1));
  gRatio = double(walkTime.count()) / double(std::max<Clock::rep>(bareTime.count(), 1));
  st.counters["ratio"] = gRatio;
  st.counters["walk_ms"] = std::chrono::duration<double, std::milli>(walkTime).count() / n;
  st.counters["bare_ms"] = std::chrono::duration<double, std::milli>(bareTime).count() / n;
  st.counters["nodes"] = double(read);
  st.counters["listed"] = double(last.items.size());
  st.counters["truncated"] = last.truncated ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_WalkAgainstBareRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("walk of the 4,000-node window / bare read of role, frame and children: %.2f%s\n", gRatio,
              gRatio <= 1.5 ? " (goal: at most 1.5, met)" : " (goal: at most 1.5, missed)");
  return 0;
}
