// A device that drops its link finds its tab again when it comes back, and a
// device that drives in the meantime may not close that parked tab: two TLS
// devices against the real engine on the stand-in Mac, in virtual time.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace parked_tab_e2e_unit {

using namespace tab_open_e2e;

namespace parked_tab_e2e {

class ParkedTabE2E : public LoggedTabOpenE2E {
 protected:
  static std::optional<int64_t> activeWindowTab(const json::object& tabs, int64_t windowId) {
    for (const auto& item : tabs.at("items").as_array()) {
      const auto& t = item.as_object();
      if (t.at("windowId").as_int64() == windowId) return t.at("id").as_int64();
    }
    return std::nullopt;
  }
};

}  // namespace parked_tab_e2e

using namespace parked_tab_e2e;

TEST_F(ParkedTabE2E, AnotherDriverIsRefusedTheParkedTabAndItsDeviceFindsItOnReturn) {
  const auto token = pair();
  ASSERT_TRUE(token);

  // Device A opens window 101, then its link drops: the tab is parked for it.
  auto a = connect();
  ASSERT_TRUE(helloAs(a.get(), *token, "iPad", "ipad-1"));
  const auto opened = openAndRead(a.get(), 101, "tabs");
  ASSERT_TRUE(opened);
  const auto tabId = activeWindowTab(*opened, 101);
  ASSERT_TRUE(tabId) << json::serialize(*opened);
  a.reset();
  // The viewer server has forgotten the departed link's name by then: the line names the device id.
  ASSERT_TRUE(awaitLine("1 aba(s) estacionada(s) por 240 min à espera de ipad-1"));
  EXPECT_TRUE(logged("aparelho que conduzia saiu · Mac livre"));

  // Device B takes the free Mac by opening a window of its own, then asks to close A's tab.
  auto b = connect();
  ASSERT_TRUE(helloAs(b.get(), *token, "iPhone", "iphone-1"));
  ASSERT_TRUE(openAndRead(b.get(), 102, "tabs"));
  drive(b.get(), [&] {
    b->send(json::object{{"type", "tab"}, {"action", "close"}, {"tabId", *tabId}});
    return true;
  });
  EXPECT_TRUE(awaitLine("fechar a aba 'TextPad' (janela 101) recusado: pedido por iPhone, "
                        "a aba está estacionada para ipad-1"));
  EXPECT_TRUE(engine->component<WindowTabs>()->tab(*tabId)) << "the refusal changes nothing";

  // A comes back with its device id and finds the tab in its list.
  auto back = connect();
  ASSERT_TRUE(helloAs(back.get(), *token, "iPad", "ipad-1"));
  const auto found = drive(back.get(), [&]() -> std::optional<json::object> {
    for (int read = 0; read < 8; ++read) {
      auto message = back->readType("tabs");
      if (!message || activeWindowTab(*message, 101)) return message;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(activeWindowTab(*found, 101), tabId);
  EXPECT_TRUE(logged("1 aba(s) devolvida(s) a iPad"));
}

}  // namespace parked_tab_e2e_unit
