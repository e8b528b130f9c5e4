#include "CorvaneCore/Policies/LedgerFiles.h"

#include <boost/json/serialize.hpp>

#include <system_error>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane::ledgerfiles {

Read readObject(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (ec) return {std::nullopt, "cannot read " + file.string() + ": " + ec.message()};
  auto bytes = Files::read(file);
  if (!bytes) return {std::nullopt, "cannot read " + file.string()};
  auto object = jr::parseObject(*bytes);
  if (!object) return {std::nullopt, "not a JSON object"};
  return {std::move(object), std::nullopt};
}

std::optional<std::string> writeObject(const std::filesystem::path& file, const boost::json::object& object) {
  return Files::writeAtomically(file, boost::json::serialize(object));
}

}  // namespace corvane::ledgerfiles
