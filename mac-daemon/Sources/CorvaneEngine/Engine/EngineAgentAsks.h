#pragma once
// What her questions to the owner and her reads reach of the engine: the lock
// and its unlocking, Full Disk Access and the privacy panes, the calendar
// store, the judge beside her and the Mac's apps (EngineAgentAsks.cpp).
#include <memory>

namespace corvane {

class Engine;
struct AgentAskServices;

namespace engine_agent_asks {
// Filled before her integration is made; every reach holds the engine weakly.
void fill(Engine& engine, AgentAskServices& asks);
// The judge's line when the engine starts (where its judgments are written).
void logJudgeShadow(Engine& engine);
}  // namespace engine_agent_asks

}  // namespace corvane
