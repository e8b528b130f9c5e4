// The scene the host runs on by default; platform/scenes/default.json holds the
// same text (a test keeps the two equal).
#include "platform/sim/SimMac.h"

namespace platform::sim {

const char* SimMac::defaultSceneText() {
  return R"scene(
{
  "hostPid": 500,
  "loginWindowPid": 90,
  "desktopColor": "#1e3a5f",
  "cursor": [756, 491],
  "displays": [
    {
      "id": 1, "name": "Built-in Retina Display", "vendor": 1552, "model": 41234, "serial": 0,
      "builtin": true, "main": true, "hiDPI": true, "origin": [0, 0],
      "modes": [
        {"points": [1512, 982], "pixels": [3024, 1964], "refresh": 120, "current": true},
        {"points": [3024, 1964], "pixels": [3024, 1964], "refresh": 120, "native": true},
        {"points": [1800, 1169], "pixels": [3600, 2338], "refresh": 120},
        {"points": [1352, 878], "pixels": [2704, 1756], "refresh": 120},
        {"points": [1147, 745], "pixels": [2294, 1490], "refresh": 60}
      ]
    }
  ],
  "apps": [
    {
      "bundleId": "com.apple.loginwindow", "name": "loginwindow", "path": "/System/Library/CoreServices/loginwindow.app",
      "policy": "prohibited", "running": {"pid": 90}
    },
    {
      "bundleId": "com.apple.dock", "name": "Dock", "path": "/System/Library/CoreServices/Dock.app",
      "policy": "prohibited", "running": {"pid": 301},
      "windows": [
        {"number": 20, "title": "Dock", "bounds": [0, 912, 1512, 70], "layer": 20, "role": "AXList", "titleBar": false, "color": "#3a3a3c"},
        {"number": 21, "title": "Wallpaper-1", "bounds": [0, 0, 1512, 982], "layer": -2147483624,
         "desktopElement": true, "titleBar": false, "color": "#1e3a5f"}
      ]
    },
    {
      "bundleId": "com.apple.systemuiserver", "name": "SystemUIServer",
      "path": "/System/Library/CoreServices/SystemUIServer.app", "policy": "accessory", "running": {"pid": 302},
      "windows": [
        {"number": 24, "title": "Menubar", "bounds": [0, 0, 1512, 25], "layer": 24, "titleBar": false, "color": "#e8e8e8"}
      ]
    },
    {
      "bundleId": "com.apple.finder", "name": "Finder", "path": "/System/Library/CoreServices/Finder.app",
      "policy": "regular", "documents": ["folder"], "running": {"pid": 303},
      "windows": [
        {"number": 30, "title": "", "bounds": [0, 0, 1512, 982], "layer": -2147483603, "desktopElement": true,
         "titleBar": false, "color": "#1e3a5f"}
      ]
    },
    {
      "bundleId": "com.apple.Terminal", "name": "Terminal", "path": "/System/Applications/Utilities/Terminal.app",
      "policy": "regular", "documents": ["command"]
    },
    {
      "bundleId": "com.qorm.sim.TextPad", "name": "TextPad", "path": "/Applications/TextPad.app",
      "policy": "regular", "documents": ["txt", "md", "rtf"], "launchDelay": 0.6,
      "menus": [
        {"title": "TextPad", "items": [
          {"title": "About TextPad", "action": "about"}, {"separator": true},
          {"title": "Quit TextPad", "action": "quit", "key": "cmd+q"}]},
        {"title": "File", "items": [
          {"title": "New", "action": "newWindow", "key": "cmd+n"},
          {"title": "Close Window", "action": "close", "key": "cmd+w"}]},
        {"title": "Edit", "items": [
          {"title": "Undo", "action": "undo", "key": "cmd+z", "enabled": false}, {"separator": true},
          {"title": "Cut", "action": "cut", "key": "cmd+x"}, {"title": "Copy", "action": "copy", "key": "cmd+c"},
          {"title": "Paste", "action": "paste", "key": "cmd+v"},
          {"title": "Select All", "action": "selectAll", "key": "cmd+a"}]},
        {"title": "Format", "items": [
          {"title": "Wrap Lines", "action": "wrap", "checked": true},
          {"title": "Font", "items": [{"title": "Bold", "action": "bold", "key": "cmd+b"}]}]}
      ],
      "newWindow": {
        "bounds": [140, 90, 760, 560],
        "elements": [
          {"role": "AXTextArea", "frame": [12, 40, 736, 508], "value": "", "follows": ["width", "height"]}
        ]
      },
      "running": {"pid": 401, "frontmost": true},
      "windows": [
        {
          "number": 101, "title": "Notes.txt", "bounds": [120, 70, 800, 600], "color": "#f4efe6", "key": true,
          "elements": [
            {"role": "AXTextArea", "frame": [12, 40, 776, 500], "value": "Shopping list\nmilk\nbread",
             "follows": ["width", "height"],
             "contextMenu": {"kind": "native", "items": [
               {"title": "Copy", "action": "copy"}, {"title": "Paste", "action": "paste"}, {"separator": true},
               {"title": "Font", "items": [{"title": "Bold", "action": "bold"}, {"title": "Italic", "action": "italic"}]}]}},
            {"role": "AXStaticText", "frame": [12, 548, 400, 24], "value": "3 lines", "lineCount": true, "follows": ["bottom"]},
            {"role": "AXImage", "frame": [620, 548, 168, 40], "ticker": true, "description": "activity",
             "follows": ["right", "bottom"]}
          ]
        }
      ]
    },
    {
      "bundleId": "com.qorm.sim.Browser", "name": "Browser", "path": "/Applications/Browser.app",
      "policy": "regular", "documents": ["html", "htm", "pdf"], "launchDelay": 0.8,
      "menus": [
        {"title": "Browser", "items": [
          {"title": "About Browser", "action": "about"},
          {"title": "Quit Browser", "action": "quit", "key": "cmd+q"}]},
        {"title": "File", "items": [
          {"title": "New Window", "action": "newWindow", "key": "cmd+n"},
          {"title": "Close Tab", "action": "closeTab", "key": "cmd+w"},
          {"title": "Close Window", "action": "close", "key": "shift+cmd+w"}]},
        {"title": "Edit", "items": [
          {"title": "Copy", "action": "copy", "key": "cmd+c"}, {"title": "Paste", "action": "paste", "key": "cmd+v"},
          {"title": "Select All", "action": "selectAll", "key": "cmd+a"}]}
      ],
      "running": {"pid": 402},
      "windows": [
        {
          "number": 102, "title": "Welcome", "bounds": [300, 140, 1000, 700], "color": "#ffffff", "narrowBelow": 1000,
          "elements": [
            {"role": "AXTextField", "frame": [90, 36, 820, 26], "value": "https://example.test/", "description": "address",
             "follows": ["width"]},
            {"role": "AXButton", "frame": [12, 36, 32, 26], "title": "<", "action": "back"},
            {"role": "AXButton", "frame": [48, 36, 32, 26], "title": "R", "action": "bump"},
            {"role": "AXStaticText", "frame": [40, 90, 900, 40], "value": "Welcome to the test page", "fontSize": 26},
            {"role": "AXLink", "frame": [40, 134, 400, 24], "title": "Read the getting started guide", "action": "follow"},
            {"role": "AXImage", "frame": [40, 180, 440, 340], "ticker": true, "description": "animation"},
            {"role": "AXStaticText", "frame": [520, 180, 440, 24], "narrow": [40, 540, 440, 24],
             "value": "Sign in to your account", "fontSize": 17},
            {"role": "AXStaticText", "frame": [520, 220, 440, 22], "narrow": [40, 580, 440, 22], "value": "Email"},
            {"role": "AXTextField", "frame": [520, 244, 440, 26], "narrow": [40, 604, 440, 26], "value": "ada@example.test",
             "description": "email"},
            {"role": "AXStaticText", "frame": [520, 284, 440, 22], "narrow": [40, 644, 440, 22], "value": "Password"},
            {"role": "AXTextField", "subrole": "AXSecureTextField", "frame": [520, 308, 440, 26], "narrow": [40, 668, 440, 26],
             "value": "sesame",
             "description": "password"},
            {"role": "AXButton", "frame": [40, 560, 160, 32], "narrow": [40, 712, 160, 32], "title": "Sign in", "action": "signIn"}
          ]
        }
      ]
    },
    {
      "bundleId": "com.qorm.sim.Settings", "name": "Settings", "path": "/Applications/Settings.app",
      "policy": "regular", "refusesQuit": false, "opensWindowOnLaunch": true,
      "running": {"pid": 403},
      "windows": [
        {
          "number": 103, "title": "Settings", "bounds": [520, 220, 480, 320], "subrole": "AXDialog", "color": "#ececec",
          "elements": [
            {"role": "AXStaticText", "frame": [24, 48, 200, 22], "value": "Computer name"},
            {"role": "AXTextField", "frame": [24, 76, 432, 26], "value": "Studio Mac"},
            {"role": "AXButton", "frame": [24, 120, 200, 28], "title": "Show sharing", "action": "toggle"},
            {"role": "AXCheckBox", "subrole": "AXSwitch", "frame": [24, 164, 432, 28], "title": "Screen Sharing", "value": true},
            {"role": "AXCheckBox", "subrole": "AXSwitch", "frame": [24, 200, 432, 28], "title": "File Sharing", "value": false},
            {"role": "AXButton", "frame": [264, 268, 90, 30], "title": "Cancel", "action": "dismiss"},
            {"role": "AXButton", "frame": [366, 268, 90, 30], "title": "OK", "action": "close"}
          ]
        }
      ]
    }
  ]
}
)scene";
}

}  // namespace platform::sim
