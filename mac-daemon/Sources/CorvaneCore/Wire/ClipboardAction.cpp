#include "CorvaneCore/Wire/ClipboardAction.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Transfers/FolderWire.h"

namespace corvane {

std::optional<ClipboardAction> ClipboardAction::decode(const boost::json::object& m) {
  auto action = jr::text(m, "action");
  if (!action) return std::nullopt;
  if (*action == "paste") {
    if (auto upload = jr::nonEmptyText(m, "upload")) return ClipboardAction{PasteUpload{std::string(*upload)}};
    if (auto text = jr::text(m, "text")) {
      if (text->empty()) return std::nullopt;
      if (text->size() > maxBytes) return ClipboardAction{TooLong{}};
      return ClipboardAction{Paste{std::string(*text)}};
    }
    return ClipboardAction{Paste{}};
  }
  if (*action == "copy") return ClipboardAction{Copy{}};
  if (*action == "cut") return ClipboardAction{Cut{}};
  if (*action == "read") return ClipboardAction{Read{}};
  if (*action == "copy_files") {
    auto paths = FileOperation::paths(m);
    if (!paths) return std::nullopt;
    return ClipboardAction{CopyFiles{std::move(*paths)}};
  }
  return std::nullopt;
}

std::string_view ClipboardAction::label() const {
  static constexpr std::string_view labels[] = {"paste", "paste image", "copy files", "copy",
                                                "cut",   "read",        "too long"};
  return labels[value.index()];
}

}  // namespace corvane
