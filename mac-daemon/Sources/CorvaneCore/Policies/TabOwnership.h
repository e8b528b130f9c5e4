#pragma once
// Which viewers hold which tab. A viewer comes to hold a tab by opening it (the opening transfers it),
// by focusing it (a claim) and by taking its parked tabs back; the tab list, closing and departures ask
// this record. A plain value: its owner keeps it behind one lock and changes it in short sections.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

namespace corvane {

template <class Holder, class Hash = std::hash<Holder>>
struct TabOwnership {
  using Holders = std::unordered_set<Holder, Hash>;

  // Never maps a tab to an empty set: a tab without an entry has no holders.
  std::map<int64_t, Holders> holdersByTab;

  Holders holders(int64_t tab) const {
    auto it = holdersByTab.find(tab);
    return it == holdersByTab.end() ? Holders{} : it->second;
  }

  std::set<int64_t> tabs(const Holder& holder) const {
    std::set<int64_t> out;
    for (const auto& [tab, holders] : holdersByTab) {
      if (holders.contains(holder)) out.insert(tab);
    }
    return out;
  }

  void claim(int64_t tab, const Holder& holder) { holdersByTab[tab].insert(holder); }

  // Whether the tab is left without holders; also true for a tab nobody held.
  bool release(int64_t tab, const Holder& holder) {
    auto it = holdersByTab.find(tab);
    if (it == holdersByTab.end()) return true;
    it->second.erase(holder);
    if (!it->second.empty()) return false;
    holdersByTab.erase(it);
    return true;
  }

  // Lets the holder go everywhere; returns exactly the tabs it leaves without any holder.
  std::vector<int64_t> forget(const Holder& holder) {
    std::vector<int64_t> orphaned;
    for (auto it = holdersByTab.begin(); it != holdersByTab.end();) {
      if (it->second.erase(holder) > 0 && it->second.empty()) {
        orphaned.push_back(it->first);
        it = holdersByTab.erase(it);
      } else {
        ++it;
      }
    }
    return orphaned;
  }

  // Makes `holder` the tab's only holder; returns the former holders other than it.
  Holders transfer(int64_t tab, const Holder& holder) {
    Holders former = holders(tab);
    former.erase(holder);
    holdersByTab[tab] = Holders{holder};
    return former;
  }

  void drop(int64_t tab) { holdersByTab.erase(tab); }

  friend bool operator==(const TabOwnership&, const TabOwnership&) = default;
};

}  // namespace corvane
