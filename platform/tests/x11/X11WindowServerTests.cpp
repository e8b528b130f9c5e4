// The window server, frames, displays and workspace of a real X11 desktop
// (Xvfb with openbox): the list's order after a raise, layers from window
// types, bounds after a move, minimising, closing, and the apps behind the
// windows with their names and icons.
#include <gtest/gtest.h>

#include <png.h>

#include <fstream>

#include "X11Desktop.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/X11Workspace.h"

namespace platform::x11::test {

namespace {

class X11WindowServer : public DesktopSuite {};

int indexOf(const std::vector<int64_t>& list, WindowNumber n) {
  auto it = std::find(list.begin(), list.end(), int64_t(n));
  return it == list.end() ? -1 : int(it - list.begin());
}

}  // namespace

TEST_F(X11WindowServer, ListsManagedWindowsFrontToBackWithTheirOwnersAndTitles) {
  const auto back = painter().window("Back window", 100, 100, 300, 200, 0x3050a0, 4242);
  const auto front = painter().window("Front window", 200, 150, 300, 200, 0xa05030, 4343);
  ASSERT_TRUE(listed(back));
  auto record = shown(front);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name(), "Front window");
  EXPECT_EQ(record->ownerPid(), 4343);
  EXPECT_EQ(record->layer(), WindowLayer::normal);
  EXPECT_EQ(record->isOnscreen(), true);
  ASSERT_TRUE(eventually([&] {
    auto on = onScreenNumbers();
    return indexOf(on, front) >= 0 && indexOf(on, back) > indexOf(on, front);
  })) << "the window mapped last is in front";

  // Raised through the window manager, the back window comes to the front.
  ASSERT_TRUE(frames->activate(back));
  EXPECT_TRUE(eventually([&] {
    auto on = onScreenNumbers();
    return indexOf(on, back) >= 0 && indexOf(on, back) < indexOf(on, front);
  }));
  EXPECT_TRUE(eventually([&] { return frames->active() == back; }));

  // Including-window gives that one window; an unknown number gives none.
  auto one = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, front);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].number(), int64_t(front));
  auto none = p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, 0x7abcdef);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(X11WindowServer, WindowTypesAndStatesGiveTheMacsLevels) {
  struct Case {
    const char* type;
    int64_t layer;
  } cases[] = {
      {"", WindowLayer::normal},
      {"_NET_WM_WINDOW_TYPE_DIALOG", WindowLayer::floating},
      {"_NET_WM_WINDOW_TYPE_UTILITY", WindowLayer::floating},
      {"_NET_WM_WINDOW_TYPE_DOCK", WindowLayer::dock},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowLayer::popUpMenu},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", WindowLayer::desktop},
  };
  for (const auto& c : cases) {
    const auto w = painter().window(std::string("typed ") + c.type, 300, 300, 120, 80, 0x208020, 5000, c.type);
    auto record = listed(w);
    ASSERT_TRUE(record) << c.type;
    EXPECT_EQ(record->layer(), c.layer) << c.type;
  }
  // The pure mapping, where a state lifts a normal window.
  EXPECT_EQ(layerFor({.above = true}), WindowLayer::floating);
  EXPECT_EQ(layerFor({.desktop = true, .above = true}), WindowLayer::desktop);
  EXPECT_EQ(layerFor({.dock = true, .menu = true}), WindowLayer::popUpMenu);
}

TEST_F(X11WindowServer, AFrameIsMovedSizedMinimisedAndClosedThroughTheWindowManager) {
  const auto w = painter().window("Moved window", 100, 100, 300, 200, 0x808080, 4444);
  ASSERT_TRUE(listed(w));
  const auto extents = frames->frameExtents(w);
  // openbox draws a title bar: the listed bounds are the frame's, larger than the window.
  auto before = listed(w)->bounds();
  ASSERT_TRUE(before);
  EXPECT_GT(extents[2], 0u) << "openbox's title bar";
  EXPECT_EQ(before->height, 200 + extents[2] + extents[3]);

  const Rect target{400, 250, 500, 350};
  ASSERT_TRUE(frames->setFrame(w, target));
  EXPECT_TRUE(eventually([&] {
    auto r = listed(w);
    auto b = r ? r->bounds() : std::nullopt;
    return b && *b == target;
  })) << "bounds after the move";

  ASSERT_TRUE(frames->minimize(w));
  EXPECT_TRUE(eventually([&] {
    auto r = listed(w);
    return r && !r->isOnscreen().value_or(false);
  })) << "a minimised window is off screen";
  EXPECT_EQ(indexOf(onScreenNumbers(), w), -1);
  ASSERT_TRUE(frames->restore(w));
  EXPECT_TRUE(eventually([&] { return indexOf(onScreenNumbers(), w) >= 0; }));

  EXPECT_FALSE(frames->setFrame(0x7abcdef, target)) << "a window that is not managed";
  EXPECT_FALSE(frames->close(0x7abcdef));
}

