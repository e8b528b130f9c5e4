#include "TethraKit/Files/QuickLookKind.h"

#include "platform/UniformTypes.h"

namespace tethra {

namespace QuickLookKinds {

std::string_view rawValue(QuickLookKind k) {
  switch (k) {
    case QuickLookKind::image: return "image";
    case QuickLookKind::video: return "video";
    case QuickLookKind::audio: return "audio";
    case QuickLookKind::text: return "text";
    case QuickLookKind::pdf: return "pdf";
  }
  return "text";
}

std::string_view symbol(QuickLookKind k) {
  switch (k) {
    case QuickLookKind::image: return "photo";
    case QuickLookKind::video: return "film";
    case QuickLookKind::audio: return "waveform";
    case QuickLookKind::text: return "doc.text";
    case QuickLookKind::pdf: return "doc.richtext";
  }
  return "doc.text";
}

std::optional<QuickLookKind> fromRaw(std::string_view raw) {
  for (auto k : all)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

std::optional<QuickLookKind> of(const std::optional<std::string>& type, std::string_view name) {
  namespace ut = platform::UniformTypes;
  const platform::UniformType* chosen = nullptr;
  // Only a type identifier the type table knows counts as declared; anything
  // else (a MIME type, an unknown identifier) leaves the name to decide.
  if (type) chosen = ut::withIdentifier(*type);
  if (!chosen) chosen = ut::withExtension(ut::pathExtension(name), "public.data");
  if (!chosen) return std::nullopt;
  struct Rule {
    std::string_view conformsTo;
    QuickLookKind kind;
  };
  static constexpr Rule rules[] = {
      {"public.image", QuickLookKind::image},       {"public.movie", QuickLookKind::video},
      {"public.video", QuickLookKind::video},       {"public.audio", QuickLookKind::audio},
      {"com.adobe.pdf", QuickLookKind::pdf},        {"public.text", QuickLookKind::text},
      {"public.source-code", QuickLookKind::text},  {"public.json", QuickLookKind::text},
      {"public.xml", QuickLookKind::text},
  };
  for (const auto& rule : rules)
    if (ut::conforms(chosen->identifier, rule.conformsTo)) return rule.kind;
  return std::nullopt;
}

}  // namespace QuickLookKinds

}  // namespace tethra
