// System prompts reach a paired device end to end over TLS WebSocket: the
// engine runs on the stand-in Mac in virtual time on the test thread (moved
// on a little at each poll, so the prompt watch's seconds pass), the device
// runs its blocking client on a thread of its own.
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <string>

#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "TabOpenFixture.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "VideoViewer.h"

// Each file keeps its names to itself: the files here build together.
namespace prompt_e2e_unit {

using namespace corvane;
namespace json = boost::json;

namespace prompt_e2e {

std::vector<uint8_t> promptDecoded(const json::object& o, std::string_view key) {
  return Base64::decode(std::string_view(o.at(key).as_string())).value_or(std::vector<uint8_t>{});
}

// Width and height from a JPEG's frame header.
std::optional<std::pair<int, int>> promptE2EJpegSize(const std::vector<uint8_t>& jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  for (std::size_t i = 2; i + 8 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return std::nullopt;
    const uint8_t marker = jpeg[i + 1];
    const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker == 0xC0 || marker == 0xC2)
      return std::pair{int(jpeg[i + 7]) << 8 | jpeg[i + 8], int(jpeg[i + 5]) << 8 | jpeg[i + 6]};
    i += 2 + length;
  }
  return std::nullopt;
}

// The shared fixture with its log lines, time moving 20 ms a turn so that the
// prompt watch's seconds pass while a device waits.
class PromptE2E : public tab_open_e2e::LoggedTabOpenE2E {
 protected:
  void SetUp() override {
    timeSlice = std::chrono::milliseconds(20);
    LoggedTabOpenE2E::SetUp();
  }
  // A paired device after its hello.
  std::unique_ptr<e2e::TlsDevice> joined() {
    const auto token = pair();
    if (!token) return nullptr;
    auto device = connect();
    const bool ok = hello(device.get(), *token);
    return ok ? std::move(device) : nullptr;
  }
  // The next messages of the given types, in the order they come; others are skipped.
  std::vector<json::object> next(e2e::TlsDevice& device, std::vector<std::string> types) {
    return drive(&device, [&] {
      std::vector<json::object> out;
      while (out.size() < types.size()) {
        auto m = device.read();
        if (!m) break;
        const std::string type(m->at("type").as_string());
        if (std::find(types.begin(), types.end(), type) != types.end()) out.push_back(std::move(*m));
      }
      return out;
    });
  }
};

}  // namespace prompt_e2e

using namespace prompt_e2e;

TEST_F(PromptE2E, AnAgentAlertReachesTheDeviceWithItsCardAndPictureAndIsWithdrawnWhenPressed) {
  auto device = joined();
  ASSERT_TRUE(device);
  platform::sim::PromptSpec spec;
  spec.owner = "CoreServicesUIAgent";
  spec.title = "Open “Tool”?";
  spec.message = "Tool was downloaded from the internet.";
  spec.bounds = platform::Rect{500, 300, 420, 210};
  spec.buttons = {platform::sim::PromptButton{.title = "Open"}, platform::sim::PromptButton{.title = "Cancel"}};
  const auto id = mac->raisePrompt(spec);

  auto shown = next(*device, {"system_dialog", "system_prompt"});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].at("type").as_string(), "system_dialog");
  EXPECT_EQ(shown[1].at("type").as_string(), "system_prompt");
  EXPECT_EQ(shown[1].at("id").as_int64(), int64_t(id));
  EXPECT_EQ(promptE2EJpegSize(promptDecoded(shown[1], "image")), (std::pair{840, 420}));

  // A scripted press of the card's "Open" button closes the window.
  auto* watch = engine->component<SystemPromptWatch>();
  ASSERT_TRUE(watch);
  int64_t index = -1;
  for (const auto& b : shown[0].at("buttons").as_array())
    if (b.at("title").as_string() == "Open") index = b.at("index").as_int64();
  std::optional<SystemDialogPress> pressed;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { pressed = co_await watch->press(id, index, "Open", 0); },
      boost::asio::detached);
  auto gone = next(*device, {"system_dialog_gone", "system_prompt_gone"});
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->kind, SystemDialogPress::pressed);
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0].at("type").as_string(), "system_dialog_gone");
  EXPECT_EQ(gone[1].at("type").as_string(), "system_prompt_gone");
  EXPECT_EQ(gone[1].at("id").as_int64(), int64_t(id));
}