// An app without an accessibility tree (this desktop has no accessibility
// bus at all) still has its windows moved and sized: they answer as window
// elements whose frame goes through the window manager.
TEST_F(X11WindowServer, AWindowWithoutATreeIsMovedAndSizedAsAnElement) {
  const Pid pid = 4555;
  const auto w = painter().window("Treeless window", 120, 110, 320, 240, 0x606060, pid);
  ASSERT_TRUE(listed(w));
  auto& ax = *p.accessibility;
  std::optional<AXElement> element;
  ASSERT_TRUE(eventually([&] {
    auto list = ax.copyAttributeValue(ax.applicationElement(pid), AX::windows);
    const auto* windows = std::get_if<std::vector<AXElement>>(&list.value);
    if (!list.ok() || !windows) return false;
    for (const auto& e : *windows)
      if (ax.windowNumber(e) == w) element = e;
    return element.has_value();
  }));
  EXPECT_EQ(std::get<std::string>(ax.copyAttributeValue(*element, AX::title).value), "Treeless window");
  EXPECT_EQ(std::get<std::string>(ax.copyAttributeValue(*element, AX::subrole).value), AX::standardWindowSubrole);
  EXPECT_EQ(ax.pid(*element).value, pid);
  ASSERT_TRUE(ax.isAttributeSettable(*element, AX::size).value);
  auto frame = [&]() -> std::optional<Rect> {
    auto r = ax.copyAttributeValue(*element, AX::frame);
    if (const auto* f = std::get_if<Rect>(&r.value)) return *f;
    return std::nullopt;
  };
  ASSERT_TRUE(frame());
  EXPECT_EQ(*frame(), listed(w)->bounds().value_or(Rect{}));

  // Each half asked on its own lands, the frame's edges taken into account.
  EXPECT_EQ(ax.setAttributeValue(*element, AX::position, Point{400, 300}), AXError::success);
  EXPECT_EQ(ax.setAttributeValue(*element, AX::size, Size{300, 500}), AXError::success);
  EXPECT_TRUE(eventually([&] { return frame() && *frame() == Rect{400, 300, 300, 500}; }))
      << (frame() ? frame()->width : 0) << "x" << (frame() ? frame()->height : 0);
  EXPECT_EQ(ax.setAttributeValue(*element, AX::size, Size{0, 10}), AXError::illegalArgument);

  // A window whose size hints fix its size is only moved.
  uint32_t hints[18] = {};
  hints[0] = 16 | 32;  // PMinSize | PMaxSize
  hints[5] = hints[7] = 320;
  hints[6] = hints[8] = 240;
  xcb_change_property(painter().xcb(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                      32, 18, hints);
  xcb_flush(painter().xcb());
  EXPECT_TRUE(eventually([&] { return !ax.isAttributeSettable(*element, AX::size).value; }));
  EXPECT_EQ(ax.setAttributeValue(*element, AX::size, Size{500, 500}), AXError::attributeUnsupported);

  // Gone with its window.
  xcb_destroy_window(painter().xcb(), w);
  xcb_flush(painter().xcb());
  EXPECT_TRUE(eventually([&] { return ax.windowNumber(*element) == 0; }));
  EXPECT_EQ(ax.setAttributeValue(*element, AX::position, Point{0, 0}), AXError::invalidUIElement);
}

TEST_F(X11WindowServer, TheDisplayIsTheScreensMonitor) {
  auto ids = p.displays->activeDisplays();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  const DisplayID main = p.displays->mainDisplay();
  EXPECT_EQ((*ids)[0], main);
  EXPECT_EQ(p.displays->bounds(main), (Rect{0, 0, Desktop::width, Desktop::height}));
  EXPECT_FALSE(p.displays->isBuiltin(main)) << "Xvfb's output is not a laptop panel";
  auto mode = p.displays->copyDisplayMode(main);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->width, Desktop::width);
  EXPECT_EQ(p.displays->bounds(0x7abcdef), Rect{});
  VirtualDisplayDescriptor parking;
  parking.name = "parking";
  EXPECT_EQ(p.displays->createVirtualDisplay(parking), nullptr) << "no parking display here";

  for (auto [name, builtin] : std::initializer_list<std::pair<const char*, bool>>{
           {"eDP-1", true}, {"LVDS1", true}, {"DSI-1", true}, {"HDMI-1", false}, {"screen", false}, {"DP-2", false}})
    EXPECT_EQ(builtinOutputName(name), builtin) << name;
}

