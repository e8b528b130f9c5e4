#include "platform/LanguageModel.h"

namespace platform {
namespace generated_content {

template <class T>
Result<T> typed(const std::map<std::string, GeneratedContent::Value>& properties, const std::string& name,
                const char* kind) {
  static constexpr const char* domain = "FoundationModels.LanguageModelSession.GenerationError";
  auto it = properties.find(name);
  if (it == properties.end())
    return PlatformError{domain, 1, "The generated content has no property \"" + name + "\"."};
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return PlatformError{domain, 2, "The property \"" + name + "\" of the generated content is not " + kind + "."};
}

}  // namespace generated_content

Result<std::string> GeneratedContent::text(const std::string& name) const {
  return generated_content::typed<std::string>(properties, name, "a string");
}
Result<bool> GeneratedContent::flag(const std::string& name) const {
  return generated_content::typed<bool>(properties, name, "a Boolean");
}
Result<int64_t> GeneratedContent::integer(const std::string& name) const {
  return generated_content::typed<int64_t>(properties, name, "an integer");
}

}  // namespace platform