// An app's alert and its prompt window, as the host sends them, read into the
// device kit's cards: the alert with its buttons in order, the prompt with its
// size and picture.
TEST_F(PromptE2E, AnAlertReadsIntoTheDevicesDialogAndPromptCards) {
  auto device = joined();
  ASSERT_TRUE(device);
  platform::sim::PromptSpec spec;
  spec.title = "Save changes to “Notes.txt”?";
  spec.message = "Your changes will be lost if you don’t save them.";
  spec.bounds = platform::Rect{500, 300, 420, 210};
  spec.buttons = {platform::sim::PromptButton{.title = "Save"}, platform::sim::PromptButton{.title = "Don’t Save"}};
  const auto id = mac->raisePrompt(spec);
  auto shown = next(*device, {"system_dialog", "system_prompt"});
  ASSERT_EQ(shown.size(), 2u);

  const auto dialog = tethra::SystemDialogCard::fromJson(shown[0]);
  ASSERT_TRUE(dialog) << json::serialize(shown[0]);
  EXPECT_EQ(dialog->id, int64_t(id));
  EXPECT_EQ(dialog->title, spec.title);
  // Every button the host read becomes a choice, in the host's order.
  const auto& buttons = shown[0].at("buttons").as_array();
  ASSERT_EQ(dialog->choices.size(), buttons.size()) << json::serialize(shown[0]);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(dialog->choices[i].title, buttons[i].at("title").as_string());
    EXPECT_EQ(dialog->choices[i].index, buttons[i].at("index").as_int64());
  }

  const auto prompt = tethra::SystemPromptCard::fromJson(shown[1]);
  ASSERT_TRUE(prompt) << json::serialize(shown[1]).substr(0, 400);
  EXPECT_EQ(prompt->id, int64_t(id));
  EXPECT_GT(prompt->size.width, 0);
  EXPECT_GT(prompt->size.height, 0);
  ASSERT_TRUE(prompt->image);
  EXPECT_FALSE(prompt->image->empty());
  EXPECT_TRUE(prompt->showsAsCard());
  // The device's press answers with the alert's own id, index and title.
  const auto press = tethra::SystemDialogCard::press(dialog->id, dialog->choices.back());
  EXPECT_EQ(press.at("title"), buttons.back().at("title"));
  EXPECT_EQ(press.at("index"), buttons.back().at("index"));
}

TEST_F(PromptE2E, APasswordPromptReachesTheDeviceWithoutPictureOrCard) {
  auto device = joined();
  ASSERT_TRUE(device);
  platform::sim::PromptSpec spec;
  spec.owner = "SecurityAgent";
  spec.title = "Password";
  spec.message = "Settings wants to make changes.";
  spec.bounds = platform::Rect{500, 300, 360, 240};
  spec.buttons = {platform::sim::PromptButton{.title = "OK"}};
  mac->raisePrompt(spec);

  auto shown = next(*device, {"system_prompt"});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].contains("image"));
  EXPECT_TRUE(shown[0].at("protected").as_bool());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l == "aviso do sistema de 'SecurityAgent' na tela do Mac (360×240) · protegido";
  }));
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("alerta nativo"); }));
}

TEST_F(PromptE2E, ATapOnThePromptCardClicksTheSameSpotOfThePromptOnTheMac) {
  auto device = joined();
  ASSERT_TRUE(device);
  const auto id = mac->raisePrompt([] {
    platform::sim::PromptSpec spec;
    spec.owner = "CoreServicesUIAgent";
    spec.title = "Allow access?";
    spec.message = "Tool wants to reach your files.";
    spec.bounds = platform::Rect{500, 300, 400, 200};
    spec.buttons = {platform::sim::PromptButton{.title = "Allow", .reaction = "stay"}};
    return spec;
  }());
  ASSERT_EQ(next(*device, {"system_prompt"}).size(), 1u);
  mac->clearPostedEvents();
  drive(device.get(), [&] {
    device->send(json::object{{"type", "system_prompt_tap"}, {"id", int64_t(id)}, {"x", 0.25}, {"y", 0.5}});
    // The host answers a window list after it took the tap.
    device->send(json::object{{"type", "list_windows"}});
    return device->readType("windows").has_value();
  });
  driver->runFor(std::chrono::milliseconds(300));
  std::vector<platform::Point> downs;
  for (const auto& e : mac->postedEvents())
    if (e.event.type == platform::EventType::leftMouseDown) downs.push_back(e.event.location);
  EXPECT_EQ(downs, (std::vector<platform::Point>{{600, 400}}));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l == "toque no aviso de 'CoreServicesUIAgent' por iPad"; }));
}

