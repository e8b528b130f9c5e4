#pragma once
// The platform's one table of uniform types: identifier, file-name extensions,
// the types it conforms to, an English description, MIME types and whether it
// is a package (a folder shown as one item). Conformance follows the parents,
// so public.png conforms to public.image and, through it, to public.data.
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

struct UniformType {
  std::string_view identifier;
  std::vector<std::string_view> extensions;  // lower case, without the dot; the first is preferred
  std::vector<std::string_view> parents;     // direct conformance
  std::string_view description;
  std::vector<std::string_view> mimeTypes;   // the first is preferred
  bool isPackage = false;
};

namespace UniformTypes {

// The type with this identifier (case-insensitive, as identifiers are); nothing when unknown.
const UniformType* withIdentifier(std::string_view identifier);
// The type with this MIME type (case-insensitive); nothing when the table does not know it.
const UniformType* withMIMEType(std::string_view mime);
// The first type that claims the extension (case-insensitive) and conforms to
// `conformingTo`; nothing when none does.
const UniformType* withExtension(std::string_view extension, std::string_view conformingTo = "public.data");
// Whether `identifier` is `to` or conforms to it through its parents; an
// unknown identifier conforms only to itself.
bool conforms(std::string_view identifier, std::string_view to);
// The text after the last "." of the last path component; empty when there is none.
std::string_view pathExtension(std::string_view name);
// Every type, for checks of the table itself.
const std::vector<UniformType>& all();

}  // namespace UniformTypes

}  // namespace platform
