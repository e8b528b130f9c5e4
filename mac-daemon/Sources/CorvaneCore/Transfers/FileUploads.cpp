#include "CorvaneCore/Transfers/FileUploads.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Transfers/FolderWire.h"

namespace corvane {

std::optional<FilePutPart> FilePutPart::decode(const boost::json::object& message) {
  auto id = jr::nonEmptyText(message, "id");
  if (!id) return std::nullopt;
  auto folder = FileOperation::text(message, "folder");
  if (!folder) return std::nullopt;
  auto name = FileOperation::text(message, "name");
  if (!name) return std::nullopt;
  auto size = jr::integer(message, "size");
  if (!size || *size < 0) return std::nullopt;
  auto offset = jr::integer(message, "offset");
  if (!offset || *offset < 0) return std::nullopt;
  auto text = jr::text(message, "data");
  if (!text || text->size() > maxDataChars) return std::nullopt;
  auto data = Base64::decode(*text);
  if (!data || data->size() > maxPartBytes) return std::nullopt;
  if (data->empty() && *size != 0) return std::nullopt;
  return FilePutPart{std::string(*id), std::string(*folder), std::string(*name), *size, *offset, std::move(*data)};
}

}  // namespace corvane
