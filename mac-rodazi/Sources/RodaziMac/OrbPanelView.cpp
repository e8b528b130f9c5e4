#include "RodaziMac/OrbPanelView.h"

#include "platform/linux/DesktopLinks.h"
#include "platform/linux/ProcessRunner.h"

namespace rodazi {

namespace {

OrbGeometry::Shape shapeOf(tethra::PanelModel::Shape s) {
  switch (s) {
    case tethra::PanelModel::Shape::orb: return OrbGeometry::Shape::orb;
    case tethra::PanelModel::Shape::stage: return OrbGeometry::Shape::stage;
    case tethra::PanelModel::Shape::listening: return OrbGeometry::Shape::listening;
    case tethra::PanelModel::Shape::conversation: return OrbGeometry::Shape::conversation;
  }
  return OrbGeometry::Shape::orb;
}

}  // namespace

tethra::PanelModel::Setup desktopPanelSetup(std::shared_ptr<platform::ProcessRunner> runner) {
  tethra::PanelModel::Setup setup;
  setup.openURL = [runner = std::move(runner)](std::string_view url) {
    if (runner) platform::openURLOnDesktop(*runner, std::string(url));
  };
  return setup;
}

std::shared_ptr<tethra::PanelModel> makePanelView(boost::asio::io_context& main,
                                                  const std::shared_ptr<OrbPanelController>& controller,
                                                  std::shared_ptr<tethra::PanelClient> client,
                                                  tethra::PanelVoice voice, tethra::PanelModel::Setup setup) {
  std::weak_ptr<OrbPanelController> weak = controller;
  tethra::PanelModel::Callbacks cb;
  cb.onShape = [weak](tethra::PanelModel::Shape s) {
    if (auto c = weak.lock()) c->reshape(shapeOf(s));
  };
  cb.onHoldBegan = [weak] {
    if (auto c = weak.lock(); c && c->onHoldBegan) c->onHoldBegan();
  };
  cb.onPressBegan = [weak] {
    if (auto c = weak.lock(); c && c->onPressBegan) c->onPressBegan();
  };
  cb.onFieldFocus = [weak](bool on) {
    if (auto c = weak.lock()) c->fieldFocus(on);
  };
  cb.onWantsKeyboard = [weak] {
    if (auto c = weak.lock()) c->wantsKeyboard();
  };
  cb.onBarFrame = [weak](tethra::MotionRect r) {
    if (auto c = weak.lock()) c->barFrame({r.x, r.y, r.width, r.height});
  };
  tethra::Binding<bool> expanded{[weak] {
                                   auto c = weak.lock();
                                   return c && c->expanded();
                                 },
                                 [weak](bool open) {
                                   if (auto c = weak.lock()) c->setExpanded(open);
                                 }};
  auto model = tethra::PanelModel::make(main, std::move(client), std::move(voice), controller->placementModel(),
                                        std::move(expanded), std::move(cb), std::move(setup));
  // The controller closes the conversation itself too (a yield): the view looks again.
  controller->onExpanded = [weakModel = std::weak_ptr(model)](bool) {
    if (auto m = weakModel.lock()) m->evaluate();
  };
  return model;
}

}  // namespace rodazi
