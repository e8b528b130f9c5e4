#include "TethraKit/Tabs/HeavyCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "TethraKit/Connection/MacEntry.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

HeavyCache HeavyCache::forMac(std::string_view macId, std::string_view base) {
  const std::string name = MacUuid::canonical(macId).value_or(std::string(macId));
  return HeavyCache{(std::filesystem::path(base) / "heavy" / name).string()};
}

std::string HeavyCache::standardBase() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/Library/Caches/Vorn";
}

std::string HeavyCache::id(std::string_view text) { return corvane::HeavyId::ofText(text); }

void HeavyCache::write(std::string_view text, std::string_view name) const {
  namespace fs = std::filesystem;
  auto fail = [&](const std::string& why) {
    ViewerLog::log("cache · não gravou " + std::string(name) + ": " + why);
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  auto target = (fs::path(folder) / std::string(name)).string();
  // Each write goes through a file of its own beside the target, so two
  // overlapping saves each rename a whole file into place, never a mix.
  std::string aside = target + ".part-XXXXXX";
  int fd = ::mkostemp(aside.data(), O_CLOEXEC);  // owner-only
  if (fd < 0) return fail(std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(aside.c_str());
      return fail(why);
    }
    done += std::size_t(n);
  }
  if (::close(fd) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(aside.c_str());
    return fail(why);
  }
  if (std::rename(aside.c_str(), target.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(aside.c_str());
    fail(why);
  }
}

std::optional<std::string> HeavyCache::read(std::string_view name) const {
  std::ifstream in(std::filesystem::path(folder) / std::string(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // A file that is no UTF-8 text holds no payload the Mac sent: naming its id
  // in a hello would make the Mac skip a picture the client cannot show.
  if (!corvane::jr::isUtf8(text.view())) return std::nullopt;
  return text.str();
}

}  // namespace tethra
