#pragma once
// Which tabs the devices' tab list shows, for every count a person reads against that list.
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Tabs/Tab.h"

namespace corvane {

// The desktop tab is made the moment a device asks for it and is listed only once it runs.
inline bool isListed(const Tab& tab) { return tab.id != EngineCore::displayTabId || tab.isStarted(); }

}  // namespace corvane
