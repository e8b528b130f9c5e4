#include "TethraKit/Conversation/AgentImageBubble.h"

#include <fmt/format.h>

#include <algorithm>

namespace tethra {

namespace image_bubble_detail {
KitImage pictureOf(const AgentLine& line, AgentImageDecoder& decoder) {
  return line.image ? decoder.image(*line.image) : nullptr;
}
}  // namespace image_bubble_detail

AgentImageBubble AgentImageBubble::of(const AgentLine& line, AgentImageDecoder& decoder) {
  return {line, image_bubble_detail::pictureOf(line, decoder)};
}

std::string AgentImageBubble::accessibilityLabel() const {
  return line.text.empty() ? std::string(unnamedLabel) : line.text;
}

std::optional<std::string> AgentImageBubble::caption() const {
  if (line.text.empty()) return std::nullopt;
  return line.text;
}

std::pair<double, double> AgentImageBubble::displaySize(double available) const {
  if (!picture || picture->width <= 0 || picture->height <= 0) return {0, 0};
  // Resizable: a small picture grows to the width offered, up to the most.
  const double w = std::min(available, maxWidth);
  return {w, w * picture->height / picture->width};
}

std::string AgentImageBubble::plainText() const {
  std::string out = picture ? fmt::format("[picture {}×{} “{}”]", picture->width, picture->height, accessibilityLabel())
                            : fmt::format("[{}] {}", missingSymbol, missingText);
  if (auto c = caption()) out += "\n" + *c;
  return out;
}

AgentImageViewer AgentImageViewer::of(const AgentLine& line, AgentImageDecoder& decoder) {
  return {line, image_bubble_detail::pictureOf(line, decoder)};
}

std::pair<double, double> AgentImageViewer::contentSize() const {
  if (!picture) return {0, 0};
  return {double(picture->width), double(picture->height)};
}

std::string AgentImageViewer::plainText() const {
  std::string out = title() + "   [" + std::string(doneLabel) + "]\n";
  out += picture ? fmt::format("[picture {}×{}]", picture->width, picture->height) : "[black]";
  return out;
}

}  // namespace tethra
