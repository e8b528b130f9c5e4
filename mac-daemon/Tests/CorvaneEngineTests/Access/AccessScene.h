#pragma once
// A small Mac for the window-event, verdict, alert and closer tests: an
// editor in front with a document window, a viewer app, and an app that takes
// two seconds to launch. Extra windows of the editor come from the caller.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>

#include "platform/sim/SimMac.h"

namespace access_test {

inline constexpr platform::Pid kEditor = 700;
inline constexpr platform::Pid kViewer = 710;
inline constexpr platform::WindowNumber kDocument = 1;
inline constexpr platform::WindowNumber kViewerWindow = 5;

// The scene, with `editorWindows` (JSON objects, comma-separated) after the document window.
inline std::string accessSceneText(const std::string& editorWindows = "") {
  std::string extra = editorWindows.empty() ? "" : ", " + editorWindows;
  return R"({
  "hostPid": 500,
  "displays": [{"id": 1, "name": "Monitor", "main": true, "origin": [0, 0],
                "modes": [{"points": [1600, 1000], "pixels": [1600, 1000], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.test.Editor", "name": "Editor", "path": "/Applications/Editor.app",
     "running": {"pid": 700, "frontmost": true},
     "windows": [{"number": 1, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true,
                  "elements": [{"role": "AXTextArea", "frame": [10, 40, 500, 200], "value": "hello"}]})" +
         extra + R"(]},
    {"bundleId": "com.test.Viewer", "name": "Viewer", "path": "/Applications/Viewer.app",
     "running": {"pid": 710},
     "windows": [{"number": 5, "title": "Picture", "bounds": [900, 100, 400, 300]}]},
    {"bundleId": "com.test.Slow", "name": "Slow", "path": "/Applications/Slow.app", "launchDelay": 2}
  ]
})";
}

inline void loadAccessScene(platform::sim::SimMac& mac, const std::string& editorWindows = "") {
  auto err = mac.loadScene(boost::json::parse(accessSceneText(editorWindows)));
  ASSERT_FALSE(err) << *err;
}

}  // namespace access_test
