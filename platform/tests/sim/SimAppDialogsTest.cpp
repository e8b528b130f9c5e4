// An app's Save As panel and modal alert, as its menu commands bring them up.
#include <filesystem>

#include "SimFixture.h"

namespace platform::sim::testing {

namespace fs = std::filesystem;

class SimAppDialogsTest : public SimFixture {
 protected:
  fs::path folder = fs::temp_directory_path() / ("sim-app-dialogs-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(folder);
    const std::string scene = R"({
      "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                    "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
      "apps": [{"bundleId": "com.example.editor", "name": "Editor", "path": "/Applications/Editor.app",
                "saveAs": {"folder": ")" + folder.string() + R"(", "name": "Draft.txt"},
                "alert": {"title": "Check", "message": "All fine.", "buttons": ["Fix", "OK"]},
                "menus": [{"title": "File", "items": [
                  {"title": "Save As…", "action": "saveAs", "key": "shift+cmd+s"},
                  {"title": "Check", "action": "alert"}]}],
                "running": {"pid": 700, "frontmost": true},
                "windows": [{"number": 41, "title": "Draft.txt", "bounds": [100, 100, 800, 600], "key": true}]}]
    })";
    load(scene.c_str());
  }
  void TearDown() override { fs::remove_all(folder); }
  AXElement fileItem(const std::string& title) {
    auto bar = get<AXElement>(ax().applicationElement(700), AX::menuBar);
    for (auto& top : get<std::vector<AXElement>>(bar, AX::children))
      for (auto& menu : get<std::vector<AXElement>>(top, AX::children))
        for (auto& item : get<std::vector<AXElement>>(menu, AX::children)) {
          // Separators of the standard menus have no title.
          auto t = ax().copyAttributeValue(item, AX::title);
          if (t.ok() && std::get<std::string>(t.value) == title) return item;
        }
    ADD_FAILURE() << "no item " << title;
    return {};
  }
};

TEST_F(SimAppDialogsTest, SaveAsBringsUpASavePanelSheetOverTheFolderWithTheProposedName) {
  ASSERT_EQ(ax().performAction(fileItem("Save As…"), AX::press), AXError::success);
  driver.poll();
  auto shown = mac->journal("panel.show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].detail.at("save"), true);
  EXPECT_EQ(shown[0].detail.at("sheet"), true);
  EXPECT_EQ(shown[0].detail.at("pid").to_number<int64_t>(), 700);
  EXPECT_EQ(shown[0].detail.at("folder").as_string(), folder.lexically_normal().string());
  const auto panel = WindowNumber(shown[0].detail.at("window").to_number<int64_t>());
  EXPECT_EQ(mac->panelFolder(panel), folder.lexically_normal().string());
  auto sheets = get<std::vector<AXElement>>(ax().applicationElement(700), AX::windows);
  bool named = false;
  for (auto& w : sheets)
    for (auto& c : get<std::vector<AXElement>>(w, AX::children))
      if (ax().windowNumber(c) == panel)
        for (auto& e : get<std::vector<AXElement>>(c, AX::children))
          named = named || get<std::string>(e, AX::identifier) == "saveAsNameTextField";
  EXPECT_TRUE(named);
}

TEST_F(SimAppDialogsTest, AnAlertRunsModallyAboveTheAppsWindowsAsItsKeyWindow) {
  ASSERT_EQ(ax().performAction(fileItem("Check"), AX::press), AXError::success);
  driver.poll();
  auto alerts = mac->journal("alert");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].detail.at("message"), "All fine.");
  const auto number = alerts[0].detail.at("window").to_number<int64_t>();
  std::optional<WindowRecord> shown;
  for (auto& r : onScreen())
    if (r.number() == number) shown = r;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->layer(), WindowLayer::modalPanel);
  EXPECT_EQ(shown->name(), "Check");
  auto key = get<AXElement>(ax().applicationElement(700), AX::focusedWindow);
  EXPECT_EQ(ax().windowNumber(key), WindowNumber(number));
  EXPECT_EQ(get<std::string>(key, AX::subrole), AX::systemDialogSubrole);
}

TEST_F(SimAppDialogsTest, MalformedEntriesRefuseTheScene) {
  for (const char* entry : {R"("saveAs": {"view": "gallery"})", R"("alert": {"title": "No message"})",
                            R"("alert": {"message": "m", "buttons": [1]})"}) {
    const std::string scene = std::string(R"({"apps": [{"name": "Editor", )") + entry + "}]}";
    EXPECT_TRUE(mac->loadScene(boost::json::parse(scene))) << entry;
  }
}

}  // namespace platform::sim::testing
