#pragma once
// A small Mac for the probe tests: one display and an editor in front whose
// window holds a plain text area, a field reached only through text markers,
// a password field, and buttons.
#include <boost/json/parse.hpp>

#include "platform/sim/SimMac.h"

namespace probe_test {

inline constexpr platform::Pid kEditor = 700;
inline constexpr platform::WindowNumber kEditorWindow = 1;

inline const char* probeSceneText() {
  return R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
                "modes": [{"points": [1600, 1000], "pixels": [1600, 1000], "refresh": 60, "current": true}]}],
  "apps": [{
    "bundleId": "com.test.Editor", "name": "Editor", "path": "/Applications/Editor.app", "policy": "regular",
    "running": {"pid": 700, "frontmost": true},
    "windows": [{"number": 1, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true, "elements": [
      {"role": "AXTextArea", "frame": [10, 40, 500, 200], "value": "hello world"},
      {"role": "AXTextField", "frame": [10, 260, 500, 30], "value": "abcdefgh", "markers": true},
      {"role": "AXTextField", "subrole": "AXSecureTextField", "frame": [10, 300, 300, 30], "value": "secret"},
      {"role": "AXButton", "title": "OK", "frame": [600, 500, 80, 30],
       "children": [{"role": "AXStaticText", "frame": [610, 505, 40, 20], "value": "OK"}]},
      {"role": "AXButton", "title": "Cancel", "frame": [690, 500, 80, 30]},
      {"role": "AXButton", "title": "Off", "frame": [600, 540, 80, 30], "enabled": false}
    ]}]
  }]
})";
}

// Loads the scene; the elements of the window in scene order.
inline std::vector<platform::AXElement> loadProbeScene(platform::sim::SimMac& mac) {
  auto err = mac.loadScene(boost::json::parse(probeSceneText()));
  EXPECT_FALSE(err) << *err;
  auto app = mac.applicationElement(kEditor);
  auto windows = std::get<std::vector<platform::AXElement>>(mac.copyAttributeValue(app, platform::AX::windows).value);
  auto children =
      std::get<std::vector<platform::AXElement>>(mac.copyAttributeValue(windows.at(0), platform::AX::children).value);
  // The title bar's own buttons come first; the scene's elements follow in order.
  std::vector<platform::AXElement> out;
  for (const auto& c : children) {
    auto sub = mac.copyAttributeValue(c, platform::AX::subrole);
    const auto* name = sub.ok() ? std::get_if<std::string>(&sub.value) : nullptr;
    const bool titleBar = name && (*name == platform::AX::closeButtonSubrole || *name == platform::AX::minimizeButtonSubrole ||
                                   *name == platform::AX::zoomButtonSubrole || *name == platform::AX::fullScreenButtonSubrole);
    if (!titleBar) out.push_back(c);
  }
  return out;
}

}  // namespace probe_test
