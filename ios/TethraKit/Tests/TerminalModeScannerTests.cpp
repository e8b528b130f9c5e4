// tethra terminal's scanner of the output for the application cursor-key and
// bracketed-paste modes, whole and split across chunks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TerminalCommand.h"

namespace terminalmodescannertest {

using tethra::cli::TerminalModeScanner;

void feed(TerminalModeScanner& s, std::string_view text) {
  s.scan(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(TerminalModeScanner, FollowsTheTwoModesWholeAndAcrossChunkEnds) {
  struct Case {
    std::vector<std::string_view> chunks;
    bool cursor;
    bool paste;
  };
  const std::vector<Case> cases = {
      {{"\x1b[?1h"}, true, false},
      {{"\x1b[?2004h"}, false, true},
      {{"\x1b[?1h\x1b[?2004h", "\x1b[?1l"}, false, true},
      {{"\x1b", "[", "?20", "04", "h"}, false, true},
      {{"text \x1b[?1;2004h more"}, true, true},
      {{"\x1b[?1h", "\x1b[?1;2004l"}, false, false},
      {{"\x1b[1h"}, false, false},         // not private: another mode
      {{"\x1b[?12h"}, false, false},       // cursor blinking, not mode 1
      {{"\x1b[?1$p"}, false, false},       // a mode query, not a switch
      {{"\x1b[?1", "\x1b[?2004h"}, false, true},  // a cut-off sequence does not swallow the next
      {{"\x1b\x1b[?1h"}, true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TerminalModeScanner s;
    for (auto c : cases[i].chunks) feed(s, c);
    EXPECT_EQ(s.applicationCursor(), cases[i].cursor) << "case " << i;
    EXPECT_EQ(s.bracketedPaste(), cases[i].paste) << "case " << i;
  }
}

}  // namespace terminalmodescannertest
