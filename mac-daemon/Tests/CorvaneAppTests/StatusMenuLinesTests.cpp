// The menu bar's state lines in the host log, as devices come and go.
#include <gtest/gtest.h>

#include "CorvaneApp/Shell/StatusMenu.h"

namespace corvane {
namespace {

// Devices coming and going by the thousand change the menu bar's count each
// time: its lines are bounded (100 at once, then one every 10 s), and the
// count of those left out comes before the next one written.
TEST(StatusMenuLines, StateLinesAreBoundedAndTheLeftOutCounted) {
  StatusMenu menu;
  const auto start = HostClock::now();
  std::size_t written = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto state = MenuBarState::open(1 + i % 2);
    ASSERT_TRUE(menu.adopt(state));
    const auto lines = menu.stateLines(state, start);
    written += lines.size();
    if (i == 0) EXPECT_EQ(lines, std::vector<std::string>{"barra de menus: open(devices: 1)"});
  }
  EXPECT_EQ(written, std::size_t(RefusalLines::burst));
  const auto lines = menu.stateLines(MenuBarState::free(), start + RefusalLines::earnBack);
  EXPECT_EQ(lines, (std::vector<std::string>{"estados da barra de menus · 900 linhas deixadas fora do registro",
                                             "barra de menus: free"}));
}

}  // namespace
}  // namespace corvane
