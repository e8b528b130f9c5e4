#include "CorvaneCore/Link/ICloudDirectory.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::string ICloudPeer::displayName() const {
  if (name && !name->empty()) return *name;
  if (!hosts.empty()) return hosts.front();
  return id;
}

std::string ICloudPeer::address() const {
  if (hosts.empty()) return {};
  return hosts.front() + ":" + std::to_string(port);
}

std::optional<ICloudPeer> ICloudDirectory::peer(std::string_view id, std::span<const uint8_t> data) {
  auto o = jr::parseObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!o) return std::nullopt;
  auto port = jr::integer(*o, "port");
  if (!port || *port <= 0) return std::nullopt;
  const auto* list = jr::arrayAt(*o, "hosts");
  if (!list) return std::nullopt;
  ICloudPeer p;
  p.id = std::string(id);
  p.port = *port;
  for (const auto& h : *list) {
    const auto* s = h.if_string();
    if (!s) return std::nullopt;
    if (!s->empty()) p.hosts.emplace_back(*s);
  }
  if (p.hosts.empty()) return std::nullopt;
  if (auto n = jr::nonEmptyText(*o, "name")) p.name = std::string(*n);
  return p;
}

bool ICloudDirectory::namesAscending(std::string_view a, std::string_view b) {
  static std::once_flag once;
  static std::unique_ptr<icu::Collator> collator;
  static std::mutex mutex;  // ICU collators are not safe for concurrent compare calls
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) {
      collator.reset();
      return;
    }
    collator->setStrength(icu::Collator::SECONDARY);  // ignore case, keep accents
  });
  if (collator) {
    std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    auto r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r == UCOL_LESS;
  }
  // Without a collator: compare case-folded text.
  icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) < 0;
}

std::vector<ICloudPeer> ICloudDirectory::peers(const StoredDictionary& store,
                                               std::optional<std::string_view> excluding,
                                               std::span<const std::string> ownHosts,
                                               const std::optional<ICloudMacEntry>& own) {
  const auto all = ICloudSameMac::entries(store);
  std::set<std::string, std::less<>> newest;
  for (const auto& e : ICloudSameMac::newestPerMac(all)) newest.insert(e.macId);
  std::set<std::string, std::less<>> sameMac;
  if (own) {
    for (const auto& e : all) {
      if (ICloudSameMac::rule(e, *own)) sameMac.insert(e.macId);
    }
  }
  const std::set<std::string, std::less<>> mine(ownHosts.begin(), ownHosts.end());

  std::vector<ICloudPeer> out;
  for (const auto& [key, value] : store) {
    if (!key.starts_with(keyPrefix)) continue;
    const std::string_view id = std::string_view(key).substr(keyPrefix.size());
    if (id.empty()) continue;
    if (excluding && id == *excluding) continue;
    if (!newest.contains(id) || sameMac.contains(id)) continue;
    const auto* bytes = value.data();
    if (!bytes) continue;
    auto p = peer(id, *bytes);
    if (!p) continue;
    if (std::any_of(p->hosts.begin(), p->hosts.end(), [&](const std::string& h) { return mine.contains(h); })) {
      continue;
    }
    out.push_back(std::move(*p));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ICloudPeer& a, const ICloudPeer& b) { return namesAscending(a.displayName(), b.displayName()); });
  return out;
}

}  // namespace corvane
