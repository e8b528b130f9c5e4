// The clipboard from a TLS device through the real engine on the stand-in
// Mac: the device is greeted with the Mac's clipboard, pastes text into
// TextPad's editor, and copies the editor's text back.
#include <gtest/gtest.h>

#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace clipboard_e2e_unit {

using namespace tab_open_e2e;

namespace clipboard_e2e {

class ClipboardE2E : public LoggedTabOpenE2E {
 protected:
  std::optional<json::object> request(e2e::TlsDevice* device, json::object message) {
    return drive(device, [&] {
      device->send(message);
      return device->readType("clipboard_result");
    });
  }
};

}  // namespace clipboard_e2e

using namespace clipboard_e2e;

TEST_F(ClipboardE2E, ADevicePastesTextIntoTheEditorAndCopiesItBack) {
  mac->ownerCopiesText("from the Mac");
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  const auto greeting = drive(device.get(), [&] { return device->readType("clipboard"); });
  ASSERT_TRUE(greeting);
  EXPECT_TRUE(greeting->at("initial").as_bool());
  EXPECT_EQ(greeting->at("text").as_string(), "from the Mac");
  ASSERT_TRUE(openAndRead(device.get(), 101, "tabs"));

  const auto pasted = request(device.get(), json::object{{"type", "clipboard"}, {"id", "p1"}, {"action", "paste"},
                                                         {"text", " pasted here"}});
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->at("id").as_string(), "p1");
  EXPECT_FALSE(pasted->contains("error")) << json::serialize(*pasted);
  EXPECT_EQ(pasted->at("count").to_number<int64_t>(), mac->changeCount());
  const auto text = mac->textOf(101);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(" pasted here"), std::string::npos) << *text;

  // Select the editor's whole text, then copy it from the device.
  drive(device.get(), [&] {
    device->send(json::object{{"type", "input"}, {"kind", "key"}, {"key", "a"}, {"modifiers", json::array{"command"}}});
    return true;
  });
  const auto copied = request(device.get(), json::object{{"type", "clipboard"}, {"id", "c1"}, {"action", "copy"}});
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->at("text").as_string(), *mac->textOf(101));
  EXPECT_EQ(copied->at("count").to_number<int64_t>(), mac->changeCount());
}

}  // namespace clipboard_e2e_unit
