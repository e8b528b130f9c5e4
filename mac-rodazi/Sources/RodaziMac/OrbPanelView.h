#pragma once
// The panel's view wired to the panel's rules: the kit's `PanelModel` told of
// the controller's placement and conversation flag, and its six reports (the
// shape, a hold begun, a press begun, the field's focus, a wish for the
// keyboard, the bar's frame) handed to the controller. Qt-free: the drawn
// widget sits over the model; tests drive the model's bar directly.
#include <boost/asio/io_context.hpp>

#include <memory>

#include "RodaziMac/OrbPanelController.h"
#include "TethraKit/Panel/PanelModel.h"

namespace platform {
class ProcessRunner;
}

namespace rodazi {

// The app's setup of its panel: the links it opens (the consent's "Privacy Policy") go to the
// desktop's handler for them, as the host opens its own, run by `runner`; the kit's defaults and
// the build's privacy-policy address.
tethra::PanelModel::Setup desktopPanelSetup(std::shared_ptr<platform::ProcessRunner> runner);

// On the kit's main strand. The model holds the controller weakly; the controller keeps the model.
std::shared_ptr<tethra::PanelModel> makePanelView(boost::asio::io_context& main,
                                                  const std::shared_ptr<OrbPanelController>& controller,
                                                  std::shared_ptr<tethra::PanelClient> client,
                                                  tethra::PanelVoice voice,
                                                  tethra::PanelModel::Setup setup = {});

}  // namespace rodazi