TEST_F(X11WindowServer, RunningAppsAreTheWindowsOwnersAndXtermIsOne) {
  auto xterm = desktop().run({"/usr/bin/xterm", "-T", "vorn xterm", "-geometry", "80x24+50+50"});
  std::optional<RunningApplication> app;
  ASSERT_TRUE(eventually([&] {
    app = p.workspace->runningApplication(xterm.pid());
    return app.has_value();
  })) << "xterm's window shows";
  EXPECT_EQ(app->localizedName, "xterm");
  EXPECT_EQ(app->bundleIdentifier, "XTerm");
  EXPECT_EQ(app->executablePath, "/usr/bin/xterm");
  // Activation raises its window.
  ASSERT_TRUE(p.workspace->activate(xterm.pid()));
  EXPECT_TRUE(eventually([&] {
    auto front = p.workspace->frontmostApplication();
    return front && front->processIdentifier == xterm.pid();
  }));
  EXPECT_FALSE(p.workspace->activate(0x7ffffffe)) << "no window has that pid";
  EXPECT_FALSE(p.workspace->forceTerminate(::getppid())) << "only a process with a window here";
  // Quitting asks its windows to close, which xterm does.
  ASSERT_TRUE(p.workspace->terminate(xterm.pid()));
  EXPECT_TRUE(eventually([&] { return !p.workspace->runningApplication(xterm.pid()); }));
}

// Activating an app brings every window of it forward, not only its front one, in the order they stood.
TEST_F(X11WindowServer, ActivatingAnAppBringsAllItsWindowsForward) {
  const auto first = painter().window("app window 1", 100, 100, 300, 200, 0x3050a0, 6101);
  const auto second = painter().window("app window 2", 150, 120, 300, 200, 0x3070a0, 6101);
  const auto other = painter().window("other app", 120, 110, 400, 300, 0xa05030, 6202);
  ASSERT_TRUE(eventually([&] {
    auto on = onScreenNumbers();
    return indexOf(on, other) >= 0 && indexOf(on, other) < indexOf(on, second) &&
           indexOf(on, second) < indexOf(on, first);
  })) << "the other app's window, mapped last, is in front";
  ASSERT_TRUE(p.workspace->activate(6101));
  EXPECT_TRUE(eventually([&] {
    auto on = onScreenNumbers();
    return indexOf(on, second) >= 0 && indexOf(on, second) < indexOf(on, first) &&
           indexOf(on, first) < indexOf(on, other);
  })) << "both of the app's windows over the other app's, the front one still in front";
  EXPECT_TRUE(eventually([&] { return frames->active() == second; }));
}

TEST_F(X11WindowServer, InstalledAppsAreTheDesktopEntries) {
  const auto home = std::filesystem::temp_directory_path() / ("vorn-x11-apps-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "applications");
  std::ofstream(home / "applications" / "vorn-editor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Vorn Editor\nExec=/usr/bin/xterm -T editor\nIcon=editor\n"
         "MimeType=text/plain;text/x-c;\n";
  std::ofstream(home / "applications" / "hidden.desktop")
      << "[Desktop Entry]\nType=Application\nName=Hidden\nExec=/bin/true\nNoDisplay=true\n";
  std::ofstream(home / "applications" / "link.desktop") << "[Desktop Entry]\nType=Link\nName=A link\nURL=x\n";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
  auto apps = p.workspace->installedApplications();
  // The engine reads the installed apps as the bundles of the application
  // folders: the entries stand in the local one.
  const auto listed = p.workspace->folderEntries("/Applications/");
  const auto bundle = p.workspace->bundleInfo("/Applications/vorn-editor.app");
  const bool hiddenBundle = p.workspace->bundleInfo("/Applications/hidden.app").has_value();
  const bool elsewhere = p.workspace->bundleInfo("/opt/vorn-editor.app").has_value();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "Vorn Editor");
  EXPECT_EQ(apps[0].bundleIdentifier, "vorn-editor");
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::count(listed->begin(), listed->end(), "vorn-editor.app"), 1);
  EXPECT_EQ(std::count(listed->begin(), listed->end(), "hidden.app"), 0) << "a hidden entry is no app";
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->identifier, "vorn-editor");
  EXPECT_EQ(bundle->info.count("CFBundleName") ? std::get<std::string>(bundle->info.at("CFBundleName")) : "",
            "Vorn Editor");
  EXPECT_FALSE(hiddenBundle);
  EXPECT_FALSE(elsewhere) << "only the local application folder holds the entries";
  auto entry = readDesktopEntry(home / "applications" / "vorn-editor.desktop");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->mimeTypes, (std::vector<std::string>{"text/plain", "text/x-c"}));
  EXPECT_FALSE(readDesktopEntry(home / "applications" / "hidden.desktop"));
  EXPECT_FALSE(readDesktopEntry(home / "missing.desktop"));
  std::filesystem::remove_all(home);
}

}  // namespace platform::x11::test

