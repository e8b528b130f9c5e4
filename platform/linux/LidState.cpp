#include "platform/linux/LidState.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace platform {

namespace {

// "state:      closed" gives "closed"; a file of another shape gives nothing.
std::string stateWord(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string key, value;
  if (!(in >> key >> value) || key != "state:") return {};
  return value;
}

}  // namespace

bool lidClosedAt(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (stateWord(it->path() / "state") == "closed") return true;
  return false;
}

}  // namespace platform