// The prompt tab item of a tab list, when the list has one for that window.
std::optional<json::object> promptItem(const json::object& tabs, int64_t windowId) {
  for (const auto& i : tabs.at("items").as_array())
    if (i.as_object().at("windowId").as_int64() == windowId && i.as_object().contains("prompt")) return i.as_object();
  return std::nullopt;
}

TEST_F(PromptE2E, APromptOpensAsALiveTabThatFollowsItsResizeAndClosesWithIt) {
  auto device = joined();
  ASSERT_TRUE(device);
  platform::sim::PromptSpec spec;
  spec.owner = "CoreServicesUIAgent";
  spec.title = "Open “Tool”?";
  spec.message = "Tool was downloaded from the internet.";
  spec.bounds = platform::Rect{500, 300, 420, 210};
  spec.buttons = {platform::sim::PromptButton{.title = "Open"}, platform::sim::PromptButton{.title = "Cancel"}};
  const auto id = mac->raisePrompt(spec);
  ASSERT_EQ(next(*device, {"system_prompt"}).size(), 1u);

  video_road_e2e::VideoRoadViewer viewer(*device);
  video_road_e2e::VideoRoadDecoder decoder;
  // Opened: the tab list names the prompt's tab, and its first keyframe decodes to the prompt's picture.
  const auto tab = drive(device.get(), [&]() -> std::optional<int64_t> {
    device->send(json::object{{"type", "system_prompt_open"}, {"id", int64_t(id)}});
    std::optional<int64_t> found;
    while (viewer.step()) {
      if (!found)
        if (auto list = viewer.lastText("tabs"))
          if (auto item = promptItem(*list, int64_t(id))) found = item->at("id").as_int64();
      if (found && viewer.lastFrame && viewer.lastFrame->tab == *found && viewer.lastFrame->keyframe) return found;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(tab);
  EXPECT_EQ(decoder.decode(*viewer.lastFrame), (std::pair{840, 420}));

  // Three resizes in a row: one cover request, then the new size and a keyframe of it.
  for (int i = 1; i <= 3; ++i) {
    mac->reshapeWindow(id, platform::Rect{500, 300, 420.0 + 20 * i, 210.0 + 10 * i});
    driver->runFor(std::chrono::milliseconds(40));
  }
  const auto textsBefore = viewer.texts.size();
  const auto reshaped = drive(device.get(), [&]() -> std::optional<std::pair<int, int>> {
    std::size_t seen = viewer.frames.size();
    while (viewer.step()) {
      if (viewer.frames.size() == seen) continue;
      seen = viewer.frames.size();
      const auto& f = viewer.frames.back();
      if (f.tab != *tab || !f.keyframe) continue;
      const auto size = decoder.decode(f);
      if (size && *size != std::pair{840, 420}) return size;
    }
    return std::nullopt;
  });
  EXPECT_EQ(reshaped, (std::pair{960, 480}));
  EXPECT_TRUE(std::any_of(viewer.texts.begin() + long(textsBefore), viewer.texts.end(), [&](const json::object& o) {
    return o.at("type").as_string() == "meta" && o.at("tab").as_int64() == *tab;
  })) << "the tab's new size is announced";
  const auto covers = std::count_if(viewer.texts.begin(), viewer.texts.end(),
                                    [](const json::object& o) { return o.at("type").as_string() == "tab_reshaping"; });
  EXPECT_EQ(covers, 1);

  // The prompt closes on the Mac: its tab goes with it.
  ASSERT_TRUE(mac->closeWindowSilently(id));
  const bool closed = drive(device.get(), [&] {
    bool gone = false;
    while (viewer.step()) {
      if (viewer.texts.back().at("type").as_string() == "system_prompt_gone") gone = true;
      if (auto list = viewer.lastText("tabs"); gone && list && !promptItem(*list, int64_t(id))) return true;
    }
    return false;
  });
  EXPECT_TRUE(closed);
}

}  // namespace prompt_e2e_unit
