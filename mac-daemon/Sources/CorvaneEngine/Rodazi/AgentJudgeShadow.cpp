// The judge beside her, made from her instance folder: the outside judge with
// the owner's key and, on a system with the on-device model, the local judge
// beside it; the routes it may pick are her saved recipes, read afresh for
// every request, and its judgments go to the instance's logs.
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/CompositeJudge.h"
#include "CorvaneEngine/Rodazi/JevJudge.h"
#include "CorvaneEngine/Rodazi/JudgeShadow.h"
#include "CorvaneEngine/Rodazi/LocalJudge.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Video/VideoDelivery.h"

namespace corvane {

std::shared_ptr<JudgeShadow> AgentIntegration::makeJudgeShadow(boost::asio::io_context& context,
                                                               const std::optional<std::string>& agentCommand,
                                                               const JudgeShadowSetup& setup) {
  const auto instance = RodaziInstance::fromAgentCommand(agentCommand);
  if (!instance) return nullptr;
  std::shared_ptr<Judging> local;
  if (setup.systemVersion && *setup.systemVersion >= JudgeShadowSetup::localJudgeSince)
    local = std::make_shared<LocalJudge>(setup.languageModel);
  auto jev = std::make_shared<JevJudge>(ProviderKeyStore(setup.keychain), JevJudge::defaultURL(),
                                        setup.session ? setup.session : HttpsClient::shared());
  auto options = [recipes = instance->recipesFile()] { return JudgeOptions::all(RecipeCatalog::load(recipes)); };
  // Only the runtime's own words count; anything else in the file is no brain.
  return JudgeShadow::make(context.get_executor(), std::make_shared<CompositeJudge>(std::move(jev), std::move(local)),
                           std::move(options), instance->judgeLog(), instance->dispatchLog(),
                           VideoDelivery::brainReader(instance->directory));
}

}  // namespace corvane
