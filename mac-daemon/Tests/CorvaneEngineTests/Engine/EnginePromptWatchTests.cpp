// The engine's prompt watch and open/save panel driver over the stand-in Mac.
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Bridge/FilePanelDriving.h"
#include "EngineFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

class EnginePromptWatch : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  void buildOnMac() {
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  }
  platform::WindowNumber alert() {
    platform::sim::PromptSpec spec;
    spec.owner = "CoreServicesUIAgent";
    spec.message = "Open it?";
    spec.bounds = platform::Rect{300, 300, 400, 180};
    spec.buttons = {platform::sim::PromptButton{.title = "OK"}};
    return mac->raisePrompt(spec);
  }
};

TEST_F(EnginePromptWatch, TheWatchRunsFromTheStartWhoeverIsConnectedAndPeopleGetPromptsTheAssistantDoesNot) {
  buildOnMac();
  auto* watch = engine->component<SystemPromptWatch>();
  ASSERT_TRUE(watch);
  engine->start();
  driver->runFor(std::chrono::seconds(2));
  EXPECT_TRUE(watch->running()) << "started with the engine, with no viewer connected";

  channel->authenticate(1);
  channel->authenticate(2);
  engine->core().withViewer(1, [](Viewer& v) { v.deviceId = "phone"; });
  engine->core().withViewer(2, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  engine->viewersChanged(2);
  EXPECT_TRUE(watch->running());
  const auto id = alert();
  driver->runFor(std::chrono::milliseconds(1500));
  // The running-apps list the apps watcher pushes meanwhile is not the watch's.
  const auto prompts = [this](ViewerId v) {
    std::vector<boost::json::object> out;
    for (auto& o : channel->objectsTo(v))
      if (o.at("type").as_string() != "apps") out.push_back(o);
    return out;
  };
  ASSERT_EQ(prompts(1).size(), 2u);
  EXPECT_EQ(prompts(1)[0].at("type").as_string(), "system_dialog");
  EXPECT_EQ(prompts(1)[1].at("type").as_string(), "system_prompt");
  EXPECT_TRUE(prompts(2).empty());
  EXPECT_EQ(prompts(1).back().at("id").as_int64(), int64_t(id));
  EXPECT_TRUE(std::ranges::any_of(logs(), [](const std::string& l) {
    return l == "aviso do sistema de 'CoreServicesUIAgent' na tela do Mac (400×180)";
  }));

  engine->viewersChanged(0);
  driver->runFor(std::chrono::seconds(2));
  EXPECT_TRUE(watch->running()) << "it never rests";
  engine->stop();
  driver->runFor(std::chrono::seconds(2));
}

TEST_F(EnginePromptWatch, TheDefaultPanelDriverReadsThePanelsOfTheMac) {
  buildOnMac();
  const auto& driverOfPanels = engine->collaborators().files.filePanelDriver;
  ASSERT_TRUE(driverOfPanels);
  const auto pid = mac->pidOf("com.qorm.sim.TextPad");
  ASSERT_TRUE(pid);
  platform::sim::FilePanelSpec spec;
  spec.pid = *pid;
  spec.save = true;
  spec.folder = std::filesystem::temp_directory_path().string();
  spec.name = "Note.txt";
  auto n = mac->showFilePanel(spec);
  driver->runUntilIdle();
  ASSERT_TRUE(n);
  const FilePanelTarget target{int64_t(*n), *pid, FilePanel::Shape::window};
  auto reading = driverOfPanels->read(target);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->prompt, "Save");
  EXPECT_EQ(reading->name, "Note.txt");
  EXPECT_TRUE(driverOfPanels->exists(target));
}

}  // namespace

}  // namespace corvane::test
