// Characters that show as nothing, or turn the text around them, in the three places a name
// from outside lands: a device's stored name leaves them out, the log writes them as escapes,
// and a new file or folder name holding one is refused. A joiner that joins (inside an emoji
// sequence, between the letters of a script it shapes) and a flag's tags are part of what shows.
#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Pairing/PairedDevice.h"
#include "CorvaneCore/Services/LogLine.h"
#include "CorvaneEngine/Files/FileOperations.h"

namespace corvane::test {
namespace {

TEST(InvisibleCharacters, DeviceNamesLogLinesAndNewFileNamesTreatThemAlike) {
  const std::string refusal(FileOperations::hiddenCharacters);
  struct Row {
    std::string what, in, kept, logged;
    bool refused;
  } rows[] = {
      {"a plain name", "iPad da Ana", "iPad da Ana", "iPad da Ana", false},
      {"right-to-left override", "iPad\u202Efdp.exe", "iPadfdp.exe", "iPad\\u202efdp.exe", true},
      {"right-to-left isolate", "iPad\u2067x\u2069", "iPadx", "iPad\\u2067x\\u2069", true},
      {"Arabic letter mark", "iPad\u061Cx", "iPadx", "iPad\\u061cx", true},
      {"left-to-right mark", "iPad\u200Ex", "iPadx", "iPad\\u200ex", true},
      {"line separator", "iPad\u2028x", "iPadx", "iPad\\u2028x", true},
      {"paragraph separator", "iPad\u2029x", "iPadx", "iPad\\u2029x", true},
      {"zero-width space", "iP\u200Bad", "iPad", "iP\\u200bad", true},
      {"word joiner", "iP\u2060ad", "iPad", "iP\\u2060ad", true},
      {"byte-order mark", "\uFEFFiPad", "iPad", "\\ufeffiPad", true},
      {"a tag outside a flag", "iPad\U000E0041\U000E007F", "iPad", "iPad\\U000e0041\\U000e007f", true},
      {"a tab", "iPad\tx", "iPadx", "iPad\\tx", true},
      {"a C1 control", "iPad\u0085x", "iPadx", "iPad\\u0085x", true},
      {"a joiner between Latin letters", "iP\u200Dad", "iPad", "iP\\u200dad", true},
      {"a non-joiner at the end", "iPad\u200C", "iPad", "iPad\\u200c", true},
      {"a joiner that starts the name", "\u200DiPad", "iPad", "\\u200diPad", true},
      // What shows stays.
      {"a joiner inside an emoji sequence", "\U0001F469\u200D\U0001F4BB iPad", "\U0001F469\u200D\U0001F4BB iPad",
       "\U0001F469\u200D\U0001F4BB iPad", false},
      {"a non-joiner between Persian letters", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", false},
      {"a flag's tag sequence", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F iPad",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F iPad",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F iPad", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(PairedDeviceList::keptName(r.in), r.kept) << r.what;
    EXPECT_EQ(LogLine::escaped(r.in), r.logged) << r.what;
    const auto named = FileOperations::validName(r.in);
    if (r.refused) {
      EXPECT_FALSE(named) << r.what;
      if (!named) EXPECT_EQ(named.error().reason, refusal) << r.what;
    } else {
      EXPECT_TRUE(named) << r.what;
      if (named) EXPECT_EQ(named.value(), r.in) << r.what;
    }
  }
}

}  // namespace
}  // namespace corvane::test
