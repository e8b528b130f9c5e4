// System prompts, app alerts, file panels and the save-changes sheet.
#include <filesystem>
#include <fstream>

#include "SimFixture.h"

namespace platform::sim::testing {

namespace fs = std::filesystem;

class SimPromptsTest : public SimFixture {
 protected:
  static PromptButton button(std::string title, std::string reaction = "close", std::string message = "") {
    PromptButton b;
    b.title = std::move(title);
    b.reaction = std::move(reaction);
    b.message = std::move(message);
    return b;
  }
  std::vector<AXElement> children(const AXElement& e) {
    auto r = ax().copyAttributeValue(e, AX::children);
    auto* v = r.ok() ? std::get_if<std::vector<AXElement>>(&r.value) : nullptr;
    return v ? *v : std::vector<AXElement>{};
  }
  std::optional<std::string> text(const AXElement& e, const char* attribute) {
    auto r = ax().copyAttributeValue(e, attribute);
    auto* v = r.ok() ? std::get_if<std::string>(&r.value) : nullptr;
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  // Breadth first under `root`, not into sheets.
  std::vector<AXElement> walk(const AXElement& root) {
    std::vector<AXElement> out, queue = children(root);
    for (size_t i = 0; i < queue.size(); ++i) {
      out.push_back(queue[i]);
      if (text(queue[i], AX::role) == std::optional<std::string>(AX::sheetRole)) continue;
      for (auto& c : children(queue[i])) queue.push_back(c);
    }
    return out;
  }
  AXElement withIdentifier(const AXElement& root, const std::string& id) {
    for (auto& e : walk(root))
      if (text(e, AX::identifier) == id) return e;
    ADD_FAILURE() << "no element identified " << id;
    return {};
  }
  std::optional<WindowRecord> record(WindowNumber n) {
    for (auto& r : onScreen())
      if (r.number() == n) return r;
    return std::nullopt;
  }
  AXElement windowOf(Pid pid, WindowNumber n) {
    for (auto& w : children(ax().applicationElement(pid)))
      if (ax().windowNumber(w) == n) return w;
    auto ws = get<std::vector<AXElement>>(ax().applicationElement(pid), AX::windows);
    for (auto& w : ws) {
      if (ax().windowNumber(w) == n) return w;
      for (auto& c : children(w))
        if (ax().windowNumber(c) == n) return c;
    }
    ADD_FAILURE() << "no window " << n;
    return {};
  }
  std::vector<std::string> journaledPaths() {
    auto entries = mac->journal("panel.ok");
    std::vector<std::string> out;
    if (entries.empty()) return out;
    for (auto& v : entries.back().detail.at("paths").as_array()) out.push_back(std::string(v.as_string()));
    return out;
  }

  // A temporary folder: target/{a.txt, b.txt, c.txt, inner/x.txt}, other/.
  fs::path root = fs::temp_directory_path() / ("sim-panels-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    fs::create_directories(root / "target" / "inner");
    fs::create_directories(root / "other");
    for (auto name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(root / "target" / name) << name;
    std::ofstream(root / "target" / "inner" / "x.txt") << "x";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

TEST_F(SimPromptsTest, APromptIsAWindowOfASystemProcessThatAPressCloses) {
  PromptSpec spec;
  spec.title = "Open “tool”?";
  spec.message = "“tool” is an app downloaded from the Internet.";
  spec.buttons = {button("Cancel"), button("Open")};
  WindowNumber n = mac->raisePrompt(spec);
  auto listed = record(n);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->ownerName(), "CoreServicesUIAgent");
  EXPECT_EQ(listed->layer(), WindowLayer::modalPanel);
  Pid agent = Pid(*listed->ownerPid());
  auto app = p.workspace->runningApplication(agent);
  ASSERT_TRUE(app);
  EXPECT_NE(app->activationPolicy, ActivationPolicy::regular);
  EXPECT_EQ(app->executablePath->rfind("/System/", 0), 0u);
  auto window = windowOf(agent, n);
  std::vector<std::string> roles;
  for (auto& c : children(window)) roles.push_back(get<std::string>(c, AX::role));
  EXPECT_EQ(roles, (std::vector<std::string>{AX::imageRole, AX::staticTextRole, AX::staticTextRole, AX::buttonRole,
                                             AX::buttonRole}));
  EXPECT_EQ(text(withIdentifier(window, "message"), AX::value), spec.message);
  AXElement open;
  for (auto& c : children(window))
    if (text(c, AX::title) == "Open") open = c;
  ASSERT_EQ(ax().performAction(open, AX::press), AXError::success);
  EXPECT_FALSE(record(n));
}

TEST_F(SimPromptsTest, ScriptedButtonsLeaveThePromptOpenOrChangeItsMessage) {
  PromptSpec spec;
  spec.owner = "UserNotificationCenter";
  spec.layer = 0;
  spec.message = "first";
  spec.buttons = {button("Later", "stay"), button("Retry", "message", "second")};
  WindowNumber n = mac->raisePrompt(spec);
  ASSERT_TRUE(record(n));
  EXPECT_EQ(record(n)->layer(), WindowLayer::normal);
  Pid agent = Pid(*record(n)->ownerPid());
  auto window = windowOf(agent, n);
  auto buttons = children(window);
  AXElement later = buttons[buttons.size() - 2], retry = buttons.back();
  ASSERT_EQ(ax().performAction(later, AX::press), AXError::success);
  EXPECT_TRUE(record(n));
  ASSERT_EQ(ax().performAction(retry, AX::press), AXError::success);
  EXPECT_TRUE(record(n));
  EXPECT_EQ(text(withIdentifier(window, "message"), AX::value), "second");
}

TEST_F(SimPromptsTest, AnAppsAlertIsASystemDialogWindowOfTheApp) {
  PromptSpec spec;
  spec.message = "Do you want to keep this?";
  spec.buttons = {button("No"), button("Yes")};
  auto n = mac->showAlert(402, spec);
  ASSERT_TRUE(n);
  auto window = get<AXElement>(ax().applicationElement(402), AX::focusedWindow);
  EXPECT_EQ(ax().windowNumber(window), *n);
  EXPECT_EQ(get<std::string>(window, AX::subrole), AX::systemDialogSubrole);
  EXPECT_EQ(record(*n)->ownerPid(), 402);
  EXPECT_FALSE(mac->showAlert(4242, spec));
}

TEST_F(SimPromptsTest, ASecurityAgentPromptOverTheLockedScreenLeavesTheKeyboardToTheLockScreen) {
  mac->setLoginPassword("hunter2");
  mac->lockScreen();
  PromptSpec spec;
  spec.owner = "SecurityAgent";
  spec.message = "An app wants to use your confidential information.";
  spec.buttons = {button("Deny"), button("Allow")};
  WindowNumber n = mac->raisePrompt(spec);
  Pid agent = Pid(*p.windowServer->copyWindowInfo(kCGWindowListOptionIncludingWindow, n)->front().ownerPid());
  auto field = withIdentifier(windowOf(agent, n), "password");
  EXPECT_EQ(get<std::string>(field, AX::subrole), AX::secureTextFieldSubrole);
  EXPECT_NE(p.workspace->frontmostApplication()->processIdentifier, agent);
  typeText(u"hunter2");
  key(36);
  EXPECT_FALSE(mac->isLocked()) << "the password reached the lock screen";
  EXPECT_EQ(get<int64_t>(field, AX::numberOfCharacters), 0) << "nothing was typed into the prompt";
  EXPECT_TRUE(record(n)) << "the prompt is still there after the unlock";
}

TEST_F(SimPromptsTest, APanelGoesByGoToToAFolderAndJournalsTheTwoChosenPaths) {
  FilePanelSpec spec;
  spec.pid = 401;
  spec.folder = (root / "other").string();
  auto n = mac->showFilePanel(spec);
  ASSERT_TRUE(n);
  auto panel = get<AXElement>(ax().applicationElement(401), AX::focusedWindow);
  ASSERT_EQ(ax().windowNumber(panel), *n);
  EXPECT_EQ(text(panel, AX::identifier), "open-panel");
  EXPECT_EQ(text(panel, AX::description), "open");
  EXPECT_FALSE(get<bool>(withIdentifier(panel, "OKButton"), AX::enabled)) << "nothing chosen yet";

  key(5, EventFlags::command | EventFlags::shift);  // Go To
  auto goTo = get<AXElement>(ax().applicationElement(401), AX::focusedWindow);
  EXPECT_EQ(text(goTo, AX::identifier), "GoToWindow");
  auto field = get<AXElement>(ax().applicationElement(401), AX::focusedUIElement);
  EXPECT_EQ(text(field, AX::identifier), "PathTextField");
  std::string target = (root / "target").string();
  ASSERT_EQ(ax().setAttributeValue(field, AX::value, target), AXError::success);
  EXPECT_EQ(text(field, AX::value), target);
  key(36);
  EXPECT_EQ(mac->panelFolder(*n), target);
  EXPECT_EQ(text(withIdentifier(panel, "where popup"), AX::value), "target");
  EXPECT_EQ(ax().windowNumber(get<AXElement>(ax().applicationElement(401), AX::focusedWindow)), *n);

  auto list = withIdentifier(panel, "ListView");
  std::vector<AXElement> top;
  std::map<std::string, AXElement> byName;
  std::vector<int64_t> levels;
  for (auto& row : get<std::vector<AXElement>>(list, AX::rows)) {
    levels.push_back(get<int64_t>(row, AX::disclosureLevel));
    auto cell = children(row);
    auto label = children(cell.at(0)).at(0);
    if (levels.back() == 0) byName[get<std::string>(label, AX::value)] = row;
  }
  EXPECT_EQ(levels, (std::vector<int64_t>{0, 0, 0, 0, 1})) << "a.txt b.txt c.txt inner, inner/x.txt";
  ASSERT_EQ(ax().setAttributeValue(list, AX::selectedRows, std::vector<AXElement>{byName["c.txt"], byName["a.txt"]}),
            AXError::success);
  EXPECT_EQ(get<std::vector<AXElement>>(list, AX::selectedRows).size(), 2u);
  EXPECT_TRUE(get<bool>(withIdentifier(panel, "OKButton"), AX::enabled));
  // An element that is no row of the list is refused and the selection stays.
  EXPECT_EQ(ax().setAttributeValue(list, AX::selectedRows, std::vector<AXElement>{panel}), AXError::illegalArgument);
  ASSERT_EQ(ax().performAction(withIdentifier(panel, "OKButton"), AX::press), AXError::success);
  EXPECT_EQ(journaledPaths(), (std::vector<std::string>{target + "/c.txt", target + "/a.txt"}));
  EXPECT_FALSE(record(*n));
}

TEST_F(SimPromptsTest, ColumnAndIconViewsListTheFolderAndTakeASelection) {
  std::string target = (root / "target").string();
  for (std::string view : {"column", "icon"}) {
    SCOPED_TRACE(view);
    FilePanelSpec spec;
    spec.pid = 401;
    spec.folder = target;
    spec.view = view;
    auto n = mac->showFilePanel(spec);
    ASSERT_TRUE(n);
    auto panel = get<AXElement>(ax().applicationElement(401), AX::focusedWindow);
    AXElement container;
    std::vector<AXElement> items;
    std::vector<std::string> names;
    if (view == "column") {
      auto browser = withIdentifier(panel, "ColumnView");
      EXPECT_EQ(get<std::string>(browser, AX::role), AX::browserRole);
      for (auto& e : walk(browser))
        if (text(e, AX::role) == std::optional<std::string>(AX::listRole)) container = e;  // the last column
      items = children(container);
      for (auto& i : items) names.push_back(*text(children(i).at(0), AX::value));
    } else {
      container = withIdentifier(panel, "IconView");
      for (auto& group : children(container))
        for (auto& i : children(group)) {
          items.push_back(i);
          names.push_back(*text(i, AX::identifier));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "inner"}));
    ASSERT_EQ(ax().setAttributeValue(container, AX::selectedChildren, std::vector<AXElement>{items[1]}),
              AXError::success);
    key(36);  // Return presses OK
    EXPECT_EQ(journaledPaths(), (std::vector<std::string>{target + "/b.txt"}));
    EXPECT_FALSE(record(*n));
  }
}

TEST_F(SimPromptsTest, SavingOverAnExistingNameAsksFirst) {
  FilePanelSpec spec;
  spec.pid = 401;
  spec.save = true;
  spec.sheet = true;
  spec.folder = (root / "target").string();
  spec.name = "a.txt";
  auto n = mac->showFilePanel(spec);
  ASSERT_TRUE(n);
  auto doc = windowOf(401, 101);
  auto panel = windowOf(401, *n);
  EXPECT_EQ(get<std::string>(panel, AX::role), AX::sheetRole);
  EXPECT_EQ(text(panel, AX::identifier), "save-panel");
  EXPECT_EQ(get<AXElement>(panel, AX::parent), doc);
  EXPECT_EQ(text(withIdentifier(panel, "saveAsNameTextField"), AX::value), "a.txt");
  EXPECT_EQ(text(withIdentifier(panel, "OKButton"), AX::title), "Save");

  auto sheetOf = [&]() -> std::optional<AXElement> {
    for (auto& c : children(panel))
      if (text(c, AX::role) == std::optional<std::string>(AX::sheetRole)) return c;
    return std::nullopt;
  };
  ASSERT_EQ(ax().performAction(withIdentifier(panel, "OKButton"), AX::press), AXError::success);
  auto sheet = sheetOf();
  ASSERT_TRUE(sheet);
  auto question = text(children(*sheet).at(0), AX::value);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->back(), '?');
  EXPECT_TRUE(mac->journal("panel.ok").empty());
  ASSERT_EQ(ax().performAction(withIdentifier(*sheet, "action-button-2"), AX::press), AXError::success);
  EXPECT_FALSE(sheetOf());
  EXPECT_TRUE(record(*n)) << "keeping the file leaves the panel open";

  ASSERT_EQ(ax().performAction(withIdentifier(panel, "OKButton"), AX::press), AXError::success);
  ASSERT_TRUE(sheetOf());
  ASSERT_EQ(ax().performAction(withIdentifier(*sheetOf(), "action-button-1"), AX::press), AXError::success);
  EXPECT_EQ(journaledPaths(), (std::vector<std::string>{(root / "target" / "a.txt").string()}));
  EXPECT_FALSE(record(*n));
  EXPECT_TRUE(record(101));

  // A new name saves at once.
  spec.name = "";
  n = mac->showFilePanel(spec);
  ASSERT_TRUE(n);
  panel = windowOf(401, *n);
  EXPECT_FALSE(get<bool>(withIdentifier(panel, "OKButton"), AX::enabled)) << "no name yet";
  typeText(u"new.txt");
  key(36);
  EXPECT_EQ(journaledPaths(), (std::vector<std::string>{(root / "target" / "new.txt").string()}));
}

TEST_F(SimPromptsTest, TheSaveChangesSheetOffersDontSaveWithAQuestion) {
  auto n = mac->showSaveChanges(401, "Notes.txt");
  ASSERT_TRUE(n);
  auto sheet = windowOf(401, *n);
  auto dont = withIdentifier(sheet, "DontSaveButton");
  EXPECT_EQ(text(dont, AX::title), "Don\xE2\x80\x99t Save");
  bool asked = false;
  for (auto& e : walk(sheet)) {
    auto v = text(e, AX::value);
    asked = asked || (text(e, AX::role) == std::optional<std::string>(AX::staticTextRole) && v && v->back() == '?');
  }
  EXPECT_TRUE(asked);
  ASSERT_EQ(ax().performAction(dont, AX::press), AXError::success);
  EXPECT_FALSE(record(101)) << "the document closes without saving";
  EXPECT_EQ(mac->journal("saveChanges.dontSave").size(), 1u);
}

TEST_F(SimPromptsTest, AWindowThatConfirmsCloseKeepsItsWindowUnderOneSaveChangesSheet) {
  load(R"({"apps": [{"bundleId": "com.test.Pad", "name": "Pad", "path": "/Applications/Pad.app",
                     "running": {"pid": 720, "frontmost": true},
                     "windows": [{"number": 72, "title": "Draft", "bounds": [10, 30, 400, 300], "key": true,
                                  "confirmsClose": true},
                                 {"number": 73, "title": "Plain", "bounds": [40, 60, 400, 300]}]}]})");
  auto closeButton = [&](WindowNumber n) {
    for (auto& e : children(windowOf(720, n)))
      if (text(e, AX::subrole) == std::optional<std::string>(AX::closeButtonSubrole)) return e;
    ADD_FAILURE() << "no close button on " << n;
    return AXElement{};
  };
  const auto button = closeButton(72);
  for (int press = 0; press < 2; ++press) ASSERT_EQ(ax().performAction(button, AX::press), AXError::success);
  EXPECT_TRUE(record(72)) << "the window stays while the app asks";
  EXPECT_EQ(mac->journal("window.confirmClose").size(), 2u);
  const auto sheets = mac->journal("saveChanges");
  ASSERT_EQ(sheets.size(), 1u) << "a second press asks with the sheet already shown";
  EXPECT_TRUE(mac->journal("window.close").empty());

  // Answering the sheet closes the document; a window without the key closes at once.
  const auto sheet = windowOf(720, WindowNumber(sheets.front().detail.at("window").to_number<int64_t>()));
  ASSERT_EQ(ax().performAction(withIdentifier(sheet, "DontSaveButton"), AX::press), AXError::success);
  EXPECT_FALSE(record(72));
  ASSERT_EQ(ax().performAction(closeButton(73), AX::press), AXError::success);
  EXPECT_FALSE(record(73));
  EXPECT_EQ(mac->journal("window.confirmClose").size(), 2u);
}

