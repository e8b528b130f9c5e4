#pragma once
// The transcript's picture line and the full-size viewer it opens: what
// each shows and says, read from the line and the picture cache. A line
// whose bytes were dropped or do not decode shows a note instead of a
// picture. Main strand.
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"

namespace tethra {

struct AgentImageBubble {
  static constexpr double maxWidth = 320;
  static constexpr double cornerRadius = 14;
  static constexpr double spacing = 6;
  static constexpr double borderOpacity = 0.2;
  static constexpr std::string_view missingText = "Screenshot no longer stored";
  static constexpr std::string_view missingSymbol = "photo";
  static constexpr std::string_view unnamedLabel = "Screenshot from Rodazi";

  AgentLine line;
  KitImage picture;  // none: the note shows instead

  // The line's own picture (never its card's preview), through the cache.
  static AgentImageBubble of(const AgentLine& line, AgentImageDecoder& decoder);
  // The picture button's label: the line's text, or "Screenshot from Rodazi".
  std::string accessibilityLabel() const;
  // The text under the picture or note; none when the line's text is empty.
  std::optional<std::string> caption() const;
  // The picture scaled to fit at most `maxWidth` points wide, keeping its shape.
  std::pair<double, double> displaySize(double available = maxWidth) const;
  // "[picture 640×480 “label”]" or "[photo] Screenshot no longer stored", then the caption.
  std::string plainText() const;
};

struct AgentImageViewer {
  static constexpr std::string_view unnamedTitle = "Screenshot";
  static constexpr std::string_view doneLabel = "Done";

  AgentLine line;
  KitImage picture;  // none: an empty black scroll area

  static AgentImageViewer of(const AgentLine& line, AgentImageDecoder& decoder);
  std::string title() const { return line.text.empty() ? std::string(unnamedTitle) : line.text; }
  // At one point per pixel.
  std::pair<double, double> contentSize() const;
  std::string plainText() const;
};

}  // namespace tethra
