#pragma once
// What the engine asks of an accessibility reader: a request carried out on
// one process within a scope ("tab-<id>" or "app-<bundle id or pid>"),
// answered as an `AXResult`. Looks are remembered per tab and menu listings
// per scope by the reader; the engine fills the sequence number of a look
// and the app of a menu listing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Access/AXResult.h"
#include "platform/Geometry.h"

namespace corvane {

class AXReading {
 public:
  virtual ~AXReading() = default;

  virtual AXResult snapshot(int64_t pid, const platform::Rect& bounds, int64_t tab) = 0;
  virtual AXResult setValue(int64_t tab, const std::string& element, const std::string& value) = 0;
  virtual AXResult press(int64_t tab, const std::string& element) = 0;
  virtual AXResult menus(int64_t pid, const std::string& scope) = 0;
  // Readers without the narrower listing give the whole menu bar.
  virtual AXResult menus(int64_t pid, const std::string& scope, const std::optional<std::string>& only, bool titles,
                         bool apple) {
    (void)only, (void)titles, (void)apple;
    return menus(pid, scope);
  }
  virtual AXResult menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path) = 0;
  // Readers without the Apple menu press within the app's own menus.
  virtual AXResult menu(int64_t pid, const std::string& scope, const std::vector<std::string>& path, bool apple) {
    (void)apple;
    return menu(pid, scope, path);
  }
  virtual AXResult diff(int64_t pid, const platform::Rect& bounds, int64_t tab, bool consume) = 0;
};

}  // namespace corvane