TEST_F(SimPromptsTest, GoToFaultsAndMissingFolders) {
  FilePanelSpec spec;
  spec.pid = 401;
  spec.folder = (root / "other").string();
  spec.goToRewrites = true;
  auto n = mac->showFilePanel(spec);
  ASSERT_TRUE(n);
  key(5, EventFlags::command | EventFlags::shift);
  auto field = get<AXElement>(ax().applicationElement(401), AX::focusedUIElement);
  std::string target = (root / "target").string();
  ASSERT_EQ(ax().setAttributeValue(field, AX::value, target), AXError::success);
  EXPECT_NE(text(field, AX::value), target) << "the field rewrote the path";
  // A folder that does not exist: Return leaves the Go To window open; Escape closes it.
  ASSERT_EQ(ax().setAttributeValue(field, AX::value, (root / "missing/").string()), AXError::success);
  key(36);
  EXPECT_EQ(text(get<AXElement>(ax().applicationElement(401), AX::focusedWindow), AX::identifier), "GoToWindow");
  key(53);
  EXPECT_EQ(ax().windowNumber(get<AXElement>(ax().applicationElement(401), AX::focusedWindow)), *n);
  EXPECT_EQ(mac->panelFolder(*n), (root / "other").string());
  EXPECT_TRUE(record(*n)) << "Escape closed only the Go To window";
}

TEST_F(SimPromptsTest, APanelThatNeverTakesFocus) {
  FilePanelSpec spec;
  spec.pid = 401;
  spec.folder = root.string();
  spec.takesFocus = false;
  auto n = mac->showFilePanel(spec);
  ASSERT_TRUE(n);
  auto panel = windowOf(401, *n);
  ASSERT_EQ(ax().performAction(panel, AX::raise), AXError::success);
  EXPECT_EQ(ax().windowNumber(get<AXElement>(ax().applicationElement(401), AX::focusedWindow)), 101u);
  ASSERT_EQ(ax().setAttributeValue(panel, AX::main, true), AXError::success);
  EXPECT_FALSE(get<bool>(panel, AX::main));
}

TEST_F(SimPromptsTest, PanelsThatCannotBeShown) {
  FilePanelSpec spec;
  spec.pid = 401;
  spec.folder = (root / "nowhere").string();
  EXPECT_FALSE(mac->showFilePanel(spec));
  spec.folder = root.string();
  spec.view = "gallery";
  EXPECT_FALSE(mac->showFilePanel(spec));
  spec.view = "list";
  spec.pid = 4242;
  EXPECT_FALSE(mac->showFilePanel(spec));
}

}  // namespace platform::sim::testing
