#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Observed.h"

using namespace corvane;

namespace coreobserved {

struct Announcements {
  std::vector<std::string> seen;
  ObservationRegistrar::Handler handler() {
    return [this](std::string_view p, ObservationRegistrar::Phase phase) {
      seen.push_back(std::string(p) + (phase == ObservationRegistrar::Phase::willSet ? " will" : " did"));
    };
  }
};

struct Row {
  std::string id;
  std::optional<std::string> key;
  bool operator==(const Row&) const = default;
};

struct Panel {};  // a reference-type model: no "=="

}  // namespace coreobserved

using namespace coreobserved;

TEST(CoreObserved, EqualSetsAreStoredSilentlyAndChangesAnnouncedAroundTheStore) {
  auto registrar = ObservationRegistrar::make();
  Observed<std::vector<Row>> rows(registrar, "rows");
  Observed<std::optional<std::string>> notice(registrar, "notice");
  Observed<bool> flag(registrar, "flag", true);
  Announcements a;
  auto o1 = registrar->observe("rows", a.handler());
  auto o2 = registrar->observe("notice", a.handler());
  auto o3 = registrar->observe("flag", a.handler());

  std::vector<Row> list{{"a", std::nullopt}, {"b", "k"}};
  rows = list;
  rows = list;
  EXPECT_EQ(a.seen, (std::vector<std::string>{"rows will", "rows did"}));
  list[1].key = "other";
  rows = list;
  EXPECT_EQ(rows.get()[1].key, "other");
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  notice = std::nullopt;  // absent over absent
  flag = true;            // the initial value
  EXPECT_TRUE(a.seen.empty());
  notice = "x";
  notice = std::nullopt;
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  rows.mutate([](auto& r) { r.push_back(r.back()); });  // in place: always announced
  EXPECT_EQ(a.seen, (std::vector<std::string>{"rows will", "rows did"}));
  EXPECT_EQ(rows.get().size(), 3u);
}

TEST(CoreObserved, ClosuresAlwaysAnnounceAndSharedPointersCompareByIdentity) {
  auto registrar = ObservationRegistrar::make();
  std::function<void(bool)> hook = [](bool) {};
  Observed<std::function<void(bool)>> onChange(registrar, "onChange");
  Observed<std::shared_ptr<Panel>> panel(registrar, "panel");
  Announcements a;
  auto o1 = registrar->observe("onChange", a.handler());
  auto o2 = registrar->observe("panel", a.handler());
  onChange = hook;
  onChange = hook;  // the same closure again: still announced
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  auto first = std::make_shared<Panel>();
  panel = first;
  panel = first;  // the same object: silent
  EXPECT_EQ(a.seen.size(), 2u);
  panel = std::make_shared<Panel>();  // another object of the same content
  EXPECT_EQ(a.seen.size(), 4u);
  EXPECT_NE(panel.get(), first);
}

TEST(CoreObserved, TrackedReadersHearOnlyOfWhatTheyRead) {
  auto registrar = ObservationRegistrar::make();
  Observed<std::string> name(registrar, "name", "Studio");
  Observed<int64_t> count(registrar, "count", 0);
  int reruns = 0;
  auto tracking = registrar->track([&] { (void)name.get(); }, [&] { ++reruns; });
  count = 5;  // not read: no rerun
  EXPECT_EQ(reruns, 0);
  name = "Studio";  // equal: no rerun
  EXPECT_EQ(reruns, 0);
  name = "Office";
  name = "Home";  // the tracking fired once and is done
  EXPECT_EQ(reruns, 1);
  // An observation that is dropped hears nothing more.
  Announcements a;
  {
    auto gone = registrar->observe("count", a.handler());
  }
  count = 6;
  EXPECT_TRUE(a.seen.empty());
}