namespace platform::x11::test {

namespace {

// A PNG of one colour (0xAARRGGBB), side × side.
void writePng(const std::filesystem::path& file, int side, uint32_t argb) {
  std::filesystem::create_directories(file.parent_path());
  std::vector<uint32_t> pixels(size_t(side) * size_t(side), argb);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(side);
  image.height = uint32_t(side);
  image.format = PNG_FORMAT_BGRA;
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), side * 4, nullptr)) << file;
}

}  // namespace

TEST_F(X11WindowServer, AnInterpretersWindowsGoByTheirDesktopEntrysNameAndIcon) {
  const auto home = std::filesystem::temp_directory_path() / ("vorn-x11-icons-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "applications");
  std::ofstream(home / "applications" / "vorn-painter.desktop")
      << "[Desktop Entry]\nType=Application\nName=Vorn Painter\nExec=/usr/bin/vorn-painter %f\n"
         "Icon=vorn-painter\nStartupWMClass=Painter\n";
  std::ofstream(home / "applications" / "escape.desktop")
      << "[Desktop Entry]\nType=Application\nName=Escape\nExec=/bin/true\nIcon=../../../etc/x\n";
  writePng(home / "icons/hicolor/16x16/apps/vorn-painter.png", 16, 0xffc00000);
  writePng(home / "icons/hicolor/64x64/apps/vorn-painter.png", 64, 0xff0000c0);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);

  // A shell owns the window: its name says nothing of the app, the entry's does.
  Program shell = desktop().run({"/bin/sh", "-c", "sleep 60; true"});
  Program sleeper = desktop().run({"/bin/sleep", "60"});
  const auto scripted = painter().window("Scripted", 100, 100, 200, 150, 0x202020, shell.pid());
  const auto plain = painter().window("Plain", 350, 100, 200, 150, 0x202020, sleeper.pid());
  auto record = listed(scripted);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->ownerName(), "Vorn Painter");
  ASSERT_TRUE(listed(plain));
  EXPECT_EQ(listed(plain)->ownerName(), "sleep") << "a name a user knows stays";
  auto app = p.workspace->runningApplication(shell.pid());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->localizedName, "Vorn Painter");

  // Icons: the nearest size at or above the one asked for, scaled.
  auto big = p.workspace->appIcon(shell.pid(), 32);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 32);
  EXPECT_EQ(big->height, 32);
  EXPECT_EQ(big->pixel(16, 16), 0xff0000c0u) << "drawn from the 64-pixel icon";
  auto small = p.workspace->appIcon(shell.pid(), 16);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixel(8, 8), 0xffc00000u) << "the 16-pixel icon itself";
  auto entryIcon = p.workspace->fileIcon((home / "applications" / "vorn-painter.desktop").string(), 128);
  ASSERT_TRUE(entryIcon) << "the largest there is, scaled up";
  EXPECT_EQ(entryIcon->width, 128);
  EXPECT_FALSE(p.workspace->fileIcon((home / "applications" / "escape.desktop").string(), 32))
      << "an icon name is never a path out of the icon folders";
  EXPECT_FALSE(p.workspace->appIcon(0x7ffffffe, 32)) << "no such app";
  EXPECT_FALSE(p.workspace->fileIcon("/etc/hostname", 32));

  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  painter().destroy(scripted);
  painter().destroy(plain);
  std::filesystem::remove_all(home);
}

}  // namespace platform::x11::test
