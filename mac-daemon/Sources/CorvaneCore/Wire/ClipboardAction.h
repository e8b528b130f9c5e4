#pragma once
// What a viewer asks of the Mac's clipboard ("clipboard" message).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct ClipboardAction {
  struct Paste {
    std::optional<std::string> text;
    bool operator==(const Paste&) const = default;
  };
  struct PasteUpload {
    std::string upload;  // the id of a finished clipboard upload
    bool operator==(const PasteUpload&) const = default;
  };
  struct CopyFiles {
    std::vector<std::string> paths;
    bool operator==(const CopyFiles&) const = default;
  };
  struct Copy {
    bool operator==(const Copy&) const = default;
  };
  struct Cut {
    bool operator==(const Cut&) const = default;
  };
  struct Read {
    bool operator==(const Read&) const = default;
  };
  // A paste whose text is over `maxBytes`: answered with `tooLongError`.
  struct TooLong {
    bool operator==(const TooLong&) const = default;
  };

  std::variant<Paste, PasteUpload, CopyFiles, Copy, Cut, Read, TooLong> value;

  static constexpr std::size_t maxBytes = 65'536;
  static constexpr std::string_view tooLongError = "text_too_long";

  static std::optional<ClipboardAction> decode(const boost::json::object& message);
  // "paste", "paste image", "copy files", "copy", "cut", "read", "too long".
  std::string_view label() const;

  bool operator==(const ClipboardAction&) const = default;
};

}  // namespace corvane
