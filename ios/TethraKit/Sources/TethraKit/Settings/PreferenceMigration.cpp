#include "TethraKit/Settings/PreferenceMigration.h"

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Settings/SlideLedger.h"

namespace tethra {

void PreferenceMigration::run(platform::UserDefaults& defaults) {
  SlideLedger(defaults).adoptLegacy();
  if (defaults.boolReading(doneKey)) return;
  for (std::string_view key : {"mirror.autoHideChrome", "mirror.showStats"})
    if (defaults.object(key))
      if (auto error = defaults.set(key, false))
        ViewerLog::log("preferências · " + std::string(key) + " · " + *error);
  if (auto error = defaults.set(doneKey, true)) ViewerLog::log("preferências · migração · " + *error);
}

}  // namespace tethra
