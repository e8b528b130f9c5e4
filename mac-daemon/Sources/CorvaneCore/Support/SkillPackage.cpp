#include "CorvaneCore/Support/SkillPackage.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "CorvaneCore/Hex.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

std::optional<SkillFile> SkillFile::from(const boost::json::value& v) {
  if (!v.is_object()) return std::nullopt;
  auto path = jr::text(v.get_object(), "path");
  auto contents = jr::text(v.get_object(), "contents");
  if (!path || !contents) return std::nullopt;
  return SkillFile{std::string(*path), std::string(*contents)};
}

boost::json::object SkillFile::json() const { return {{"path", path}, {"contents", contents}}; }

SkillPackage::SkillPackage(std::vector<SkillFile> given) : files(std::move(given)), hash(digest(files)) {}

std::optional<SkillPackage> SkillPackage::checked(std::vector<SkillFile> given) {
  if (given.empty() || given.size() > largestFileCount) return std::nullopt;
  std::size_t size = 0;
  for (const auto& f : given) {
    size += f.contents.size();
    if (size > largestSize) return std::nullopt;
  }
  return SkillPackage(std::move(given));
}

std::optional<SkillPackage> SkillPackage::decode(std::string_view data) {
  if (data.size() > largestDocument) return std::nullopt;
  auto top = jr::parseObject(data);
  if (!top) return std::nullopt;
  const auto* list = top->if_contains("files");
  if (!list || !list->is_array()) return std::nullopt;
  const auto& elements = list->get_array();
  if (elements.size() > largestFileCount) return std::nullopt;
  std::vector<SkillFile> found;
  found.reserve(elements.size());
  for (const auto& e : elements) {
    if (!e.is_object()) return std::nullopt;
    if (auto f = SkillFile::from(e)) found.push_back(std::move(*f));
  }
  return checked(std::move(found));
}

std::string SkillPackage::digest(const std::vector<SkillFile>& files) {
  struct Keyed {
    std::string key;
    const SkillFile* file;
  };
  std::vector<Keyed> order;
  order.reserve(files.size());
  for (const auto& f : files) order.push_back({SkillText::canonical(f.path), &f});
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  auto feed = [&](std::string_view bytes) {
    unsigned char length[8];
    uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(n >> (8 * i));
    EVP_DigestUpdate(ctx.get(), length, sizeof length);
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  };
  for (const auto& k : order) {
    feed(k.file->path);
    feed(k.file->contents);
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), out, &size);
  return Hex::encode({out, size});
}

}  // namespace corvane
